// Area opening through the max-tree, the simplification built on it and the toggle mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AdaptiveContrast.h"
#include "MaxTree.h"
#include "Simplify.h"

namespace {

using G8 = GIMG<unsigned char>;

struct Bytes {
    int w, h;
    std::vector<unsigned char> v;
    Bytes(int w_, int h_, unsigned char fill) : w(w_), h(h_), v(static_cast<std::size_t>(w_) * h_, fill) {}
    unsigned char& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
    unsigned char at(int x, int y) const { return v[static_cast<std::size_t>(y) * w + x]; }
};

// Runs the area opening on a copy in an engine buffer and returns the result.
Bytes opened(const Bytes& in, double area) {
    G8 g(in.w, in.h);
    for (int y = 0; y < in.h; ++y) std::memcpy(g.data + y * g.step, &in.v[static_cast<std::size_t>(y) * in.w], in.w);
    MaxTreeAreaParams p;
    initMaxTreeAreaParams(p);
    p.area = area;
    EXPECT_EQ(maxTreeAreaOpen(p, g), 0);
    Bytes out(in.w, in.h, 0);
    for (int y = 0; y < in.h; ++y) std::memcpy(&out.v[static_cast<std::size_t>(y) * in.w], g.data + y * g.step, in.w);
    return out;
}

// A plateau of 100 with one black pixel (the minimum, the tree's root) in the corner.
Bytes plateau(int w, int h) {
    Bytes b(w, h, 100);
    b.at(0, 0) = 0;
    return b;
}

}  // namespace

TEST(MaxTree, ConstantImageIsOneRootAndComesOutZero) {
    const Bytes in(5, 4, 77);
    MaxTreeImage im{5, 4, const_cast<unsigned char*>(in.v.data())};
    MaxTree* t = buildMaxTree(im);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nodeCount[77], 1u);
    EXPECT_EQ(t->nodes[0].area, 20u);
    EXPECT_EQ(t->nodes[0].parent, 0);
    freeMaxTree(t);
    for (unsigned char v : opened(in, 3).v) EXPECT_EQ(v, 0);
}

TEST(MaxTree, RemovesOnlyComponentsSmallerThanTheArea) {
    Bytes one = plateau(6, 6);
    one.at(3, 3) = 200;
    EXPECT_EQ(opened(one, 2).at(3, 3), 100);
    EXPECT_EQ(opened(one, 1).v, one.v);  // nothing is smaller than 1; the root level 0 stays 0

    Bytes two = plateau(20, 10);
    for (int x = 2; x < 7; ++x) two.at(x, 1) = 180;  // 5 pixels
    for (int y = 3; y < 8; ++y)
        for (int x = 8; x < 18; ++x) two.at(x, y) = 150;  // 50 pixels
    const Bytes r = opened(two, 10);
    EXPECT_EQ(r.at(4, 1), 100);
    EXPECT_EQ(r.at(10, 5), 150);
    EXPECT_EQ(r.at(0, 0), 0);
    // Exactly the area survives.
    EXPECT_EQ(opened(two, 5).at(4, 1), 180);
}

TEST(MaxTree, DiagonalNeighboursAreSeparateComponents) {
    Bytes in = plateau(6, 6);
    in.at(2, 2) = 200;
    in.at(3, 3) = 200;
    const Bytes r = opened(in, 2);  // two components of area 1, not one of area 2
    EXPECT_EQ(r.at(2, 2), 100);
    EXPECT_EQ(r.at(3, 3), 100);
    in.at(3, 2) = 200;  // now 4-connected: one component of area 3
    EXPECT_EQ(opened(in, 3).at(2, 2), 200);
}

TEST(MaxTree, SubtractiveRuleKeepsStepsOnTheLoweredParent) {
    // 0 | 100 plateau | 150 region of 2 pixels | 190 on one of them.
    Bytes in = plateau(4, 3);
    in.at(1, 1) = 150;
    in.at(2, 1) = 190;
    MaxTreeImage im{4, 3, in.v.data()};
    Bytes out(4, 3, 0);
    MaxTreeImage o{4, 3, out.v.data()};
    MaxTree* t = buildMaxTree(im);
    ASSERT_NE(t, nullptr);
    // lambda 2: the 190 pixel (area 1) goes to its parent; the 150 region (area 2) stays.
    filterAreaSubtractive(t, im, o, 2);
    // Root 0 -> 0, plateau 100 -> 0 + 100, region 150 -> 100 + 50, removed 190 -> 150.
    EXPECT_EQ(out.at(3, 2), 100);
    EXPECT_EQ(out.at(1, 1), 150);
    EXPECT_EQ(out.at(2, 1), 150);
    freeMaxTree(t);
}

