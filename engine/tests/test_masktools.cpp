// Mask display, drawing tools and pixel-rectangle copies.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "nxeffectops.h"

namespace {
struct Bgra {
    unsigned char b, g, r, a;
};

// One display pixel over one mask byte through a view type.
Bgra show(Bgra in, unsigned char m, int viewType, unsigned char high = 255, unsigned char low = 0) {
    unsigned char disp[4] = {in.b, in.g, in.r, in.a};
    unsigned char tint[3] = {10, 20, 30};  // red, green, blue
    nxShowImageAlpha(disp, 4, 1, 1, &m, 1, high, low, viewType, tint);
    return {disp[0], disp[1], disp[2], disp[3]};
}
}  // namespace

TEST(MaskDisplay, ViewTypesPerPixel) {
    struct Case {
        unsigned char m;
        int type;
        Bgra in, want;
    } cases[] = {
        // Trimap tint: darkened to 7/8, then keep green, cut red, compute blue, fixed levels yellow.
        {255, 1, {80, 160, 40, 77}, {70, 225, 35, 77}},
        {1, 1, {80, 160, 40, 77}, {70, 140, 120, 77}},
        {126, 1, {80, 160, 40, 77}, {155, 140, 35, 77}},
        {200, 1, {80, 160, 40, 77}, {155, 140, 35, 77}},
        {129, 1, {80, 160, 40, 77}, {70, 225, 120, 77}},
        {255, 1, {250, 250, 250, 9}, {219, 255, 219, 9}},
        // Three-colour map: only 0 is red.
        {0, 2, {1, 2, 3, 4}, {0, 0, 255, 255}},
        {255, 2, {1, 2, 3, 4}, {0, 255, 0, 255}},
        {1, 2, {1, 2, 3, 4}, {255, 0, 0, 255}},
        // Tint over low / high alpha: 200 * 128 / 256 + 30 * 127 / 256 = 100 + 15, and so on.
        {128, 3, {200, 100, 0, 4}, {115, 60, 5, 255}},
        {128, 6, {200, 100, 0, 4}, {115, 60, 5, 255}},
        {128, 4, {200, 100, 0, 4}, {114, 60, 5, 255}},
        // Grey mask.
        {90, 5, {1, 2, 3, 4}, {90, 90, 90, 255}},
        // Outside 1..6 nothing changes.
        {90, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {90, 7, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        const Bgra got = show(c.in, c.m, c.type);
        EXPECT_EQ((std::vector<int>{got.b, got.g, got.r, got.a}),
                  (std::vector<int>{c.want.b, c.want.g, c.want.r, c.want.a}))
            << "mask " << int(c.m) << " type " << c.type;
    }
}

TEST(MaskDisplay, GreyViewStretchesBetweenLimits) {
    // high 100, low 80: factor min(8160 / 20, 255) = 255, value (m - 80) * 255 / 32 rounded.
    const struct {
        unsigned char m, want;
    } cases[] = {{90, 80}, {80, 0}, {50, 0}, {111, 247}, {112, 255}, {200, 255}};
    for (const auto& c : cases) EXPECT_EQ(show({0, 0, 0, 0}, c.m, 5, 100, 80).g, c.want) << int(c.m);
}

TEST(MaskScale, StretchKeepMarkedAndEmptyRange) {
    // high 200, low 0: factor 8160 / 200 = 40; 100 -> 125; with keep-marked 125 loses bit 0,
    // odd (fixed) values come back as they were.
    std::vector<unsigned char> m = {100, 129, 0, 200, 255};
    std::vector<unsigned char> k = m;
    EXPECT_EQ(nxScaleAlpha(m.data(), 5, 5, 1, 200, 0, 0), 1);
    EXPECT_EQ(m, (std::vector<unsigned char>{125, 161, 0, 250, 255}));
    EXPECT_EQ(nxScaleAlpha(k.data(), 5, 5, 1, 200, 0, 1), 1);
    EXPECT_EQ(k, (std::vector<unsigned char>{124, 129, 0, 250, 255}));
    // A range of 0 or less has no stretch: the mask stays as it is.
    for (auto [high, low] : {std::pair<int, int>{100, 100}, {50, 100}, {0, 255}}) {
        std::vector<unsigned char> e = {100, 129, 0, 200};
        EXPECT_EQ(nxScaleAlpha(e.data(), 4, 4, 1, high, low, 0), 1);
        EXPECT_EQ(e, (std::vector<unsigned char>{100, 129, 0, 200})) << high << " " << low;
    }
}

TEST(MaskDisplay, StepZeroMeansPackedRows) {
    // Three rows of two pixels, display and mask packed (steps 0): view type 5 writes each
    // row's own mask values, not every row over row 0.
    for (int viewType : {1, 2, 5}) {
        std::vector<unsigned char> disp(3 * 2 * 4, 40), packed = disp;
        const std::vector<unsigned char> mask = {10, 20, 30, 40, 50, 60};
        std::vector<unsigned char> m0 = mask, m1 = mask;
        unsigned char tint[3] = {0, 0, 0};
        EXPECT_EQ(nxShowImageAlpha(packed.data(), 0, 2, 3, m0.data(), 0, 255, 0, viewType, tint), 1);
        EXPECT_EQ(nxShowImageAlpha(disp.data(), 8, 2, 3, m1.data(), 2, 255, 0, viewType, tint), 1);
        EXPECT_EQ(packed, disp) << viewType;
    }
    std::vector<unsigned char> disp(3 * 2 * 4, 40);
    std::vector<unsigned char> mask = {10, 20, 30, 40, 50, 60};
    ASSERT_EQ(nxShowImageAlpha(disp.data(), 0, 2, 3, mask.data(), 0, 255, 0, 5, nullptr), 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(disp[4 * i + 1], mask[i]) << i;
    // The stretch takes the same rule: 0 is packed rows, not a refusal.
    std::vector<unsigned char> a = {100, 129, 0, 200, 255, 100}, b = a;
    EXPECT_EQ(nxScaleAlpha(a.data(), 0, 3, 2, 200, 0, 0), 1);
    EXPECT_EQ(nxScaleAlpha(b.data(), 3, 3, 2, 200, 0, 0), 1);
    EXPECT_EQ(a, (std::vector<unsigned char>{125, 161, 0, 250, 255, 125}));
    EXPECT_EQ(a, b);
}

TEST(MaskDraw, LineValuesByBrushType) {
    const struct {
        unsigned char type, level, want;
    } cases[] = {{0, 0, 1}, {1, 0, 255}, {2, 0, 126}, {3, 128, 129}, {3, 129, 129}, {7, 50, 0}};
    for (const auto& c : cases) {
        std::vector<unsigned char> p(12 * 10, 77);
        EXPECT_EQ(nxDrawLine8u(p.data(), 12, 12, 10, 2, 5, 8, 5, 0, c.type, c.level), 1);
        EXPECT_EQ(p[5 * 12 + 5], c.want) << int(c.type);
        // Radius 0 is one pixel wide.
        EXPECT_EQ(p[4 * 12 + 5], 77);
        EXPECT_EQ(p[6 * 12 + 5], 77);
    }
}

TEST(MaskDraw, StrokesStayInsideThePlane) {
    // A plane cut out of a larger buffer: a thick stroke past every edge changes only the plane.
    std::vector<unsigned char> buf(30 * 30, 7);
    unsigned char* plane = &buf[10 * 30 + 10];
    nxDrawLine8u(plane, 30, 10, 10, -20, -20, 40, 40, 6, 1, 0);
    nxDrawGradientLine8u(plane, 30, 10, 10, plane, 30, -5, 3, 25, 8, 6, 0, 200);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if (x < 10 || x >= 20 || y < 10 || y >= 20) {
                ASSERT_EQ(buf[y * 30 + x], 7) << x << "," << y;
            }
}

TEST(MaskDraw, GradientLineRampAndCaps) {
    const int w = 16, h = 10;
    std::vector<unsigned char> t(w * h, 76), b(w * h, 255);
    nxDrawGradientLine8u(t.data(), w, w, h, b.data(), w, 0, 0, 10, 4, 2, 0, 200);
    // Projections onto the segment of length sqrt(116): (5, 2) half way, (3, 1) at t1 = 68 / (2L).
    EXPECT_EQ(t[0], 1);
    EXPECT_EQ(t[4 * w + 10], 201);
    EXPECT_EQ(t[2 * w + 5], 101);
    EXPECT_EQ(t[1 * w + 3], 59);
    EXPECT_EQ(b[2 * w + 5], 255);  // the ramp leaves the brush plane alone
    // (11, 4) lies in the round cap beyond the end: bit 0 cleared, brush pixel cleared.
    EXPECT_EQ(t[4 * w + 11], 76);
    EXPECT_EQ(b[4 * w + 11], 0);
    t.assign(w * h, 77);
    EXPECT_EQ(t[4 * w + 11], 77);
    nxDrawGradientLine8u(t.data(), w, w, h, b.data(), w, 0, 0, 10, 4, 2, 0, 200);
    EXPECT_EQ(t[4 * w + 11], 76);
    // Far pixels are not touched.
    EXPECT_EQ(t[9 * w + 0], 77);
}

TEST(MaskDraw, GradientLineOnARowOrColumnDrawsADisc) {
    for (auto [x2, y2] : {std::pair<int, int>{5, 9}, {12, 2}}) {
        const int w = 16, h = 12;
        std::vector<unsigned char> t(w * h, 0), b(w * h, 9);
        nxDrawGradientLine8u(t.data(), w, w, h, b.data(), w, 5, 2, x2, y2, 3, 80, 200);
        cv::Mat want = cv::Mat::zeros(h, w, CV_8UC1);
        cv::circle(want, cv::Point(5, 2), 3, cv::Scalar(80), cv::FILLED, cv::LINE_8);
        EXPECT_EQ(cv::countNonZero(cv::Mat(h, w, CV_8UC1, t.data()) != want), 0);
        EXPECT_EQ(t[2 * w + 5], 80);
        EXPECT_EQ(std::count(b.begin(), b.end(), 9), w * h);
    }
}

namespace {
// 10 x 8 plane: keep everywhere, a compute blob A at (2..4, 2..3), a blob B touching it
// diagonally at (5, 4), a separate compute pixel at (8, 6).
std::vector<unsigned char> fillFixture() {
    std::vector<unsigned char> p(10 * 8, 255);
    for (int y = 2; y <= 3; ++y)
        for (int x = 2; x <= 4; ++x) p[y * 10 + x] = 126;
    p[4 * 10 + 5] = 200;
    p[6 * 10 + 8] = 126;
    return p;
}
}  // namespace

TEST(MaskFill, FillsTheClassRegionAndReportsItsRectangle) {
    auto p = fillFixture();
    NXMaskRect r{-1, -1, -1, -1};
    EXPECT_EQ(nxFloodFillAlpha(p.data(), 10, 10, 8, 3, 2, 0, 0, 0, 0, &r), 1);
    // The blob and its diagonal neighbour (8-connected) become cut; the far pixel stays.
    EXPECT_EQ(p[2 * 10 + 2], 1);
    EXPECT_EQ(p[3 * 10 + 4], 1);
    EXPECT_EQ(p[4 * 10 + 5], 1);
    EXPECT_EQ(p[6 * 10 + 8], 126);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(r.x, 2);
    EXPECT_EQ(r.y, 2);
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 3);
}

TEST(MaskFill, SeedCasesAndComputeBrush) {
    {  // seed outside
        auto p = fillFixture();
        const auto before = p;
        NXMaskRect r{5, 5, 5, 5};
        EXPECT_EQ(nxFloodFillAlpha(p.data(), 10, 10, 8, 10, 0, 0, 0, 1, 0, &r), -3);
        EXPECT_EQ(nxFloodFillAlpha(p.data(), 10, 10, 8, 0, -1, 0, 0, 1, 0, &r), -3);
        EXPECT_EQ(p, before);
        EXPECT_EQ(r.width, 0);
    }
    {  // the seed already holds the value
        auto p = fillFixture();
        const auto before = p;
        NXMaskRect r{5, 5, 5, 5};
        EXPECT_EQ(nxFloodFillAlpha(p.data(), 10, 10, 8, 0, 0, 0, 0, 1, 0, &r), 1);
        EXPECT_EQ(p, before);
        EXPECT_EQ(r.x + r.y + r.width + r.height, 0);
    }
    {  // compute brush on a cut region: whole plane reported
        std::vector<unsigned char> p(10 * 8, 255);
        p[1 * 10 + 1] = 1;
        p[1 * 10 + 2] = 1;
        NXMaskRect r{};
        EXPECT_EQ(nxFloodFillAlpha(p.data(), 10, 10, 8, 1, 1, 0, 0, 2, 0, &r), 1);
        EXPECT_EQ(p[1 * 10 + 1], 126);
        EXPECT_EQ(p[1 * 10 + 2], 126);
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(r.width, 10);
        EXPECT_EQ(r.height, 8);
    }
}

TEST(PixelCopies, RectangleScaleChangesOnlyTheRectangle) {
    const int dw = 240, dh = 140;
    std::vector<unsigned char> src(100 * 50 * 4), dst(dw * dh * 4, 3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 7 % 251);
    EXPECT_EQ(copyBgraToBgraRect(src.data(), 400, 100, 50, dst.data(), dw * 4, 10, 20, 200, 100, 4), 1);
    cv::Mat want;
    cv::resize(cv::Mat(50, 100, CV_8UC4, src.data()), want, cv::Size(200, 100), 0, 0, cv::INTER_LINEAR);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int c = 0; c < 4; ++c) {
                const unsigned char v = dst[(y * dw + x) * 4 + c];
                if (x >= 10 && x < 210 && y >= 20 && y < 120) {
                    ASSERT_EQ(v, want.at<cv::Vec4b>(y - 20, x - 10)[c]);
                } else {
                    ASSERT_EQ(v, 3) << x << "," << y;
                }
            }
}

TEST(PixelCopies, EqualSizesCopyExactlyAndOddChannelCountsDoNothing) {
    std::vector<unsigned char> src(6 * 4), dst(8 * 5, 0);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i + 1);
    // Packed one-channel source (step 0) into a 2 x 1 offset of a padded destination.
    EXPECT_EQ(copyBgraToBgraRect(src.data(), 0, 6, 4, dst.data(), 8, 2, 1, 6, 4, 1), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(dst[(y + 1) * 8 + x + 2], src[y * 6 + x]);
    std::vector<unsigned char> untouched(8 * 5, 9);
    EXPECT_EQ(copyBgraToBgraRect(src.data(), 0, 2, 4, untouched.data(), 8, 0, 0, 2, 4, 3), 1);
    EXPECT_EQ(copyImageToImage(src.data(), 6, untouched.data(), 8, 2, 4, 3), 1);
    EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 9), 40);
    EXPECT_EQ(copyImageToImage(src.data(), 6, dst.data(), 8, 6, 4, 1), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(dst[y * 8 + x], src[y * 6 + x]);
}
