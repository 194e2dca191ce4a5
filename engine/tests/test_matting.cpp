// The matting machinery under the mask computations: guided upsampling, the pyramid, the
// cross-bilateral filter, closed-form matting and its solver, refinement, the KD-tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "CBLF8u.h"
#include "CFMatt.h"
#include "CUpsample2X.h"
#include "KDTree.h"
#include "MaskPyr.h"
#include "maskv2.h"
#include "maskv3.h"
#include "nxeffectops.h"
#include "nxp/sparsedirect.h"
#include "pardisoSolve.h"

namespace {
using G8 = GIMG<unsigned char>;

// Owned w x h plane filled by f(x, y).
template <typename F>
std::unique_ptr<G8> plane(int w, int h, F f) {
    std::unique_ptr<G8> p(new G8(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p->data[y * p->step + x] = static_cast<unsigned char>(f(x, y));
    return p;
}
unsigned char at(const G8* p, int x, int y) { return p->data[y * p->step + x]; }

// Clears the injected solver failure however a test ends.
struct InjectGuard {
    ~InjectGuard() { nxpSparseSymInjectError(0, 0); }
};
}  // namespace

TEST(GuidedUpsampling, RangeTableAndGuideLimit) {
    unsigned char t[256];
    upsampleRangeTable(9.0f, t);
    // 255 exp(-k / 18) truncated, never below 1.
    const std::pair<int, int> want[] = {{0, 255}, {1, 241}, {18, 93}, {36, 34},
                                        {54, 12}, {72, 4},  {88, 1},  {255, 1}};
    for (auto [k, v] : want) EXPECT_EQ(t[k], v) << k;

    auto low = plane(3, 2, [](int x, int y) { return 10 * x + 50 * y; });
    auto high = plane(6, 4, [](int, int) { return 7; });
    auto g = plane(6, 4, [](int, int) { return 0; });
    G8* lo[1] = {low.get()};
    G8* hi[1] = {high.get()};
    G8* guide[5] = {g.get(), g.get(), g.get(), g.get(), g.get()};
    EXPECT_EQ(CUpSampleNX2X(lo, hi, 1, guide, 5, 9.0f), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(at(high.get(), x, y), 7);
}

TEST(GuidedUpsampling, ConstantGuideAveragesAndEdgesCutWeights) {
    auto low = plane(4, 3, [](int x, int y) { return 20 * x + 60 * y + 3; });
    auto high = plane(8, 6, [](int, int) { return 0; });
    auto g = plane(8, 6, [](int, int) { return 90; });
    G8* lo[1] = {low.get()};
    G8* hi[1] = {high.get()};
    G8* guide[3] = {g.get(), g.get(), g.get()};
    EXPECT_EQ(CUpSampleNX2X(lo, hi, 1, guide, 3, 9.0f), 1);
    // Even-even positions are the low values; odd-odd ones the plain mean of four.
    EXPECT_EQ(at(high.get(), 2, 2), at(low.get(), 1, 1));
    const double m =
        (at(low.get(), 0, 0) + at(low.get(), 1, 0) + at(low.get(), 0, 1) + at(low.get(), 1, 1)) / 4.0;
    EXPECT_EQ(at(high.get(), 1, 1), std::lround(m));

    // A guide edge of 100 in one plane between the centre (3, 1) and the two right-hand
    // neighbours: weights 1 against 255.
    auto g2 = plane(8, 6, [](int x, int) { return x >= 4 ? 100 : 0; });
    auto low2 = plane(4, 3, [](int x, int) { return x >= 2 ? 200 : 0; });
    auto high2 = plane(8, 6, [](int, int) { return 0; });
    G8* lo2[1] = {low2.get()};
    G8* hi2[1] = {high2.get()};
    G8* guide2[3] = {g2.get(), g.get(), g.get()};
    CUpSampleNX2X(lo2, hi2, 1, guide2, 3, 9.0f);
    EXPECT_EQ(at(high2.get(), 3, 1), std::lround((200.0 * 2) / (255 * 2 + 2)));
}

TEST(GuidedUpsampling, NoHalfAlphaSeamAtTheRegionEdges) {
    // The finer alpha holds the prepared trimap (127 where unknown). Every position must take
    // an upsampled value, the last column and row and the odd ones of row and column 0 too.
    for (auto [w, h] : {std::pair<int, int>{8, 6}, {9, 7}}) {
        auto low = plane((w + 1) / 2, (h + 1) / 2, [](int, int) { return 0; });
        auto high = plane(w, h, [](int, int) { return 127; });
        auto g = plane(w, h, [](int x, int y) { return (x * 13 + y * 7) % 50; });
        G8* lo[1] = {low.get()};
        G8* hi[1] = {high.get()};
        G8* guide[3] = {g.get(), g.get(), g.get()};
        CUpSampleNX2X(lo, hi, 1, guide, 3, 9.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(at(high.get(), x, y), 0) << w << "x" << h << " at " << x << "," << y;
    }
}

TEST(GuidedUpsampling, FloatPlanesInterpolateTheirWeights) {
    // Centre (1, 1) against its four even-even neighbours: two of them differ in the guide by
    // 2 sigma c (the second knot, weight exp(-c)), two are equal (weight 1). Unrounded mean.
    const float sigma = 9.0f, c = 0.20118935f, d = 2 * sigma * c;
    std::unique_ptr<GIMG<float>> low(new GIMG<float>(2, 2)), high(new GIMG<float>(4, 4)),
        g(new GIMG<float>(4, 4));
    auto f = [](GIMG<float>* im, int x, int y) -> float& {
        return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(im->data) + y * im->step)[x];
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            f(high.get(), x, y) = -1;
            f(g.get(), x, y) = x == 2 ? 10 + d : 10;
        }
    f(low.get(), 0, 0) = 10;
    f(low.get(), 0, 1) = 20;
    f(low.get(), 1, 0) = 30;
    f(low.get(), 1, 1) = 40;
    GIMG<float>* lo[1] = {low.get()};
    GIMG<float>* hi[1] = {high.get()};
    GIMG<float>* gd[1] = {g.get()};
    EXPECT_EQ(CUpSampleNX2X(lo, hi, 1, gd, 1, sigma), 1);
    const double w = std::exp(-c);
    EXPECT_NEAR(f(high.get(), 1, 1), (10 + 20 + w * (30 + 40)) / (2 + 2 * w), 1e-4);
    for (int y = 0; y < 4; ++y)  // no position keeps its old value
        for (int x = 0; x < 4; ++x) EXPECT_NE(f(high.get(), x, y), -1.0f) << x << "," << y;
}

TEST(GuidedUpsampling, HalfImagePhases) {
    auto src = plane(7, 5, [](int x, int y) { return 10 * y + x; });
    auto dst = plane(3, 2, [](int, int) { return 0; });
    getHalfImage(src.get(), 1, 1, dst.get());
    EXPECT_EQ(at(dst.get(), 0, 0), 11);
    EXPECT_EQ(at(dst.get(), 2, 1), 35);
    // Phase (2, 1) of a half image as wide as half the full width writes one column fewer.
    auto full = plane(6, 4, [](int, int) { return 0; });
    auto half = plane(3, 2, [](int, int) { return 9; });
    putHalfImage(half.get(), full.get(), 2, 1);
    EXPECT_EQ(at(full.get(), 2, 1), 9);
    EXPECT_EQ(at(full.get(), 4, 3), 9);
    int written = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) written += at(full.get(), x, y) == 9;
    EXPECT_EQ(written, 4);
}

TEST(MaskPyramid, HalvingSizesAndSamples) {
    auto a = plane(11, 7, [](int x, int y) { return 10 * y + x; });
    auto m = plane(11, 7, [](int x, int y) { return (x + y) % 3 == 0 ? 255 : ((x + y) % 3 == 1 ? 1 : 126); });
    auto c = plane(11, 7, [](int, int) { return 77; });
    G8* planes[3] = {c.get(), c.get(), c.get()};
    MaskPyr pyr;
    EXPECT_EQ(pyr.build(planes, m.get(), a.get(), 1), 0);
    G8* a1 = pyr.img(MaskPyr::kAlpha, 1);
    ASSERT_EQ(a1->roiWidth, 6);
    ASSERT_EQ(a1->roiHeight, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const int sx = 2 * std::min(x, 4), sy = 2 * std::min(y, 2);
            EXPECT_EQ(at(a1, x, y), 10 * sy + sx) << x << "," << y;
            const unsigned char code = at(pyr.img(MaskPyr::kMask, 1), x, y);
            EXPECT_TRUE(code == 255 || code == 1 || code == 126);
            EXPECT_EQ(at(pyr.img(0, 1), x, y), 77);  // constant colour stays constant
        }
    EXPECT_EQ(pyr.build(planes, m.get(), a.get(), 4), 1);
    EXPECT_EQ(pyr.levels, 1);
    EXPECT_EQ(pyr.build(planes, m.get(), a.get(), 0), 0);
    EXPECT_EQ(pyr.img(MaskPyr::kAlpha, 1), nullptr);
}

TEST(MaskPyramid, OnePixelWideOrHighLevelsKeepTheirOnlyColumnOrRow) {
    for (auto [w, h] : {std::pair<int, int>{1, 7}, {7, 1}, {1, 1}}) {
        auto a = plane(w, h, [](int x, int y) { return 30 + 10 * y + x; });
        auto c = plane(w, h, [](int x, int y) { return 100 + 10 * y + x; });
        G8* planes[3] = {c.get(), c.get(), c.get()};
        MaskPyr pyr;
        ASSERT_EQ(pyr.build(planes, a.get(), a.get(), 2), 0);
        // Source index of every sample, level by level: index 2i of the level above, the
        // last one repeated when the level above has an odd size; a size of 1 keeps index 0.
        std::vector<int> xs(w), ys(h);
        for (int i = 0; i < w; ++i) xs[i] = i;
        for (int i = 0; i < h; ++i) ys[i] = i;
        auto halve = [](const std::vector<int>& v) {
            const int n = static_cast<int>(v.size()), pairs = n / 2;
            std::vector<int> o((n + 1) / 2);
            for (int i = 0; i < static_cast<int>(o.size()); ++i)
                o[i] = pairs ? v[2 * std::min(i, pairs - 1)] : v[0];
            return o;
        };
        for (int L = 1; L <= 2; ++L) {
            xs = halve(xs);
            ys = halve(ys);
            G8* al = pyr.img(MaskPyr::kAlpha, L);
            ASSERT_EQ(al->roiWidth, static_cast<int>(xs.size()));
            ASSERT_EQ(al->roiHeight, static_cast<int>(ys.size()));
            for (int y = 0; y < al->roiHeight; ++y)
                for (int x = 0; x < al->roiWidth; ++x) {
                    EXPECT_EQ(at(al, x, y), 30 + 10 * ys[y] + xs[x]) << w << "x" << h << " L" << L;
                    EXPECT_EQ(at(pyr.img(0, L), x, y), 100 + 10 * ys[y] + xs[x]);
                }
        }
    }
}

TEST(CrossBilateral, TablesAndWeights) {
    unsigned char t[256];
    cblfRangeTable(15.0f, t);
    const int t15[] = {255, 251, 241, 226, 206, 182, 157, 132, 108, 86, 67,
                       50,  37,  26,  18,  12,  8,   5,   3,   2,   1,  0};
    for (int k = 0; k < 22; ++k) EXPECT_EQ(t[k], t15[k]) << k;
    cblfRangeTable(10.0f, t);
    EXPECT_EQ(t[3], 194);
    EXPECT_EQ(t[13], 1);
    EXPECT_EQ(t[14], 0);
    EXPECT_EQ(cblfSpatialFactor(1, 0, 0.825f), 61);
    EXPECT_EQ(cblfSpatialFactor(1, 1, 0.825f), 29);
    EXPECT_EQ(cblfSpatialFactor(2, 0, 0.825f), 6);
    EXPECT_EQ(cblfSpatialFactor(2, 2, 0.825f), 0);

    // Constant guide, r = 1: direct neighbours weigh round(255 * 61 / 128) = 122, diagonals 58.
    auto a = plane(5, 5, [](int x, int y) { return (x * 37 + y * 91) % 256; });
    auto before = plane(5, 5, [&](int x, int y) { return at(a.get(), x, y); });
    auto g = plane(5, 5, [](int, int) { return 40; });
    unsigned char* al[1] = {a->data};
    unsigned char* gl[3] = {g->data, g->data, g->data};
    EXPECT_EQ(CBLFRGB(5, 5, al, a->step, 1, gl, 15.0f, 0.825f, 1e-6f, g->step, 3, 1), 1);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) {
            auto v = [&](int dx, int dy) { return double(at(before.get(), x + dx, y + dy)); };
            const double e = 255 * 1e-6;
            const double want = (122 * (v(-1, 0) + v(1, 0) + v(0, -1) + v(0, 1)) +
                                 58 * (v(-1, -1) + v(1, -1) + v(-1, 1) + v(1, 1)) + e * v(0, 0)) /
                                (4 * 122 + 4 * 58 + e);
            EXPECT_EQ(at(a.get(), x, y), std::lround(want)) << x << "," << y;
        }
    for (int k = 0; k < 5; ++k) {  // the frame is never changed
        EXPECT_EQ(at(a.get(), k, 0), at(before.get(), k, 0));
        EXPECT_EQ(at(a.get(), 0, k), at(before.get(), 0, k));
    }
}

TEST(CrossBilateral, RefusalsAndIsolatedCentre) {
    auto a = plane(7, 7, [](int x, int y) { return x * 30 + y; });
    auto g = plane(7, 7, [](int x, int y) { return x == 3 && y == 3 ? 200 : 10; });
    unsigned char* al[1] = {a->data};
    unsigned char* gl[3] = {g->data, g->data, g->data};
    EXPECT_EQ(CBLFRGB(7, 7, al, a->step, 1, gl, 15.0f, 0.825f, 1e-6f, g->step, 3, 0), 0);
    EXPECT_EQ(CBLFRGB(7, 7, al, a->step, 1, gl, 15.0f, 0.825f, 1e-6f, g->step, 3, 4), 0);
    EXPECT_EQ(CBLFRGB(5, 7, al, a->step, 1, gl, 15.0f, 0.825f, 1e-6f, g->step, 3, 2), 0);
    EXPECT_EQ(at(a.get(), 3, 3), 93);
    // Every neighbour differs by 3 x 190 from the centre: weight 0, the centre keeps its value.
    EXPECT_EQ(CBLFRGB(7, 7, al, a->step, 1, gl, 15.0f, 0.825f, 1e-6f, g->step, 3, 1), 1);
    EXPECT_EQ(at(a.get(), 3, 3), 93);
}

namespace {
// A w x h region with random colours, an alpha and a known mask.
struct Region {
    int w, h;
    std::unique_ptr<G8> c[3], known, alpha;
    unsigned char* planes[3];
    Region(int w_, int h_) : w(w_), h(h_) {
        for (int k = 0; k < 3; ++k) {
            c[k] = plane(w, h, [k](int x, int y) { return (x * (17 + k) + y * (29 + 3 * k) + x * y) % 251; });
            planes[k] = c[k]->data;
        }
        known = plane(w, h, [](int, int) { return 255; });
        alpha = plane(w, h, [](int x, int) { return x % 2 ? 255 : 0; });
    }
    int compute(CFMatt& m) {
        return m.computeAlpha(planes, c[0]->step, w, h, known->data, known->step, alpha->data, alpha->step);
    }
};
}  // namespace

TEST(ClosedFormMatting, NothingToSolveAllocatesNothing) {
    for (auto [w, h] : {std::pair<int, int>{12, 9}, {2, 9}, {9, 2}}) {
        Region r(w, h);
        if (w == 2 || h == 2) r.known->data[r.known->step + 1] = 0;
        auto before = plane(w, h, [&](int x, int y) { return at(r.alpha.get(), x, y); });
        CFMatt m;
        EXPECT_EQ(r.compute(m), 4);
        EXPECT_EQ(m.entryValues.capacity(), 0u);
        EXPECT_EQ(m.degree.capacity(), 0u);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(at(r.alpha.get(), x, y), at(before.get(), x, y));
    }
}

TEST(ClosedFormMatting, SingleUndecidedPixels) {
    // Deep inside: 9 window centres, the 5 x 5 block as variables, only that pixel written.
    // At the corner: one window centre, the 3 x 3 corner block.
    const struct { int x, y, variables; } cases[] = {{5, 5, 25}, {0, 0, 9}};
    for (const auto& c : cases) {
        Region r(11, 11);
        r.known->data[c.y * r.known->step + c.x] = 0;
        r.alpha->data[c.y * r.alpha->step + c.x] = 127;
        auto before = plane(11, 11, [&](int x, int y) { return at(r.alpha.get(), x, y); });
        CFMatt m;
        EXPECT_EQ(r.compute(m), 0);
        EXPECT_EQ(m.variables, c.variables);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x)
                if (x != c.x || y != c.y) {
                    EXPECT_EQ(at(r.alpha.get(), x, y), at(before.get(), x, y));
                }
        EXPECT_NE(at(r.alpha.get(), c.x, c.y), 127);
    }
}

