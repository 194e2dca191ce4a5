/*
 * Tests the integer colour conversions in two ways: single pixels against expected values, and
 * random images sent through a conversion and its inverse. The 16-bit formats map their full scale
 * to 65535, hue included, so a sixth of the colour circle is 10922.5. A last test covers refused
 * arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "nxp/color16.h"

namespace {
using Px = std::array<int, 3>;

// Runs one pixel through a conversion, with steps of 6 bytes for three 16-bit channels. A bad
// status is recorded as a failure, but the pixel is still returned and compared.
Px run16(NxpColor16Fn fn, Px in) {
    std::uint16_t s[3] = {std::uint16_t(in[0]), std::uint16_t(in[1]), std::uint16_t(in[2])}, d[3] = {};
    EXPECT_EQ(fn(s, 6, d, 6, {1, 1}), nxpStsNoErr);
    return {d[0], d[1], d[2]};
}
}  // namespace

// Values worked out by hand from the definitions in the header.
TEST(NxpColor16, ForwardConversionsMatchTheDefinitions) {
    // Red at 65534 still has saturation 65535, because saturation is a ratio to the maximum, while
    // the value stays 65534. Yellow's hue of 10922.5 is expected as 10923. Grey has no channel
    // spread and black also a zero maximum, the two cases where a ratio would divide by zero. For
    // dark orange, 30000 / 50000 of full scale is 39321.
    struct Case {
        const char* what;
        NxpColor16Fn fn;
        Px in, out;
    } cases[] = {
        {"hsv red", nxpRGBToHSV_16u_C3R, {65534, 0, 0}, {0, 65535, 65534}},
        {"hsv yellow", nxpRGBToHSV_16u_C3R, {65535, 65535, 0}, {10923, 65535, 65535}},  // 1 sixth
        {"hsv blue", nxpRGBToHSV_16u_C3R, {0, 0, 65535}, {43690, 65535, 65535}},
        // B is the maximum: 4 + (0 - 32768) / 65535 sixths = 38228.66
        {"hsv azure", nxpRGBToHSV_16u_C3R, {0, 32768, 65535}, {38229, 65535, 65535}},
        {"hsv grey", nxpRGBToHSV_16u_C3R, {30000, 30000, 30000}, {0, 0, 30000}},
        {"hsv black", nxpRGBToHSV_16u_C3R, {0, 0, 0}, {0, 0, 0}},
        {"hls red", nxpRGBToHLS_16u_C3R, {65535, 0, 0}, {0, 32768, 65535}},
        // L = 25000, S = 30000 / 50000, H = 10000 / 30000 sixths
        {"hls dark orange", nxpRGBToHLS_16u_C3R, {40000, 20000, 10000}, {3641, 25000, 39321}},
        // L > 0.5: S = 20000 / (131070 - 110000)
        {"hls light", nxpRGBToHLS_16u_C3R, {65000, 45000, 45000}, {0, 55000, 62207}},
        {"luv white", nxpRGBToLUV_16u_C3R, {65535, 65535, 65535}, {65535, 24807, 35019}},
        {"luv green", nxpRGBToLUV_16u_C3R, {0, 65535, 0}, {57497, 9427, 61881}},
        {"luv mixed", nxpRGBToLUV_16u_C3R, {20000, 30000, 40000}, {47174, 21773, 29070}},
        {"luv dark (linear segment)", nxpRGBToLUV_16u_C3R, {100, 50, 20}, {528, 24900, 35143}},
    };
    for (const Case& c : cases) EXPECT_EQ(run16(c.fn, c.in), c.out) << c.what;

    std::uint16_t grey[3] = {100, 200, 1000}, g = 0;
    EXPECT_EQ(nxpRGBToGray_16u_C3C1R(grey, 6, &g, 2, {1, 1}), nxpStsNoErr);
    EXPECT_EQ(g, 261);  // 29.9 + 117.4 + 114 = 261.3

    std::uint8_t white[3] = {255, 255, 255};
    std::uint16_t lab[3];
    nxpBGRToLab_8u16u_C3R(white, 3, lab, 6, {1, 1});
    EXPECT_EQ(lab[0], 65535);
    EXPECT_EQ(lab[1], 32640);  // a = 0 -> 128 * 255
    EXPECT_EQ(lab[2], 32640);

    std::uint8_t red[3] = {255, 0, 0}, yuv[3], back[3];
    nxpRGBToYUV_8u_C3R(red, 3, yuv, 3, {1, 1});
    EXPECT_EQ(yuv[0], 76);   // 76.245
    EXPECT_EQ(yuv[1], 91);   // -37.485 + 128
    EXPECT_EQ(yuv[2], 255);  // 284.8 saturates
    // Chroma is stored with an offset of 128, so 128 in both chroma channels is neutral and red
    // and blue must equal the luma.
    std::uint8_t mid[3] = {128, 128, 128};
    nxpYUVToRGB_8u_C3R(mid, 3, back, 3, {1, 1});
    EXPECT_EQ(back[0], 128);
    EXPECT_EQ(back[2], 128);
}

TEST(NxpColor16, InversesRoundTripRandomPixelsInPlace) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> u(0, 65535);
    const int w = 37, h = 5;
    std::vector<std::uint16_t> img(w * h * 3), work;
    for (auto& v : img) v = static_cast<std::uint16_t>(u(rng));
    struct Pair {
        const char* what;
        NxpColor16Fn fwd, inv;
        int tol;
    } pairs[] = {{"hsv", nxpRGBToHSV_16u_C3R, nxpHSVToRGB_16u_C3R, 3},
                 {"hls", nxpRGBToHLS_16u_C3R, nxpHLSToRGB_16u_C3R, 3},
                 {"luv", nxpRGBToLUV_16u_C3R, nxpLUVToRGB_16u_C3R, 40}};
    for (const Pair& p : pairs) {
        // Starts each pair from the same pixels, since both conversions overwrite work.
        work = img;
        ASSERT_EQ(p.fwd(work.data(), w * 6, work.data(), w * 6, {w, h}), nxpStsNoErr);
        ASSERT_EQ(p.inv(work.data(), w * 6, work.data(), w * 6, {w, h}), nxpStsNoErr);
        int worst = 0;
        for (std::size_t i = 0; i < img.size(); ++i)
            worst = std::max(worst, std::abs(int(img[i]) - int(work[i])));
        // The bound applies to the worst single channel, in steps of the 65535 scale; the Luv pair
        // is allowed 40, the other two 3.
        EXPECT_LE(worst, p.tol) << p.what;
    }
}

TEST(NxpColor16, RefusesBadArguments) {
    std::uint16_t px[6] = {};
    // Each call spoils one argument only, so the status shows which check fired. In the last one,
    // 4 bytes cannot hold a row of one 6-byte pixel.
    EXPECT_EQ(nxpRGBToHSV_16u_C3R(nullptr, 6, px, 6, {1, 1}), nxpStsNullPtrErr);
    EXPECT_EQ(nxpRGBToHSV_16u_C3R(px, 6, px, 6, {0, 1}), nxpStsSizeErr);
    EXPECT_EQ(nxpRGBToHSV_16u_C3R(px, 4, px, 6, {1, 1}), nxpStsStepErr);
}
