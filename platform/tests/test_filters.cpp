/*
 * Checks simple image operations on arrays small enough to work out by hand: thresholding,
 * comparison with a constant, box averaging and palette lookup. Added Gaussian noise is judged by
 * its statistics and by whether it repeats from the same seed. Steps are in bytes throughout and
 * sizes are width first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "nxp/compare.h"
#include "nxp/filter.h"
#include "nxp/lut.h"
#include "nxp/noise.h"

TEST(NxpThreshold, RaisesSamplesBelowTheBound) {
    std::int16_t v[2][3] = {{-32768, -32767, 0}, {-32768, 5, -32768}};
    // Bound and replacement are equal, so only -32768 changes; afterwards every sample can be
    // negated within 16 bits.
    ASSERT_EQ(nxpThreshold_LTVal_16s_C1IR(&v[0][0], 6, {3, 2}, -32767, -32767), nxpStsNoErr);
    const std::int16_t e[2][3] = {{-32767, -32767, 0}, {-32767, 5, -32767}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(v[y][x], e[y][x]);
}

TEST(NxpCompareC, EveryOperatorAgainstAConstant) {
    const std::uint8_t src[4] = {0, 99, 100, 255};
    struct Case {
        NxpCmpOp op;
        std::uint8_t e[4];
    } cases[] = {{nxpCmpLess, {255, 255, 0, 0}},
                 {nxpCmpLessEq, {255, 255, 255, 0}},
                 {nxpCmpEq, {0, 0, 255, 0}},
                 {nxpCmpGreaterEq, {0, 0, 255, 255}},
                 {nxpCmpGreater, {0, 0, 0, 255}}};
    // The source is the left operand: Less marks 0 and 99 with 255 because they are below 100.
    for (const Case& c : cases) {
        std::uint8_t d[4];
        ASSERT_EQ(nxpCompareC_8u_C1R(src, 2, 100, d, 2, {2, 2}, c.op), nxpStsNoErr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(d[i], c.e[i]) << int(c.op) << " " << i;
    }
}

TEST(NxpFilterBox, MeanOfTheWindowReadsTheFrame) {
    // A 5x5 source; the 3x3 output region starts at (1, 1) with the anchor in the middle.
    std::uint8_t src[5][5] = {};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) src[y][x] = static_cast<std::uint8_t>(10 * y + x);
    std::uint8_t dst[3][3];
    // The source pointer addresses the pixel under the first output, not the array corner. The
    // filter reads one pixel beyond the region on each side, so that frame must exist in memory.
    ASSERT_EQ(nxpFilterBox_8u_C1R(&src[1][1], 5, &dst[0][0], 3, {3, 3}, {3, 3}, {1, 1}), nxpStsNoErr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dst[y][x], src[y + 1][x + 1]);  // a plane's mean is its centre
    // Rounding: 255/9 = 28.3, 510/9 = 56.7, and an even window's half (1.5) goes up.
    std::uint8_t spot[3][3] = {{255, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    std::uint8_t one;
    nxpFilterBox_8u_C1R(&spot[1][1], 3, &one, 1, {1, 1}, {3, 3}, {1, 1});
    EXPECT_EQ(one, 28);
    spot[2][2] = 255;
    nxpFilterBox_8u_C1R(&spot[1][1], 3, &one, 1, {1, 1}, {3, 3}, {1, 1});
    EXPECT_EQ(one, 57);
    const std::uint8_t pair[2] = {1, 2};
    // With the anchor at 0 the window covers the pixel and its right neighbour: (1 + 2) / 2 = 1.5,
    // giving 2.
    nxpFilterBox_8u_C1R(pair, 2, &one, 1, {1, 1}, {2, 1}, {0, 0});
    EXPECT_EQ(one, 2);
    // An anchor of 2 lies outside a window two pixels wide.
    EXPECT_EQ(nxpFilterBox_8u_C1R(pair, 2, &one, 1, {1, 1}, {2, 1}, {2, 0}), nxpStsBadArgErr);
}

TEST(NxpLUTPalette, MapsThroughTheTableInPlace) {
    std::uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
    std::uint8_t v[4] = {0, 1, 128, 255};
    ASSERT_EQ(nxpLUTPalette_8u_C1R(v, 4, v, 4, {4, 1}, table, 8), nxpStsNoErr);
    EXPECT_EQ((std::vector<int>(v, v + 4)), (std::vector<int>{255, 254, 127, 0}));
    // Four index bits use the low nibble only.
    std::uint8_t w[2] = {0x13, 0xF0};
    // 0x13 keeps index 3 and gives 255 - 3 = 252; 0xF0 keeps index 0 and gives 255.
    ASSERT_EQ(nxpLUTPalette_8u_C1R(w, 2, w, 2, {2, 1}, table, 4), nxpStsNoErr);
    EXPECT_EQ(w[0], 252);
    EXPECT_EQ(w[1], 255);
    EXPECT_EQ(nxpLUTPalette_8u_C1R(w, 2, w, 2, {2, 1}, table, 9), nxpStsBadArgErr);
}

TEST(NxpAddRandGauss, SeededAndOfTheAskedSpread) {
    const int n = 256;
    std::vector<float> a(n * n, 0.0f), b(n * n, 0.0f);
    unsigned sa = 0, sb = 0;
    // The seed is read and then updated in place, so equal starting seeds must give equal noise
    // and equal final seeds.
    ASSERT_EQ(nxpAddRandGauss_32f_C1IR(a.data(), 4 * n, {n, n}, 0.0f, 1.5f, &sa), nxpStsNoErr);
    ASSERT_EQ(nxpAddRandGauss_32f_C1IR(b.data(), 4 * n, {n, n}, 0.0f, 1.5f, &sb), nxpStsNoErr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(sa, sb);
    EXPECT_NE(sa, 0u);
    double sum = 0, sq = 0;
    for (float v : a) sum += v, sq += double(v) * v;
    const double mean = sum / a.size(), sd = std::sqrt(sq / a.size() - mean * mean);
    // With 65536 samples the standard error of the mean is 1.5 / 256, about 0.006, so 0.03 leaves
    // roughly five times that.
    EXPECT_NEAR(mean, 0.0, 0.03);
    EXPECT_NEAR(sd, 1.5, 0.03);
    // The advanced seed continues with other values.
    std::vector<float> c(n * n, 0.0f);
    nxpAddRandGauss_32f_C1IR(c.data(), 4 * n, {n, n}, 0.0f, 1.5f, &sa);
    EXPECT_NE(c, a);
    EXPECT_EQ(nxpAddRandGauss_32f_C1IR(c.data(), 4 * n, {n, n}, 0.0f, -1.0f, &sa), nxpStsBadArgErr);
}
