#include <gtest/gtest.h>

#include <string>

#include <opencv2/imgproc.hpp>

#include "starkernels.h"

namespace {

std::vector<cv::Mat> black(int rows, int cols) {
    return {cv::Mat::zeros(rows, cols, CV_16SC1), cv::Mat::zeros(rows, cols, CV_16SC1),
            cv::Mat::zeros(rows, cols, CV_16SC1)};
}

StarPoint point(int x, int y, float b, int flag = 0, float U = 0, float V = 0) {
    return {x, y, b, 1.0f, U, V, flag};
}

// Main star only, white; length 0.5 of a 200-pixel image: rays of 100, kernel 101 x 101.
bool draw(std::vector<cv::Mat>& out, const std::vector<StarPoint>& pts, float threshold, int nop = 4,
          NXProgress* prog = nullptr, int x0 = 0, int y0 = 0, int dec = 1) {
    return drawStars(prog, out, pts, nop, 200, 200, threshold, 0.5f, 0.2f, 1.0f, 0, 0, 0, 0, 0, 0, x0, y0,
                     dec);
}

int stopAtOnce(int, int, void*) { return 0; }

}  // namespace

TEST(StarTemplate, ProfileAndSymmetry) {
    const cv::Mat& t = starRayTemplate();
    ASSERT_EQ(t.rows, 201);
    ASSERT_EQ(t.cols, 2048);
    for (int r = 2; r <= 200; ++r)
        for (int c = 1; c < 2048; c += 7) {
            ASSERT_EQ(t.at<uchar>(r, c), t.at<uchar>(202 - r, c)) << r << "," << c;
            ASSERT_EQ(t.at<uchar>(r, c), t.at<uchar>(r, 2048 - c)) << r << "," << c;
        }
    EXPECT_EQ(cv::countNonZero(t.rowRange(0, 6)), 0);
    EXPECT_EQ(cv::countNonZero(t.rowRange(197, 201)), 0);
    EXPECT_EQ(cv::countNonZero(t == 1), 0);
    auto at = [&](int k, int d) { return int(t.at<uchar>(101 + k, 1024 + d)); };
    EXPECT_EQ(at(0, 0), 255);
    EXPECT_EQ(at(0, 86), 255);
    EXPECT_EQ(at(0, 87), 252);
    EXPECT_EQ(at(0, 96), 230);
    // 23400 / (d + 4) · e^(-(d/1450)^2) at d = 128, 255, 511, 1023: 175.9, 87.6, 40.1, 13.9.
    for (auto [d, v] : {std::pair{128, 175.9}, {255, 87.6}, {511, 40.1}, {1023, 13.9}})
        EXPECT_NEAR(at(0, d), v, 1.5);
    for (auto [k, d, v] : {std::tuple{64, 0, 155}, {32, 64, 228}, {48, 255, 49}, {80, 128, 37}, {92, 0, 20}})
        EXPECT_NEAR(at(k, d), v, 2) << k << "," << d;
    EXPECT_EQ(at(96, 0), 0);
}

