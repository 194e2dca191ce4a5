#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "motionblur.h"

namespace {

cv::Mat randomPlane(int rows, int cols, unsigned seed) {
    cv::Mat m(rows, cols, CV_16SC1);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 32767);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) m.at<short>(y, x) = static_cast<short>(d(rng));
    return m;
}

// Mean of the samples at the given column offsets along each row, edges replicated, rounded.
cv::Mat rowMean(const cv::Mat& s, int from, int to) {
    cv::Mat d(s.size(), CV_16SC1);
    for (int y = 0; y < s.rows; ++y)
        for (int x = 0; x < s.cols; ++x) {
            long sum = 0;
            for (int o = from; o <= to; ++o) sum += s.at<short>(y, std::clamp(x + o, 0, s.cols - 1));
            d.at<short>(y, x) = static_cast<short>(std::floor(double(sum) / (to - from + 1) + 0.5));
        }
    return d;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// The spin / zoom path written out step by step: forward log-polar, one-sided line kernel,
// inverse, then the same on the mirrored plane, joined at the centre column.
cv::Mat aboutCentreReference(const cv::Mat& src, unsigned type, int level, const double c[2], int angle) {
    const int rows = src.rows, cols = src.cols;
    float L = type == 0   ? float(level / 360.0 * rows)
              : type == 1 ? float(level)
                          : std::max(float(level), float(level / 360.0 * rows));
    if (type == 0) angle = 90;
    if (type == 1) angle = 0;
    const int dx = int(cols / 2 >= c[0] ? cols - c[0] : c[0]);
    const int dy = int(rows / 2 >= c[1] ? rows - c[1] : c[1]);
    const int P = int(std::log(float(dx * dx + dy * dy)) * 50 + 1);
    const double a = angle * CV_PI / 180;
    const int n = int(1 + L + L);
    cv::Mat K = cv::Mat::zeros(n, n, CV_16SC1);
    cv::line(K, cv::Point(int(L), int(L)), cv::Point(int(level * std::cos(a) + L), int(L - L * std::sin(a))),
             cv::Scalar(1));
    cv::Mat dst(src.size(), CV_16SC1), S(rows, P, CV_16SC1);
    logPolarTransform(src, S, c, cv::INTER_CUBIC, false, 100);
    lineKernelConvolve(S, K);
    logPolarTransform(S, dst, c, cv::INTER_CUBIC, true, 100);
    const double cm[2] = {cols - 1 - c[0], c[1]};
    cv::Mat F, S2(rows, P, CV_16SC1);
    cv::flip(src, F, 1);
    cv::flip(K, K, 0);
    logPolarTransform(F, S2, cm, cv::INTER_CUBIC, false, 100);
    lineKernelConvolve(S2, K);
    logPolarTransform(S2, F, cm, cv::INTER_CUBIC, true, 100);
    cv::flip(F, S2, 1);
    for (int i = 0; i < rows; ++i)
        for (int j = std::max(0, int(c[0])); j < cols; ++j) dst.at<short>(i, j) = S2.at<short>(i, j);
    return dst;
}

}  // namespace

TEST(MotionBlur, LevelZeroCopiesAndUnknownTypesLeaveTheOutput) {
    const cv::Mat src = randomPlane(30, 40, 1);
    const double c[2] = {20, 15};
    for (unsigned type : {0u, 1u, 2u, 3u, 4u, 7u}) {
        cv::Mat dst(src.size(), CV_16SC1, cv::Scalar(5));
        motionBlurPlane(src, dst, type, 0, c, 30);
        EXPECT_TRUE(same(dst, src)) << type;
    }
    for (unsigned type : {5u, static_cast<unsigned>(-1)}) {
        cv::Mat dst(src.size(), CV_16SC1, cv::Scalar(5));
        motionBlurPlane(src, dst, type, 40, c, 30);
        EXPECT_EQ(cv::countNonZero(dst != 5), 0) << type;
    }
}

TEST(MotionBlur, LinearTypesAverageAlongTheLine) {
    // 20 x 20: sqrt(400) = 20, so type 4 at level 60 gives t = 3 and type 3 at level 50 gives t = 5.
    const cv::Mat src = randomPlane(20, 20, 2);
    const double c[2] = {0, 0};
    cv::Mat dst;
    motionBlurPlane(src, dst, 4, 60, c, 0);
    EXPECT_TRUE(same(dst, rowMean(src, -3, 0)));  // itself and the three samples to its left
    motionBlurPlane(src, dst, 3, 50, c, 0);
    EXPECT_TRUE(same(dst, rowMean(src, -2, 2)));  // centred box of five
    // Vertical: type 4 at 90 degrees draws the line upwards, so samples below are averaged.
    motionBlurPlane(src, dst, 4, 60, c, 90);
    cv::Mat t, r;
    cv::transpose(src, t);
    cv::transpose(rowMean(t, 0, 3), r);
    EXPECT_TRUE(same(dst, r));
    // Type 3 with t = 0 (10 x 10 at level 5) copies.
    const cv::Mat small = randomPlane(10, 10, 3);
    motionBlurPlane(small, dst, 3, 5, c, 20);
    EXPECT_TRUE(same(dst, small));
}

