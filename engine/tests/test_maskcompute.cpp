// The mask computations end to end: ROI growth, result codes, brush restore, solved alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "maskv2.h"
#include "maskv3.h"
#include "nxeffectops.h"
#include "nxp/sparsedirect.h"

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
// Colour distance of pixel (x, y) of a 4-byte image of the scene to the ramp's foreground.
double foregroundDistance(const unsigned char* img, const MaskScene& s, int x, int y) {
    const double fg[3] = {30, 140, 230};
    double d = 0;
    for (int c = 0; c < 3; ++c) d += std::fabs(img[(static_cast<size_t>(y) * s.w + x) * 4 + c] - fg[c]);
    return d;
}
// Keep left of column a, cut from column b on, compute between.
void rampTrimap(MaskScene& s, int a, int b) {
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) s.t(x, y) = x < a ? 255 : (x >= b ? 1 : 126);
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
        rampTrimap(s, 80, 120);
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
        rampTrimap(s, 80, 120);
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

TEST(KeepCutToAlpha, ThinRegionsAtHighQuality) {
    // 2000 x 25: the high-quality solver's copy reduced by 9 would be 2 rows high, too low for
    // its 3 x 3 colour fits. The region goes to the pyramid solver, whose compute box needs 24
    // rows at its reduction: not enough to solve, and the trimap comes back as it was.
    MaskScene s(2000, 25, 255);
    paintRamp(s, 990, 1010);
    rampTrimap(s, 980, 1020);
    s.brush = s.trimap;
    const auto before = s.trimap;
    EXPECT_EQ(nxKeepCutToAlpha(&s.p, 1), -5);
    EXPECT_EQ(s.trimap, before);
    // 27 rows reduce to 3: solved by the high-quality solver itself.
    MaskScene t(2000, 27, 255);
    paintRamp(t, 990, 1010);
    rampTrimap(t, 980, 1020);
    t.brush = t.trimap;
    ASSERT_EQ(nxKeepCutToAlpha(&t.p, 1), 1);
    double err = 0;
    for (int x = 980; x < 1020; ++x) err += std::fabs(t.t(x, 13) / 255.0 - rampAlpha(x, 990, 1010));
    EXPECT_LT(err / 40, 0.1);
}

TEST(KeepCutToAlpha, SolverFailuresReturnTheirCodesWithTheBrushRestored) {
    MaskScene s(200, 160, 255);
    paintRamp(s, 90, 110);
    rampTrimap(s, 80, 120);
    s.t(100, 50) = 201;  // a brush-fixed level
    s.brush = s.trimap;
    nxpSparseSymInjectError(22, -2);
    EXPECT_EQ(nxKeepCutToAlpha(&s.p, 0), 125);
    nxpSparseSymInjectError(0, 0);
    EXPECT_EQ(s.t(100, 50), 201);
    EXPECT_EQ(s.t(10, 10), 255);
    EXPECT_EQ(s.t(150, 10), 1);
    EXPECT_EQ(s.t(100, 10) & 1, 0);
}

namespace {
int failingCallback(int, int, void*) { throw 5; }
}  // namespace

TEST(KeepCutToAlpha, RecordChecksAndCallbackFailuresGiveResultCodes) {
    // The second image is written whenever it is given: its stride is checked without
    // foreground recovery too, before anything is read or written.
    for (int stride : {0, 4, 200 * 4 - 1}) {
        MaskScene s(200, 160, 255);
        paintRamp(s, 90, 110);
        rampTrimap(s, 80, 120);
        s.brush = s.trimap;
        const std::vector<unsigned char> t0 = s.trimap, g0 = s.image2;
        s.p.image2Stride = stride;
        EXPECT_EQ(nxKeepCutToAlpha(&s.p, 0), -6) << stride;
        EXPECT_EQ(s.trimap, t0) << stride;
        EXPECT_EQ(s.image2, g0) << stride;
    }
    // A progress callback that throws ends the computation with a failure, not the process.
    MaskScene s(200, 160, 255);
    paintRamp(s, 90, 110);
    rampTrimap(s, 80, 120);
    s.brush = s.trimap;
    int ctx = 0;
    s.p.progressCallback = failingCallback;
    s.p.progressUser = &ctx;
    EXPECT_EQ(nxKeepCutToAlpha(&s.p, 0), -6);
    EXPECT_EQ(s.t(10, 10), 255);  // the brush bytes are given back
    EXPECT_EQ(s.t(150, 10), 1);
}

TEST(KeepCutToAlpha, ForegroundRecoveryWritesTheObjectColour) {
    MaskScene s(200, 160, 255);
    paintRamp(s, 90, 110);
    rampTrimap(s, 80, 120);
    s.brush = s.trimap;
    s.image2 = s.image;
    s.p.recoverFg = 1;
    ASSERT_EQ(nxKeepCutToAlpha(&s.p, 0), 1);
    // Half way down the ramp the image mixes both colours; the recovered colour is nearer
    // the foreground (30, 140, 230) than the mixture is.
    EXPECT_LT(foregroundDistance(s.image2.data(), s, 100, 80),
              0.5 * foregroundDistance(s.image.data(), s, 100, 80));
}