TEST(StarKernels, RaysPointWhereTheAngleSays) {
    cv::Mat k;
    buildStar(k, 0, 1, 200, 200, 1, 0.5f, 0.2f, 1.0f);  // S = 100, N = 101, the ray 20 rows of the canvas
    ASSERT_EQ(k.rows, 101);
    const int c = 50;
    const double right = cv::sum(k(cv::Rect(c + 1, 0, 50, 101)))[0];
    const double left = cv::sum(k(cv::Rect(0, 0, c, 101)))[0];
    EXPECT_GT(right, 20 * left + 1);
    buildStar(k, 90, 1, 200, 200, 1, 0.5f, 0.2f, 1.0f);  // up on screen
    const double up = cv::sum(k(cv::Rect(0, 0, 101, c)))[0];
    const double down = cv::sum(k(cv::Rect(0, c + 1, 101, 50)))[0];
    EXPECT_GT(up, 20 * down + 1);
    // Four rays: symmetric under a quarter turn; intensity scales and the result stays in 0..1.
    buildStar(k, 0, 4, 200, 200, 1, 0.5f, 0.2f, 3.0f);
    double lo, hi;
    cv::minMaxLoc(k, &lo, &hi);
    EXPECT_GE(lo, 0);
    EXPECT_EQ(hi, 1);
    cv::Mat turned;
    cv::rotate(k, turned, cv::ROTATE_90_CLOCKWISE);
    EXPECT_LT(cv::norm(k, turned, cv::NORM_INF), 0.05);
    // Even sizes grow to odd ones; bad point counts and too thick rays are refused.
    buildStar(k, 0, 4, 210, 100, 1, 0.1f, 0.2f, 1.0f);  // S = 21
    EXPECT_EQ(k.rows, 21);
    buildStar(k, 0, 4, 200, 100, 1, 0.1f, 0.2f, 1.0f);  // S = 20
    EXPECT_EQ(k.rows, 21);
    for (int nop : {0, 61, -2})
        EXPECT_THROW(buildStar(k, 0, nop, 200, 200, 1, 0.1f, 0.2f, 1.0f), const char*);
    EXPECT_THROW(buildStar(k, 0, 4, 200, 200, 1, 0.1f, 1.2f, 1.0f), const char*);
    // Far beyond 1 the ray is just as much too tall: refused, not taken as an int that wraps.
    EXPECT_THROW(buildStar(k, 0, 4, 200, 200, 1, 0.1f, 1.0e10f, 1.0f), const char*);
}

TEST(StarKernels, SoftDiskIsAConeWithAFlatTop) {
    cv::Mat d;
    drawSoftDisk(d, 5, 1);
    ASSERT_EQ(d.rows, 11);
    EXPECT_NEAR(d.at<float>(5, 5), 1, 1e-5);
    EXPECT_NEAR(d.at<float>(5, 6), 1, 1e-5);
    EXPECT_NEAR(d.at<float>(5, 8), 0.5, 1e-4);  // (5 - 3) / (5 - 1)
    EXPECT_NEAR(d.at<float>(0, 0), 0, 1e-5);
    drawSoftDisk(d, 2, 2);  // k >= r: a plain disc
    EXPECT_NEAR(d.at<float>(2, 0), 1, 1e-5);
    EXPECT_NEAR(d.at<float>(0, 0), 0, 1e-5);
}

TEST(StarDrawing, StampsTheKernelScaledByBrightness) {
    cv::Mat k;
    buildStar(k, 0, 4, 200, 200, 1, 0.5f, 0.2f, 1.0f);
    // Along the ray 30 pixels right of the centre, dim enough not to saturate.
    const float ray = k.at<float>(50, 80);
    ASSERT_GT(ray, 0.05f);
    ASSERT_LT(ray, 0.3f);
    auto out = black(400, 400);
    // Brightest 0.8, threshold 0.5: cut 0.4; the point at 0.6 is drawn at 0.6 / 0.4 = 1.5, the one at
    // 0.3 is not, unless flagged 1 (then at 0.75); a flag of -1 is never drawn.
    const std::vector<StarPoint> pts = {point(100, 100, 0.8f), point(300, 100, 0.6f), point(100, 300, 0.3f),
                                        point(300, 300, 0.3f, 1), point(200, 200, 0.8f, -1)};
    ASSERT_TRUE(draw(out, pts, 0.5f));
    auto stamped = [&](float strength) { return cv::saturate_cast<short>(cvRound(ray * strength * 32767)); };
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(out[p].at<short>(100, 130), stamped(2.0f));
        EXPECT_EQ(out[p].at<short>(100, 330), stamped(1.5f));
        EXPECT_EQ(out[p].at<short>(300, 330), stamped(0.75f));
        EXPECT_EQ(out[p].at<short>(300, 130), 0);
        EXPECT_EQ(out[p].at<short>(200, 230), 0);
    }
    // Threshold 1 keeps only flagged points; threshold 0 draws finite stars at brightness / brightest.
    auto one = black(400, 400);
    ASSERT_TRUE(draw(one, pts, 1.0f));
    EXPECT_EQ(one[0].at<short>(100, 130), 0);
    EXPECT_EQ(one[0].at<short>(300, 330), stamped(0.3f / 0.8f));
    auto zero = black(400, 400);
    ASSERT_TRUE(draw(zero, pts, 0.0f));
    EXPECT_EQ(zero[0].at<short>(100, 130), stamped(1.0f));
    EXPECT_EQ(zero[0].at<short>(300, 130), stamped(0.375f));
}

