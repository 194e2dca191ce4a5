/*
 * Checks resizing between a source rectangle and a destination rectangle, with a caller-supplied
 * work buffer. Area results are compared with block means, either worked out by hand or summed
 * directly from the source and rounded half to even. Cubic results are compared with inputs whose
 * answer is known: unchanged samples, a linear ramp and a constant.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "nxp/resize_roi.h"

namespace {
// Work buffer shared by the tests. It has to be passed even though its contents are not looked at,
// because a null one is refused.
std::uint8_t buf[64];

// Exact mean of integers, rounded half to even.
long meanTiesEven(long sum, long count) { return std::lrint(static_cast<double>(sum) / count); }
}  // namespace

TEST(NxpResizeRoi, SuperSamplingAveragesBlocksAndRoundsTiesToEven) {
    // 2 x 2 blocks summing to 2, 6, 10 and 14: means 0.5, 1.5, 2.5, 3.5.
    const std::uint8_t src[2][8] = {{0, 1, 1, 2, 2, 3, 3, 4}, {0, 1, 1, 2, 2, 3, 3, 4}};
    std::uint8_t dst[4] = {};
    ASSERT_EQ(nxpiResizeSqrPixel_8u_C1R(&src[0][0], NxpSize{8, 2}, 8, NxpRect{0, 0, 8, 2}, dst, 4,
                                        NxpRect{0, 0, 4, 1}, 0.5, 0.5, 0, 0, nxpInterSuper, buf),
              nxpStsNoErr);
    // Rounding halves up would give 1, 2, 3, 4 here, so this row tells the two rules apart.
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 2);
    EXPECT_EQ(dst[2], 2);
    EXPECT_EQ(dst[3], 4);
}

TEST(NxpResizeRoi, ShiftPutsTheRegionCornerOnTheDestinationOrigin) {
    std::int16_t src[4][6];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) src[y][x] = static_cast<std::int16_t>(10 * y + x);
    std::int16_t dst[2][3];
    // The value 77 marks pixels outside the 2 x 1 destination rectangle, which must be left alone.
    for (auto& r : dst)
        for (auto& v : r) v = 77;
    // Pixel edges map as 0.5 * x - 0.5, so the rectangle's left edge at 1 lands on 0 and the next
    // output begins at source column 3. With this entry point, shift 0 aligns the corners.
    ASSERT_EQ(nxpiResizeSqrPixel_16s_C1R(&src[0][0], NxpSize{6, 4}, 12, NxpRect{1, 1, 4, 2}, &dst[0][0], 6,
                                         NxpRect{0, 0, 2, 1}, 0.5, 0.5, -0.5, -0.5, nxpInterSuper, buf),
              nxpStsNoErr);
    EXPECT_EQ(dst[0][0], meanTiesEven(11 + 12 + 21 + 22, 4));  // 16.5 -> 16
    EXPECT_EQ(dst[0][1], meanTiesEven(13 + 14 + 23 + 24, 4));  // 18.5 -> 18
    EXPECT_EQ(dst[0][2], 77);
    EXPECT_EQ(dst[1][0], 77);
}

TEST(NxpResizeRoi, ReductionByThreeAveragesExactBlocks) {
    // Factor 1/3 and shift -1/3 are not exact in binary; the blocks must still be exact.
    const int w = 13, h = 9;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(-300, 300);
    std::vector<std::int16_t> src(w * h);
    for (auto& v : src) v = static_cast<std::int16_t>(u(rng));
    std::vector<std::int16_t> dst(4 * 3, 0);
    ASSERT_EQ(
        nxpiResizeSqrPixel_16s_C1R(src.data(), NxpSize{w, h}, 2 * w, NxpRect{1, 0, 12, 9}, dst.data(), 8,
                                   NxpRect{0, 0, 4, 3}, 1.0 / 3, 1.0 / 3, -1.0 / 3, 0.0, nxpInterSuper, buf),
        nxpStsNoErr);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) {
            // Reference sum over source columns 1 + 3i to 3 + 3i. A ninth of a whole number is
            // never half-way, so no ties arise here.
            long sum = 0;
            for (int y = 3 * j; y < 3 * j + 3; ++y)
                for (int x = 1 + 3 * i; x < 4 + 3 * i; ++x) sum += src[y * w + x];
            EXPECT_EQ(dst[j * 4 + i], meanTiesEven(sum, 9)) << i << "," << j;
        }
}

TEST(NxpResizeRoi, BlocksCutByTheSourceRectangleAverageWhatIsInside) {
    // The third output covers columns 4 and 5, but the source ends after 4. Dividing by the two
    // pixels present gives 10; dividing by four would give 5.
    const std::uint8_t src[2][5] = {{1, 2, 3, 4, 5}, {11, 12, 13, 14, 15}};
    std::uint8_t dst[3] = {};
    nxpiResizeSqrPixel_8u_C1R(&src[0][0], NxpSize{5, 2}, 5, NxpRect{0, 0, 5, 2}, dst, 3, NxpRect{0, 0, 3, 1},
                              0.5, 0.5, 0, 0, nxpInterSuper, buf);
    EXPECT_EQ(dst[0], 6);   // 6.5
    EXPECT_EQ(dst[1], 8);   // 8.5
    EXPECT_EQ(dst[2], 10);  // only column 4 is inside: (5 + 15) / 2

    // Whole blocks give the same means whether or not a cut block forces the general path.
    const int w = 41, h = 20;
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> u(-32768, 32767);
    std::vector<std::int16_t> img(w * h), whole(20 * 10), cut(21 * 10);
    for (auto& v : img) v = static_cast<std::int16_t>(u(rng));
    nxpiResizeSqrPixel_16s_C1R(img.data(), NxpSize{w, h}, 2 * w, NxpRect{0, 0, w, h}, whole.data(), 40,
                               NxpRect{0, 0, 20, 10}, 0.5, 0.5, 0, 0, nxpInterSuper, buf);
    nxpiResizeSqrPixel_16s_C1R(img.data(), NxpSize{w, h}, 2 * w, NxpRect{0, 0, w, h}, cut.data(), 42,
                               NxpRect{0, 0, 21, 10}, 0.5, 0.5, 0, 0, nxpInterSuper, buf);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(cut[y * 21 + x], whole[y * 20 + x]) << x << "," << y;
    // The last output column averages the two pixels of source column 40.
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(cut[y * 21 + 20], meanTiesEven(img[2 * y * w + 40] + img[(2 * y + 1) * w + 40], 2));
}

TEST(NxpResizeRoi, SuperSamplingWeightsPartlyCoveredPixels) {
    // 3 -> 2: the first output covers source [0, 1.5), the second [1.5, 3).
    const std::uint8_t src[3] = {10, 20, 40};
    std::uint8_t dst[2] = {};
    // Each output spans 1 / (2/3) = 1.5 source pixels, so the middle pixel is shared half and
    // half: 20 / 1.5 = 13.33 and 50 / 1.5 = 33.33.
    nxpiResizeSqrPixel_8u_C1R(src, NxpSize{3, 1}, 3, NxpRect{0, 0, 3, 1}, dst, 2, NxpRect{0, 0, 2, 1},
                              2.0 / 3, 1.0, 0, 0, nxpInterSuper, buf);
    EXPECT_EQ(dst[0], 13);  // (10 + 0.5 * 20) / 1.5
    EXPECT_EQ(dst[1], 33);  // (0.5 * 20 + 40) / 1.5
}

TEST(NxpResizeRoi, CubicKeepsSamplesAtScaleOneAndFollowsLinearRamps) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> u(-32768, 32767);
    std::vector<std::int16_t> img(17 * 5), out(img.size());
    for (auto& v : img) v = static_cast<std::int16_t>(u(rng));
    // At factor 1 each output falls on a sample, so random full-range values must come back
    // unchanged.
    nxpiResizeSqrPixel_16s_C1R(img.data(), NxpSize{17, 5}, 34, NxpRect{0, 0, 17, 5}, out.data(), 34,
                               NxpRect{0, 0, 17, 5}, 1.0, 1.0, 0, 0, nxpInterCubic, buf);
    EXPECT_EQ(out, img);

    // Doubling the width of 10 x: output i samples x = i / 2 - 1/4, where the cubic reproduces
    // the ramp exactly as long as all four taps lie inside (x in [1, 6)).
    std::uint8_t ramp[8];
    for (int x = 0; x < 8; ++x) ramp[x] = static_cast<std::uint8_t>(10 * x);
    std::uint8_t wide[16] = {};
    nxpiResizeSqrPixel_8u_C1R(ramp, NxpSize{8, 1}, 8, NxpRect{0, 0, 8, 1}, wide, 16, NxpRect{0, 0, 16, 1},
                              2.0, 1.0, 0, 0, nxpInterCubic, buf);
    // The bounds follow from the taps: i = 3 reads x = 1.25 with taps 0 to 3, and i = 12 reads
    // 5.75 with taps 4 to 7. Outputs further out need samples beyond the row and would depart from
    // the ramp.
    for (int i = 3; i <= 12; ++i) EXPECT_EQ(wide[i], std::lrint(10.0 * (i / 2.0 - 0.25))) << i;
    EXPECT_EQ(wide[4], 18);  // 17.5, ties to even
    EXPECT_EQ(wide[5], 22);  // 22.5

    // A constant stays constant, edges included.
    std::vector<std::uint8_t> flat(40 * 30, 200), small(13 * 7, 0);
    nxpiResizeSqrPixel_8u_C1R(flat.data(), NxpSize{40, 30}, 40, NxpRect{0, 0, 40, 30}, small.data(), 13,
                              NxpRect{0, 0, 13, 7}, 13.0 / 40, 7.0 / 30, 0, 0, nxpInterCubic, buf);
    for (auto v : small) EXPECT_EQ(v, 200);
}

// Starting from valid arguments, each resize call spoils one: a zero factor, an unknown mode, no
// work buffer, a rectangle wholly outside the 2 x 2 image, and a step shorter than a row.
TEST(NxpResizeRoi, BadArgumentsAreRefused) {
    std::uint8_t s[4] = {}, d[4] = {};
    const NxpSize sz{2, 2};
    const NxpRect r{0, 0, 2, 2};
    EXPECT_EQ(nxpiResizeSqrPixel_8u_C1R(s, sz, 2, r, d, 2, r, 0.0, 1.0, 0, 0, nxpInterSuper, buf),
              nxpStsBadArgErr);
    EXPECT_EQ(nxpiResizeSqrPixel_8u_C1R(s, sz, 2, r, d, 2, r, 1.0, 1.0, 0, 0, 5, buf), nxpStsBadArgErr);
    EXPECT_EQ(nxpiResizeSqrPixel_8u_C1R(s, sz, 2, r, d, 2, r, 1.0, 1.0, 0, 0, nxpInterSuper, nullptr),
              nxpStsNullPtrErr);
    EXPECT_EQ(
        nxpiResizeSqrPixel_8u_C1R(s, sz, 2, NxpRect{5, 5, 2, 2}, d, 2, r, 1.0, 1.0, 0, 0, nxpInterSuper, buf),
        nxpStsSizeErr);
    EXPECT_EQ(nxpiResizeSqrPixel_8u_C1R(s, sz, 1, r, d, 2, r, 1.0, 1.0, 0, 0, nxpInterSuper, buf),
              nxpStsStepErr);
    int size = 0;
    // The size query applies the same kind of mode check and refuses 7.
    EXPECT_EQ(nxpiResizeGetBufSize(r, r, 1, nxpInterSuper, &size), nxpStsNoErr);
    EXPECT_GT(size, 0);
    EXPECT_EQ(nxpiResizeGetBufSize(r, r, 1, 7, &size), nxpStsBadArgErr);
}
