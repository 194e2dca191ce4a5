/*
 * Checks the white point model and the tiled colour temperature correction built on it. The first
 * test compares temperatureWhite with tabulated factors. The others run
 * color_temperature_correction on flat 16-bit planes, where one expected value holds for a whole
 * plane, so its minimum and maximum judge every pixel at once. Refusals arrive as a thrown const
 * char*, a stop through the progress callback as return value 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "ColorTemperature.h"

namespace {
std::vector<cv::Mat> planes(int rows, int cols, short r, short g, short b) {
    return {cv::Mat(rows, cols, CV_16S, cv::Scalar(r)), cv::Mat(rows, cols, CV_16S, cv::Scalar(g)),
            cv::Mat(rows, cols, CV_16S, cv::Scalar(b))};
}
// Copying a cv::Mat shares its pixels, so each plane is cloned; otherwise a correction would write
// into the source planes too.
std::vector<cv::Mat> copyOf(const std::vector<cv::Mat>& p) {
    return {p[0].clone(), p[1].clone(), p[2].clone()};
}
}  // namespace

TEST(ColorTemperature, WhiteFactorsOfTheModel) {
    struct Case {
        float k;
        float w[3];
    } cases[] = {{1000, {4.59999f, 0.03911f, -0.08787f}}, {3000, {1.77091f, 0.84455f, 0.27182f}},
                 {6500, {1.04353f, 0.98367f, 1.03502f}},  {12000, {0.82683f, 0.99414f, 1.56657f}},
                 {500, {4.59999f, 0.03911f, -0.08787f}},  // clamped to 1000
                 {20000, {0.82683f, 0.99414f, 1.56657f}}};
    for (const Case& c : cases) {
        float w[3];
        temperatureWhite(w, c.k);
        // The tolerance has a fixed part for factors near zero, such as -0.08787, and a relative
        // part for large ones, such as 4.59999.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(w[i], c.w[i], 1e-5f + 1e-5f * std::fabs(c.w[i])) << c.k << " " << i;
    }
}

TEST(ColorTemperature, CorrectsTileByTile) {
    // 6500 K to 6500 K: gains of exactly 1, the planes come back as they were.
    const auto grey = planes(170, 300, 16384, 16384, 16384);
    auto same = copyOf(grey);
    EXPECT_EQ(color_temperature_correction(grey, same, nullptr, 6500.f, 6500.f), 1);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(cv::norm(same[c], grey[c], cv::NORM_INF), 0.0);

    // 3000 K: about (9654, 19083, 32767) everywhere, also in the partial tiles at the edges.
    auto warm = copyOf(grey);
    color_temperature_correction(grey, warm, nullptr, 6500.f, 3000.f);
    // Each gain is white(6500) / white(3000): red 16384 * 1.04353 / 1.77091 = 9654, while blue
    // would reach about 62386 and saturates at 32767.
    const int expect[3] = {9654, 19083, 32767};
    for (int c = 0; c < 3; ++c) {
        double lo, hi;
        cv::minMaxLoc(warm[c], &lo, &hi);
        EXPECT_NEAR(lo, expect[c], 3) << c;
        EXPECT_NEAR(hi, expect[c], 3) << c;
    }

    // 13000 K acts as 12000 K; a reference of 0 gives gains 1 / white.
    auto a = copyOf(grey), b = copyOf(grey), z = copyOf(grey);
    color_temperature_correction(grey, a, nullptr, 6500.f, 12000.f);
    color_temperature_correction(grey, b, nullptr, 6500.f, 13000.f);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(cv::norm(a[c], b[c], cv::NORM_INF), 0.0);
    color_temperature_correction(grey, z, nullptr, 0.f, 6500.f);
    EXPECT_NEAR(z[0].at<short>(5, 5), 16384 / 1.04353, 2);
    EXPECT_NEAR(z[2].at<short>(5, 5), 16384 / 1.03502, 2);

    // 1000 K: green saturates, blue goes negative.
    auto cold = copyOf(grey);
    // Green's gain is 0.98367 / 0.03911, about 25, and blue's is 1.03502 / -0.08787, about -11.8,
    // so both leave the 16-bit range at opposite ends.
    color_temperature_correction(grey, cold, nullptr, 6500.f, 1000.f);
    EXPECT_EQ(cold[1].at<short>(0, 0), 32767);
    EXPECT_EQ(cold[2].at<short>(0, 0), -32768);

    std::vector<cv::Mat> two = {grey[0], grey[1]};
    EXPECT_THROW(color_temperature_correction(two, two, nullptr, 6500.f, 3000.f), const char*);
    // Planes of unequal sizes (a short or missing one): refused, no walker runs out of blocks.
    for (cv::Size odd : {cv::Size(), cv::Size(200, 40)}) {
        std::vector<cv::Mat> mixed = copyOf(grey);
        mixed[2] = cv::Mat(odd, CV_16SC1, cv::Scalar(0));
        auto dst = copyOf(mixed);
        EXPECT_THROW(color_temperature_correction(mixed, dst, nullptr, 6500.f, 3000.f), const char*) << odd;
    }
}

TEST(ColorTemperature, StopsWhenAsked) {
    const auto grey = planes(300, 300, 16384, 16384, 16384);
    auto out = copyOf(grey);
    int calls = 0;
    // The callback counts its calls through the context pointer and answers 1 once, then 0, which
    // ends the work at the second call.
    NXProgress p{1000, 1000, [](int, int, void* c) { return ++*static_cast<int*>(c) > 1 ? 0 : 1; }, &calls,
                 0};
    EXPECT_EQ(color_temperature_correction(grey, out, &p, 6500.f, 3000.f), 0);
    EXPECT_EQ(p.current, 1000);
    EXPECT_EQ(out[0].at<short>(299, 299), 16384);  // the last tile was never reached
}
