/*
 * Tests conversions between float and integer images, channel copies, fills, constant arithmetic
 * and clamps. Expected values are compared exactly, since rounding and saturation are what is
 * being pinned down. Several cases work on a region inside a larger array and check neighbouring
 * elements, which would reveal a wrong step or width.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "nxp/convert.h"

namespace {
const float kNaN = std::numeric_limits<float>::quiet_NaN();
}

TEST(NxpConvert, FloatToIntegerRoundsTiesToEvenThenSaturates) {
    // Rounding comes first, then saturation. 32767.5 rounds to the even 32768, which fits the
    // unsigned 16-bit type but is cut to 32767 in the signed one; 255.5 rounds to 256 and
    // saturates to 255 in 8 bits. 2.5 goes down to 2 in both modes, while 2.9 separates them: 3
    // when rounding, 2 when truncating. NaN is expected to give 0 everywhere.
    struct Case {
        float in;
        int near8, zero8, near16s, near16u;
    } cases[] = {
        {0.5f, 0, 0, 0, 0},
        {1.5f, 2, 1, 2, 2},
        {2.5f, 2, 2, 2, 2},
        {-0.5f, 0, 0, 0, 0},
        {-2.5f, 0, 0, -2, 0},
        {2.9f, 3, 2, 3, 3},
        {-0.7f, 0, 0, -1, 0},
        {254.5f, 254, 254, 254, 254},
        {255.5f, 255, 255, 256, 256},
        {300.0f, 255, 255, 300, 300},
        {32767.5f, 255, 255, 32767, 32768},
        {-40000.0f, 0, 0, -32768, 0},
        {65535.5f, 255, 255, 32767, 65535},
        {kNaN, 0, 0, 0, 0},
    };
    const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
    std::vector<float> src(n);
    for (int i = 0; i < n; ++i) src[i] = cases[i].in;
    std::vector<std::uint8_t> n8(n), z8(n);
    std::vector<std::int16_t> n16s(n);
    std::vector<std::uint16_t> n16u(n);
    const NxpSize roi{n, 1};
    // Steps count bytes, not elements: four per float here, and 2 * n for the 16-bit outputs
    // below.
    const int fs = n * 4;
    ASSERT_EQ(nxpiConvert_32f8u_C1R(src.data(), fs, n8.data(), n, roi, nxpRndNear), nxpStsNoErr);
    ASSERT_EQ(nxpiConvert_32f8u_C1R(src.data(), fs, z8.data(), n, roi, nxpRndZero), nxpStsNoErr);
    ASSERT_EQ(nxpiConvert_32f16s_C1R(src.data(), fs, n16s.data(), 2 * n, roi, nxpRndNear), nxpStsNoErr);
    ASSERT_EQ(nxpiConvert_32f16u_C1R(src.data(), fs, n16u.data(), 2 * n, roi, nxpRndNear), nxpStsNoErr);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(n8[i], cases[i].near8) << cases[i].in;
        EXPECT_EQ(z8[i], cases[i].zero8) << cases[i].in;
        EXPECT_EQ(n16s[i], cases[i].near16s) << cases[i].in;
        EXPECT_EQ(n16u[i], cases[i].near16u) << cases[i].in;
    }
    // Truncation mode saturates the 16-bit targets as well.
    std::int16_t t16 = 0;
    const float big = 1e6f;
    nxpiConvert_32f16s_C1R(&big, 4, &t16, 2, NxpSize{1, 1}, nxpRndZero);
    EXPECT_EQ(t16, 32767);
}

TEST(NxpConvert, IntegerToFloatAndCopiesAreExactOverARegion) {
    // 3 x 2 region inside padded rows; the padding must stay untouched.
    const std::int16_t src[2][4] = {{-32768, 7, 32767, 99}, {1, -1, 0, 99}};
    // Rows are five floats, or 20 bytes, and only three are converted, so columns 3 and 4 must
    // keep the -9 marker.
    float dst[2][5];
    for (auto& r : dst)
        for (float& v : r) v = -9.0f;
    ASSERT_EQ(nxpiConvert_16s32f_C1R(&src[0][0], 8, &dst[0][0], 20, NxpSize{3, 2}), nxpStsNoErr);
    // A float holds every 16-bit integer exactly, so no tolerance is needed.
    EXPECT_EQ(dst[0][0], -32768.0f);
    EXPECT_EQ(dst[0][2], 32767.0f);
    EXPECT_EQ(dst[1][1], -1.0f);
    EXPECT_EQ(dst[0][3], -9.0f);
    EXPECT_EQ(dst[1][4], -9.0f);

    const std::uint8_t b[2][3] = {{0, 128, 255}, {1, 2, 3}};
    float fb[2][3];
    nxpiConvert_8u32f_C1R(&b[0][0], 3, &fb[0][0], 12, NxpSize{3, 2});
    EXPECT_EQ(fb[0][2], 255.0f);
    const std::uint16_t u = 65535;
    float fu = 0;
    nxpiConvert_16u32f_C1R(&u, 2, &fu, 4, NxpSize{1, 1});
    EXPECT_EQ(fu, 65535.0f);

    // A plane into channel 1 of an interleaved image and back.
    const float plane[2][2] = {{1, 2}, {3, 4}};
    float rgb[2][6] = {};
    // The start address selects the channel: from &rgb[0][1], each step of three floats lands on
    // channel 1, here indices 1 and 4.
    ASSERT_EQ(nxpiCopy_32f_C1C3R(&plane[0][0], 8, &rgb[0][1], 24, NxpSize{2, 2}), nxpStsNoErr);
    EXPECT_EQ(rgb[0][1], 1.0f);
    EXPECT_EQ(rgb[0][4], 2.0f);
    EXPECT_EQ(rgb[1][4], 4.0f);
    EXPECT_EQ(rgb[0][0], 0.0f);
    EXPECT_EQ(rgb[0][2], 0.0f);
    float back[2][2] = {};
    nxpiCopy_32f_C3C1R(&rgb[0][1], 24, &back[0][0], 8, NxpSize{2, 2});
    EXPECT_EQ(back[1][0], 3.0f);

    std::uint8_t img[3][4] = {};
    // Fills rows 1 and 2, columns 1 and 2; the last two checks look just left of the block and
    // just above it.
    nxpiSet_8u_C1R(9, &img[1][1], 4, NxpSize{2, 2});
    EXPECT_EQ(img[1][1], 9);
    EXPECT_EQ(img[2][2], 9);
    EXPECT_EQ(img[1][0], 0);
    EXPECT_EQ(img[0][1], 0);
}

TEST(NxpConvert, SinglePrecisionArithmeticAndClamps) {
    const float a[3] = {1.0f, -2.0f, 0.1f};
    float d[3];
    nxpiMulC_32f_C1R(a, 12, 0.299f, d, 12, NxpSize{3, 1});
    EXPECT_EQ(d[0], 0.299f);
    // The expected product is formed in single precision too; a constant held as double could
    // differ in the last bit.
    EXPECT_EQ(d[2], 0.1f * 0.299f);
    nxpiAdd_32f_C1IR(a, 12, d, 12, NxpSize{3, 1});
    EXPECT_EQ(d[1], -2.0f * 0.299f + -2.0f);

    float px[6] = {-0.5f, 0.5f, 1.5f, 2.0f, -1.0f, 0.25f};
    const float lo[3] = {0.0f, 0.0f, 0.3f}, hi[3] = {1.0f, 1.0f, 1.0f};
    // Raises values below lo to lo, channel by channel, and the next call lowers those above hi.
    // The limits differ per channel: 0.25 in the third becomes 0.3, and 1.5 there becomes 1.
    nxpiThreshold_LT_32f_C3IR(px, 24, NxpSize{2, 1}, lo);
    nxpiThreshold_GT_32f_C3IR(px, 24, NxpSize{2, 1}, hi);
    const float want[6] = {0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.3f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(px[i], want[i]) << i;
}

TEST(NxpConvert, BadArgumentsWriteNothing) {
    std::uint8_t s[4] = {1, 2, 3, 4}, d[4] = {};
    struct Case {
        const std::uint8_t* src;
        std::uint8_t* dst;
        int srcStep, dstStep;
        NxpSize roi;
        NxpStatus st;
    } cases[] = {
        {nullptr, d, 4, 4, {4, 1}, nxpStsNullPtrErr}, {s, nullptr, 4, 4, {4, 1}, nxpStsNullPtrErr},
        {s, d, 4, 4, {0, 1}, nxpStsSizeErr},          {s, d, 4, 4, {4, -1}, nxpStsSizeErr},
        {s, d, 3, 4, {4, 1}, nxpStsStepErr},          {s, d, 4, 2, {4, 1}, nxpStsStepErr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nxpiCopy_8u_C1R(c.src, c.srcStep, c.dst, c.dstStep, c.roi), c.st);
        // The source starts with 1, so a copy begun before the checks would show here.
        EXPECT_EQ(d[0], 0);
    }
}
