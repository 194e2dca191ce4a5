#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "nxpimage.h"
#include "nxtest_records.h"
#include "nxtest_mats.h"

using namespace nxtest;

namespace {

NXPImage photo(int w, int h) {
    return makeRecord(IMTYPE_16S, w, h, 3,
                      [](int p, int x, int y) { return (x * 311 + y * 173 + p * 999) % 30000; });
}

int stopAtOnce(int, int, void*) { return 0; }

}  // namespace

TEST(DiffusionOp, OffIsACopyAndFullLevelIsThePlainGlow) {
    NXPImage in = photo(40, 30), out{};
    Releaser rel{{&in, &out}};
    const float light[3] = {0.25f, 0.25f, 0.25f};  // exponent 0.75 / 0.75 = 1: the glow is a plain blur
    for (auto [soft, level] : {std::pair{0.0f, 1.0f}, {1.0f, 0.0f}, {0.009f, 0.5f}}) {
        ASSERT_EQ(nxDiffusion(nullptr, &in, &out, light, light, 0, soft, level), 1);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(cv::norm(planeOf(in, p), planeOf(out, p), cv::NORM_INF), 0);
    }
    // 40 x 30: d = 34, softness 1 gives sigma 1.7 at full size; level 1 leaves only the glow.
    ASSERT_EQ(nxDiffusion(nullptr, &in, &out, light, light, 0, 1.0f, 1.0f), 1);
    for (int p = 0; p < 3; ++p) {
        cv::Mat want;
        cv::GaussianBlur(planeOf(in, p), want, cv::Size(0, 0), 1.7, 1.7, cv::BORDER_REFLECT_101);
        EXPECT_LE(cv::norm(planeOf(out, p), want, cv::NORM_INF), 1) << p;
    }
    // Light level 0 blurs v^1.5 and takes the 1/1.5 power: a power mean above the plain mean,
    // so the highlights spread further than a plain blur.
    const float bright[3] = {0, 0, 0};
    NXPImage glow{};
    Releaser rel2{{&glow}};
    ASSERT_EQ(nxDiffusion(nullptr, &in, &glow, bright, bright, 0, 1.0f, 1.0f), 1);
    EXPECT_GT(cv::mean(planeOf(glow, 0))[0], cv::mean(planeOf(out, 0))[0]);
    EXPECT_EQ(nxDiffusion(nullptr, &in, &out, nullptr, nullptr, 0, 1.0f, 1.0f), -6);
}

TEST(SplitPrismOp, CopiesLandOnTheirCentres) {
    // A bright square at (100, 75); two copies on a line with radius 0.2 of the shorter side:
    // R = 30, on the 100-pixel canvas (s = 1.5) 20, the pair 20 apart there, 30 here.
    NXPImage in = makeRecord(IMTYPE_16S, 200, 150, 3, [](int, int x, int y) {
        return std::abs(x - 100) <= 3 && std::abs(y - 75) <= 3 ? 30000 : 0;
    });
    NXPImage out{};
    Releaser rel{{&in, &out}};
    ASSERT_EQ(nxSplitPrism(nullptr, &in, &out, nullptr, 75, 100, 0.2f, 0, 1, 2, 1), 1);
    for (int p = 0; p < 3; ++p) {
        EXPECT_GT(sample(out, p, 85, 75), 27000);
        EXPECT_GT(sample(out, p, 115, 75), 27000);
        EXPECT_LT(sample(out, p, 100, 75), 3000);
    }
    // One copy covers the whole image and sits on the centre: the input, up to the resampling.
    NXPImage img = photo(150, 120), one{};
    Releaser rel2{{&img, &one}};
    ASSERT_EQ(nxSplitPrism(nullptr, &img, &one, nullptr, 61, 77, 0.3f, 10, 20, 1, 1), 1);
    const cv::Rect inner(4, 4, 142, 112);
    EXPECT_LE(cv::norm(planeOf(img, 1)(inner), planeOf(one, 1)(inner), cv::NORM_INF), 40);
}

