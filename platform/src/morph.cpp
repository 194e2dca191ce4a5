/*
 * Grey-scale dilation and erosion with an n x n array of signed offsets. Both run the same
 * neighbourhood scan and differ in the starting value and in whether the larger or smaller sum is
 * kept. The source is read throughout the scan, so the destination must not overlap it.
 */
#include "nxp/morph.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

template <typename Pick>
int structFilter(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize size,
                 const std::int32_t* h, int n, int start, Pick pick) {
    if (!src || !dst || !h) return nxpStsNullPtrErr;
    // An odd n gives the window a centre sample.
    if (size.width < 1 || size.height < 1 || n < 1 || n % 2 == 0) return nxpStsSizeErr;
    const int b = n / 2;
    for (int y = 0; y < size.height; ++y) {
        std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        for (int x = 0; x < size.width; ++x) {
            int v = start;
            for (int i = 0; i < n; ++i) {
                // Neighbours beyond the plane repeat its edge sample.
                const int yy = std::clamp(y + i - b, 0, size.height - 1);
                const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(yy) * srcStep;
                for (int j = 0; j < n; ++j) {
                    const int xx = std::clamp(x + j - b, 0, size.width - 1);
                    // The offset is added for erosion too, neither negated nor mirrored. Samples
                    // 10 and 20 with offsets 0 and -15 dilate to max(10, 5) = 10.
                    v = pick(v, s[xx] + h[i * n + j]);
                }
            }
            d[x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
    }
    return nxpStsNoErr;
}

}  // namespace

int nxpDilateStruct_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize size,
                           const std::int32_t* h, int n) {
    // The start lies far below ordinary sums, so the first neighbour replaces it.
    return structFilter(src, srcStep, dst, dstStep, size, h, n, -(1 << 30),
                        [](int a, int b) { return std::max(a, b); });
}

int nxpErodeStruct_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize size,
                          const std::int32_t* h, int n) {
    return structFilter(src, srcStep, dst, dstStep, size, h, n, 1 << 30, [](int a, int b) { return std::min(a, b); });
}
