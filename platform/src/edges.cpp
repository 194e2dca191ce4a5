/*
 * Computes Sobel derivatives of 8-bit images and turns a pair of 16-bit derivative images into a
 * binary edge map. The Sobel entry points share one separable filter and differ in the axis they
 * differentiate. The Canny stage works in order on whole-image buffers: gradient magnitude,
 * thinning to ridge pixels with a weak or strong class, then growth of strong edges into connected
 * weak ones.
 */
#include "nxp/edges.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace {

int sobel(const std::uint8_t* src, int srcStep, std::int16_t* dst, int dstStep, NxpSize size, int maskSize,
          bool horiz) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (size.width < 1 || size.height < 1) return nxpStsSizeErr;
    static const int d3[] = {-1, 0, 1}, s3[] = {1, 2, 1};
    static const int d5[] = {-1, -2, 0, 2, 1}, s5[] = {1, 4, 6, 4, 1};
    const int *deriv, *smooth;
    if (maskSize == 3) {
        deriv = d3;
        smooth = s3;
    } else if (maskSize == 5) {
        deriv = d5;
        smooth = s5;
    } else {
        return nxpStsBadArgErr;
    }
    const int b = maskSize / 2;
    // With horiz set, the derivative runs along x and the smoothing along y, so the filter
    // responds to brightness changes from left to right.
    const int* kx = horiz ? deriv : smooth;
    const int* ky = horiz ? smooth : deriv;
    const int w = size.width, h = size.height;
    std::vector<int> tmp(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcStep;
        for (int x = 0; x < w; ++x) {
            int v = 0;
            // Clamping the index repeats the border pixel, so images smaller than the mask work as
            // well.
            for (int k = 0; k < maskSize; ++k) v += kx[k] * s[std::clamp(x + k - b, 0, w - 1)];
            tmp[static_cast<std::size_t>(y) * w + x] = v;
        }
    }
    for (int y = 0; y < h; ++y) {
        std::int16_t* d = dst + static_cast<std::ptrdiff_t>(y) * (dstStep / 2);
        for (int x = 0; x < w; ++x) {
            int v = 0;
            for (int k = 0; k < maskSize; ++k)
                v += ky[k] * tmp[static_cast<std::size_t>(std::clamp(y + k - b, 0, h - 1)) * w + x];
            // The largest 5x5 response is 3 * 16 * 255 = 12240, which fits 16 bits, so the clamp
            // leaves the results of both masks unchanged.
            d[x] = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
        }
    }
    return nxpStsNoErr;
}

}  // namespace

int nxpFilterSobelHoriz_8u16s_C1R(const std::uint8_t* src, int srcStep, std::int16_t* dst, int dstStep,
                                  NxpSize size, int maskSize) {
    return sobel(src, srcStep, dst, dstStep, size, maskSize, true);
}

int nxpFilterSobelVert_8u16s_C1R(const std::uint8_t* src, int srcStep, std::int16_t* dst, int dstStep,
                                 NxpSize size, int maskSize) {
    return sobel(src, srcStep, dst, dstStep, size, maskSize, false);
}

int nxpCanny_16s8u_C1R(const std::int16_t* dx, int dxStep, const std::int16_t* dy, int dyStep, std::uint8_t* dst,
                       int dstStep, NxpSize size, float low, float high) {
    if (!dx || !dy || !dst) return nxpStsNullPtrErr;
    if (size.width < 1 || size.height < 1) return nxpStsSizeErr;
    if (low > high) return nxpStsBadArgErr;
    const int w = size.width, h = size.height;
    auto at = [w](int y, int x) { return static_cast<std::size_t>(y) * w + x; };
    std::vector<int> mag(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const std::int16_t* gx = dx + static_cast<std::ptrdiff_t>(y) * (dxStep / 2);
        const std::int16_t* gy = dy + static_cast<std::ptrdiff_t>(y) * (dyStep / 2);
        for (int x = 0; x < w; ++x) mag[at(y, x)] = std::abs(gx[x]) + std::abs(gy[x]);
    }
    // 0 none, 1 weak, 2 strong
    std::vector<std::uint8_t> cls(static_cast<std::size_t>(w) * h, 0);
    // Neighbours outside the image count as magnitude 0, so border pixels can still be ridges.
    auto m = [&](int y, int x) { return (y < 0 || y >= h || x < 0 || x >= w) ? 0 : mag[at(y, x)]; };
    for (int y = 0; y < h; ++y) {
        const std::int16_t* gx = dx + static_cast<std::ptrdiff_t>(y) * (dxStep / 2);
        const std::int16_t* gy = dy + static_cast<std::ptrdiff_t>(y) * (dyStep / 2);
        for (int x = 0; x < w; ++x) {
            const int v = mag[at(y, x)];
            if (v <= low) continue;
            const double ax = std::abs(gx[x]), ay = std::abs(gy[x]);
            int n1, n2;
            // The ratio ay / ax picks one of four directions without computing an angle: gx = 100,
            // gy = 30 is horizontal because 30 <= 41.4, while gy = 60 lies between both limits and
            // is diagonal.
            if (ay <= ax * 0.41421356) {  // horizontal gradient: compare left and right
                n1 = m(y, x - 1);
                n2 = m(y, x + 1);
            } else if (ay >= ax * 2.41421356) {  // vertical gradient
                n1 = m(y - 1, x);
                n2 = m(y + 1, x);
            } else if ((gx[x] > 0) == (gy[x] > 0)) {  // diagonal down-right
                n1 = m(y - 1, x - 1);
                n2 = m(y + 1, x + 1);
            } else {
                n1 = m(y - 1, x + 1);
                n2 = m(y + 1, x - 1);
            }
            // The strict test on one side and the loose one on the other keep a single pixel of a
            // two-pixel tie: in the row 5, 9, 9, 5 with a horizontal gradient, the first 9 stays
            // and the second is dropped.
            if (v > n1 && v >= n2) cls[at(y, x)] = v > high ? 2 : 1;
        }
    }
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < cls.size(); ++i)
        if (cls[i] == 2) stack.push_back(i);
    // Flood fill from the strong pixels over their eight neighbours. A weak pixel is marked strong
    // before it is pushed, so no pixel enters the stack twice and the loop ends.
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        const int y = static_cast<int>(i / w), x = static_cast<int>(i % w);
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k) {
                const int yy = y + j, xx = x + k;
                if (yy < 0 || yy >= h || xx < 0 || xx >= w) continue;
                if (cls[at(yy, xx)] == 1) {
                    cls[at(yy, xx)] = 2;
                    stack.push_back(at(yy, xx));
                }
            }
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        // Weak pixels that no strong one reached are dropped here.
        for (int x = 0; x < w; ++x) d[x] = cls[at(y, x)] == 2 ? 255 : 0;
    }
    return nxpStsNoErr;
}
