#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "nuvexcom.h"
#include "nxrandom.h"
#include "nxtest_records.h"

using namespace nxtest;

namespace {

// A mask record placed in a W x H source image at (x, y) with reduction dec.
NXPImage placedMask(int w, int h, int dec, int x, int y, int W, int H) {
    NXPImage m = constRecord(IMTYPE_8U, w, h, 1, 0);
    m.origImInfo = NXROI{dec, x, y, W, H};
    return m;
}

bool allEqual(const NXPImage& m, int v) {
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (sample(m, 0, x, y) != v) return false;
    return true;
}

// Answers 0 only to the set-up call of a sub-range, which reports one past the position.
int refuseSetUp(int current, int, void* ctx) {
    return current == static_cast<NXProgress*>(ctx)->current + 1 ? 0 : 1;
}
int stopAlways(int, int, void*) { return 0; }

}  // namespace

TEST(GradientMaskGen, RampFromTheStartLineAtFullSize) {
    // A source smaller than the working size is drawn as it is: row i of a vertical ramp from
    // (0, 0) towards (0, 10) over 40 rows is round(255 i / 40).
    NXPImage in = placedMask(50, 40, 1, 0, 0, 50, 40), out{};
    Releaser rel{{&in, &out}};
    for (bool inverse : {false, true}) {
        ASSERT_EQ(nxGradientMaskGen(nullptr, &in, &out, 0, 0, 0, 10, 0, 0.0f, inverse), 1);
        ASSERT_EQ(out.width, 50);
        for (int i : {0, 1, 20, 39}) {
            const int v = static_cast<int>(std::nearbyint(255.0 * i / 40.0));
            EXPECT_EQ(sample(out, 0, 7, i), inverse ? 255 - v : v) << i;
        }
    }
}

TEST(GradientMaskGen, PreviewCutsTheSourceMask) {
    // Ramp from the top-left corner towards (1600, 1200): 0 on the line through the corner
    // perpendicular to the diagonal, 255 at the far corner: 255 (4/3 X + Y) / (4/3 1600 + 1200).
    const int W = 1600, H = 1200;
    auto ramp = [](double X, double Y) { return 255.0 * (4.0 / 3.0 * X + Y) / (4.0 / 3.0 * 1600 + 1200); };
    NXPImage full = placedMask(W, H, 1, 0, 0, W, H), preview = placedMask(200, 150, 4, 100, 200, W, H);
    NXPImage outFull{}, outPreview{};
    Releaser rel{{&full, &preview, &outFull, &outPreview}};
    ASSERT_EQ(nxGradientMaskGen(nullptr, &full, &outFull, 0, 0, 0, H, W, 0.0f, false), 1);
    ASSERT_EQ(nxGradientMaskGen(nullptr, &preview, &outPreview, 0, 0, 0, H, W, 0.0f, false), 1);
    ASSERT_EQ(outPreview.width, 200);
    ASSERT_EQ(outPreview.height, 150);
    for (int py : {10, 75, 140})
        for (int px : {10, 100, 190}) {
            const double X = 100 + 4 * px + 2, Y = 200 + 4 * py + 2;  // the preview pixel's centre
            EXPECT_NEAR(sample(outPreview, 0, px, py), ramp(X, Y), 2.0) << px << " " << py;
            EXPECT_NEAR(sample(outFull, 0, static_cast<int>(X), static_cast<int>(Y)), ramp(X, Y), 2.0);
        }
}

TEST(NaturalMaskGen, EllipticalFallOffAboutTheCentre) {
    // Feather 1 without a core: 255 exp(-r^2), r the distance over the farthest-corner distance
    // (500 for the centre (400, 300) of an 800 x 600 source).
    NXPImage in = placedMask(800, 600, 1, 0, 0, 800, 600), out{};
    Releaser rel{{&in, &out}};
    ASSERT_EQ(nxNaturalMaskGen(nullptr, &in, &out, 0, 300, 400, 1.0f, 0.0f, 1.0f, 1.0f, false), 1);
    struct Point {
        int x, y;
        double r;
    } points[] = {{400, 300, 0.0}, {200, 300, 0.4}, {400, 100, 0.4}, {0, 0, 1.0}};
    for (const Point& p : points)
        EXPECT_NEAR(sample(out, 0, p.x, p.y), 255.0 * std::exp(-p.r * p.r), 5.0) << p.x << " " << p.y;
}

