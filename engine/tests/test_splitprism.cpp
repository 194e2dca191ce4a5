/*
 * Checks the split-prism steps on inputs small enough to work out by hand: placing the copies,
 * labelling pixels by nearest copy, shifting, masked blending, gamma correction and midpoint
 * subdivision of a line. Each test builds its own data, so none depends on another having run.
 * Images are signed 16-bit with 32767 as full scale; masks and labels are 8-bit. Where no literal
 * is practical, the result is compared with a direct cv::remap call or a second object with the
 * same seed.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "midpointsegments.h"
#include "splitprism.h"

namespace {
// A largest absolute difference of 0 means every element matches, so this is exact equality with
// no rounding tolerance.
bool same(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; }
}  // namespace

TEST(SplitCenters, CircleAndLineArrangements) {
    struct Case {
        int count, spacing, angle, linear;
        std::vector<double> xs, ys;
    } cases[] = {
        {4, 10, 0, 0, {50, 60, 50, 40}, {60, 50, 40, 50}},  // first copy straight below
        {3, 10, 0, 1, {40, 50, 60}, {50, 50, 50}},
        {4, 10, 0, 1, {40, 45, 55, 60}, {50, 50, 50, 50}},  // half steps outside the middle pair
        {3, 10, 90, 1, {40, 50, 60}, {40, 50, 60}},         // the angle tilts, x keeps its steps
        {1, 10, 30, 1, {50}, {50}},
    };
    const double c[2] = {50, 50};
    for (const Case& k : cases) {
        std::vector<double> ys, xs;
        computeSplitCenters(ys, xs, c, k.spacing, k.count, k.angle, k.linear);
        ASSERT_EQ(xs.size(), k.xs.size());
        for (size_t i = 0; i < xs.size(); ++i) {
            EXPECT_NEAR(xs[i], k.xs[i], 1e-9) << k.count << " " << i;
            EXPECT_NEAR(ys[i], k.ys[i], 1e-9) << k.count << " " << i;
        }
    }
    // A count of 0 must leave the caller's values alone, so the -1 set beforehand is still there
    // afterwards.
    std::vector<double> ys(2, -1), xs(2, -1);
    computeSplitCenters(ys, xs, c, 10, 0, 0, 1);
    EXPECT_EQ(xs[0], -1);
}

TEST(SplitSegments, NearestCentreAndLaterCopyOnTies) {
    const std::vector<double> xs = {2, 6, 10}, ys = {3, 3, 3};
    // 99 is no label of the three copies, so a checked pixel left unwritten can't pass for one.
    cv::Mat labels(6, 12, CV_8UC1, cv::Scalar(99));
    buildSplitSegments(6, 12, labels, 3, ys, xs);
    EXPECT_EQ(labels.at<uchar>(3, 0), 0);
    EXPECT_EQ(labels.at<uchar>(3, 4), 1);  // 2 from copies 0 and 1: the later wins
    EXPECT_EQ(labels.at<uchar>(0, 8), 2);  // equidistant from copies 1 and 2
    EXPECT_EQ(labels.at<uchar>(5, 11), 2);
    EXPECT_EQ(labels.at<uchar>(3, 5), 1);
}

TEST(ShiftImage, TranslatesWithZerosOutside) {
    cv::Mat src(20, 30, CV_16SC1);
    cv::randu(src, 0, 32767);
    cv::Mat dst(20, 30, CV_16SC1);
    const double a[2] = {7.5, 4}, b[2] = {7.5, 4};
    shiftImage(src, dst, a, b);
    EXPECT_TRUE(same(dst, src));
    // Content at (10, 5) lands at (13, 3): dst(i, j) = src(i + 2, j - 3).
    const double from[2] = {10, 5}, to[2] = {13, 3};
    shiftImage(src, dst, from, to);
    EXPECT_EQ(dst.at<short>(3, 13), src.at<short>(5, 10));
    EXPECT_EQ(dst.at<short>(0, 29), src.at<short>(2, 26));
    // This pixel would read source row 21 of 20, and the next one column -3; both must give 0, not
    // a repeated edge pixel.
    EXPECT_EQ(dst.at<short>(19, 10), 0);
    EXPECT_EQ(dst.at<short>(5, 0), 0);
    // A fractional shift samples like a remap through the plain maps j - target + source.
    const double f1[2] = {3.3, 1.7}, f2[2] = {1.05, 2.9};
    cv::Mat mx(20, 30, CV_32FC1), my(20, 30, CV_32FC1), want;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 30; ++j) {
            // The casts round after the subtraction and again after the addition. The comparison
            // below is exact, so merging the two offsets into one constant could change the map's
            // last bit and the result.
            mx.at<float>(i, j) = float(float(j - f2[0]) + f1[0]);
            my.at<float>(i, j) = float(float(i - f2[1]) + f1[1]);
        }
    cv::remap(src, want, mx, my, cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(0));
    shiftImage(src, dst, f1, f2);
    EXPECT_TRUE(same(dst, want));
}

// The split blend adds src * m / 255 to dst; the glow blend gives (src * m + dst * (255 - m)) /
// 255. With 30000 in both at full mask, the sum saturates at 32767 while the mix stays 30000.
TEST(SplitPrismBlends, MaskedSumsAndGlowMix) {
    struct Case {
        int src, dst, m, split, glow;
    } cases[] = {
        {1000, 500, 255, 1500, 1000},   // split adds, glow takes the source
        {1000, 500, 0, 500, 500},       // mask 0: both leave dst
        {1000, 500, 128, 1002, 751},    // 1001.96 and (128000 + 63500)/255 = 750.98
        {1000, 2000, 100, 2392, 1608},  // 2392.16 and 1607.84
        {30000, 30000, 255, 32767, 30000},
    };
    for (const Case& c : cases) {
        cv::Mat s(2, 3, CV_16SC1, cv::Scalar(c.src)), m(2, 3, CV_8UC1, cv::Scalar(c.m));
        // The clone gives the second blend its own pixels; a plain cv::Mat copy would share those
        // the first blend changes.
        cv::Mat d1(2, 3, CV_16SC1, cv::Scalar(c.dst)), d2 = d1.clone();
        splitAlphaBlend16s(s, d1, m);
        diffusionAlphaBlend16s(s, d2, m);
        EXPECT_EQ(d1.at<short>(1, 2), c.split) << c.m;
        EXPECT_EQ(d2.at<short>(1, 2), c.glow) << c.m;
    }
    // Two copies whose masks sum to 255 give their weighted mean.
    cv::Mat out(1, 1, CV_16SC1, cv::Scalar(0));
    splitAlphaBlend16s(cv::Mat(1, 1, CV_16SC1, cv::Scalar(3000)), out,
                       cv::Mat(1, 1, CV_8UC1, cv::Scalar(51)));
    splitAlphaBlend16s(cv::Mat(1, 1, CV_16SC1, cv::Scalar(8000)), out,
                       cv::Mat(1, 1, CV_8UC1, cv::Scalar(204)));
    EXPECT_EQ(out.at<short>(0), 600 + 6400);
}

// Values are scaled to 0..1, raised to gamma and scaled back, which fixes 0 and 32767. Negatives
// must give 0 even for gamma 2, where squaring would have made them positive.
TEST(DiffusionCorrection, PowerCurveKeepsEndsAndRefusesNegatives) {
    struct Case {
        short in;
        float gamma;
        short out;
    } cases[] = {
        {12345, 1, 12345},   {32767, 0.3f, 32767}, {32767, 3, 32767},
        {0, 0.5f, 0},        {16384, 2, 8192},  // (16384/32767)^2 * 32767 = 8192.25
        {8000, 0.5f, 16191},                    // 16190.61
        {-500, 0.5f, 0},     {-32768, 2, 0},
    };
    for (const Case& c : cases) {
        cv::Mat p(1, 1, CV_16SC1, cv::Scalar(c.in));
        diffusionCorrection16s(p, p, c.gamma);
        EXPECT_EQ(p.at<short>(0), c.out) << c.in << " ^ " << c.gamma;
    }
}

TEST(MidpointSegments, SubdividesAlongTheLine) {
    using P = CMidpointSegments::Point;
    CMidpointSegments s(12345, 0, 1.0);
    // The span is 8 long and so is the limit, so it stays whole and the amplitude of 5 displaces
    // nothing.
    s.subdivide(P{0, 10}, P{8, 10}, true, 8, 5, 1);
    ASSERT_EQ(s.m_segments.size(), 1u);
    EXPECT_EQ(s.m_segments[0].x1, 8);
    s.clear();
    s.subdivide(P{0, 10}, P{8, 10}, true, 2, 0, 1);  // amplitude 0: straight, split at 4, 2 and 6
    ASSERT_EQ(s.m_segments.size(), 4u);
    const int xs[5] = {0, 2, 4, 6, 8};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.m_segments[i].x0, xs[i]);
        EXPECT_EQ(s.m_segments[i].x1, xs[i + 1]);
        EXPECT_EQ(s.m_segments[i].y0, 10);
        EXPECT_EQ(s.m_segments[i].y1, 10);
    }
    // A vertical line displaced in x; each span starts where the last ended, and the same seed
    // gives the same line.
    CMidpointSegments a(7, 0, 0.5), b(7, 0, 0.5);
    a.subdivide(P{5, 0}, P{5, 64}, false, 4, 20, 1);
    b.subdivide(P{5, 0}, P{5, 64}, false, 4, 20, 1);
    // Halving 64 until the pieces reach the limit of 4 gives 16 segments, whatever the
    // displacement in x.
    ASSERT_EQ(a.m_segments.size(), 16u);
    bool moved = false;
    for (size_t i = 0; i < a.m_segments.size(); ++i) {
        EXPECT_EQ(a.m_segments[i].x0, b.m_segments[i].x0);
        if (i) {
            EXPECT_EQ(a.m_segments[i].y0, a.m_segments[i - 1].y1);
        }
        // Without this check a line that was never displaced would pass all the others.
        moved |= a.m_segments[i].x1 != 5;
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(CMidpointSegments(1, 0, 0).m_decay, 1.0);
    EXPECT_EQ(a.setParam(9), 1);
    EXPECT_EQ(a.m_param, 9);
}
