#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "nxpimage.h"
#include "nxtest_records.h"
#include "nxtest_mats.h"

using namespace nxtest;

namespace {

// Dark grey with two saturated discs.
NXPImage scene(int w, int h, cv::Point a, cv::Point b, int radius) {
    NXPImage r = constRecord(IMTYPE_16S, w, h, 3, 3000);
    for (int p = 0; p < 3; ++p) {
        cv::Mat m = planeOf(r, p);
        cv::circle(m, a, radius, cv::Scalar(32767), -1);
        cv::circle(m, b, radius, cv::Scalar(32767), -1);
    }
    return r;
}

// nop 4, intensity 1, length 0.3, sharpeness 0.2, saturation 1, flare and secondary star 0.5.
int star(NXPImage* in, NXPImage* out, float threshold, NXPImage* mask, int effectsOnly = 0, int nop = 4,
         NXProgress* prog = nullptr) {
    return nxStarFilter(prog, in, out, 0, effectsOnly, nop, threshold, 1.0f, 0.3f, 0, 0.2f, 1.0f, 0, 0, 0.5f,
                        0.5f, mask);
}

int stopAtOnce(int, int, void*) { return 0; }

}  // namespace

TEST(StarFilterOp, StarsOnTheHighlightsOnlyWhereTheMaskAllows) {
    NXPImage in = scene(300, 200, {80, 100}, {220, 100}, 5), out{};
    NXPImage none = constRecord(IMTYPE_8U, 300, 200, 1, 0), all = constRecord(IMTYPE_8U, 300, 200, 1, 255);
    Releaser rel{{&in, &out, &none, &all}};
    ASSERT_EQ(star(&in, &out, 0.5f, nullptr), 1);
    // Rays 30 pixels out from both discs brighten the background; the light only adds.
    for (int x : {80 + 30, 220 - 30}) EXPECT_GT(sample(out, 1, x, 100), 3000 + 1000) << x;
    EXPECT_EQ(cv::countNonZero(planeOf(out, 0) < planeOf(in, 0)), 0);
    EXPECT_EQ(sample(out, 1, 150, 10), 3000);
    // Stars alone on black.
    ASSERT_EQ(star(&in, &out, 0.5f, nullptr, 1), 1);
    EXPECT_EQ(sample(out, 0, 150, 10), 0);
    EXPECT_GT(sample(out, 0, 110, 100), 1000);
    // A mask of 0 draws none; 255 draws them even at threshold 1; threshold 0 stays finite.
    ASSERT_EQ(star(&in, &out, 0.5f, &none), 1);
    EXPECT_EQ(cv::norm(planeOf(out, 2), planeOf(in, 2), cv::NORM_INF), 0);
    ASSERT_EQ(star(&in, &out, 1.0f, &all), 1);
    EXPECT_GT(sample(out, 1, 110, 100), 4000);
    ASSERT_EQ(star(&in, &out, 0.0f, nullptr), 1);
    EXPECT_GT(sample(out, 1, 110, 100), 4000);
    // Light summed over every sample saturates instead of wrapping round to dark values.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(cv::countNonZero(planeOf(out, p) < planeOf(in, p)), 0) << p;
}

TEST(StarFilterOp, APreviewFindsTheStarsOfItsOwner) {
    NXPImage full = scene(400, 300, {100, 120}, {300, 200}, 8), whole{}, prev{}, prevOut{};
    Releaser rel{{&full, &whole, &prev, &prevOut}};
    ASSERT_EQ(star(&full, &whole, 0.5f, nullptr, 1), 1);
    // A half-size preview whose owner is the full image.
    nxNXPImageReAlloc(&prev, IMTYPE_16S, 200, 150, 3);
    for (int p = 0; p < 3; ++p) {
        cv::Mat d = planeOf(prev, p);
        cv::resize(planeOf(full, p), d, d.size(), 0, 0, cv::INTER_AREA);
    }
    prev.owner = &full;
    prev.origImInfo = NXROI{2, 0, 0, 400, 300};
    ASSERT_EQ(star(&prev, &prevOut, 0.5f, nullptr, 1), 1);
    // The light's centroid around the first star, in full-image pixels.
    auto centroid = [](const cv::Mat& plane, cv::Rect r, double scale) {
        cv::Mat f;
        plane(r).convertTo(f, CV_32F);
        const cv::Moments m = cv::moments(f);
        return cv::Point2d((r.x + m.m10 / m.m00) * scale, (r.y + m.m01 / m.m00) * scale);
    };
    const cv::Point2d a = centroid(planeOf(whole, 1), cv::Rect(40, 60, 120, 120), 1);
    const cv::Point2d b = centroid(planeOf(prevOut, 1), cv::Rect(20, 30, 60, 60), 2);
    EXPECT_NEAR(a.x, 100, 1.5);
    EXPECT_NEAR(a.y, 120, 1.5);
    EXPECT_NEAR(b.x, a.x, 1.5);
    EXPECT_NEAR(b.y, a.y, 1.5);
    EXPECT_GT(sample(prevOut, 1, 150, 100), sample(prevOut, 1, 100, 20));  // the second star is there too
}