TEST(ClosedFormMatting, SolvesBetweenItsConstraints) {
    // A region whose decided pixels are all 0 yields 0; between 0 and 255 constraints on a
    // colour ramp the alpha follows the colour.
    Region zero(16, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 4; x < 12; ++x) zero.known->data[y * zero.known->step + x] = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) zero.alpha->data[y * zero.alpha->step + x] = x < 4 || x >= 12 ? 0 : 127;
    CFMatt m;
    EXPECT_EQ(zero.compute(m), 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 4; x < 12; ++x) EXPECT_EQ(at(zero.alpha.get(), x, y), 0);

    Region ramp(20, 10);
    for (int k = 0; k < 3; ++k)
        ramp.c[k] = plane(20, 10, [k](int x, int y) { return 10 + 12 * x + (k * 5 + y) % 3; });
    for (int k = 0; k < 3; ++k) ramp.planes[k] = ramp.c[k]->data;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            ramp.known->data[y * ramp.known->step + x] = (x < 3 || x >= 17) ? 255 : 0;
            ramp.alpha->data[y * ramp.alpha->step + x] = x < 3 ? 0 : (x >= 17 ? 255 : 127);
        }
    CFMatt m2;
    EXPECT_EQ(ramp.compute(m2), 0);
    for (int x = 4; x < 17; ++x)
        EXPECT_LE(at(ramp.alpha.get(), x - 1, 5), at(ramp.alpha.get(), x, 5) + 2) << x;
    EXPECT_LT(at(ramp.alpha.get(), 4, 5), 60);
    EXPECT_GT(at(ramp.alpha.get(), 15, 5), 195);
}

