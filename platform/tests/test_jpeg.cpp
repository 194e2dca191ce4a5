// JPEG quantisation tables and the block round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "nxp/jpeg.h"

TEST(NxpJpeg, QualityScaling) {
    std::uint8_t t[64];
    std::copy(nxpJpegLumaQuant, nxpJpegLumaQuant + 64, t);
    nxpiQuantFwdRawTableInit_JPEG_8u(t, 100);
    EXPECT_EQ(std::count(t, t + 64, 1), 64);
    std::copy(nxpJpegLumaQuant, nxpJpegLumaQuant + 64, t);
    nxpiQuantFwdRawTableInit_JPEG_8u(t, 50);
    EXPECT_TRUE(std::equal(t, t + 64, nxpJpegLumaQuant));
    nxpiQuantFwdRawTableInit_JPEG_8u(t, 10);  // s = 500: 16 -> 80, 99 -> 255 (limited)
    EXPECT_EQ(t[0], 80);
    EXPECT_EQ(t[63], 255);
}

TEST(NxpJpeg, RoundTripOfAFlatBlockIsExact) {
    std::uint8_t blk[8][8], out[8][8];
    for (auto& r : blk) std::fill(r, r + 8, 200);
    std::uint16_t q[64];
    std::fill(q, q + 64, 16);
    std::int16_t c[64];
    nxpiDCTQuantFwd8x8LS_JPEG_8u16s_C1R(&blk[0][0], 8, c, q);
    EXPECT_EQ(c[0], 36);  // 72 * 8 / 16: the DC of an orthonormal 8x8 DCT is 8 times the mean
    EXPECT_EQ(std::count(c + 1, c + 64, 0), 63);
    nxpiDCTQuantInv8x8LS_JPEG_16s8u_C1R(c, &out[0][0], 8, q);
    EXPECT_EQ(out[3][5], 200);
}
