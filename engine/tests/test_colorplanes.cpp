/*
 * Checks routines that work on 16-bit colour planes: scaling planes by different factors,
 * filtering and vignetting under a mask, counting marked samples and blending float planes. Inputs
 * are mostly constant planes, so an expected value can be worked out by hand and compared over the
 * whole plane. Outputs are often prefilled with a value that cannot be a correct result, which
 * exposes samples the routine failed to write.
 */
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "colorplanes.h"

namespace {
std::vector<cv::Mat> constPlanes(int rows, int cols, short v) {
    std::vector<cv::Mat> p;
    for (int i = 0; i < 3; ++i) p.emplace_back(rows, cols, CV_16SC1, cv::Scalar(v));
    return p;
}
// Bounding box of the nonzero samples.
cv::Rect nonzeroBox(const cv::Mat& m) {
    cv::Mat nz;
    cv::findNonZero(m != 0, nz);
    return cv::boundingRect(nz);
}
}  // namespace

TEST(ApplyChromaticAberration, PlanesShrinkIntoAFrameOfZeros) {
    // amount 0: every plane scaled by 0.8 into rows and columns 10..89.
    std::vector<cv::Mat> in = constPlanes(100, 100, 1000), out = constPlanes(100, 100, 5);
    applyChromaticAberration(in, out, 0.0f);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(nonzeroBox(out[p]), cv::Rect(10, 10, 80, 80)) << p;
        EXPECT_EQ(cv::countNonZero(out[p] == 1000), 80 * 80) << p;
    }
    // amount 1 on 101 x 101: plane 0 at 0.6 is 60 x 60 with 21 zero rows above and 20 below,
    // 20 zero columns left and 21 right; plane 2 at 1.0 keeps its samples.
    in = constPlanes(101, 101, 1000);
    // Random samples make the comparison at scale 1.0 sensitive to a shift or to resampling, which
    // a constant plane would hide.
    cv::randu(in[2], 0, 30000);
    out = constPlanes(101, 101, 5);
    applyChromaticAberration(in, out, 1.0f);
    EXPECT_EQ(nonzeroBox(out[0]), cv::Rect(20, 21, 60, 60));
    // The 21 spare rows and columns split unevenly: 11 above and 10 below, but 10 left and 11
    // right.
    EXPECT_EQ(nonzeroBox(out[1]), cv::Rect(10, 11, 80, 80));  // (int)(101 * 0.8) = 80, dr = 21
    EXPECT_EQ(cv::norm(out[2], in[2], cv::NORM_INF), 0.0);
}

TEST(ApplyChromaticAberration, InPlaceAndEnlarged) {
    std::vector<cv::Mat> in = constPlanes(64, 80, 0);
    for (auto& p : in) cv::randu(p, 0, 32767);
    std::vector<cv::Mat> sep = constPlanes(64, 80, 0);
    applyChromaticAberration(in, sep, 0.7f);
    std::vector<cv::Mat> same;
    for (auto& p : in) same.push_back(p.clone());
    // Passing the same planes twice must match the run with separate output, so no sample may be
    // overwritten while it is still needed.
    applyChromaticAberration(same, same, 0.7f);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(cv::norm(same[p], sep[p], cv::NORM_INF), 0.0);
    // amount 1.5 enlarges plane 2 by 1.1; its centre is cropped into the plane, no frame.
    std::vector<cv::Mat> half = constPlanes(100, 100, 0), big = constPlanes(100, 100, 7);
    half[2].colRange(50, 100).setTo(1000);
    applyChromaticAberration(half, big, 1.5f);
    // Enlarging about the centre keeps the step near column 50. Columns 40 and 60 are far enough
    // from it to be free of interpolation, and the corner shows that no zero frame was added.
    EXPECT_EQ(big[2].at<short>(50, 40), 0);
    EXPECT_EQ(big[2].at<short>(50, 60), 1000);
    EXPECT_EQ(big[2].at<short>(0, 99), 1000);
}

TEST(ColorFilterPlane, FactorAndColourUnderTheMask) {
    struct Case {
        float k, c;
        uchar m;
        short in, want;
    } cases[] = {
        {1.0f, 0.0f, 200, 12345, 12345}, {0.5f, 0.25f, 255, 10000, 13192},  // 5000 + 8191.75
        {0.0f, 2.0f, 255, 100, 32767},   {0.3f, 0.9f, 0, 4321, 4321},
        {0.5f, 0.0f, 51, 10000, 9000},  // v = 0.2: 10000 * (1 - 0.2 * 0.5)
    };
    for (const Case& t : cases) {
        const cv::Mat in(3, 4, CV_16SC1, cv::Scalar(t.in)), mask(3, 4, CV_8UC1, cv::Scalar(t.m));
        cv::Mat out(3, 4, CV_16SC1, cv::Scalar(0));
        colorFilterPlane(in, out, mask, t.k, t.c);
        EXPECT_EQ(cv::countNonZero(out == t.want), 12) << t.k << " " << t.c << " " << int(t.m);
    }
}

TEST(DoVignetteBetter, SignedOffsets) {
    struct Case {
        int maskType, m;
        short in, want;
    } cases[] = {{CV_8UC1, 128, 1000, 1000}, {CV_8UC1, 0, 1000, -31640},    {CV_8UC1, 0, -1000, -32768},
                 {CV_8UC1, 255, 100, 32485}, {CV_16SC1, 500, 32700, 32767}, {CV_16SC1, -200, 100, -100}};
    for (const Case& t : cases) {
        const cv::Mat in(2, 2, CV_16SC1, cv::Scalar(t.in)), mask(2, 2, t.maskType, cv::Scalar(t.m));
        cv::Mat out(2, 2, CV_16SC1, cv::Scalar(0));
        doVignetteBetter(in, mask, out);
        EXPECT_EQ(out.at<short>(1, 1), t.want) << t.maskType << " " << t.m << " " << t.in;
    }
    const cv::Mat in(2, 2, CV_16SC1, cv::Scalar(3)), fmask(2, 2, CV_32FC1, cv::Scalar(1));
    cv::Mat out(2, 2, CV_16SC1, cv::Scalar(9));
    try {
        doVignetteBetter(in, fmask, out);
        FAIL();
    } catch (const char* t) {
        EXPECT_STREQ(t, "doVignetteBetter - wrong mask type");
    }
    // The output still holds 9, so the mask type is rejected before anything is written.
    EXPECT_EQ(cv::countNonZero(out == 9), 4);
}

TEST(BlurHelpers, CountHolesAndMaskedBlend) {
    cv::Mat p(5, 7, CV_16SC1, cv::Scalar(-32767));
    EXPECT_EQ(countEmptyPixels(p), 0);
    // Only -32768 marks a hole; the neighbouring value -32767 counts as a real sample.
    p.at<short>(0, 0) = p.at<short>(4, 6) = p.at<short>(2, 3) = -32768;
    EXPECT_EQ(countEmptyPixels(p), 3);
    const cv::Mat a(2, 2, CV_32FC1, cv::Scalar(255.0f)), mask(2, 2, CV_8UC1, cv::Scalar(51));
    cv::Mat b(2, 2, CV_32FC1, cv::Scalar(0.0f));
    // Mask 51 is a weight of 51 / 255 = 0.2, so 255 over 0 gives 51, written into b.
    blendMasked32f(a, b, mask);
    EXPECT_NEAR(b.at<float>(1, 0), 51.0f, 1e-4f);
}
