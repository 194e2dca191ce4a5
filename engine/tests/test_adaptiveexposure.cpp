/*
 * Checks adaptiveExposure from the outside by isolating one stage at a time through its arguments.
 * The tone curve is compared with a closed formula, and the curve alone then serves as the
 * reference for settings that should switch the other stages off. The split into base and detail
 * is checked against a base layer built directly with BilateralFilter. The function works in place
 * and matrix copies share their samples, so the tests clone an image before each call whose input
 * they still need.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <opencv2/core.hpp>

#include "AdaptiveExposure.h"
#include "BilateralFilter.h"
#include "nxtest_mats.h"

using nxtest::noisy;

namespace {
// The zero amount keeps the equalisation off, and the zero detail range with gain and exponent 1
// keeps the split off. The matrix header is passed by value but its samples are shared, so the
// caller's image is changed as well.
cv::Mat curveOnly(cv::Mat img, float curve) {
    adaptiveExposure(img, 0, 50, 16, 0.f, 0.05f, 0.f, curve, 0.f, 0.f, 0.f, 1.f, 1.f);
    return img;
}
}  // namespace

TEST(AdaptiveExposure, ToneCurveExponents) {
    // Samples on the table's levels map exactly to 1.001 (k / 8)^u; outside [0, 1.001) nothing moves.
    const cv::Mat img = (cv::Mat_<float>(1, 5) << 4 * 0.125125f, 2 * 0.125125f, 1.001f, 1.2f, -0.1f);
    // For the positive curves listed, u is (4.5 - curve) / 4.5, while -1 gives 2. With curve 1 the
    // sample 0.5005 becomes 1.001 * 0.5^0.778, about 0.584; with curve -1 it becomes 0.25025.
    struct Case {
        float curve;
        double u;
    } cases[] = {{1.f, 3.5 / 4.5}, {-1.f, 2.0}, {2.f, 2.5 / 4.5}};
    for (const Case& c : cases) {
        const cv::Mat r = curveOnly(img.clone(), c.curve);
        EXPECT_NEAR(r.at<float>(0), 1.001 * std::pow(0.5, c.u), 1e-6) << c.curve;
        EXPECT_NEAR(r.at<float>(1), 1.001 * std::pow(0.25, c.u), 1e-6) << c.curve;
        EXPECT_EQ(r.at<float>(2), 1.001f);
        EXPECT_EQ(r.at<float>(3), 1.2f);
        EXPECT_EQ(r.at<float>(4), -0.1f);
    }
    const cv::Mat flat = curveOnly((cv::Mat_<float>(1, 3) << 0.f, 0.3f, 0.9f), 4.5f);  // u = 0
    // An exponent of 0 turns each level into 1, black included, so the whole range lands on 1.001.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(flat.at<float>(i), 1.001f);
    const cv::Mat off = noisy(8, 8, 0.f, 1.f, 1);
    EXPECT_EQ(cv::norm(curveOnly(off.clone(), 0.f), off, cv::NORM_INF), 0.0);
}

TEST(AdaptiveExposure, SwitchesThatSkipWork) {
    const cv::Mat img = noisy(40, 40, 0.1f, 0.6f, 2);
    const cv::Mat ref = curveOnly(img.clone(), 1.f);
    cv::Mat a = img.clone(), b = img.clone(), c = img.clone();
    // Each of the three calls enables one more setting that must have no effect. The exact
    // comparison with the curve-only result tells a skipped stage from one that merely does
    // little.
    adaptiveExposure(a, 0, 10, 16, 0.01f, 0.05f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 1.f);  // amount at the limit
    adaptiveExposure(b, 0, 3, 16, 0.9f, 0.05f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 1.f);    // cells of 3 pixels
    adaptiveExposure(c, 0, 50, 16, 0.f, 0.05f, 0.f, 1.f, 0.f, 0.f, 0.2f, 1.f, 1.f);   // no split asked for
    EXPECT_EQ(cv::norm(a, ref, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(b, ref, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(c, ref, cv::NORM_INF), 0.0);
    cv::Mat eq = img.clone();
    // The curve is 0 here, so any change must come from the equalisation.
    adaptiveExposure(eq, 0, 8, 16, 0.9f, 1.0f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f);
    EXPECT_GT(cv::norm(eq, img, cv::NORM_INF), 0.05);  // the equalisation does run above them
    cv::Mat wrong(4, 4, CV_16S);
    EXPECT_THROW(adaptiveExposure(wrong, 0, 50, 16, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f),
                 const char*);
}

TEST(AdaptiveExposure, DetailLayerGainAndExponent) {
    const cv::Mat img = noisy(48, 48, 0.2f, 0.7f, 3);
    // The base layer as the grid gives it.
    cv::Mat base = img.clone();
    {
        // The wrapper lies over the rows of base, so running the filter from g to g writes the
        // base layer there. The cell size 8 and range 0.04 must match those passed to
        // adaptiveExposure below, or the two bases would differ.
        GIMG<float> g(48, 48, base.ptr<float>(), int(base.step));
        BilateralFilter f;
        f.setup(48, 48, 8, 0, 0.f, 1.f, 0.04f);
        f.run(g, g, 0.f);
    }
    const cv::Mat detail = img - base;
    cv::Mat twice = img.clone();
    adaptiveExposure(twice, 0, 50, 8, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.04f, 2.f, 1.f);
    EXPECT_LT(cv::norm(twice, base + 2 * detail, cv::NORM_INF), 1e-5);

    cv::Mat same = img.clone();  // detail first with gain and exponent 1: base + detail
    adaptiveExposure(same, 1, 50, 8, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.04f, 1.f, 1.f);
    EXPECT_LT(cv::norm(same, img, cv::NORM_INF), 1e-5);

    cv::Mat root = img.clone();  // exponent 0.5 lifts every detail towards the largest one
    adaptiveExposure(root, 0, 50, 8, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.04f, 1.f, 0.5f);
    double E = cv::norm(detail, cv::NORM_INF);
    int checked = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const double d = detail.at<float>(y, x), r = root.at<float>(y, x) - base.at<float>(y, x);
            // The expected value is E * sqrt(|d| / E), so a detail of E / 4 becomes E / 2 and E
            // itself stays. From a quarter of E upward the root's slope is at most 1; below it,
            // small errors in the base would be magnified.
            if (std::fabs(d) > 0.25 * E) {
                EXPECT_NEAR(r, (d > 0 ? 1 : -1) * E * std::sqrt(std::fabs(d) / E), 0.02 * E) << y << "," << x;
                ++checked;
            }
        }
    // Guards against the loop passing because hardly any sample was large enough to be compared.
    EXPECT_GT(checked, 100);

    cv::Mat flat(20, 20, CV_32F, cv::Scalar(0.4f)), flat0 = flat.clone();
    // A flat image has practically no detail, so there is no largest one to scale by, and neither
    // gain 3 nor exponent 0.7 may move it.
    adaptiveExposure(flat, 0, 50, 4, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.1f, 3.f, 0.7f);
    EXPECT_LT(cv::norm(flat, flat0, cv::NORM_INF), 1e-5);
}

TEST(AdaptiveExposure, FineDetailRangeAndNoRangeAreSafe) {
    cv::Mat a = noisy(37, 53, 0.f, 1.f, 4), b = a.clone(), a0 = a.clone();
    // Neither 37 nor 53 is a multiple of the cell size 4, and the tiny range makes the grid very
    // deep. Only finite results are asserted.
    adaptiveExposure(a, 1, 50, 4, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.001f, 1.5f, 1.f);
    EXPECT_TRUE(cv::checkRange(a));
    adaptiveExposure(b, 1, 50, 4, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.5f, 1.f);  // no grid depth: no split
    EXPECT_EQ(cv::norm(b, a0, cv::NORM_INF), 0.0);
}
