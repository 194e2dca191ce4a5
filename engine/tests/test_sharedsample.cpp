// Foreground colours by shared sampling.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>

#include "maskperi.h"

namespace {
// Red foreground on the left, blue background on the right, a mixed unknown band between.
struct Scene {
    // In the mask 255 means known and 0 unknown. In the trimap 255 is foreground and 1 background,
    // while unknown pixels carry their alpha times 255.
    cv::Mat image, mask, trimap;
    // Both band limits are inclusive. Without foreground the left side is still painted red but
    // labelled 1, like the background.
    Scene(int w, int h, int band0, int band1, bool withForeground)
        : image(h, w, CV_8UC3), mask(h, w, CV_8U, cv::Scalar(255)), trimap(h, w, CV_8U) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Alpha stays strictly between 0 and 1 inside the band, so each unknown pixel is a
                // real mixture. For the band 16 to 23 it falls from 8/9 at x = 16 to 1/9 at x =
                // 23.
                const float a = x < band0 ? 1.f : x > band1 ? 0.f : 1.f - float(x - band0 + 1) / (band1 - band0 + 2);
                image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<unsigned char>(20 * a + 200 * (1 - a)), 40,
                                                      static_cast<unsigned char>(220 * a + 10 * (1 - a)));
                const bool unknown = x >= band0 && x <= band1;
                mask.at<unsigned char>(y, x) = unknown ? 0 : 255;
                trimap.at<unsigned char>(y, x) =
                    unknown ? static_cast<unsigned char>(a * 255) : (x < band0 && withForeground) ? 255 : 1;
            }
    }
    // The result is written over the image, so a test that needs the input must clone it first.
    int run() {
        return sharedSampleForeground(nullptr, image.data, static_cast<int>(image.step), image.cols, image.rows,
                                      mask.data, static_cast<int>(mask.step), trimap.data,
                                      static_cast<int>(trimap.step));
    }
};
}  // namespace

TEST(SharedSample, RecoversTheForegroundOfMixedPixels) {
    Scene s(40, 20, 16, 23, true);
    const cv::Mat before = s.image.clone();
    ASSERT_EQ(s.run(), 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            if (x >= 16 && x <= 23) continue;
            ASSERT_EQ(s.image.at<cv::Vec3b>(y, x), before.at<cv::Vec3b>(y, x)) << x << "," << y;
        }
    for (int x = 16; x <= 23; ++x) {
        const cv::Vec3b mixed = before.at<cv::Vec3b>(10, x), got = s.image.at<cv::Vec3b>(10, x);
        // Green is 40 in both colours, so only blue and red count. At x = 16 the mixture is about
        // 31 away from pure foreground, and the result must come within about 16.6.
        const double dMixed = std::hypot(mixed[0] - 20.0, mixed[2] - 220.0);
        const double dGot = std::hypot(got[0] - 20.0, got[2] - 220.0);
        EXPECT_LT(dGot, dMixed * 0.5 + 1) << x;
    }
}

// With only background labels among the known pixels no pair can be formed, and the unknown pixels
// become black instead of keeping their mixed colour.
TEST(SharedSample, NoForegroundToPairWithGivesBlack) {
    Scene s(30, 10, 10, 19, false);
    ASSERT_EQ(s.run(), 0);
    for (int x = 10; x <= 19; ++x) EXPECT_EQ(s.image.at<cv::Vec3b>(5, x), cv::Vec3b(0, 0, 0)) << x;
    EXPECT_EQ(s.image.at<cv::Vec3b>(5, 2), cv::Vec3b(20, 40, 220));  // known: unchanged
    EXPECT_EQ(sharedSampleForeground(nullptr, nullptr, 0, 3, 3, s.mask.data, 30, s.trimap.data, 30), -1);
}

TEST(SharedSample, EqualScoresKeepTheEarlierPair) {
    // One row: background at 4 and 14, green foreground at 6, red at 12, unknown pixels of the
    // background colour (alpha 0) everywhere else. Around x = 9 every pair explains the pixel
    // exactly (g = 0); the first pair formed, the right ray's background with its red, wins.
    const int W = 19;
    cv::Mat img(1, W, CV_8UC3, cv::Scalar(200, 40, 10)), M(1, W, CV_8U, cv::Scalar(0)), T(1, W, CV_8U, cv::Scalar(0));
    for (int x : {4, 14}) M.at<unsigned char>(0, x) = 255, T.at<unsigned char>(0, x) = 1;
    img.at<cv::Vec3b>(0, 6) = cv::Vec3b(10, 220, 10);
    img.at<cv::Vec3b>(0, 12) = cv::Vec3b(10, 10, 230);
    for (int x : {6, 12}) M.at<unsigned char>(0, x) = 255, T.at<unsigned char>(0, x) = 255;
    cv::Mat I, A;
    // sampleGathering is called directly here, so the float image and alpha are prepared by hand,
    // scaled from 0 … 255 to 0 … 1.
    img.convertTo(I, CV_32FC3, 1.0 / 255.0);
    T.convertTo(A, CV_32F, 1.0 / 255.0);
    std::vector<SamplePixel> unknown;
    for (int x = 0; x < W; ++x)
        if (!M.at<unsigned char>(0, x)) unknown.push_back({x, 0});
    // Both estimates start as copies of the image, so a pixel that found no pair would still hold
    // the background colour in Fh.
    cv::Mat Fh = I.clone(), Bh = I.clone(), sf(1, W, CV_32F, cv::Scalar(0)), sb(1, W, CV_32F, cv::Scalar(0));
    ASSERT_EQ(sampleGathering(nullptr, Fh, Bh, sf, sb, W, 1, unknown, static_cast<int>(unknown.size()), nullptr, I,
                              M, T, A),
              0);
    // Foreground is what tells the pairs apart: red from x = 12 against green from x = 6. The two
    // background samples have the same colour.
    EXPECT_EQ(Fh.at<cv::Vec3f>(0, 9), I.at<cv::Vec3f>(0, 12));
    EXPECT_EQ(Bh.at<cv::Vec3f>(0, 9), I.at<cv::Vec3f>(0, 14));
}
