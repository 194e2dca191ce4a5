/*
 * Checks a lookup curve given as levels and values in its step, linear and cubic modes. Expected
 * results are worked out by hand, mostly for 16-bit samples sent through map16, which runs a whole
 * row in one call; float samples go to the library directly and in place. Samples outside the
 * levels have to come back unchanged, and tables or modes that cannot be used must be refused
 * without touching the output.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nxp/curvelut.h"

namespace {
// Levels come before values here, but the library call takes them the other way round. Steps are
// in bytes, hence twice the sample count.
std::vector<std::int16_t> map16(std::vector<std::int16_t> in, std::vector<int> lv, std::vector<int> va,
                                int mode) {
    std::vector<std::int16_t> out(in.size(), 77);
    const int n = static_cast<int>(lv.size());
    EXPECT_EQ(nxpLUT_16s_C1R(in.data(), int(in.size()) * 2, out.data(), int(out.size()) * 2,
                             {int(in.size()), 1}, va.data(), lv.data(), n, mode),
              nxpStsNoErr);
    return out;
}
}  // namespace

TEST(NxpCurveLut, SixteenBitRulesAndRounding) {
    // Linear through (0,0) (16384,8192) (32767,32767): 8192 -> 4096; 24576 -> 8192 + 8192 * 24575 / 16383
    // = 20480.25.
    EXPECT_EQ(map16({-5, 0, 8192, 16384, 24576, 32767}, {0, 16384, 32767}, {0, 8192, 32767}, nxpLutLinear),
              (std::vector<std::int16_t>{-5, 0, 4096, 8192, 20480, 32767}));
    // This mode takes the value of the level at or below the sample: 16383 gives 0 although 16384
    // is nearer.
    EXPECT_EQ(map16({16383, 16384}, {0, 16384, 32767}, {0, 8192, 32767}, nxpLutNearest),
              (std::vector<std::int16_t>{0, 8192}));
    // Step values stand as they are: no 0.5 added, a negative value not moved toward zero.
    EXPECT_EQ(map16({-50, 10, 25}, {-100, 0, 20, 30}, {-100, -7, 30000, 5}, nxpLutNearest),
              (std::vector<std::int16_t>{-100, -7, 30000}));
    // 0.5 added, then truncated toward zero: 1.5 -> 2, -1.5 -> -1.
    EXPECT_EQ(map16({1, 3}, {0, 2, 4}, {0, 3, -3}, nxpLutLinear), (std::vector<std::int16_t>{2, 0}));
    EXPECT_EQ(map16({3}, {2, 4}, {0, -3}, nxpLutLinear), (std::vector<std::int16_t>{-1}));
    // Cubic through y = x^3 / 1000 at 0, 10, 20, 30, 40: exact for a cubic; the interval 30..40
    // uses the last four points.
    EXPECT_EQ(map16({5, 15, 35}, {0, 10, 20, 30, 40}, {0, 1, 8, 27, 64}, nxpLutCubic),
              (std::vector<std::int16_t>{0, 3, 43}));
    // Saturation of the interpolated value.
    EXPECT_EQ(map16({150}, {100, 200}, {30000, 40000}, nxpLutLinear), (std::vector<std::int16_t>{32767}));
}

TEST(NxpCurveLut, FloatCubicLeavesOutsideSamplesAndRefusesSinglePoint) {
    std::vector<float> lv = {0.f, 1.f, 2.f, 3.f}, va = {0.f, 1.f, 4.f, 9.f};  // y = x^2
    std::vector<float> px = {-1.f, 0.5f, 2.5f, 3.f, 7.f};
    // Four points give a single cubic through all of them, so x^2 is reproduced exactly.
    ASSERT_EQ(nxpLUT_32f_C1R(px.data(), 20, px.data(), 20, {5, 1}, va.data(), lv.data(), 4, nxpLutCubic),
              nxpStsNoErr);
    EXPECT_FLOAT_EQ(px[0], -1.f);
    EXPECT_FLOAT_EQ(px[1], 0.25f);
    EXPECT_FLOAT_EQ(px[2], 6.25f);
    // The last level is outside the range: the table would give 9, yet the sample stays 3.
    EXPECT_FLOAT_EQ(px[3], 3.f);
    EXPECT_FLOAT_EQ(px[4], 7.f);
    std::int16_t s = 5, d = 9;
    int one = 0;
    EXPECT_EQ(nxpLUT_16s_C1R(&s, 2, &d, 2, {1, 1}, &one, &one, 1, nxpLutLinear), nxpStsBadArgErr);
    EXPECT_EQ(d, 9);
    EXPECT_EQ(nxpLUT_16s_C1R(&s, 2, &d, 2, {1, 1}, &one, &one, 2, 3), nxpStsBadArgErr);
}