TEST(ClosedFormMatting, LaplacianFormsAgree) {
    // Three planes, the interleaved image and float images of the same colours (/ 255) give
    // the same window affinities; only the entry estimate differs (50 against 81).
    Region r(14, 10);
    r.known->data[4 * r.known->step + 6] = 0;
    r.known->data[6 * r.known->step + 9] = 0;
    std::vector<unsigned char> c3(14 * 10 * 3);
    std::unique_ptr<GIMG<float>> f[3];
    for (int k = 0; k < 3; ++k) f[k].reset(new GIMG<float>(14, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 14; ++x)
            for (int k = 0; k < 3; ++k) {
                c3[(y * 14 + x) * 3 + k] = at(r.c[k].get(), x, y);
                reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(f[k]->data) + y * f[k]->step)[x] =
                    at(r.c[k].get(), x, y) / 255.0f;
            }
    auto eroded = [&]() {
        auto e = plane(14, 10, [&](int x, int y) { return at(r.known.get(), x, y); });
        CFMatt().erodeKnown(e.get());
        return e;
    };
    CFMatt a, b, c;
    int na = 0, nb = 0, nc = 0;
    auto ea = eroded(), eb = eroded(), ec = eroded();
    ASSERT_EQ(a.buildLaplacian(ea.get(), r.planes, r.c[0]->step, na), 0);
    ASSERT_EQ(b.buildLaplacianC3(eb.get(), c3.data(), 14 * 3, nb), 0);
    GIMG<float>* fp[3] = {f[0].get(), f[1].get(), f[2].get()};
    ASSERT_EQ(c.buildLaplacian32f(ec.get(), fp, nc), 0);
    EXPECT_EQ(na, nb);
    EXPECT_EQ(na, nc);
    ASSERT_EQ(a.entryValues.size(), b.entryValues.size());
    for (size_t i = 0; i < a.entryValues.size(); ++i) {
        EXPECT_EQ(a.entryValues[i], b.entryValues[i]) << i;
        EXPECT_NEAR(a.entryValues[i], c.entryValues[i], 1e-3f * (1 + std::fabs(a.entryValues[i]))) << i;
    }
    // Window helpers: samples row by row (by channel for the interleaved form) and indices.
    const float win[] = {1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9};
    float o[9];
    CFMatt::copyWindow3x3_32f(win, 1, o);
    EXPECT_EQ(o[3], 4);
    EXPECT_EQ(o[8], 9);
    int idx[9];
    CFMatt::windowIndices3x3(5, 4, 20, idx);
    EXPECT_EQ(idx[0], 3 * 20 + 4);
    EXPECT_EQ(idx[8], 5 * 20 + 6);
    double d[27];
    CFMatt::copyWindow3x3C3_8u64f(c3.data(), 14 * 3 - 9, d);
    EXPECT_DOUBLE_EQ(d[9 + 4], at(r.c[1].get(), 1, 1) / 255.0);
}