TEST(KeepCutToAlpha, FixedScaleForegroundRecovery) {
    // The quarter-scale form: colours nearer the foreground in the soft band, the 3-pixel frame
    // of the region untouched, with and without the border ramp.
    for (unsigned char ramp : {0, 1}) {
        MaskScene s(200, 160, 255);
        paintRamp(s, 90, 110);
        rampTrimap(s, 80, 120);
        s.brush = s.trimap;
        ASSERT_EQ(nxKeepCutToAlpha(&s.p, 0), 1);
        std::fill(s.image2.begin(), s.image2.end(), 7);
        EXPECT_EQ(nxRecoverForeground(&s.p, ramp), 0);
        if (!ramp) {
            EXPECT_LT(foregroundDistance(s.image2.data(), s, 100, 80),
                      0.5 * foregroundDistance(s.image.data(), s, 100, 80));
        }
        EXPECT_EQ(s.image2[(2 * s.w + 100) * 4], 7);  // frame row 2
        EXPECT_NE(s.image2[(3 * s.w + 100) * 4], 7);
    }
}

namespace {
// A smart-paint scene: compute everywhere, a keep stroke on the left and a cut stroke on the
// right drawn into trimap and brush plane.
void paintStrokes(MaskScene& s) {
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            s.t(x, y) = 126;
            s.brush[static_cast<size_t>(y) * s.w + x] = 126;
        }
    for (int y = 20; y < s.h - 20; ++y)
        for (int x = 0; x < s.w; ++x) {
            const bool keep = x >= 30 && x < 40, cut = x >= s.w - 40 && x < s.w - 30;
            if (keep || cut) {
                s.t(x, y) = keep ? 255 : 1;
                s.brush[static_cast<size_t>(y) * s.w + x] = 255;
            }
        }
}
}  // namespace

TEST(SmartPaint, SolvesAroundStrokesAndMarksThemFixed) {
    MaskScene s(200, 160, 126);
    paintRamp(s, 90, 110);
    paintStrokes(s);
    ASSERT_EQ(nxSmartPaintAlphaSmooth(&s.p, 4, 0.5f), 1);
    EXPECT_EQ(s.p.refineBorder, 4);
    EXPECT_EQ(downsampleFactor, 9);
    // Stroke pixels are fixed (bit 0 set) and hold their side's value in their upper bits.
    EXPECT_EQ(s.t(35, 80) & 1, 1);
    EXPECT_GT(s.t(35, 80), 200);
    EXPECT_EQ(s.t(165, 80) & 1, 1);
    EXPECT_LT(s.t(165, 80), 60);
    // Between them the alpha follows the edge.
    EXPECT_GT(s.t(70, 80), s.t(130, 80) + 100);
}

TEST(SmartPaint, AFailedPassGivesTheStrokeBack) {
    for (int phase : {11, 22, 33}) {
        MaskScene s(200, 160, 126);
        paintRamp(s, 90, 110);
        paintStrokes(s);
        const auto brushBefore = s.brush;
        nxpSparseSymInjectError(phase, -4);
        const int rc = nxSmartPaintAlphaSmooth(&s.p, 4, 0.5f);
        nxpSparseSymInjectError(0, 0);
        EXPECT_EQ(rc, 120 + phase / 11) << phase;
        EXPECT_EQ(s.brush, brushBefore) << phase;
        // The trimap holds the prepared strokes: fixed under the strokes, free (even) around.
        EXPECT_EQ(s.t(35, 80), 255);
        EXPECT_EQ(s.t(165, 80), 1);
        EXPECT_EQ(s.t(100, 80), 126);
    }
}

TEST(InitMask, SetsTheReductionFactorFromTheWidth) {
    // The factor is min(width / 100, 30); a solver failure leaves it standing. A factor of 0
    // makes the high-resolution solver work unreduced (here it refuses the region: -1).
    const struct { int w, h, factor, rc; } cases[] = {{5000, 450, 30, 121}, {99, 22728, 0, -1}};
    for (const auto& c : cases) {
        MaskScene s(c.w, c.h, 126);
        s.image2.clear();
        s.p.image2 = nullptr;
        nxpSparseSymInjectError(11, -4);
        const int rc =
            nxInit_Mask(&s.p, c.w / 10, c.h / 10, 255, c.w - c.w / 10, c.h / 10, 255, c.w / 10,
                        c.h - c.h / 10, 0, c.w - c.w / 10, c.h - c.h / 10, 0, c.w / 2, c.h / 2, 128);
        nxpSparseSymInjectError(0, 0);
        EXPECT_EQ(rc, c.rc) << c.w;
        EXPECT_EQ(downsampleFactor, c.factor) << c.w;
    }
    // 250 wide: factor 2, which the pyramid solver keeps; a successful pass resets it to 9.
    MaskScene s(250, 200, 126);
    paintRamp(s, 120, 130);
    nxpSparseSymInjectError(11, -4);
    EXPECT_EQ(nxInit_Mask(&s.p, 25, 20, 255, 225, 20, 255, 25, 180, 0, 225, 180, 0, 125, 100, 128), 121);
    nxpSparseSymInjectError(0, 0);
    EXPECT_EQ(downsampleFactor, 2);
    MaskScene ok(250, 200, 126);
    paintRamp(ok, 120, 130);
    EXPECT_EQ(nxInit_Mask(&ok.p, 25, 20, 255, 225, 20, 255, 25, 180, 0, 225, 180, 0, 125, 100, 128), 1);
    EXPECT_EQ(downsampleFactor, 9);
    // Stroke pixels drawn with value 0 end fixed: bit 0 set, solved value above it.
    EXPECT_EQ(ok.t(125, 180) & 1, 1);
}
