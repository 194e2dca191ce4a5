#include "nxp/morph.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

template <typename Pick>
int filter3x3(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi, Pick pick) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1) return nxpStsSizeErr;
    // Three source rows are kept, so an in-place call reads the old values.
    const int w = roi.width + 2;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(3) * w);
    auto srow = [&](int y) { return src + static_cast<std::ptrdiff_t>(y) * srcStep - 1; };
    std::copy(srow(-1), srow(-1) + w, rows.begin());
    std::copy(srow(0), srow(0) + w, rows.begin() + w);
    for (int y = 0; y < roi.height; ++y) {
        std::uint8_t* r0 = &rows[static_cast<std::size_t>(y % 3) * w];
        std::uint8_t* r1 = &rows[static_cast<std::size_t>((y + 1) % 3) * w];
        std::uint8_t* r2 = &rows[static_cast<std::size_t>((y + 2) % 3) * w];
        std::copy(srow(y + 1), srow(y + 1) + w, r2);
        std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        for (int x = 0; x < roi.width; ++x) {
            std::uint8_t v = r0[x];
            for (int k = 0; k < 3; ++k) v = pick(pick(pick(v, r0[x + k]), r1[x + k]), r2[x + k]);
            d[x] = v;
        }
    }
    return nxpStsNoErr;
}

template <typename Pick>
int structFilter(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize size,
                 const std::int32_t* h, int n, int start, Pick pick) {
    if (!src || !dst || !h) return nxpStsNullPtrErr;
    if (size.width < 1 || size.height < 1 || n < 1 || n % 2 == 0) return nxpStsSizeErr;
    const int b = n / 2;
    for (int y = 0; y < size.height; ++y) {
        std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        for (int x = 0; x < size.width; ++x) {
            int v = start;
            for (int i = 0; i < n; ++i) {
                const int yy = std::clamp(y + i - b, 0, size.height - 1);
                const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(yy) * srcStep;
                for (int j = 0; j < n; ++j) {
                    const int xx = std::clamp(x + j - b, 0, size.width - 1);
                    v = pick(v, s[xx] + h[i * n + j]);
                }
            }
            d[x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
    }
    return nxpStsNoErr;
}

}  // namespace

int nxpFilterMax3x3_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi) {
    return filter3x3(src, srcStep, dst, dstStep, roi, [](std::uint8_t a, std::uint8_t b) { return std::max(a, b); });
}

int nxpFilterMin3x3_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi) {
    return filter3x3(src, srcStep, dst, dstStep, roi, [](std::uint8_t a, std::uint8_t b) { return std::min(a, b); });
}

int nxpDilateStruct_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize size,
                           const std::int32_t* h, int n) {
    return structFilter(src, srcStep, dst, dstStep, size, h, n, -(1 << 30),
                        [](int a, int b) { return std::max(a, b); });
}

int nxpErodeStruct_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize size,
                          const std::int32_t* h, int n) {
    return structFilter(src, srcStep, dst, dstStep, size, h, n, 1 << 30, [](int a, int b) { return std::min(a, b); });
}