TEST(ClosedFormMatting, SolverFailuresBecomeCodes) {
    InjectGuard guard;
    const struct {
        int phase, error, code;
    } cases[] = {{22, -2, 125}, {11, -2, 125}, {11, -1, 121}, {22, -4, 122}, {33, -4, 123}};
    for (const auto& c : cases) {
        Region r(11, 11);
        r.known->data[5 * r.known->step + 5] = 0;
        CFMatt m;
        nxpSparseSymInjectError(c.phase, c.error);
        int got = 0;
        try {
            r.compute(m);
        } catch (int e) {
            got = e;
        }
        EXPECT_EQ(got, c.code) << c.phase << " " << c.error;
    }
}

TEST(SparseDirectSolver, SolvesWithPerturbedZeroPivots) {
    // [[4, 1, 0], [1, 3, 0], [0, 0, 0]] upper triangle: the zero pivot is perturbed, so the
    // regular part is solved and the singular unknown gets b / tau.
    float a[] = {4, 1, 3, 0};
    int ia[] = {1, 3, 4, 5}, ja[] = {1, 2, 2, 3};
    float b[] = {6, 7, 0}, x[3];
    ASSERT_EQ(pardisoSolve(3, a, ia, ja, b, x, 1, -2), 0);
    EXPECT_NEAR(b[0], 1.0f, 1e-6f);
    EXPECT_NEAR(b[1], 2.0f, 1e-6f);
    EXPECT_EQ(b[2], 0.0f);
    // A column below the diagonal is refused as a structural error.
    int bad[] = {1, 1, 2};
    float b2[] = {1, 1, 1};
    int got = 0;
    try {
        pardisoSolve(3, a, ia, bad, b2, x, 1, -2);
    } catch (int e) {
        got = e;
    }
    EXPECT_EQ(got, 121);
}

