/*
 * Runs the auto-level functions on small one-colour buffers, so one sampled pixel stands for the
 * whole result. Each test builds an Rgb, passes its raw pointer, stride and size to a function
 * that works in place, then checks the return code (1 for done, 0 for refused) and reads pixels
 * back. Rows carry padding, so a function that ignores the stride or writes past the row width can
 * be caught.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "nxeffects.h"

namespace {
// A w x h buffer of one RGB colour, rows padded to `stride`.
struct Rgb {
    int w, h, stride;
    std::vector<unsigned char> px;
    // Members initialise in declaration order, so stride is ready when px is sized from it. For w
    // = 7 a row takes 3 * 7 + 5 = 26 bytes, the last 5 staying 0xEE.
    Rgb(int w_, int h_, std::array<int, 3> c) : w(w_), h(h_), stride(3 * w_ + 5), px(stride * h_, 0xEE) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) px[y * stride + 3 * x + k] = static_cast<unsigned char>(c[k]);
    }
    std::array<int, 3> at(int x, int y) const {
        const unsigned char* p = &px[y * stride + 3 * x];
        return {p[0], p[1], p[2]};
    }
    bool padUntouched() const {
        for (int y = 0; y < h; ++y)
            for (int k = 3 * w; k < stride; ++k)
                if (px[y * stride + k] != 0xEE) return false;
        return true;
    }
};
}  // namespace

TEST(AutoLevel, MeanGainLevel) {
    // The second row works out as 10 * 4 + 27 = 67, the capped third as 10 * 4 + 42 = 82.
    struct Case {
        std::array<int, 3> in;
        float target;
        std::array<int, 3> out;
    } cases[] = {
        {{50, 60, 70}, 140.f, {94, 112, 131}},    // g = 1.99999: mul 15, x15/8 (112.5 to even)
        {{10, 20, 30}, 200.f, {67, 107, 147}},    // g = 6.67: x4, then lift (int)(2.67 * 10.5) = 27
        {{10, 10, 10}, 255.f, {82, 82, 82}},      // lift capped at 42
        {{90, 120, 200}, 150.f, {90, 120, 200}},  // already brighter than the target
    };
    for (const Case& c : cases) {
        Rgb b(7, 3, c.in);
        EXPECT_EQ(nxPreviewAutoLevel(b.px.data(), b.stride, b.w, b.h, c.target), 1);
        // (6, 2) is the last pixel of the 7 x 3 image, so a loop that stops a row or column early
        // fails here.
        EXPECT_EQ(b.at(6, 2), c.out) << c.target;
        EXPECT_TRUE(b.padUntouched());
    }
    EXPECT_EQ(nxPreviewAutoLevel(nullptr, 30, 10, 10, 100.f), 0);
}

TEST(AutoLevel, ChannelAndChromaRenditions) {
    // Channels count from 1: 2 picks the green 80, and 4 is refused with the pixels left alone.
    Rgb g(4, 2, {10, 80, 200});
    EXPECT_EQ(nxRGBAutoLevel(g.px.data(), g.stride, g.w, g.h, 2, 0), 1);
    EXPECT_EQ(g.at(3, 1), (std::array<int, 3>{80, 80, 80}));
    Rgb bad(4, 2, {10, 80, 200});
    EXPECT_EQ(nxRGBAutoLevel(bad.px.data(), bad.stride, bad.w, bad.h, 4, 100), 0);
    EXPECT_EQ(bad.at(0, 0), (std::array<int, 3>{10, 80, 200}));

    Rgb y(5, 3, {100, 100, 100});  // Y = 0.859 * 100 + 16
    EXPECT_EQ(nxRGB2YCbCrAutoLevel(y.px.data(), y.stride, y.w, y.h, 1, 0), 1);
    EXPECT_EQ(y.at(4, 2), (std::array<int, 3>{102, 102, 102}));

    // Truncation toward zero gives -127 + 128 = 1; rounding down would give 0.
    Rgb d(5, 3, {0, 255, 0});  // Db = (0 - 255) div 2 + 128
    EXPECT_EQ(nxRGB2GDbDrAutoLevel(d.px.data(), d.stride, d.w, d.h, 3, 0), 1);
    EXPECT_EQ(d.at(0, 0), (std::array<int, 3>{1, 1, 1}));

    Rgb flat(5, 3, {60, 60, 60});  // Cb = 128: the stretch by 2 (mul 16, shift 64) keeps it
    EXPECT_EQ(nxRGB2YCbCrAutoLevel(flat.px.data(), flat.stride, flat.w, flat.h, 3, 2), 1);
    EXPECT_EQ(flat.at(2, 1), (std::array<int, 3>{128, 128, 128}));

    // Chroma rendition: luma set to 128 and the colour pushed away from grey.
    Rgb red(6, 4, {200, 60, 60});
    EXPECT_EQ(nxRGB2YCbCrAutoLevel(red.px.data(), red.stride, red.w, red.h, 2, 100), 1);
    const auto c = red.at(1, 1);
    // The input gap is already 200 - 60 = 140, so only a larger one proves that the colour was
    // amplified.
    EXPECT_GT(c[0] - c[1], 140);
    EXPECT_TRUE(red.padUntouched());

    for (int t : {-1, 5}) {
        Rgb u(3, 3, {1, 2, 3});
        EXPECT_EQ(nxRGB2YCbCrAutoLevel(u.px.data(), u.stride, u.w, u.h, t, 100), 0);
        EXPECT_EQ(nxRGB2GDbDrAutoLevel(u.px.data(), u.stride, u.w, u.h, t, 100), 0);
        EXPECT_EQ(u.at(0, 0), (std::array<int, 3>{1, 2, 3}));
    }
}
