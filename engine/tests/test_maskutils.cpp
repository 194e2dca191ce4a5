// Display, merge and smoothing utilities of 8-bit masks, and the whole-region pyramid solve.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "maskperi.h"

// The second picture's share is the weight, so 0.25 gives 100 * 0.75 + 200 * 0.25 = 125. The
// fourth channel must stay at the display's 9, which is why the second picture carries a 1 there.
TEST(MaskBlend, WeightsMixBlueGreenRedOnly) {
    struct Case {
        float weight;
        unsigned char want;
    } cases[] = {{1.f, 200}, {0.f, 100}, {0.5f, 150}, {0.25f, 125}};
    for (const Case& c : cases) {
        cv::Mat disp(2, 3, CV_8UC4, cv::Scalar(100, 100, 100, 9)), second(2, 3, CV_8UC4, cv::Scalar(200, 200, 200, 1));
        nxShowKeepBlend(disp.data, static_cast<int>(disp.step), 3, 2, second.data, static_cast<int>(second.step),
                        c.weight, 0, 0);
        // This is the last pixel of the last row, so a wrong stride or a loop that ends early
        // shows up here.
        const cv::Vec4b p = disp.at<cv::Vec4b>(1, 2);
        EXPECT_EQ(p, cv::Vec4b(c.want, c.want, c.want, 9)) << c.weight;
    }
}

TEST(MaskDesaturation, GreysLeftOutPixelsAndKeepsFixedOnes) {
    cv::Mat img(1, 4, CV_8UC4, cv::Scalar(40, 90, 220, 7));
    // The byte 1 is odd and so counts as fixed: it keeps its colour like 255, although as a plain
    // alpha it would be almost as grey as 0.
    const unsigned char mask[4] = {0, 255, 1, 128};
    ASSERT_EQ(nxDesaturation(img.data, static_cast<int>(img.step), 4, 1, mask, 4, 1.f), 1);
    const cv::Vec4b grey = img.at<cv::Vec4b>(0, 0);
    EXPECT_EQ(grey[0], grey[1]);
    EXPECT_EQ(grey[1], grey[2]);
    EXPECT_EQ(grey[3], 7);
    for (int x : {1, 2}) {
        const cv::Vec4b p = img.at<cv::Vec4b>(0, x);
        EXPECT_NEAR(p[0], 40, 3) << x;
        EXPECT_NEAR(p[1], 90, 3) << x;
        EXPECT_NEAR(p[2], 220, 3) << x;
    }
    // The red to blue spread starts at 220 - 40 = 180 and shrinks to about 180 * 0.06 = 11. A
    // linear weight would leave about 90 and fail the upper bound.
    const cv::Vec4b half = img.at<cv::Vec4b>(0, 3);  // a^4 = 0.06: mostly grey
    EXPECT_LT(half[2] - half[0], 30);
    EXPECT_GT(half[2] - half[0], 0);
}

TEST(MaskAlphaMerge, RoundsTheProductAndOpensTheAlpha) {
    struct Case {
        unsigned char c, a, want;
    } cases[] = {{200, 128, 100}, {255, 255, 255}, {1, 128, 1}, {1, 127, 0}, {77, 0, 0}, {128, 2, 1}};
    // The product is c * a / 255 rounded to nearest: 1 * 128 / 255 = 0.502 gives 1, while 1 * 127
    // / 255 = 0.498 gives 0. The call overwrites the alpha with 255, hence the fresh copy for each
    // case.
    for (const Case& k : cases) {
        cv::Mat img(1, 1, CV_8UC4, cv::Scalar(k.c, k.c, k.c, 33));
        unsigned char a = k.a;
        ASSERT_EQ(nxAlphaMerge(img.data, 4, 1, 1, &a, 1), 1);
        EXPECT_EQ(img.at<cv::Vec4b>(0, 0), cv::Vec4b(k.want, k.want, k.want, 33)) << int(k.c) << " " << int(k.a);
        EXPECT_EQ(a, 255);
    }
}

TEST(MaskAlphaShift, LeavesItsArgumentsAlone) {
    cv::Mat img(3, 3, CV_8UC4, cv::Scalar(10, 20, 30, 40)), before = img.clone();
    cv::Mat mask(3, 3, CV_8U, cv::Scalar(6));
    EXPECT_EQ(nxAlphaShift(img.data, static_cast<int>(img.step), 3, 3, mask.data, 3, 0.5f), 1);
    // The maximum norm covers all four channels, so a change to a single byte of the image fails.
    EXPECT_EQ(cv::norm(img, before, cv::NORM_INF), 0);
}