TEST(SparseDirectSolver, FurtherFormsAndTheirCodes) {
    InjectGuard guard;
    auto run = [](int (*f)(int, float*, int*, int*, float*, float*, int, int), int phase, int error,
                  float& out) {
        float a[] = {4, 1, 3};
        int ia[] = {1, 3, 4}, ja[] = {1, 2, 2};
        float b[] = {6, 7}, x[2] = {0, 0};
        nxpSparseSymInjectError(phase, error);
        int r;
        try {
            r = f(2, a, ia, ja, b, x, 1, -2);
        } catch (int e) {
            r = 1000 + e;
        }
        out = f == pardisoSolveStrict ? x[0] : b[0];
        return r;
    };
    float v = 0;
    EXPECT_EQ(run(pardisoSolve, 0, 0, v), 0);
    EXPECT_NEAR(v, 1.0f, 1e-6f);
    EXPECT_EQ(run(pardisoSolveStatus, 0, 0, v), 1);
    EXPECT_NEAR(v, 1.0f, 1e-6f);
    EXPECT_EQ(run(pardisoSolveStrict, 0, 0, v), 1);
    EXPECT_NEAR(v, 1.0f, 1e-6f);  // into x
    EXPECT_EQ(run(pardisoSolve, 33, -2, v), 1);
    EXPECT_EQ(run(pardisoSolveStatus, 22, -2, v), 0);
    EXPECT_EQ(run(pardisoSolveOutOfCore, 11, -2, v), 0);
    EXPECT_EQ(run(pardisoSolveStrict, 22, -2, v), 1122);
    EXPECT_EQ(run(pardisoSolveStatus, 33, -4, v), 1123);
}