TEST(Simplify, AreaPassesGrowToTheArea) {
    const CSimplify s;
    EXPECT_EQ(s.areaPasses(40), (std::vector<int>{10, 20, 40}));
    EXPECT_TRUE(s.areaPasses(4).empty());
    EXPECT_EQ(s.areaPasses(5), (std::vector<int>{1, 2, 5}));
}

TEST(Simplify, RemovesSmallDetailKeepsLargeAndTheMinimum) {
    const int w = 30, h = 20;
    GIMG<float> p0(w, h), p1(w, h), p2(w, h);
    GIMG<float>* planes[3] = {&p0, &p1, &p2};
    for (GIMG<float>* p : planes)
        for (int y = 0; y < h; ++y) {
            float* r = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(p->data) + y * p->step);
            for (int x = 0; x < w; ++x) {
                float v = 0.4f;
                if (x >= 2 && x < 5 && y >= 2 && y < 5) v = 0.9f;    // 9 pixels: goes
                if (x >= 10 && x < 20 && y >= 5 && y < 15) v = 0.9f;  // 100 pixels: stays
                if (x == 25 && y == 10) v = 0.1f;                    // a dark speck: goes
                r[x] = v;
            }
        }
    CSimplify s;
    ASSERT_EQ(s.Simplify(planes, 40, 0.0f), 0);
    auto at = [&](int x, int y) {
        return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(p0.data) + y * p0.step)[x];
    };
    const float plateau = 102.0f / 255.5f;  // 0.4 * 255.5 = 102.2 -> 102
    EXPECT_FLOAT_EQ(at(3, 3), plateau);
    EXPECT_FLOAT_EQ(at(25, 10), plateau);
    EXPECT_FLOAT_EQ(at(15, 10), 230.0f / 255.5f);  // 0.9 * 255.5 = 229.95 -> 230
    EXPECT_FLOAT_EQ(at(0, 0), plateau);            // the minimum is kept, not pulled to 0
}

TEST(Simplify, DetailBandAndEdgesOfAConstantPlaneAreZero) {
    CSimplify s;
    GIMG<float> p(16, 12);
    auto fill = [&](float v) {
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(p.data) + y * p.step)[x] = v;
    };
    auto at = [&](int x, int y) { return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(p.data) + y * p.step)[x]; };
    fill(0.6f);
    s.simplifyPlane(p, 4, 40, 0.5f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(at(5, 5), 0.0f);
    fill(0.6f);
    s.simplifyPlane(p, 10, 10, 0.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(at(7, 3), 0.0f);

    GIMG<float> q1(16, 12), q2(16, 12);
    GIMG<float>* planes[3] = {&p, &q1, &q2};
    for (GIMG<float>* g : planes)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(g->data) + y * g->step)[x] = 0.6f;
    s.Edge(planes, 0, 2, 0.0f, 0.0005f, 0.0f, 0.0f);  // gain below 0.001: untouched
    EXPECT_FLOAT_EQ(at(4, 4), 0.6f);
    s.Edge(planes, 0, 2, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(at(4, 4), 0.0f);
}

TEST(ToggleMapping, FractionBlendsTowardsOneStep) {
    const unsigned char row[8] = {10, 10, 10, 60, 200, 200, 200, 200};
    auto make = [&](G8& g) {
        for (int y = 0; y < 6; ++y) std::memcpy(g.data + y * g.step, row, 8);
    };
    G8 g(8, 6);
    make(g);
    toggleMappingFrac_8u(g, 0.05f);
    EXPECT_EQ(g.data[2 * g.step + 3], 60);
    // One step takes 60 to its erosion 10 (200 - 60 > 60 - 10); half of it:
    // ((255 - 127) * 60 + 127 * 10) / 255 = 35.
    toggleMappingFrac_8u(g, 0.5f);
    EXPECT_EQ(g.data[2 * g.step + 3], 35);
    EXPECT_EQ(g.data[2 * g.step + 4], 200);
    EXPECT_EQ(g.data[2 * g.step + 1], 10);
    // The contrast processor's form: count 0 does nothing, a whole step moves 60 to 10.
    CAdaptiveContrast ac;
    make(g);
    ac.toggleMapping_8u(g, 0);
    EXPECT_EQ(g.data[2 * g.step + 3], 60);
    ac.toggleMapping_8u(g, 1);
    EXPECT_EQ(g.data[2 * g.step + 3], 10);
}