TEST(MotionBlur, LinearTypesConvolveWithTheDrawnLine) {
    // The line kernel at any angle against the convolution written out densely, borders replicated.
    const cv::Mat src = randomPlane(23, 31, 4);
    const double c[2] = {0, 0};
    const double root = std::sqrt(23.0 * 31.0);
    // The kernel is held as its taps; the dense matrix drawn here is the reference.
    for (unsigned type : {3u, 4u})
        for (int angle : {0, 30, 45, 90, 135, 200, 300, 17, 253})
            for (int level : {7, 40, 95, 400}) {  // 400: lines longer than the plane
                const double a = angle * CV_PI / 180;
                cv::Mat K;
                if (type == 4) {
                    const int t = int(float(root) * (level / 400.0));
                    K = cv::Mat::zeros(2 * t + 1, 2 * t + 1, CV_16SC1);
                    cv::line(K, {t, t}, {int(t * std::cos(a) + t), int(t - t * std::sin(a))}, cv::Scalar(1));
                } else {
                    const int t = int(float(root) * (level / 200.0)), h = t / 2;
                    const cv::Point p1(int(h * std::cos(a) + h), int(h - h * std::sin(a)));
                    K = cv::Mat::zeros(t, t, CV_16SC1);
                    cv::line(K, p1, {t - p1.x - 1, t - p1.y - 1}, cv::Scalar(1));
                }
                const int D = int(cv::sum(K)[0]);
                cv::Mat want(src.size(), CV_16SC1);
                for (int i = 0; i < src.rows && D > 0; ++i)
                    for (int j = 0; j < src.cols; ++j) {
                        long sum = 0;
                        for (int u = 0; u < K.rows; ++u)
                            for (int v = 0; v < K.cols; ++v)
                                if (K.at<short>(u, v))
                                    sum += src.at<short>(
                                        std::clamp(i + K.rows - 1 - u - K.rows / 2, 0, src.rows - 1),
                                        std::clamp(j + K.cols - 1 - v - K.cols / 2, 0, src.cols - 1));
                        want.at<short>(i, j) = short(std::floor(double(sum) / D + 0.5));
                    }
                if (D == 0) want = src.clone();  // no tap set: the plane stays the copy
                cv::Mat dst;
                motionBlurPlane(src, dst, type, level, c, angle);
                EXPECT_TRUE(same(dst, want)) << "type " << type << " angle " << angle << " level " << level;
            }
}

TEST(MotionBlur, AboutTheCentreFollowsTheTwoPassJoin) {
    const cv::Mat src = randomPlane(60, 80, 5);
    struct Case {
        unsigned type;
        int level, angle;
        double cx, cy;
    } cases[] = {{0, 30, 0, 40, 30}, {1, 12, 0, 25.5, 20}, {2, 20, 30, 61, 44}, {0, 45, 0, -5, 10},
                 {1, 8, 0, 95, 30},  {2, 33, 123, 20, 50}, {2, 9, 250, 70, 5}};
    for (const Case& k : cases) {
        const double c[2] = {k.cx, k.cy};
        cv::Mat dst(src.size(), CV_16SC1);
        motionBlurPlane(src, dst, k.type, k.level, c, k.angle);
        EXPECT_TRUE(same(dst, aboutCentreReference(src, k.type, k.level, c, k.angle)))
            << "type " << k.type << " centre " << k.cx;
    }
}

TEST(MotionBlur, SpinKeepsRingsAndZoomKeepsSpokes) {
    const int n = 201;
    cv::Mat rings(n, n, CV_16SC1), spokes(n, n, CV_16SC1);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double r = std::hypot(x - 100.0, y - 100.0), a = std::atan2(y - 100.0, x - 100.0);
            spokes.at<short>(y, x) = short(16000 + 15000 * std::sin(a * 12));
            rings.at<short>(y, x) = short(16000 + 15000 * std::sin(r / 16));
        }
    const double c[2] = {100, 100};
    auto change = [&](const cv::Mat& img, unsigned type, int level) {
        cv::Mat out(img.size(), CV_16SC1);
        motionBlurPlane(img, out, type, level, c, 0);
        cv::Mat ring = cv::Mat::zeros(img.size(), CV_8UC1);  // 40..90 pixels from the centre
        cv::circle(ring, {100, 100}, 90, cv::Scalar(255), -1);
        cv::circle(ring, {100, 100}, 40, cv::Scalar(0), -1);
        return cv::norm(out, img, cv::NORM_L1, ring) / cv::countNonZero(ring);
    };
    // A spin smears along circles: rings stay, spokes wash out; a zoom does the opposite.
    // (The polar resampling shifts radii by about one pixel, hence the small residue on rings.)
    EXPECT_LT(change(rings, 0, 30), 1000);
    EXPECT_GT(change(spokes, 0, 30), 5000);
    EXPECT_LT(change(spokes, 1, 20), 1000);
    EXPECT_GT(change(rings, 1, 20), 1500);
}