// Copies shifted toward the middle leave the frame's edge uncovered by the picture they carry:
// it must show picture there (here the flat grey everywhere), never a black band.
TEST(SplitPrismOp, CopiesMovedOffTheEdgeLeaveNoBlackBand) {
    NXPImage in = makeRecord(IMTYPE_16S, 240, 160, 3, [](int, int, int) { return 12000; }), out{};
    Releaser rel{{&in, &out}};
    for (int type : {0, 1}) {
        ASSERT_EQ(nxSplitPrism(nullptr, &in, &out, nullptr, 80, 120, 0.3f, 30, 1, 3, type), 1);
        for (int p = 0; p < 3; ++p) {
            double lo = 0, hi = 0;
            cv::minMaxLoc(planeOf(out, p), &lo, &hi);
            EXPECT_GE(lo, 11900) << "type " << type << " plane " << p;
            EXPECT_LE(hi, 12100) << "type " << type << " plane " << p;
        }
    }
}

// The mixing level widens the blend between the segments over its whole range (0 to 2), also
// where the copies lie close together on the reduced canvas.
TEST(SplitPrismOp, EveryMixingLevelBlendsTheSegmentsDifferently) {
    NXPImage in = photo(300, 200);
    Releaser rel{{&in}};
    std::vector<cv::Mat> results;
    for (float mix : {0.0f, 0.5f, 1.0f, 2.0f}) {
        NXPImage out{};
        Releaser relOut{{&out}};
        ASSERT_EQ(nxSplitPrism(nullptr, &in, &out, nullptr, 100, 150, 0.1f, 45, mix, 3, 0), 1);
        results.push_back(planeOf(out, 0).clone());
    }
    for (size_t i = 1; i < results.size(); ++i)
        EXPECT_GT(cv::norm(results[i - 1], results[i], cv::NORM_L1), 0) << "level step " << i;
}

TEST(SplitPrismOp, RefusesNoCopiesAndStopsOnRequest) {
    NXPImage in = photo(60, 40), out{};
    Releaser rel{{&in, &out}};
    for (int n : {0, -3, 300}) {
        EXPECT_EQ(nxSplitPrism(nullptr, &in, &out, nullptr, 20, 30, 0.2f, 0, 10, n, 0), -6) << n;
        EXPECT_NE(std::string(getErrMsg()).find("nxSplitPrism - numOfSplits < 1 || numOfSplits > 256"),
                  std::string::npos);
    }
    int ctx = 0;
    NXProgress stop{100, 100, stopAtOnce, &ctx, 0};
    EXPECT_EQ(nxSplitPrism(&stop, &in, &out, nullptr, 20, 30, 0.2f, 0, 10, 3, 0), 0);
    stop.current = 0;
    const float light[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(nxDiffusion(&stop, &in, &out, light, light, 0, 0.5f, 0.5f), 0);
    EXPECT_EQ(nxSplitPrism(nullptr, nullptr, &out, nullptr, 20, 30, 0.2f, 0, 10, 3, 0), -6);
}

TEST(SplitPrismOp, AnOutputThatIsTheInputIsRefusedAndKeepsThePicture) {
    // In place, the prism cleared the planes its copies read and the diffusion blended the glow
    // with itself, both reported as done.
    const float light[3] = {0.5f, 0.5f, 0.5f};
    for (int op = 0; op < 2; ++op) {
        NXPImage in = photo(60, 40), before = photo(60, 40);
        Releaser rel{{&in, &before}};
        const int rc = op == 0 ? nxSplitPrism(nullptr, &in, &in, nullptr, 20, 30, 0.2f, 0, 10, 3, 0)
                               : nxDiffusion(nullptr, &in, &in, light, light, 0, 0.5f, 0.5f);
        EXPECT_EQ(rc, -6) << op;
        EXPECT_NE(std::string(getErrMsg()).find("out_p is also an input record"), std::string::npos) << op;
        EXPECT_EQ(maxDiff(in, before), 0) << op;
    }
}