// The dither comes out the same on every draw, as in a freshly started process: the preview
// runs the mask again and again, and the final run must see the mask the preview showed.
TEST(NaturalMaskGen, TheSameArgumentsDrawTheSameMaskWhateverDrewBefore) {
    NXPImage in = placedMask(120, 90, 1, 0, 0, 120, 90);
    Releaser rel{{&in}};
    // Feathered: most samples lie between 0 and 255, where the dither is not clamped away.
    const struct {
        int type;
        float rotation;
    } cases[] = {{0, 0.0f}, {1, 30.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        NXPImage fresh{}, next{}, later{};
        Releaser relOut{{&fresh, &next, &later}};
        auto draw = [&](NXPImage& out) {
            ASSERT_EQ(
                nxNaturalMaskGen(nullptr, &in, &out, c.type, 45, 60, 0.8f, c.rotation, 0.3f, 0.4f, false), 1);
        };
        nx::srand(1);  // the generator as at load
        draw(fresh);
        draw(next);
        for (int k = 0; k < 7; ++k) nx::rand();  // another user of the generator
        draw(later);
        int between = 0;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                between += sample(fresh, 0, x, y) > 4 && sample(fresh, 0, x, y) < 251;
        EXPECT_GT(between, in.width * in.height / 4);
        EXPECT_EQ(maxDiff(next, fresh), 0);
        EXPECT_EQ(maxDiff(later, fresh), 0);
    }
}

TEST(NaturalMaskGen, NothingDrawnAndOtherProfiles) {
    NXPImage in = placedMask(64, 48, 1, 0, 0, 64, 48), out{};
    Releaser rel{{&in, &out}};
    struct Case {
        int type;
        float width;
        bool inverse;
        int all;  // every sample, or -1 for a drawn profile
    } cases[] = {{0, 0.0f, false, 0},
                 {0, 0.001f, true, 255},
                 {7, 1.0f, false, 0},
                 {2, 0.5f, false, -1},
                 {3, 0.5f, false, -1}};
    for (const Case& c : cases) {
        ASSERT_EQ(nxNaturalMaskGen(nullptr, &in, &out, c.type, 24, 32, 1.0f, 30.0f, c.width, 1.0f, c.inverse),
                  1);
        if (c.all >= 0) {
            EXPECT_TRUE(allEqual(out, c.all)) << c.type;
        } else {
            // The float profiles are brought to 8 bits by their largest sample.
            int mx = 0;
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x) mx = std::max(mx, sample(out, 0, x, y));
            EXPECT_EQ(mx, 255) << c.type;
        }
    }
}

TEST(MaskGenerators, StopRequestReturnsZero) {
    NXPImage in = placedMask(64, 48, 1, 0, 0, 64, 48), out{};
    Releaser rel{{&in, &out}};
    // A 0 to a row step stops the drawing; the answer to the set-up call is not a stop.
    struct Case {
        NXProgressCallback cb;
        int rc;
    } cases[] = {{stopAlways, 0}, {refuseSetUp, 1}};
    for (const Case& c : cases)
        for (int op = 0; op < 2; ++op) {
            NXProgress prog{1000, 1000, c.cb, nullptr, 0};
            prog.context = &prog;
            const int rc = op == 0
                               ? nxNaturalMaskGen(&prog, &in, &out, 0, 24, 32, 1.0f, 0.0f, 1.0f, 1.0f, false)
                               : nxGradientMaskGen(&prog, &in, &out, 0, 0, 0, 10, 10, 0.0f, false);
            EXPECT_EQ(rc, c.rc) << op;
            EXPECT_EQ(engineBusy, 0);
            EXPECT_EQ(prog.current, 1000);
        }
}

TEST(VignetteMaskGen, CentreFullCornerZeroForEveryType) {
    // 90 x 60 is below the working size: drawn as it is, stretched to 255 at the centre and 0
    // in the top-left corner.
    NXPImage in = placedMask(90, 60, 1, 0, 0, 90, 60), out{}, other{};
    Releaser rel{{&in, &out, &other}};
    ASSERT_EQ(nxVignetteMaskGen(nullptr, &in, &out, 0, 0.8f, 0.3f, 1.0f), 1);
    EXPECT_EQ(sample(out, 0, 45, 30), 255);
    EXPECT_EQ(sample(out, 0, 0, 0), 0);
    ASSERT_EQ(nxVignetteMaskGen(nullptr, &in, &other, 3, 0.8f, 0.3f, 1.0f), 1);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 90; ++x) ASSERT_EQ(sample(out, 0, x, y), sample(other, 0, x, y));
}

