/*
 * Checks the 8-bit bilateral filter on images whose border is generated by the same formula as the
 * interior, so the filter can read past the region. One test uses cases with an obvious answer;
 * the other compares every pixel with a weighted sum written out directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "nxp/bilateral.h"

namespace {
// A bordered 8-bit image: `r` extra pixels on every side, filled by `f(x, y)` in interior coordinates.
struct Bordered {
    int w, h, r, step;
    std::vector<std::uint8_t> px;
    template <typename F>
    Bordered(int w_, int h_, int r_, F f)
        : w(w_), h(h_), r(r_), step(w_ + 2 * r_), px((h_ + 2 * r_) * (w_ + 2 * r_)) {
        for (int y = -r; y < h + r; ++y)
            for (int x = -r; x < w + r; ++x) px[(y + r) * step + x + r] = f(x, y);
    }
    // Skips r rows and r pixels: with w = 9 and r = 3, step is 15 and the interior starts at index
    // 48.
    const std::uint8_t* origin() const { return px.data() + r * step + r; }
};
}  // namespace

TEST(NxpBilateral, UniformStaysAndStrongEdgeStaysSharp) {
    Bordered flat(9, 7, 3, [](int, int) { return 90; });
    std::vector<std::uint8_t> out(9 * 7);
    ASSERT_EQ(
        nxpFilterBilateralGauss_8u_C1R(flat.origin(), flat.step, out.data(), 9, {9, 7}, 3, 1, 2500.f, 25.f),
        nxpStsNoErr);
    for (auto v : out) EXPECT_EQ(v, 90);

    Bordered edge(10, 4, 4, [](int x, int) { return x < 5 ? 0 : 255; });
    std::vector<std::uint8_t> e(10 * 4);
    // Across the edge the value weight is exp(-255 * 255 / 5000), about 2e-6, so the far side adds
    // far less than half a grey level.
    nxpFilterBilateralGauss_8u_C1R(edge.origin(), edge.step, e.data(), 10, {10, 4}, 4, 1, 2500.f, 25.f);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(e[x], x < 5 ? 0 : 255) << x;
}

TEST(NxpBilateral, MatchesDirectSumAndHonoursTheStep) {
    // The mask keeps border values in range too: f(-1, 0) is -37 & 255 = 219.
    auto f = [](int x, int y) { return (x * 37 + y * 11 + x * y) & 255; };
    Bordered img(6, 5, 2, f);
    for (int step : {1, 2}) {
        std::vector<std::uint8_t> out(30);
        ASSERT_EQ(nxpFilterBilateralGauss_8u_C1R(img.origin(), img.step, out.data(), 6, {6, 5}, 2, step,
                                                 1600.f, 4.f),
                  nxpStsNoErr);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                double num = 0, den = 0;
                for (int dy = -2; dy <= 2; dy += step)
                    for (int dx = -2; dx <= 2; dx += step) {
                        const double d = f(x + dx, y + dy) - f(x, y);
                        // The divisors are twice the last two arguments, 2 * 4 and 2 * 1600, so
                        // the filter takes variances, not standard deviations.
                        const double w = std::exp(-(dx * dx + dy * dy) / 8.0) * std::exp(-d * d / 3200.0);
                        num += w * f(x + dx, y + dy);
                        den += w;
                    }
                // Rounding to 8 bits accounts for 0.5; the rest is slack for float arithmetic.
                EXPECT_NEAR(out[y * 6 + x], num / den, 0.51) << x << "," << y << " step " << step;
            }
    }
    std::vector<std::uint8_t> out(30);
    EXPECT_EQ(nxpFilterBilateralGauss_8u_C1R(img.origin(), img.step, out.data(), 6, {6, 5}, 2, 0, 1.f, 1.f),
              nxpStsBadArgErr);
}