TEST(AlphaRefinement, StretchOfTheRange) {
    const struct {
        int low, high, in, out;
    } cases[] = {{20, 220, 120, 127}, {20, 220, 220, 253},  {20, 220, 20, 0},    {20, 220, 10, 0},
                 {20, 220, 222, 255}, {100, 140, 164, 255}, {100, 140, 110, 40}, {0, 255, 120, 120},
                 {90, 90, 120, 120},  {90, 50, 120, 120}};
    for (const auto& c : cases) {
        CFMatt m;
        m.low = static_cast<unsigned char>(c.low);
        m.high = static_cast<unsigned char>(c.high);
        auto a = plane(1, 1, [&](int, int) { return c.in; });
        m.stretchRange(a.get());
        EXPECT_EQ(at(a.get(), 0, 0), c.out) << c.low << ".." << c.high << " " << c.in;
    }
}

TEST(AlphaRefinement, SecondPassRaisesFlatDetail) {
    // Threshold 3: in a flat region the detail around the 5 x 5 mean is multiplied by 255 / 64;
    // the 2-pixel frame keeps its values.
    auto a = plane(9, 9, [](int x, int y) { return x == 4 && y == 4 ? 110 : 100; });
    CFMatt m;
    m.secondPassThreshold = 3.0f;
    m.refineSecondPass(a.get());
    // G(4, 4) = round((571 * 100 + 127 * 10) / 571) = 102; Q there: range 10 -> 255 - 10 =
    // 245, round(245 * 192 / 256) + 64 = 248; detail 8 * 248 / 64 = 31.
    EXPECT_EQ(at(a.get(), 4, 4), 102 + 31);
    EXPECT_EQ(at(a.get(), 0, 0), 100);
    EXPECT_EQ(at(a.get(), 1, 4), 100);

    // refineAlpha with the defaults: only values strictly between 0 and 255 are solved again.
    Region r(12, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) r.alpha->data[y * r.alpha->step + x] = x < 4 ? 0 : (x >= 8 ? 255 : 90);
    CFMatt d;
    EXPECT_EQ(d.refineAlpha(r.planes, r.c[0]->step, 12, 10, r.alpha->data, r.alpha->step), 0);
    EXPECT_EQ(at(r.alpha.get(), 0, 5), 0);
    EXPECT_EQ(at(r.alpha.get(), 11, 5), 255);
}

TEST(MaskSolvers, TrimapPreparation) {
    const unsigned char in[] = {1, 255, 126, 201, 203, 100, 102};
    const unsigned char t[] = {0, 255, 127, 200, 203, 100, 103};
    const unsigned char k[] = {255, 255, 0, 255, 255, 0, 0};
    std::vector<unsigned char> T(in, in + 7);
    G8 Tv(7, 1, T.data(), 7), K(7, 1);
    prepareTrimap(Tv, K);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(T[i], t[i]) << int(in[i]);
        EXPECT_EQ(K.data[i], k[i]) << int(in[i]);
    }
}