TEST(MaskMergeRect, FeatheredWeightsRampTowardsTheEdges) {
    // a = 255 over b = 0 shows the weight itself.
    cv::Mat a(10, 40, CV_8U, cv::Scalar(255)), b(10, 40, CV_8U, cv::Scalar(0));
    ASSERT_EQ(nxMergeAlphaRect(a.data, 40, b.data, 40, 40, 10, 8), 1);
    // Ten rows cannot hold two ramps of 8, so the expected rows use a ramp of four: 256 * (y + 1)
    // / 5 gives 51, 102, 153, 204. The columns keep the full 8, and the two weights multiply: at
    // the corner (28 * 51) >> 8 = 5.
    const int rows[10] = {51, 102, 153, 204, 255, 255, 204, 153, 102, 51};
    for (int y = 0; y < 10; ++y) {
        EXPECT_EQ(b.at<unsigned char>(y, 20), rows[y]) << y;
        // columns: ((256 (j + 1)) / 9) * w >> 8
        EXPECT_EQ(b.at<unsigned char>(y, 0), (28 * rows[y]) >> 8) << y;
        EXPECT_EQ(b.at<unsigned char>(y, 39), (28 * rows[y]) >> 8) << y;
        EXPECT_EQ(b.at<unsigned char>(y, 7), (227 * rows[y]) >> 8) << y;
    }
    // Without a positive ramp there is no feathering, and the first plane replaces the second
    // completely.
    for (int ramp : {0, -3}) {
        cv::Mat a2(6, 6, CV_8U, cv::Scalar(90)), b2(6, 6, CV_8U, cv::Scalar(10));
        nxMergeAlphaRect(a2.data, 6, b2.data, 6, 6, 6, ramp);
        EXPECT_EQ(cv::countNonZero(b2 != 90), 0) << ramp;
    }
}

TEST(MaskMedianGauss, RemovesSpecksAndKeepsTheFrame) {
    for (int mode : {0, 1}) {
        cv::Mat p(16, 16, CV_8U, cv::Scalar(100));
        p.at<unsigned char>(8, 8) = 250;
        p.at<unsigned char>(0, 5) = 7;
        ASSERT_EQ(nxMedianGaussSmooth(p.data, 16, 16, 16, mode), 1);
        // Exactly 100 is required: a plain average would leave a trace of the 250.
        EXPECT_EQ(p.at<unsigned char>(8, 8), 100) << mode;
        EXPECT_EQ(p.at<unsigned char>(0, 5), 7) << mode;
    }
    // Any trace of smoothing would alter the speck; mode 2 reports success and leaves it in place.
    cv::Mat p(16, 16, CV_8U, cv::Scalar(100));
    p.at<unsigned char>(8, 8) = 250;
    EXPECT_EQ(nxMedianGaussSmooth(p.data, 16, 16, 16, 2), 1);
    EXPECT_EQ(p.at<unsigned char>(8, 8), 250);
}

namespace {
// The record holds raw pointers into the two matrices, so tests must edit the trimap in place and
// keep this object alive during the call. The picture is black on the left half and light on the
// right; the trimap starts as all cut.
struct TrimapRecord {
    cv::Mat image, trimap;
    NXMaskParam rec{};
    TrimapRecord(int w, int h) : image(h, w, CV_8UC4, cv::Scalar(0, 0, 0, 0)), trimap(h, w, CV_8U, cv::Scalar(1)) {
        image.colRange(w / 2, w).setTo(cv::Scalar(220, 200, 180, 0));
        rec.image = image.data;
        rec.imageStride = static_cast<int>(image.step);
        rec.trimap = trimap.data;
        rec.trimapStride = static_cast<int>(trimap.step);
        rec.imgW = rec.roiW = w;
        rec.imgH = rec.roiH = h;
    }
};
}  // namespace

TEST(MaskPyramidSolve, FixedPixelsComeBackAndComputedOnesEven) {
    TrimapRecord t(48, 32);
    t.trimap.colRange(28, 48).setTo(255);
    t.trimap.colRange(20, 28).setTo(126);
    // An odd value other than 1 and 255 only has to stay odd, whereas those two must return
    // unchanged.
    t.trimap.at<unsigned char>(3, 23) = 77;  // a brush value inside the band
    const cv::Mat before = t.trimap.clone();
    EXPECT_EQ(nxKeepCutToAlphaPyramid(&t.rec, 0), 1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            const unsigned char in = before.at<unsigned char>(y, x), out = t.trimap.at<unsigned char>(y, x);
            if (in == 255 || in == 1)
                ASSERT_EQ(out, in) << x << "," << y << " " << int(out);
            else if (in & 1)
                ASSERT_EQ(out & 1, 1) << x << "," << y;
            else
                ASSERT_EQ(out & 1, 0) << x << "," << y;
        }
    // The colour edge at column 24 lies in the middle of the band of columns 20 to 27, so alpha
    // must be low on its black side and high on its light side.
    EXPECT_LT(t.trimap.at<unsigned char>(10, 21), 60);
    EXPECT_GT(t.trimap.at<unsigned char>(10, 26), 190);

    // With keep and compute pixels but no cut ones, the call still returns 1 and the 126 values
    // stay as they were.
    TrimapRecord noCut(20, 20);
    noCut.trimap.setTo(255);
    noCut.trimap.colRange(5, 10).setTo(126);
    const cv::Mat same = noCut.trimap.clone();
    EXPECT_EQ(nxKeepCutToAlphaPyramid(&noCut.rec, 0), 1);
    EXPECT_EQ(cv::norm(noCut.trimap, same, cv::NORM_INF), 0);
}
