// Foreground recovery over KD-tree leaves, cell sampling and pyramid hole filling.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>

#include "maskperi.h"

namespace {
// Marks an empty pixel in the float planes. Averages leave it out, and pixels holding any other
// value keep it when holes are filled.
constexpr float E = -1e20f;

// A red object over blue with a soft edge; the trimap computes the edge band.
struct Scene {
    int w, h;
    cv::Mat image, image2, trimap;
    // Holds bare pointers into the matrices above, so these must not be reallocated while it is in
    // use; the tests change pixels in place through setTo and at.
    NXMaskParam rec{};
    Scene(int w_, int h_) : w(w_), h(h_), image(h_, w_, CV_8UC4), trimap(h_, w_, CV_8U) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The ramp is 12 pixels wide around the middle column: with w = 64 it runs from 0
                // at x = 26 to 1 at x = 38, and x = 32 gives 0.5.
                const float a = std::clamp((x - (w / 2 - 6)) / 12.f, 0.f, 1.f);
                image.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<unsigned char>(220 * (1 - a) + 20 * a), 30,
                                                      static_cast<unsigned char>(20 * (1 - a) + 230 * a), 0);
                // More than 8 columns from the middle the trimap is fixed at 1 or 255, both odd.
                // Since & binds tighter than ?:, the low bit is cleared only in the band between:
                // 0.5 gives 127 and then 126.
                const int d = x - w / 2;
                trimap.at<unsigned char>(y, x) = d < -8 ? 1 : d > 8 ? 255 : static_cast<unsigned char>(a * 255) & 0xFE;
            }
        image2 = image.clone();
        rec.image = image.data;
        rec.imageStride = static_cast<int>(image.step);
        rec.image2 = image2.data;
        rec.image2Stride = static_cast<int>(image2.step);
        rec.trimap = trimap.data;
        rec.trimapStride = static_cast<int>(trimap.step);
        rec.imgW = rec.roiW = w;
        rec.imgH = rec.roiH = h;
    }
};
}  // namespace

TEST(RecoverKDTree, TooLittleToWorkOnLeavesEverything) {
    for (int variant = 0; variant < 2; ++variant) {
        Scene s(40, 30);
        // The else branch is one statement joined by commas, so both single-pixel writes belong to
        // variant 1. They come after the fill, which would turn their 126 into 1.
        if (variant == 0) s.trimap.setTo(255, s.trimap == 1);  // no cut pixel
        else s.trimap.setTo(1, s.trimap < 255), s.trimap.at<unsigned char>(3, 3) = 126,
             s.trimap.at<unsigned char>(3, 4) = 126;  // two compute pixels
        const cv::Mat t0 = s.trimap.clone(), g0 = s.image2.clone();
        EXPECT_EQ(nxRecoverForegroundKDTree(&s.rec), 1) << variant;
        EXPECT_EQ(cv::norm(s.trimap, t0, cv::NORM_INF), 0) << variant;
        EXPECT_EQ(cv::norm(s.image2, g0, cv::NORM_INF), 0) << variant;
    }
    EXPECT_EQ(nxRecoverForegroundKDTree(nullptr), -1000);
}

TEST(RecoverKDTree, StridesShorterThanARowAreRefused) {
    // A member pointer names the stride to shorten. 64 * 4 - 4 = 252 is one pixel short of the 256
    // bytes a row needs.
    struct Case {
        const char* name;
        int NXMaskParam::*stride;
        int value;
    } cases[] = {
        {"image", &NXMaskParam::imageStride, 64 * 4 - 4},
        {"image2", &NXMaskParam::image2Stride, 64 * 4 - 4},
        {"image2 zero", &NXMaskParam::image2Stride, 0},
        {"trimap", &NXMaskParam::trimapStride, 63},
        {"trimap negative", &NXMaskParam::trimapStride, -64},
    };
    for (const Case& c : cases) {
        Scene s(64, 48);
        const cv::Mat t0 = s.trimap.clone(), g0 = s.image2.clone();
        s.rec.*c.stride = c.value;
        EXPECT_EQ(nxRecoverForegroundKDTree(&s.rec), -1000) << c.name;
        EXPECT_EQ(cv::norm(s.trimap, t0, cv::NORM_INF), 0) << c.name;
        EXPECT_EQ(cv::norm(s.image2, g0, cv::NORM_INF), 0) << c.name;
    }
}