TEST(MaskSolvers, BrushRestore) {
    const struct {
        unsigned char brush, trimap, want;
    } cases[] = {{255, 201, 255}, {126, 201, 200}, {254, 201, 200}, {254, 255, 254}, {1, 90, 1}};
    for (const auto& c : cases) {
        unsigned char t = c.trimap, b = c.brush;
        NXMaskParam p{};
        p.trimap = &t;
        p.trimapStride = 1;
        p.brush = &b;
        p.brushStride = 1;
        p.roiW = p.roiH = 1;
        recoverBrushInfo(&p);
        EXPECT_EQ(t, c.want) << int(c.brush) << " over " << int(c.trimap);
        p.brush = nullptr;
        t = 77;
        recoverBrushInfo(&p);
        EXPECT_EQ(t, 77);
    }
}

TEST(MaskSolvers, ColourModelUpsamplingCoversEveryPixel) {
    // Uniform colour and alpha 100 in the reduced images: the fitted model gives about 100 at
    // every full-resolution pixel, the last rows and columns included.
    const int w1 = 5, h1 = 4, W = 47, H = 38;
    auto T1 = plane(w1, h1, [](int, int) { return 100; });
    std::unique_ptr<G8> I1(new G8(w1 * 4, h1)), I(new G8(W * 4, H));
    for (int y = 0; y < h1; ++y) std::memset(I1->data + y * I1->step, 150, w1 * 4);
    for (int y = 0; y < H; ++y) std::memset(I->data + y * I->step, 150, W * 4);
    auto T = plane(W, H, [](int, int) { return 0; });
    computeUpsampled_a1a2a3b_memorySave(T1.get(), I1.get(), I.get(), T.get());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_NEAR(at(T.get(), x, y), 100, 1) << x << "," << y;
}

TEST(MaskSolvers, BilateralKernelSizes) {
    const struct { int w, h, k; } cases[] = {{100, 66, 7}, {900, 600, 61}, {20, 20, 3}, {60, 60, 7}};
    for (const auto& c : cases) EXPECT_EQ(smoothKernelSize(c.w, c.h), c.k) << c.w << "x" << c.h;
    // strength 0 leaves the plane as it is
    auto a = plane(30, 30, [](int x, int y) { return (x * 9 + y * 5) % 256; });
    auto b = plane(30, 30, [&](int x, int y) { return at(a.get(), x, y); });
    smoothAlphaBilateral(a->data, a->step, 30, 30, 0.0f, false);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) EXPECT_EQ(at(a.get(), x, y), at(b.get(), x, y));
}

TEST(KDTreePartition, SmallWindowsAndSplits) {
    // Under 12 pixels on a side: the root is the only leaf, solved in pass 1.
    {
        auto m = plane(11, 40, [](int, int y) { return y > 5 && y < 30 ? 0 : 255; });
        auto a = plane(11, 40, [](int, int y) { return y <= 5 ? 255 : 0; });
        unsigned char* cp[3] = {m->data, m->data, m->data};
        KDTree t(m->data, m->step, cp, m->step, a->data, a->step, nullptr, 0, 11, 40, nullptr);
        KDTreeNodesGuard g{t.root};
        t.constructTree(t.root);
        EXPECT_EQ(t.leafCount, 1);
        EXPECT_EQ(t.root->isLeaf, 1);
        EXPECT_EQ(t.root->left, nullptr);
    }
    // Unknown pixels spread wider in x than in y cut a column; the split column is in both.
    {
        auto m = plane(60, 30, [](int x, int y) { return x > 2 && x < 57 && y > 12 && y < 17 ? 0 : 255; });
        auto a = plane(60, 30, [](int x, int) { return x < 30 ? 255 : 0; });
        int mx, my, axis;
        unsigned char* cp[3] = {m->data, m->data, m->data};
        KDTree t(m->data, m->step, cp, m->step, a->data, a->step, nullptr, 0, 60, 30, nullptr);
        KDTreeNodesGuard g{t.root};
        t.getMedianPt(0, 59, 0, 29, mx, my, axis);
        EXPECT_EQ(axis, 0);
        EXPECT_EQ(mx, 29);
        t.constructTree(t.root);
        ASSERT_NE(t.root->left, nullptr);
        EXPECT_EQ(t.root->left->x1, t.root->right->x0);
    }
}

