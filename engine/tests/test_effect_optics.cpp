/*
 * Runs the motion blur, geometric, fish-eye and colour filtering operations on small synthetic
 * records and checks what they write. Where a kernel can be called directly, the expected plane
 * comes from that kernel run on the same input plane, so these tests pin how an operation picks
 * its kernel and hands over its arguments, not whether the kernel's formula is right. The long
 * blur line and the colour gains are checked against worked values instead. Return codes are part
 * of the contract: 1 for done, 0 for stopped, -6 for refused with a message in the trace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "distortion.h"
#include "motionblur.h"
#include "nxpimage.h"
#include "nxtest_records.h"

using namespace nxtest;

namespace {

// The steps are steep and the sum wraps at 32768, so neighbours differ strongly and hard jumps
// occur, while every sample stays within 0 to 32767. The 4099 per plane keeps the planes apart, so
// a swapped plane would show up.
NXPImage photo(int w = 48, int h = 36) {
    return makeRecord(IMTYPE_16S, w, h, 3,
                      [](int p, int x, int y) { return (x * 911 + y * 577 + p * 4099) % 32768; });
}

// The index is not checked: p must be below the record's plane count.
cv::Mat planeOf(const NXPImage& r, int p) {
    std::vector<cv::Mat> m;
    NXPImToMats(&r, m);
    return m[p];
}

// Exact comparison: the largest absolute difference must be 0 in each plane. Both records need
// three planes of equal size, since the loop bound is fixed and cv::norm rejects mismatched
// matrices.
bool samePlanes(const NXPImage& a, const NXPImage& b) {
    for (int p = 0; p < 3; ++p)
        if (cv::norm(planeOf(a, p), planeOf(b, p), cv::NORM_INF) != 0) return false;
    return true;
}

// An answer of 0 asks the running operation to stop, which it reports by returning 0 itself.
int stopAtOnce(int, int, void*) { return 0; }

std::string lastTrace() { return getErrMsg(); }

}  // namespace

TEST(MotionBlurOp, NoBlurGivesTheInputWhateverTheType) {
    NXPImage in = photo();
    Releaser rel{{&in}};
    for (int type : {0, 2, 3, 9, -1}) {
        // A fresh output per case, so that an earlier case's copy cannot stand in for this one.
        NXPImage out{};
        Releaser outRel{{&out}};
        const int level = type > 4 || type < 0 ? 25 : 0;  // unknown types copy at any level
        ASSERT_EQ(nxMotionBlur(nullptr, &in, &out, type, level, 10, 10, 30), 1) << type;
        EXPECT_TRUE(samePlanes(in, out)) << type;
    }
}

TEST(MotionBlurOp, EachPlaneGoesThroughTheKernel) {
    NXPImage in = photo(), out{};
    Releaser rel{{&in, &out}};
    for (int type : {1, 3}) {
        ASSERT_EQ(nxMotionBlur(nullptr, &in, &out, type, 15, 20, 12, 30), 1);
        for (int p = 0; p < 3; ++p) {
            cv::Mat want(36, 48, CV_16SC1);
            // The centre keeps the order of the operation's arguments, 20 then 12, so exchanged
            // coordinates would give a different plane.
            const double c[2] = {20, 12};
            motionBlurPlane(planeOf(in, p), want, type, 15, c, 30);
            EXPECT_EQ(cv::norm(planeOf(out, p), want, cv::NORM_INF), 0) << type << " plane " << p;
        }
    }
}

TEST(MotionBlurOp, LinesOfMoreTapsThanThirtyTwoBitSumsHoldStillBlur) {
    // 40000 x 4: sqrt(160000) = 400, so type 3 at level 20000 draws a 40000-tap line at 0 degrees,
    // source offsets -20000 .. 19999, every one of weight 1. A column-constant plane then gives
    // out(x) = mean of S over columns x - 20000 .. x + 19999, edges replicated; for a step at
    // column 20000 that is ((40000 - x) * left + x * right) / 40000.
    const int w = 40000, edge = 20000;
    // A rising step, a flat plane and a falling step. The flat one must stay 12345 in every
    // column, which fails if the sum is divided by anything but the total weight.
    const int left[3] = {8000, 12345, 30000}, right[3] = {24000, 12345, 2000};
    NXPImage in =
        makeRecord(IMTYPE_16S, w, 4, 3, [&](int p, int x, int) { return x < edge ? left[p] : right[p]; });
    NXPImage out{};
    Releaser rel{{&in, &out}};
    ASSERT_EQ(nxMotionBlur(nullptr, &in, &out, 3, 20000, 0, 0, 0), 1);
    for (int p = 0; p < 3; ++p) {
        int bad = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < w; ++x) {
                // Plane 0 at x = 10000: (30000 * 8000 + 10000 * 24000) / 40000 = 12000.
                const long long num =
                    static_cast<long long>(w - x) * left[p] + static_cast<long long>(x) * right[p];
                const int want = static_cast<int>(std::round(static_cast<double>(num) / w));
                // The count goes up on each mismatch, but only the first three are printed, as a
                // broken blur could fail at 160000 samples per plane.
                if (sample(out, p, x, y) != want && ++bad <= 3)
                    ADD_FAILURE() << "plane " << p << " at " << x << "," << y << ": " << sample(out, p, x, y)
                                  << " instead of " << want;
            }
        EXPECT_EQ(bad, 0) << "plane " << p;
    }
}

TEST(GeomDistortionOp, TypesChooseTheKernelAndScalesAreInverted) {
    NXPImage in = photo(), a{}, b{};
    Releaser rel{{&in, &a, &b}};
    ASSERT_EQ(nxGeomDistortion(nullptr, &in, &a, 0, 20, 15, 0.3f, 0.2f, 2, 1), 1);
    ASSERT_EQ(nxGeomDistortion(nullptr, &in, &b, 1, 20, 15, 0.3f, 0.2f, 2, 1), 1);
    EXPECT_TRUE(samePlanes(a, b));
    cv::Mat want;
    const double c[2] = {20, 15};
    // The operation was given scale 2 and the kernel gets 1 / 2 = 0.5. The other scale is 1, which
    // is its own inverse.
    radialDistortion(planeOf(in, 1), want, c, 0.3f, 0.2f, 0.5f, 1);
    EXPECT_EQ(cv::norm(planeOf(a, 1), want, cv::NORM_INF), 0);
    ASSERT_EQ(nxGeomDistortion(nullptr, &in, &a, 2, 20, 15, 0.3f, -0.2f, 1, 1), 1);
    // Type 7 stands for a number outside the named types: it must take the same tangential path as
    // type 2.
    ASSERT_EQ(nxGeomDistortion(nullptr, &in, &b, 7, 20, 15, 0.3f, -0.2f, 1, 1), 1);
    EXPECT_TRUE(samePlanes(a, b));
    tangentialDistortion(planeOf(in, 2), want, c, 0.3f, -0.2f, 1, 1);
    EXPECT_EQ(cv::norm(planeOf(a, 2), want, cv::NORM_INF), 0);
    // A zero scale has no inverse, so it is refused.
    EXPECT_EQ(nxGeomDistortion(nullptr, &in, &a, 0, 20, 15, 0.3f, 0.2f, 0, 1), -6);
    EXPECT_NE(lastTrace().find("nxGeomDistortion - scaleX == 0 || scaleY == 0"), std::string::npos);
}

TEST(FishEyeOp, TypeZeroCopiesAndOtherTypesRemap) {
    NXPImage in = photo(), out{};
    Releaser rel{{&in, &out}};
    // Type 0 must copy even at level 0.7, so the type alone decides here.
    for (float level : {0.0f, 0.7f}) {
        ASSERT_EQ(nxFishEyeDistortion(nullptr, &in, &out, 0, 30, 20, level), 1);
        EXPECT_TRUE(samePlanes(in, out));
    }
    ASSERT_EQ(nxFishEyeDistortion(nullptr, &in, &out, 1, 30, 20, 0.7f), 1);
    cv::Mat want;
    const double c[2] = {30, 20};
    fishEyeRemap(planeOf(in, 0), want, 1, c, 0.7f);
    EXPECT_EQ(cv::norm(planeOf(out, 0), want, cv::NORM_INF), 0);
}

TEST(OpticsOps, StopAndRefusals) {
    NXPImage in = photo(), out{}, grey = constRecord(IMTYPE_16S, 8, 8, 1, 100);
    Releaser rel{{&in, &out, &grey}};
    int ctx = 0;
    NXProgress stop{1000, 1000, stopAtOnce, &ctx, 0};
    EXPECT_EQ(nxMotionBlur(&stop, &in, &out, 3, 20, 0, 0, 0), 0);
    EXPECT_EQ(stop.current, 1000);
    // The position is set back before each further call, so that no run depends on where the
    // previous one left it.
    stop.current = 0;
    EXPECT_EQ(nxFishEyeDistortion(&stop, &in, &out, 1, 20, 20, 0.5f), 0);
    stop.current = 0;
    EXPECT_EQ(nxGeomDistortion(&stop, &in, &out, 0, 20, 20, 0.5f, 0.5f, 1, 1), 0);
    EXPECT_EQ(nxMotionBlur(nullptr, nullptr, &out, 3, 20, 0, 0, 0), -6);
    EXPECT_NE(lastTrace().find("nxMotionBlur - !in_p || !out_p"), std::string::npos);
    // The grey record has the right sample type, so its single plane is what gets it refused.
    EXPECT_EQ(nxFishEyeDistortion(nullptr, &grey, &out, 1, 4, 4, 0.5f), -6);
    EXPECT_NE(lastTrace().find("nxFishEyeDistortion - in_p->type != 16S || in_p->numPlane != 3"),
              std::string::npos);
}

TEST(ColorFilteringOp, GainsAndOffsetsThroughTheMask) {
    NXPImage in = makeRecord(IMTYPE_16S, 6, 4, 3, [](int p, int x, int) { return 10000 + 1000 * p + x; });
    NXPImage zero = constRecord(IMTYPE_8U, 6, 4, 1, 0), full = constRecord(IMTYPE_8U, 6, 4, 1, 255), out{};
    Releaser rel{{&in, &zero, &full, &out}};
    const float one[3] = {1, 1, 1}, none[3] = {0, 0, 0}, halfRed[3] = {0.5f, 1, 1}, big[3] = {0, 0, 2};
    ASSERT_EQ(nxColorFiltering(nullptr, &in, &out, nullptr, one, none), 1);
    EXPECT_TRUE(samePlanes(in, out));
    ASSERT_EQ(nxColorFiltering(nullptr, &in, &out, nullptr, halfRed, none), 1);
    EXPECT_EQ(sample(out, 0, 4, 1), 5002);  // 10004 / 2
    EXPECT_EQ(sample(out, 1, 4, 1), 11004);
    // Both the gain 0.5 on plane 0 and the offset 2 on plane 2 would change the picture, so
    // equality shows that the mask holds back both.
    ASSERT_EQ(nxColorFiltering(nullptr, &in, &out, &zero, halfRed, big), 1);  // mask 0: no effect
    EXPECT_TRUE(samePlanes(in, out));
    ASSERT_EQ(nxColorFiltering(nullptr, &in, &out, &full, one, big), 1);
    EXPECT_EQ(sample(out, 2, 0, 0), 32767);  // 12000 + 2 * 32767 saturates
    // 3 x 3 against a 6 x 4 image: a mask smaller than the input is refused, whereas a null mask
    // is accepted above and lets the gains act in full.
    NXPImage small = constRecord(IMTYPE_8U, 3, 3, 1, 255);
    Releaser rel2{{&small}};
    EXPECT_EQ(nxColorFiltering(nullptr, &in, &out, &small, one, none), -6);
    EXPECT_NE(lastTrace().find("nxColorFiltering - mask_p does not cover in_p"), std::string::npos);
    EXPECT_EQ(nxColorFiltering(nullptr, &in, &out, nullptr, nullptr, none), -6);
}
