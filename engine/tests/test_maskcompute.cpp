// The mask computations end to end: ROI growth, result codes, brush restore, solved alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "maskv3.h"
#include "nxeffectops.h"

namespace {
// An image with its planes and a record over them.
struct MaskScene {
    int w, h;
    std::vector<unsigned char> image, trimap, image2, brush;
    NXMaskParam p{};
    MaskScene(int w_, int h_, unsigned char fill) : w(w_), h(h_) {
        image.assign(static_cast<size_t>(w) * h * 4, 128);
        trimap.assign(static_cast<size_t>(w) * h, fill);
        image2 = image;
        brush = trimap;
        p.image = image.data();
        p.imageStride = w * 4;
        p.trimap = trimap.data();
        p.trimapStride = w;
        p.image2 = image2.data();
        p.image2Stride = w * 4;
        p.brush = brush.data();
        p.brushStride = w;
        p.imgW = w;
        p.imgH = h;
        p.roiW = w;
        p.roiH = h;
    }
    void roi(int x, int y, int rw, int rh) {
        p.roiX = x;
        p.roiY = y;
        p.roiW = rw;
        p.roiH = rh;
    }
    unsigned char& t(int x, int y) { return trimap[static_cast<size_t>(y) * w + x]; }
    unsigned char* pix(int x, int y) { return &image[(static_cast<size_t>(y) * w + x) * 4]; }
};

// A soft vertical edge: alpha ramps from 1 to 0 over columns [a, b); the foreground is
// orange, the background dark blue; pixels mixed linearly.
float rampAlpha(int x, int a, int b) {
    if (x < a) return 1.0f;
    if (x >= b) return 0.0f;
    return 1.0f - (x - a + 0.5f) / (b - a);
}
void paintRamp(MaskScene& s, int a, int b) {
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const float al = rampAlpha(x, a, b);
            const float fg[3] = {30, 140, 230}, bg[3] = {120, 40, 20};
            for (int c = 0; c < 3; ++c)
                s.pix(x, y)[c] = static_cast<unsigned char>(std::lround(al * fg[c] + (1 - al) * bg[c]));
            // A little texture keeps every window's colours apart.
            s.pix(x, y)[1] = static_cast<unsigned char>(s.pix(x, y)[1] + ((x * 7 + y * 13) % 5));
        }
}
}  // namespace

TEST(KeepCutToAlpha, SmallRoisGrowAroundThemselves) {
    const struct {
        int imgW, imgH, x, y, w, h;
        int gx, gy, gw, gh;
    } cases[] = {
        {4000, 3000, 50, 20, 100, 100, 0, 0, 700, 700},
        {4000, 3000, 3950, 20, 100, 100, 3650, 0, 350, 700},
        {300, 300, 125, 125, 50, 50, 0, 0, 300, 300},
        {2000, 1000, 100, 100, 600, 600, 100, 100, 600, 600},  // area 360,000: not grown
        {2000, 1000, 100, 100, 599, 600, 0, 0, 1197, 1000},
    };
    for (const auto& c : cases) {
        // All keep: the solver finds no cut pixel and refuses, after growing the ROI.
        MaskScene s(c.imgW, c.imgH, 255);
        s.roi(c.x, c.y, c.w, c.h);
        EXPECT_EQ(nxKeepCutToAlpha(&s.p, 0), -5);
        EXPECT_EQ(s.p.roiX, c.gx);
        EXPECT_EQ(s.p.roiY, c.gy);
        EXPECT_EQ(s.p.roiW, c.gw);
        EXPECT_EQ(s.p.roiH, c.gh);
    }
}

TEST(KeepCutToAlpha, NoCutPixelLeavesTheTrimapByteIdentical) {
    for (int quality : {0, 1}) {
        MaskScene s(120, 90, 255);
        for (int y = 30; y < 60; ++y)
            for (int x = 40; x < 80; ++x) s.t(x, y) = (x + y) % 3 ? 126 : 201;
        s.brush = s.trimap;
        const auto before = s.trimap;
        EXPECT_EQ(nxKeepCutToAlpha(&s.p, quality), -5) << quality;
        EXPECT_EQ(s.trimap, before) << quality;
    }
}

TEST(KeepCutToAlpha, SolvesASoftEdge) {
    for (int quality : {0, 1}) {
        MaskScene s(200, 160, 255);
        paintRamp(s, 90, 110);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) s.t(x, y) = x < 80 ? 255 : (x >= 120 ? 1 : 126);
        s.brush = s.trimap;
        ASSERT_EQ(nxKeepCutToAlpha(&s.p, quality), 1) << quality;
        double err = 0;
        int n = 0;
        for (int y = 2; y < s.h - 2; ++y)
            for (int x = 80; x < 120; ++x) {
                const unsigned char v = s.t(x, y);
                EXPECT_EQ(v & 1, 0) << x << "," << y;
                err += std::fabs(v / 255.0 - rampAlpha(x, 90, 110));
                ++n;
            }
        EXPECT_LT(err / n, 0.08) << "quality " << quality;
        // Keep and cut come back exactly.
        EXPECT_EQ(s.t(10, 10), 255);
        EXPECT_EQ(s.t(150, 10), 1);
    }
}

TEST(KeepCutToAlpha, RefinementMergesWithThePreviousAlpha) {
    // mergeMode 0 keeps the smaller, 1 the larger value; 2 keeps the new alpha.
    std::vector<int> got;
    for (int mode : {0, 1, 2}) {
        MaskScene s(200, 160, 255);
        paintRamp(s, 90, 110);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) s.t(x, y) = x < 80 ? 255 : (x >= 120 ? 1 : 126);
        // A previous alpha of 0 on one computed pixel.
        s.t(100, 80) = 0;
        s.brush = s.trimap;
        s.brush[80 * s.w + 100] = 126;
        s.p.refineBorder = 4;
        s.p.mergeMode = mode;
        ASSERT_EQ(nxKeepCutToAlpha(&s.p, 0), 1);
        got.push_back(s.t(100, 80));
        EXPECT_EQ(s.t(10, 10), 255);
    }
    EXPECT_EQ(got[0], 0);
    EXPECT_GT(got[1], 40);
    EXPECT_EQ(got[1], got[2]);
}
