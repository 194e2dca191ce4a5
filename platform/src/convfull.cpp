/*
 * Full two-dimensional convolution of float images, covering every position where kernel and
 * source overlap. Source samples outside the image count as zero. Output rows are computed
 * independently and in parallel, so the destination must not overlap either input.
 */
#include "nxp/convfull.h"

#include <cstddef>

int nxpConvFull_32f_C1R(const float* src, int srcStep, NxpSize s, const float* kernel, int kernelStep, NxpSize k,
                        float* dst, int dstStep) {
    if (!src || !kernel || !dst) return nxpStsNullPtrErr;
    if (s.width < 1 || s.height < 1 || k.width < 1 || k.height < 1) return nxpStsSizeErr;
    // Steps are in bytes, so the row is found on a byte pointer and x then indexes floats.
    auto at = [](const float* p, int step, int y, int x) {
        return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(p) +
                                              static_cast<std::ptrdiff_t>(y) * step)[x];
    };
    // A source 5 wide with a kernel 3 wide gives 7 columns. The caller must provide a destination
    // of this larger size.
    const int H = s.height + k.height - 1, W = s.width + k.width - 1;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < H; ++i) {
        float* d = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(dst) + static_cast<std::ptrdiff_t>(i) * dstStep);
        for (int j = 0; j < W; ++j) {
            // Summing in double limits rounding error; the result is narrowed once at the end.
            double acc = 0.0;
            for (int u = 0; u < k.height; ++u) {
                // The source index falls as the kernel index rises, which makes this convolution
                // and not correlation: a single 1 in the source reproduces the kernel unflipped.
                const int y = i - u;
                if (y < 0 || y >= s.height) continue;
                for (int v = 0; v < k.width; ++v) {
                    const int x = j - v;
                    if (x < 0 || x >= s.width) continue;
                    acc += static_cast<double>(at(kernel, kernelStep, u, v)) * at(src, srcStep, y, x);
                }
            }
            d[j] = static_cast<float>(acc);
        }
    }
    return nxpStsNoErr;
}