TEST(RecoverKDTree, RecoversTheObjectColourAndKeepsTheBrushBits) {
    Scene s(64, 48);
    s.trimap.at<unsigned char>(10, 31) = 77;  // brush value inside the band
    const cv::Mat t0 = s.trimap.clone();
    ASSERT_EQ(nxRecoverForegroundKDTree(&s.rec), 1);
    // Only the low bit is compared, since the alpha in the band may be rewritten. The 77 is odd
    // among even values and must stay odd.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(s.trimap.at<unsigned char>(y, x) & 1, t0.at<unsigned char>(y, x) & 1) << x << "," << y;
    EXPECT_GT(cv::norm(s.image2, s.image, cv::NORM_INF), 0);
    // Half-transparent pixels: the recovered colour lies nearer the object's red than the mix.
    double mixed = 0, recovered = 0;
    for (int y = 8; y < 40; ++y)
        for (int x = 30; x < 34; ++x) {
            const cv::Vec4b m = s.image.at<cv::Vec4b>(y, x), r = s.image2.at<cv::Vec4b>(y, x);
            // Distance to the object's blue 20 and red 230; green is left out because it is 30
            // across the whole input image.
            mixed += std::hypot(m[0] - 20.0, m[2] - 230.0);
            recovered += std::hypot(r[0] - 20.0, r[2] - 230.0);
        }
    EXPECT_LT(recovered, mixed);
}

