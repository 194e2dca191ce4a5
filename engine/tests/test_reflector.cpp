#include <gtest/gtest.h>

#include "reflector.h"

TEST(Reflector, LightMapRampsAcrossTheLine) {
    // A 4000 x 3000 source seen at dec 10; falloff 0 ramps over M/16 = 250 pixels each side of
    // the line through the centre (position 0.5); direction 0 lights the lower part.
    cv::Mat map(300, 400, CV_16SC1);
    fillReflectorRamp(map, 0, 0, 0, 10, 3000, 4000, 1.0f, 0.0f, 0.5f);
    auto at = [&](int sourceRow) { return int(map.at<short>(sourceRow / 10, 200)); };
    EXPECT_EQ(at(0), 0);
    EXPECT_EQ(at(1250), 0);
    EXPECT_EQ(at(1300), 917);  // u = 0.1: 0.028 * 32767 = 917.5, truncated
    EXPECT_EQ(at(1500), 16383);
    EXPECT_EQ(at(1750), 32767);
    EXPECT_EQ(at(2990), 32767);
    // 90 degrees lights the left side, 180 the top; position 0 moves the line M/2 towards the light.
    fillReflectorRamp(map, 90, 0, 0, 10, 3000, 4000, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ(map.at<short>(150, 0), 32767);
    EXPECT_EQ(map.at<short>(150, 399), 0);
    fillReflectorRamp(map, 180, 0, 0, 10, 3000, 4000, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ(map.at<short>(0, 200), 32767);
    EXPECT_EQ(map.at<short>(299, 200), 0);
    fillReflectorRamp(map, 0, 0, 0, 10, 3000, 4000, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(map.at<short>(299, 200), 0);  // the line sits at row 3500, below the picture
    // A cut-out preview samples the same light as the full map at its source positions.
    cv::Mat part(50, 40, CV_16SC1), full(300, 400, CV_16SC1);
    fillReflectorRamp(part, 30, 1000, 1200, 10, 3000, 4000, 0.7f, 0.1f, 0.4f);
    fillReflectorRamp(full, 30, 0, 0, 10, 3000, 4000, 0.7f, 0.1f, 0.4f);
    EXPECT_EQ(cv::norm(part, full(cv::Rect(100, 120, 40, 50)), cv::NORM_INF), 0);
    // Intensities above 1 saturate instead of wrapping.
    fillReflectorRamp(map, 0, 0, 0, 10, 3000, 4000, 3.0f, 0.0f, 0.5f);
    EXPECT_EQ(map.at<short>(299, 200), 32767);
}

TEST(Reflector, GammaLiftWarmAndNeutral) {
    cv::Mat full(2, 2, CV_16SC1, cv::Scalar(32767)), none(2, 2, CV_16SC1, cv::Scalar(0));
    auto planes = [](short v) {
        return std::vector<cv::Mat>{cv::Mat(2, 2, CV_16SC1, cv::Scalar(v)),
                                    cv::Mat(2, 2, CV_16SC1, cv::Scalar(v)),
                                    cv::Mat(2, 2, CV_16SC1, cv::Scalar(v))};
    };
    // m = 1 on a grey of 0.25: neutral gives 0.5 everywhere, warm 0.25^(1/2.9), 0.5 and 0.25.
    auto p = planes(8192);
    blendReflector(p, full, 2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k].at<short>(1, 1), 16383, 1);
    p = planes(8192);
    blendReflector(p, full, 0);
    EXPECT_NEAR(p[0].at<short>(1, 1), 20315, 1);
    EXPECT_NEAR(p[1].at<short>(1, 1), 16383, 1);
    EXPECT_EQ(p[2].at<short>(1, 1), 8192);
    // No light: unchanged up to the truncation of c * 32767; negative samples become 0, not NaN.
    p = planes(12345);
    blendReflector(p, none, 2);
    EXPECT_NEAR(p[0].at<short>(0, 0), 12345, 1);
    for (int type : {0, 2}) {
        p = planes(-500);
        blendReflector(p, full, type);
        for (int k = 0; k < (type == 2 ? 3 : 2); ++k) EXPECT_EQ(p[k].at<short>(0, 0), 0) << type << " " << k;
    }
}

namespace {
int stopAtOnce(int, int, void*) { return 0; }
}  // namespace

TEST(Reflector, GlowInLumaAndChroma) {
    // Y + 0.15g, U + g, V + g, limited to -1 … 1; planes larger than the glow keep the rest.
    std::vector<cv::Mat> yuv = {(cv::Mat_<float>(1, 4) << 0.5f, 0.95f, 0, 7),
                                (cv::Mat_<float>(1, 4) << 0.2f, 0.5f, 0, 7),
                                (cv::Mat_<float>(1, 4) << -0.3f, -1, 0, 7)};
    const cv::Mat glow = (cv::Mat_<float>(1, 3) << 0.4f, 1, -0.5f);
    EXPECT_EQ(addGlowToYuv(yuv, glow), 0);
    const float want[3][4] = {{0.56f, 1, -0.075f, 7}, {0.6f, 1, -0.5f, 7}, {0.1f, 0, -0.5f, 7}};
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 4; ++x) EXPECT_NEAR(yuv[k].at<float>(0, x), want[k][x], 1e-6f) << k << "," << x;
    std::vector<cv::Mat> small = {cv::Mat(1, 2, CV_32FC1), cv::Mat(1, 2, CV_32FC1), cv::Mat(1, 2, CV_32FC1)};
    EXPECT_ANY_THROW(addGlowToYuv(small, glow));

    // Grey 0.4 with g = 3277/32767 through the zero-centred twists and back.
    auto planes = [](int rows, int cols, short v) {
        return std::vector<cv::Mat>{cv::Mat(rows, cols, CV_16SC1, cv::Scalar(v)),
                                    cv::Mat(rows, cols, CV_16SC1, cv::Scalar(v)),
                                    cv::Mat(rows, cols, CV_16SC1, cv::Scalar(v))};
    };
    const auto in = planes(40, 60, 13107);
    std::vector<cv::Mat> out;  // allocated by the call
    cv::Mat map(40, 60, CV_16SC1, cv::Scalar(3277));
    EXPECT_EQ(applyGlowMap(nullptr, in, out, map), 0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(out[0].at<short>(20, 30), 19761.8, 3);
    EXPECT_NEAR(out[1].at<short>(20, 30), 9001.7, 3);
    EXPECT_NEAR(out[2].at<short>(39, 59), 21102.6, 3);
    map.setTo(0);
    applyGlowMap(nullptr, in, out, map);
    for (int k = 0; k < 3; ++k) EXPECT_LE(cv::norm(out[k], in[k], cv::NORM_INF), 8) << k;

    // Stopped after the first tile: the far tiles of the output stay as they were.
    const auto wide = planes(20, 3000, 13107);
    auto kept = planes(20, 3000, -1);
    cv::Mat wideMap(20, 3000, CV_16SC1, cv::Scalar(3277));
    int ctx = 0;
    NXProgress stop{100, 100, stopAtOnce, &ctx, 0};
    EXPECT_EQ(applyGlowMap(&stop, wide, kept, wideMap), 0);
    EXPECT_EQ(kept[0].at<short>(10, 2999), -1);
    cv::Mat otherSize(20, 30, CV_16SC1, cv::Scalar(0));
    EXPECT_ANY_THROW(applyGlowMap(nullptr, in, out, otherSize));
}

TEST(Reflector, ScaleByMapAndFold) {
    // planes[1] = (int)(planes[0] · (m/32767 + 1)), saturated; only the map's area is written.
    const cv::Mat a = (cv::Mat_<short>(1, 6) << 20000, 20000, 1000, -100, 10000, 5);
    const cv::Mat m = (cv::Mat_<short>(1, 5) << 16384, 32767, -32767, 0, 3277);
    std::vector<cv::Mat> p = {a.clone(), cv::Mat(1, 6, CV_16SC1, cv::Scalar(77))};
    EXPECT_EQ(scalePlaneByMap(p, m), 0);
    const short want[6] = {30000, 32767, 0, -100, 11000, 77};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(p[1].at<short>(0, x), want[x]) << x;
    EXPECT_EQ(cv::norm(p[0], a, cv::NORM_INF), 0);

    const int folds[][2] = {{0, 16384}, {8192, 0}, {16383, -16382}, {16384, 1}, {32767, 32767}, {-1, 16386}};
    for (const auto& f : folds) EXPECT_EQ(foldSample(static_cast<short>(f[0])), f[1]) << f[0];
}