TEST(KDTreePartition, RefusesLeavesTooLargeToSolve) {
    // 2,100,000 pixels to compute; known foreground only along the left edge, so the split
    // into a foreground-only half and a half without foreground is refused: one leaf.
    const int w = 1500, h = 1400;
    std::vector<unsigned char> m(static_cast<size_t>(w) * h, 0), a(static_cast<size_t>(w) * h, 127);
    for (int y = 0; y < h; ++y) {
        m[static_cast<size_t>(y) * w] = 255;
        a[static_cast<size_t>(y) * w] = 255;
    }
    unsigned char* cp[3] = {a.data(), a.data(), a.data()};
    KDTree t(m.data(), w, cp, w, a.data(), w, nullptr, 0, w, h, nullptr);
    KDTreeNodesGuard g{t.root};
    t.constructTree(t.root);
    EXPECT_EQ(t.leafCount, 1);
    int got = 0;
    try {
        t.checkMemoryUsage(t.root);
    } catch (int e) {
        got = e;
    }
    EXPECT_EQ(got, -1);
}

TEST(PreviousGeneration, BoundingBoxWithoutCountsAndRefusalsZeroWhatIsGiven) {
    const int w = 60, h = 50;
    std::vector<unsigned char> t(w * h, 255);
    t[20 * w + 30] = 126;
    t[22 * w + 33] = 126;
    // 12 pixels of margin around the two compute pixels: rows 20 - 12 = 8 to 22 + 12 = 34,
    // columns 30 - 12 = 18 to 33 + 12 = 45.
    for (int which = 0; which < 3; ++which) {
        int x = 7, bw = 7, y = 7, bh = 7, k = 7, c = 7;
        int* kp = which == 1 ? &k : nullptr;
        int* cp = which == 2 ? &c : nullptr;
        EXPECT_EQ(nxMaskBBox(0, t.data(), w, w, h, &x, &bw, &y, &bh, kp, cp, 0, 255, 1), 1) << which;
        EXPECT_EQ(x, 18) << which;
        EXPECT_EQ(bw, 28) << which;
        EXPECT_EQ(y, 8) << which;
        EXPECT_EQ(bh, 27) << which;
        EXPECT_EQ(k, 7) << which;  // counts only when both pointers are given
        EXPECT_EQ(c, 7) << which;
    }
    // Refused (no data, short step): every output given is zeroed, also when some are missing.
    for (int which = 0; which < 3; ++which) {
        int x = 7, bw = 7, y = 7, bh = 7, k = 7, c = 7;
        int* yp = which == 0 ? nullptr : &y;
        int* cp = which == 1 ? nullptr : &c;
        const void* data = which == 2 ? nullptr : t.data();
        EXPECT_EQ(nxMaskBBox(0, const_cast<void*>(data), which == 2 ? w : w - 1, w, h, &x, &bw, yp, &bh, &k,
                             cp, 0, 255, 1),
                  -6)
            << which;
        EXPECT_EQ(x, 0) << which;
        EXPECT_EQ(bw, 0) << which;
        EXPECT_EQ(bh, 0) << which;
        EXPECT_EQ(k, 0) << which;
        if (yp) EXPECT_EQ(y, 0) << which;
        if (cp) EXPECT_EQ(c, 0) << which;
    }
}

TEST(PreviousGeneration, BoundingBoxOfTheComputePixels) {
    const int w = 60, h = 50;
    std::vector<unsigned char> t(w * h, 255);
    for (int x = 0; x < w; ++x) t[30 * w + x] = 1;
    int x = 7, bw = 7, y = 7, bh = 7, k = 7, c = 7;
    EXPECT_EQ(nxMaskBBox(0, t.data(), w, w, h, &x, &bw, &y, &bh, &k, &c, 0, 255, 1), 1);
    EXPECT_EQ(x + bw + y + bh, 0);
    EXPECT_EQ(k, -1);
    EXPECT_EQ(c, -1);
    t[20 * w + 30] = 126;
    t[22 * w + 33] = 126;
    EXPECT_EQ(nxMaskBBox(0, t.data(), w, w, h, &x, &bw, &y, &bh, &k, &c, 0, 255, 1), 1);
    EXPECT_EQ(x, 18);
    EXPECT_EQ(bw, 45 - 18 + 1);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(bh, 34 - 8 + 1);
    EXPECT_EQ(c, 45 - 18 + 1);  // the cut row 30 crosses the box
    EXPECT_EQ(k, bw * bh - c - 2);
    // 16-bit samples: values <= 128 and >= 32640 are known.
    std::vector<unsigned short> s(w * h, 32640);
    s[30 * w + 20] = 129;
    EXPECT_EQ(nxMaskBBox(1, s.data(), w * 2, w, h, &x, &bw, &y, &bh, &k, &c, 0, 255, 1), 1);
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 18);
    EXPECT_EQ(k, bw * bh - 1);
    // The raw count skips odd bytes and the even extremes.
    const unsigned char v[] = {0, 2, 4, 6, 100, 249, 250, 252, 254, 7};
    EXPECT_EQ(numCompPixels(v, 10, 10, 1), 2);
}
