/*
 * Computes a box mean over 8-bit pixels in time independent of the mask size. Each thread takes a
 * band of output rows and keeps one running sum per source column, updated by one row entering and
 * one leaving. A second running sum slides across those columns to give each pixel. There is no
 * border handling, so the caller must supply readable pixels around the region wherever the mask
 * reaches, and src and dst must not overlap.
 */
#include "nxp/filter.h"

#include <cstddef>
#include <vector>

#include <omp.h>

int nxpFilterBox_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi,
                        NxpSize mask, NxpPoint anchor) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1 || mask.width < 1 || mask.height < 1) return nxpStsSizeErr;
    if (anchor.x < 0 || anchor.y < 0 || anchor.x >= mask.width || anchor.y >= mask.height)
        return nxpStsBadArgErr;
    const long long n = static_cast<long long>(mask.width) * mask.height;
    const int sw = roi.width + mask.width - 1;  // source columns one output row reads
    auto srow = [&](int y) {                    // source row feeding output row y at window row 0
        return src + static_cast<std::ptrdiff_t>(y - anchor.y) * srcStep - anchor.x;
    };
#pragma omp parallel
    {
        // Each thread slides a column-sum window down its own band of rows.
        const int nt = omp_get_num_threads(), t = omp_get_thread_num();
        // Bands tile the height exactly: 10 rows on 4 threads start at 0, 2, 5 and 7. With more
        // threads than rows some bands are empty.
        const int y0 = static_cast<int>(static_cast<long long>(roi.height) * t / nt);
        const int y1 = static_cast<int>(static_cast<long long>(roi.height) * (t + 1) / nt);
        if (y0 < y1) {
            std::vector<unsigned int> col(static_cast<std::size_t>(sw), 0u);
            for (int k = 0; k < mask.height; ++k) {
                const std::uint8_t* s = srow(y0 + k);
                for (int x = 0; x < sw; ++x) col[x] += s[x];
            }
            for (int y = y0; y < y1; ++y) {
                if (y > y0) {
                    const std::uint8_t* out = srow(y - 1);
                    const std::uint8_t* in = srow(y - 1 + mask.height);
                    // A negative difference wraps in unsigned arithmetic, and the addition wraps
                    // it back, so the column sum stays exact.
                    for (int x = 0; x < sw; ++x) col[x] += static_cast<unsigned int>(in[x]) - out[x];
                }
                std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
                unsigned long long sum = 0;
                for (int x = 0; x < mask.width; ++x) sum += col[x];
                for (int x = 0; x < roi.width; ++x) {
                    if (x > 0) sum += static_cast<unsigned long long>(col[x - 1 + mask.width]) - col[x - 1];
                    // Rounds to nearest, halves up: for n = 4, a sum of 6 gives 16 / 8 = 2.
                    d[x] = static_cast<std::uint8_t>((sum * 2 + n) / (2 * n));
                }
            }
        }
    }
    return nxpStsNoErr;
}