TEST(PyramidHoleFill, FillsFromAveragesOfFilledPixels) {
    cv::Mat img(3, 5, CV_32F, cv::Scalar(E));
    // One known pixel has to reach all 15. Were the marker averaged in, 4.5 could not come back
    // unchanged.
    img.at<float>(0, 0) = 4.5f;
    pyramidFill_32f(img);
    EXPECT_EQ(countEmptyPixels_32f(img), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(img.at<float>(y, x), 4.5f);

    cv::Mat full(2, 2, CV_32F, cv::Scalar(1)), empty(2, 2, CV_32F, cv::Scalar(E));
    pyramidFill_32f(full);
    // With nothing known there is no value to spread; the call must still end and leave the four
    // markers.
    pyramidFill_32f(empty);
    EXPECT_EQ(full.at<float>(1, 1), 1.f);
    EXPECT_EQ(countEmptyPixels_32f(empty), 4);
}

TEST(PyramidHoleFill, DownAndUpStepsOnOddSizes) {
    const float v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    cv::Mat fine(3, 3, CV_32F, const_cast<float*>(v)), coarse;
    pyramidFillD_32f(fine, coarse);
    ASSERT_EQ(coarse.size(), cv::Size(2, 2));
    EXPECT_EQ(coarse.at<float>(0, 0), 3.f);  // (1 + 2 + 4 + 5) / 4
    EXPECT_EQ(coarse.at<float>(0, 1), 4.f);  // the last block steps back: (2 + 3 + 5 + 6) / 4
    EXPECT_EQ(coarse.at<float>(1, 0), 6.f);
    EXPECT_EQ(coarse.at<float>(1, 1), 7.f);

    cv::Mat one(1, 1, CV_32F, cv::Scalar(2)), c1;
    pyramidFillD_32f(one, c1);
    EXPECT_EQ(c1.size(), cv::Size(1, 1));
    EXPECT_EQ(c1.at<float>(0, 0), 2.f);

    cv::Mat partial(1, 3, CV_32F, cv::Scalar(E)), cp;
    partial.at<float>(0, 2) = 8.f;
    // The right block averages its known pixel alone, giving 8 and not a mix with the marker; the
    // left block has none and stays empty.
    pyramidFillD_32f(partial, cp);
    EXPECT_EQ(cp.at<float>(0, 0), E);
    EXPECT_EQ(cp.at<float>(0, 1), 8.f);

    // Two blocks share the middle column: the left block reaches it first.
    const float cv2[2] = {10, 20};
    cv::Mat c(1, 2, CV_32F, const_cast<float*>(cv2)), f(1, 3, CV_32F, cv::Scalar(E));
    pyramidFillU_32f(c, f);
    EXPECT_EQ(f.at<float>(0, 0), 10.f);
    EXPECT_EQ(f.at<float>(0, 1), 10.f);
    EXPECT_EQ(f.at<float>(0, 2), 20.f);
    cv::Mat g(3, 1, CV_32F, cv::Scalar(E)), cc(2, 1, CV_32F, const_cast<float*>(cv2));
    // A known pixel in the fine level: the upward step must leave it at 5 instead of writing the
    // coarse 20.
    g.at<float>(2, 0) = 5.f;
    pyramidFillU_32f(cc, g);
    EXPECT_EQ(g.at<float>(1, 0), 10.f);
    EXPECT_EQ(g.at<float>(2, 0), 5.f);
}

TEST(CellSampling, PicksARepresentativeKnownPixel) {
    const int f = 4;
    cv::Mat colour(8, 8, CV_8UC4), alpha(8, 8, CV_8U, cv::Scalar(128)), mask(8, 8, CV_8U, cv::Scalar(0));
    // The colour spells out the position, so the colour returned shows which pixel was picked: x =
    // 5, y = 4 gives (5, 4, 145).
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) colour.at<cv::Vec4b>(y, x) = cv::Vec4b(x, y, 100 + x + 10 * y, 0);
    struct Known {
        int x, y, a;
    };
    // dx and dy count from the anchor (4, 4) of cell (1, 1). In the second case 255, 255 and 250
    // stand against a single 3, so the 3 wins and the class is 0. In the third it is two against
    // two, and (5, 4) is the foreground pixel closest to the anchor. With only 100 and 200 known
    // nothing is picked: flag 0, offset 0.
    struct Case {
        const char* what;
        std::vector<Known> known;
        int cls, flag, dx, dy;
    } cases[] = {
        {"marked anchor", {{4, 4, 77}, {5, 5, 255}}, 77, 255, 0, 0},
        {"rarer kind wins", {{5, 4, 255}, {3, 3, 255}, {2, 5, 250}, {5, 5, 3}}, 0, 255, 1, 1},
        {"tie goes to the nearest foreground", {{5, 4, 255}, {2, 2, 255}, {3, 4, 0}, {2, 3, 5}}, 255, 255, 1, 0},
        {"only in-between values", {{5, 5, 100}, {3, 3, 200}}, 128, 0, 0, 0},
    };
    for (const Case& c : cases) {
        mask.setTo(0);
        alpha.setTo(128);
        for (const Known& k : c.known) {
            mask.at<unsigned char>(k.y, k.x) = 255;
            alpha.at<unsigned char>(k.y, k.x) = static_cast<unsigned char>(k.a);
        }
        cv::Mat oc(2, 2, CV_8UC4, cv::Scalar(0)), cls(2, 2, CV_8U), flag(2, 2, CV_8U), co(2, 2, CV_32S), ro(2, 2, CV_32S);
        downSampleAIC(colour, alpha, mask, oc, cls, flag, co, ro, f);
        EXPECT_EQ(cls.at<unsigned char>(1, 1), c.cls) << c.what;
        EXPECT_EQ(flag.at<unsigned char>(1, 1), c.flag) << c.what;
        EXPECT_EQ(co.at<int>(1, 1), c.dx) << c.what;
        EXPECT_EQ(ro.at<int>(1, 1), c.dy) << c.what;
        // The recorded offset and the returned colour must name the same pixel; the fourth channel
        // comes back as 0.
        const cv::Vec4b want = colour.at<cv::Vec4b>(4 + c.dy, 4 + c.dx);
        EXPECT_EQ(oc.at<cv::Vec4b>(1, 1), cv::Vec4b(want[0], want[1], want[2], 0)) << c.what;
    }
    // At the top-left edge the window starts at the anchor: (7, 7) lies outside cell (0, 0)'s.
    mask.setTo(0);
    mask.at<unsigned char>(1, 1) = 255;
    alpha.at<unsigned char>(1, 1) = 0;
    cv::Mat oc(2, 2, CV_8UC4), cls(2, 2, CV_8U), flag(2, 2, CV_8U), co(2, 2, CV_32S), ro(2, 2, CV_32S);
    downSampleAIC(colour, alpha, mask, oc, cls, flag, co, ro, f);
    EXPECT_EQ(co.at<int>(0, 0), 1);
    EXPECT_EQ(ro.at<int>(0, 0), 1);

    // The samples land at their recorded places and the rest is filled from them.
    cv::Mat values(2, 2, CV_32F, cv::Scalar(3.f)), dst(8, 8, CV_32F);
    values.at<float>(1, 1) = 9.f;
    co.setTo(0);
    ro.setTo(0);
    co.at<int>(1, 1) = -2;
    ro.at<int>(1, 1) = 1;
    upsampleRecover_a1a2a3bPyramidMemorySave(values, ro, co, dst, f);
    EXPECT_EQ(dst.at<float>(7, 4), 9.f);
    EXPECT_EQ(dst.at<float>(2, 2), 3.f);
    // Four samples cannot cover 64 pixels, so a count of 0 shows that the fill reached the rest.
    EXPECT_EQ(countEmptyPixels_32f(dst), 0);
}