TEST(StarDrawing, ColourClippingPositionsAndStop) {
    // Pure chroma V = 0.5 with saturation 1: red = Y + 0.57 clamps to 1, green 1 - 0.29, blue 1.
    auto out = black(100, 100);
    ASSERT_TRUE(drawStars(nullptr, out, {point(0, 0, 1, 0, 0, 0.5f)}, 4, 200, 200, 0.5f, 0.5f, 0.2f, 1, 0, 1,
                          0, 0, 0.5f, 0.5f, 0, 0, 1));
    const int r = out[0].at<short>(0, 0), g = out[1].at<short>(0, 0), b = out[2].at<short>(0, 0);
    EXPECT_EQ(r, 32767);
    EXPECT_EQ(b, 32767);
    EXPECT_NEAR(g, 32767 * (1 - 0.581 * 0.5), 2);
    EXPECT_GT(out[0].at<short>(0, 40), 0);  // the corner point draws its lower-right quarter only
    EXPECT_EQ(out[0].at<short>(0, 99), 0);

    // A preview cut from (40, 20) at dec 2: owner pixel (80, 60) lands where owner pixel (40, 40)
    // lands in an uncut preview, at (20, 20).
    auto cut = black(100, 100), uncut = black(100, 100);
    ASSERT_TRUE(draw(cut, {point(80, 60, 1)}, 0.5f, 4, nullptr, 40, 20, 2));
    ASSERT_TRUE(draw(uncut, {point(40, 40, 1)}, 0.5f, 4, nullptr, 0, 0, 2));
    EXPECT_EQ(cv::norm(cut[1], uncut[1], cv::NORM_INF), 0);
    EXPECT_GT(cut[1].at<short>(20, 20), 0);
    EXPECT_EQ(cut[1].at<short>(20, 60), 0);  // beyond the 51-pixel kernel

    auto stopped = black(400, 400);
    int ctx = 0;
    NXProgress stop{100, 100, stopAtOnce, &ctx, 0};
    EXPECT_FALSE(draw(stopped, {point(100, 100, 1), point(300, 300, 1)}, 0.5f, 4, &stop));
    EXPECT_GT(stopped[0].at<short>(100, 100), 0);
    EXPECT_EQ(stopped[0].at<short>(300, 300), 0);
}

TEST(StarKernels, ThinRaysKeepTheirBrightnessAtEveryHeight) {
    // The ray is averaged over the canvas rows it covers: its mean over the S x H rectangle is
    // the canvas's mean whatever H is, even or odd (a point-sampling reduction to an even
    // height samples off the streak and loses the ray entirely).
    const cv::Mat& t = starRayTemplate();
    const double canvasMean = cv::sum(t.colRange(1023, 2048))[0] / (2048.0 * 2048.0);
    for (float sharpeness : {0.02f, 0.04f, 0.05f, 0.1f, 0.2f}) {
        cv::Mat k;
        buildStar(k, 0, 1, 200, 200, 1, 0.5f, sharpeness, 1.0f);  // S = 100, H = 100 sharpeness
        const int H = static_cast<int>(sharpeness * 100);
        const double mean = cv::sum(k)[0] * 255.0 / (100.0 * H);
        EXPECT_NEAR(mean, canvasMean, 0.25 * canvasMean) << "H " << H;
    }
}
