/*
 * Replaces each RGB float pixel by the member of its 5x5 neighbourhood whose summed absolute
 * channel differences to all 25 members are smallest. The result is always an existing colour,
 * never a blend. Rows are computed in parallel from the source alone, so source and destination
 * must not overlap.
 */
#include "nxp/vecmedian.h"

#include <cmath>
#include <cstddef>

int nxpFilterMedianColor5x5_32f_C3R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1) return nxpStsSizeErr;
    auto px = [&](int y, int x) {
        return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(src) +
                                              static_cast<std::ptrdiff_t>(y) * srcStep) +
               static_cast<std::ptrdiff_t>(x) * 3;
    };
#pragma omp parallel for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
        float* d = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(dst) +
                                            static_cast<std::ptrdiff_t>(y) * dstStep);
        for (int x = 0; x < roi.width; ++x) {
            const float* win[25];
            // Reaches two pixels beyond the region on every side, which must be readable memory.
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j) win[i * 5 + j] = px(y + i - 2, x + j - 2);
            int best = 0;
            float bestSum = 0.0f;
            for (int a = 0; a < 25; ++a) {
                float s = 0.0f;
                for (int b = 0; b < 25; ++b)
                    s += std::fabs(win[a][0] - win[b][0]) + std::fabs(win[a][1] - win[b][1]) +
                         std::fabs(win[a][2] - win[b][2]);
                // On a tie the earlier pixel in row order wins. With 24 black pixels and one (1,
                // 1, 1), the outlier sums to 72 and each black one to 3, so the first black is
                // taken.
                if (a == 0 || s < bestSum) {
                    bestSum = s;
                    best = a;
                }
            }
            d[3 * x] = win[best][0];
            d[3 * x + 1] = win[best][1];
            d[3 * x + 2] = win[best][2];
        }
    }
    return nxpStsNoErr;
}