TEST(VignetteMaskGen, HardRectangleAndAShapeCoveringEverything) {
    // Roundness 0, feather 0: a rectangle of half the half-sides about the centre of a 400 x 300
    // source (source x 100..300, y 75..225, drawn at 133 x 100).
    NXPImage in = placedMask(400, 300, 1, 0, 0, 400, 300), out{};
    Releaser rel{{&in, &out}};
    ASSERT_EQ(nxVignetteMaskGen(nullptr, &in, &out, 0, 0.5f, 0.0f, 0.0f), 1);
    const int inside[][2] = {{200, 150}, {115, 90}, {285, 210}},
              outside[][2] = {{20, 20}, {85, 150}, {200, 240}};
    for (const auto& p : inside) EXPECT_EQ(sample(out, 0, p[0], p[1]), 255) << p[0] << " " << p[1];
    for (const auto& p : outside) EXPECT_EQ(sample(out, 0, p[0], p[1]), 0) << p[0] << " " << p[1];
    // A shape larger than the image leaves centre and corner equal: nothing to stretch.
    ASSERT_EQ(nxVignetteMaskGen(nullptr, &in, &out, 0, 2.0f, 0.0f, 0.0f), 1);
    EXPECT_TRUE(allEqual(out, 255));
}

TEST(MaskGenerators, RefuseRecordsBeforeTouchingTheOutput) {
    NXPImage good = placedMask(8, 8, 1, 0, 0, 8, 8), deep = constRecord(IMTYPE_16S, 8, 8, 1, 0);
    NXPImage three = constRecord(IMTYPE_8U, 8, 8, 3, 0), noSource = placedMask(8, 8, 1, 0, 0, 0, 8);
    NXPImage badDec = placedMask(8, 8, 0, 0, 0, 8, 8), out = constRecord(IMTYPE_8U, 3, 3, 1, 77);
    Releaser rel{{&good, &deep, &three, &noSource, &badDec, &out}};
    struct Case {
        int op;  // 0 vignette, 1 natural, 2 gradient
        NXPImage *in, *out;
        const char* text;
    } cases[] = {
        {0, nullptr, &out, "nxVignetteMaskGen: !maskIn_p || !maskOut_p"},
        {0, &deep, &out, "nxVignetteMaskGen - mask_p->type!=IMTYPE_8U  || mask_p->numPlane!= 1"},
        {1, &good, nullptr, "nxNaturalMaskGen: !maskIn_p || !maskOut_p"},
        {1, &three, &out, "nxNaturalMaskGen - mask_p->type!=IMTYPE_8U  || mask_p->numPlane!= 1"},
        {1, &badDec, &out, "nxNaturalMaskGen - origImInfo.dec < 1"},
        {2, &deep, &out, "nxGradientMaskGen - mask_p->type!=IMTYPE_8U  || mask_p->numPlane!= 1"},
        {2, &three, &out, "nxGradientMaskGen - mask_p->type!=IMTYPE_8U  || mask_p->numPlane!= 1"},
    };
    for (const Case& c : cases) {
        nx::traceReset();
        const int rc = c.op == 0 ? nxVignetteMaskGen(nullptr, c.in, c.out, 0, 0.5f, 0.1f, 1.0f)
                       : c.op == 1
                           ? nxNaturalMaskGen(nullptr, c.in, c.out, 0, 4, 4, 1.0f, 0.0f, 1.0f, 1.0f, false)
                           : nxGradientMaskGen(nullptr, c.in, c.out, 0, 0, 0, 4, 4, 0.0f, false);
        EXPECT_EQ(rc, -6) << c.text;
        EXPECT_NE(std::string(getErrMsg()).find(c.text), std::string::npos) << c.text;
        EXPECT_EQ(out.width, 3);
        EXPECT_EQ(sample(out, 0, 1, 1), 77);
    }
    // A source of no size has nothing to draw on.
    EXPECT_EQ(nxVignetteMaskGen(nullptr, &noSource, &out, 0, 0.5f, 0.1f, 1.0f), -6);
    EXPECT_NE(std::string(getErrMsg()).find("drawVignetteMask: maskMat.empty()"), std::string::npos);
    EXPECT_EQ(nxNaturalMaskGen(nullptr, &noSource, &out, 0, 4, 4, 1.0f, 0.0f, 1.0f, 1.0f, false), -6);
    EXPECT_EQ(nxGradientMaskGen(nullptr, &noSource, &out, 0, 0, 0, 4, 4, 0.0f, false), -6);
}