TEST(StarFilterOp, RefusalsAndStop) {
    NXPImage in = scene(120, 90, {30, 30}, {90, 60}, 4), out{}, grey = constRecord(IMTYPE_16S, 8, 8, 1, 7);
    NXPImage wrongMask = constRecord(IMTYPE_16S, 120, 90, 1, 7);
    Releaser rel{{&in, &out, &grey, &wrongMask}};
    for (int nop : {0, 61}) {
        EXPECT_EQ(star(&in, &out, 0.5f, nullptr, 0, nop), -6);
        EXPECT_NE(std::string(getErrMsg()).find("nxStarFilter - nop < 1 || nop > 60"), std::string::npos);
    }
    EXPECT_EQ(star(&in, &out, 0.5f, &wrongMask), -6);
    EXPECT_NE(std::string(getErrMsg()).find("nxStarFilter - mask_p is not an 8-bit mask"), std::string::npos);
    NXPImage cut = in;  // a view whose owner is not a colour image
    cut.owner = &grey;
    EXPECT_EQ(star(&cut, &out, 0.5f, nullptr), -6);
    EXPECT_EQ(star(nullptr, &out, 0.5f, nullptr), -6);
    EXPECT_NE(std::string(getErrMsg()).find("nxStarFilter - !in_p || !out_p"), std::string::npos);
    int ctx = 0;
    NXProgress stop{100, 100, stopAtOnce, &ctx, 0};
    EXPECT_EQ(star(&in, &out, 0.5f, nullptr, 0, 4, &stop), 0);
    EXPECT_EQ(stop.current, 100);
}

TEST(ReflectorOp, DirectionIsTruncatedAndTypesChooseThePlanes) {
    NXPImage in = makeRecord(IMTYPE_16S, 80, 60, 3, [](int, int x, int y) { return 100 * x + 50 * y; });
    NXPImage a{}, b{};
    Releaser rel{{&in, &a, &b}};
    ASSERT_EQ(nxReflector(nullptr, &in, &a, 2, 0.8f, 0.1f, 0.4f, 45.9f), 1);
    ASSERT_EQ(nxReflector(nullptr, &in, &b, 2, 0.8f, 0.1f, 0.4f, 45.0f), 1);
    EXPECT_EQ(cv::norm(planeOf(a, 0), planeOf(b, 0), cv::NORM_INF), 0);
    ASSERT_EQ(nxReflector(nullptr, &in, &a, 2, 0.8f, 0.1f, 0.4f, -45.9f), 1);
    ASSERT_EQ(nxReflector(nullptr, &in, &b, 2, 0.8f, 0.1f, 0.4f, -45.0f), 1);
    EXPECT_EQ(cv::norm(planeOf(a, 1), planeOf(b, 1), cv::NORM_INF), 0);
    for (int p = 0; p < 3; ++p) EXPECT_GT(cv::sum(planeOf(a, p))[0], cv::sum(planeOf(in, p))[0] * 1.05) << p;
    ASSERT_EQ(nxReflector(nullptr, &in, &a, 0, 0.8f, 0.1f, 0.4f, 0), 1);
    EXPECT_EQ(cv::norm(planeOf(a, 2), planeOf(in, 2), cv::NORM_INF), 0);
    EXPECT_GT(cv::sum(planeOf(a, 0))[0], cv::sum(planeOf(a, 1))[0]);  // warm: red lifted most
    // An edge wider than any picture: half the light everywhere, 0.4 of full scale taken
    // down to 13106, so 5500 at (40, 30) becomes 32767 (5500 / 32767)^(1 / 1.39997) = 9158.
    for (float falloff : {1.0e30f, 3.4e38f}) {
        ASSERT_EQ(nxReflector(nullptr, &in, &a, 2, 0.8f, falloff, 0.4f, 0), 1);
        EXPECT_NEAR(sample(a, 0, 40, 30), 9158, 2) << falloff;
        EXPECT_NEAR(sample(a, 2, 40, 30), 9158, 2) << falloff;
    }
    EXPECT_EQ(nxReflector(nullptr, &in, nullptr, 0, 0.8f, 0.1f, 0.4f, 0), -6);
    EXPECT_NE(std::string(getErrMsg()).find("nxReflector - !in_p || !out_p"), std::string::npos);
}

TEST(StarFilterOp, ACutOutDrawsTheStarsOfTheFullRunAtEveryLength) {
    // A 250 x 250 cut of a 2000 x 1000 picture, its owner the picture: every length the full
    // run draws, the cut draws alike, long rays included.
    NXPImage full = scene(2000, 1000, {1100, 500}, {300, 200}, 8), cut{};
    Releaser rel{{&full, &cut}};
    const cv::Rect where(1000, 400, 250, 250);
    nxNXPImageReAlloc(&cut, IMTYPE_16S, where.width, where.height, 3);
    for (int p = 0; p < 3; ++p) {
        cv::Mat d = planeOf(cut, p);
        planeOf(full, p)(where).copyTo(d);
    }
    cut.owner = &full;
    cut.origImInfo = NXROI{1, where.x, where.y, 2000, 1000};
    for (float length : {0.1f, 0.26f, 0.5f}) {
        NXPImage whole{}, part{};
        Releaser r{{&whole, &part}};
        auto run = [&](NXPImage* in, NXPImage* out) {
            return nxStarFilter(nullptr, in, out, 0, 1, 4, 0.5f, 1.0f, length, 0, 0.02f, 1.0f, 0, 0, 0.5f,
                                0.5f, nullptr);
        };
        ASSERT_EQ(run(&full, &whole), 1);
        ASSERT_EQ(run(&cut, &part), 1);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(cv::norm(planeOf(part, p), planeOf(whole, p)(where), cv::NORM_INF), 0)
                << length << " " << p;
        // The ray leaves the cut: 100 pixels right of the star at length 0.26 is still lit.
        if (length > 0.25f) EXPECT_GT(sample(part, 1, 200, 100), 0) << length;
    }
}
