/*
 * Checks the plane helpers on small matrices whose results can be worked out by hand. Most inputs
 * are constant or count upwards, so one probed pixel shows which weight, row or column reached it.
 * The helpers under test write into matrices supplied by the caller, often the input itself, so a
 * test that needs the old values clones them first. Bad types or sizes are reported by throwing a
 * C string, which the tests catch as const char*.
 */
#include <gtest/gtest.h>

#include <vector>

#include "planehelpers.h"

namespace {
// Gives three separate 2 x 3 planes, each filled with one value, so whichever pixel a test probes
// has the same expected result.
std::vector<cv::Mat> triple(int type, double a, double b, double c) {
    return {cv::Mat(2, 3, type, cv::Scalar(a)), cv::Mat(2, 3, type, cv::Scalar(b)),
            cv::Mat(2, 3, type, cv::Scalar(c))};
}
}  // namespace

TEST(ColorTwistPlanes, ForwardAndInverseMatrices) {
    struct Case {
        bool inverse, offsetFree;
        double in[3], out[3];
    } cases[] = {
        {false, true, {1, 0.5, 0.25}, {0.621, -0.162025, 0.20165}},
        {false, false, {1, 0.5, 0.25}, {0.621, 0.449685, 0.73885025}},
        {true, true, {0.5, 0.1, 0.2}, {0.876, 0.26402, 0.7289}},
        {true, false, {0.5, 0.1, 0.2}, {-0.1340299, 1.0504485, -0.6714187}},
    };
    for (const Case& k : cases) {
        // The planes are converted in place, so each case builds a new set.
        std::vector<cv::Mat> p = triple(CV_32FC1, k.in[0], k.in[1], k.in[2]);
        if (k.inverse)
            colorTwistPlanesB(p.data(), k.offsetFree);
        else
            colorTwistPlanesA(p.data(), k.offsetFree);
        // In the forward cases the first plane is 0.299 * 1 + 0.587 * 0.5 + 0.114 * 0.25 = 0.621
        // with or without offsets; only the other two depend on the flag.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i].at<float>(1, 2), k.out[i], 2e-6) << k.inverse << k.offsetFree << i;
    }
}

TEST(YCbCr16S, TruncatesForwardClampsBackAndRoundTrips) {
    std::vector<cv::Mat> p = triple(CV_16SC1, 10001, 20003, 30007);
    RGB2YCbCr16S(p, false);  // offsets scaled by 32767
    // The weighted sum is 18152.858 and the fraction is dropped; rounding would give 18153.
    EXPECT_EQ(p[0].at<short>(0, 0), 18152);
    EXPECT_EQ(p[1].at<short>(0, 0), 25224);
    EXPECT_EQ(p[2].at<short>(0, 0), 13267);
    p = triple(CV_16SC1, 10001, 20003, 30007);
    RGB2YCbCr16S(p, true);
    EXPECT_EQ(p[2].at<short>(0, 0), -4333);  // -4333.99 toward zero, not clamped
    p = triple(CV_16SC1, 30000, 5000, 5000);
    YCbCr2RGB16S(p, true);
    EXPECT_EQ(p[0].at<short>(1, 1), 32767);  // 39400 clamped
    EXPECT_EQ(p[1].at<short>(1, 1), 22989);
    EXPECT_EQ(p[2].at<short>(1, 1), 32767);
    // Offset-free round trip within 12 units.
    std::vector<cv::Mat> rgb;
    for (int i = 0; i < 3; ++i) {
        rgb.emplace_back(40, 50, CV_16SC1);
        cv::randu(rgb[i], 0, 32768);
    }
    std::vector<cv::Mat> t;
    for (auto& m : rgb) t.push_back(m.clone());
    RGB2YCbCr16S(t, true);
    YCbCr2RGB16S(t, true);
    // Both directions drop fractions, and the second also clamps, so the round trip is close but
    // not exact.
    for (int i = 0; i < 3; ++i) EXPECT_LE(cv::norm(t[i], rgb[i], cv::NORM_INF), 12.0) << i;
    std::vector<cv::Mat> f = triple(CV_32FC1, 0, 0, 0);
    // If the call returns without throwing, FAIL ends the test, so the string comparison is
    // reached only through the exception.
    try {
        RGB2YCbCr16S(f, true);
        FAIL();
    } catch (const char* s) {
        EXPECT_STREQ(s, "RGB2YCbCr16S - rgb[0].type() != CV_16SC1");
    }
    try {
        YCbCr2RGB16S(f, true);
        FAIL();
    } catch (const char* s) {
        EXPECT_STREQ(s, "YCbCr2RGB16S - yuv[0].type() != CV_16SC1");
    }
}

TEST(TopBottom, SplitAndMergeWithCrossFade) {
    cv::Mat src(100, 3, CV_32FC1);
    for (int r = 0; r < 100; ++r) src.row(r).setTo(r);
    cv::Mat top, bottom;
    // Each part is half the height plus the given 24 rows, 50 + 24 = 74. The top holds rows 0 to
    // 73 and the bottom rows 26 to 99, so they share 48 rows, twice the argument.
    ASSERT_EQ(TBSplit(src, top, bottom, 24), 74);
    EXPECT_EQ(top.rows, 74);
    EXPECT_EQ(bottom.at<float>(0, 0), 26.0f);  // rows 26..99
    // o = 48, h = 16, i = 42: rows 0-41 top, 42-57 faded with w = 1/16 .. 16/16, 58-99 bottom.
    cv::Mat t(74, 3, CV_32FC1, cv::Scalar(100)), b(74, 3, CV_32FC1, cv::Scalar(200));
    cv::Mat dst(100, 3, CV_32FC1, cv::Scalar(0));
    TBMerge(t, b, dst);
    for (int r = 0; r < 100; ++r) {
        // The overlap is 74 + 74 - 100 = 48 rows, but only the middle 16 are faded. Row 42 has
        // weight 1/16 and gives 106.25; row 57 has 16/16 and is already all bottom.
        const float w = r < 42 ? 0.0f : (r > 57 ? 1.0f : (r - 41) / 16.0f);
        EXPECT_NEAR(dst.at<float>(r, 1), 100.0f * (1 - w) + 200.0f * w, 1e-3f) << r;
    }
    // Overlap of 2 rows: h = 0, nothing written.
    cv::Mat t2(51, 3, CV_32FC1, cv::Scalar(1)), b2(51, 3, CV_32FC1, cv::Scalar(2));
    cv::Mat d2(100, 3, CV_32FC1, cv::Scalar(9));
    try {
        // Here the parts share 51 + 51 - 100 = 2 rows. The call has to throw before it touches the
        // output, which the count of changed pixels confirms.
        TBMerge(t2, b2, d2);
        FAIL();
    } catch (const char* s) {
        EXPECT_STREQ(s, "TBMerge: not enough overlap");
    }
    EXPECT_EQ(cv::countNonZero(d2 != 9.0f), 0);
}

TEST(AlphaBlendPlanes, ClampedAlphaAndTypes) {
    struct Case {
        float alpha;
        int want8;
        float wantF;
    } cases[] = {{1.5f, 100, 100.0f}, {-1.0f, 201, 201.0f}, {0.5f, 150, 150.5f}, {0.25f, 175, 175.75f}};
    // Alpha is the weight of the source and is clamped to 0..1, so 1.5 copies the source and -1
    // keeps the destination. At 0.25 the sum is 25 + 150.75 = 175.75, which an 8-bit plane stores
    // as 175.
    for (const Case& k : cases) {
        const cv::Mat s8(2, 2, CV_8UC1, cv::Scalar(100)), sF(2, 2, CV_32FC1, cv::Scalar(100));
        cv::Mat d8(2, 2, CV_8UC1, cv::Scalar(201)), dF(2, 2, CV_32FC1, cv::Scalar(201));
        alphaBlend(s8, d8, k.alpha);
        alphaBlend(sF, dF, k.alpha);
        EXPECT_EQ(d8.at<uchar>(1, 1), k.want8) << k.alpha;  // truncated
        EXPECT_FLOAT_EQ(dF.at<float>(1, 1), k.wantF) << k.alpha;
    }
    const cv::Mat s8(2, 2, CV_8UC1, cv::Scalar(1));
    cv::Mat dF(2, 2, CV_32FC1);
    // Source and destination must have the same type; mixing 8-bit and float throws.
    EXPECT_THROW(alphaBlend(s8, dF, 0.5f), const char*);
}

TEST(ReplicateBorder, BandsRepeatTheInnerEdge) {
    cv::Mat m(5, 6, CV_16SC1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) m.at<short>(y, x) = static_cast<short>(10 * y + x);
    cv::Mat same = m.clone();
    replicateBorder(same, 0, 0, 0, 0);
    EXPECT_EQ(cv::norm(same, m, cv::NORM_INF), 0.0);
    cv::Mat b = m.clone();
    // The widths are top, bottom, left and right.
    replicateBorder(b, 1, 2, 2, 1);  // inner region rows 1..2, columns 2..4
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            // Clamping the coordinates to the inner region finds the source pixel: (0, 0) takes
            // row 1, column 2, which is 12, and the opposite corner takes row 2, column 4, which
            // is 24.
            const int iy = std::min(std::max(y, 1), 2), ix = std::min(std::max(x, 2), 4);
            EXPECT_EQ(b.at<short>(y, x), 10 * iy + ix) << x << "," << y;
        }
    cv::Mat c(5, 5, CV_8UC1, cv::Scalar(0));
    c.at<uchar>(2, 2) = 42;
    // Borders of 2 on every side leave one inner pixel, which must fill all 25.
    replicateBorder(c, 2, 2, 2, 2);
    EXPECT_EQ(cv::countNonZero(c == 42), 25);
    // Borders of 3 and 2 use up all five rows, so no inner row is left to repeat.
    EXPECT_THROW(replicateBorder(c, 3, 2, 0, 0), const char*);
}

TEST(MergeBlockPlanes, FeatheredEdges) {
    const cv::Mat blk(10, 10, CV_32FC1, cv::Scalar(1000)), ex(10, 10, CV_32FC1, cv::Scalar(0));
    cv::Mat d(10, 10, CV_32FC1);
    // Width 1 means no feathering: even the outermost pixels, which get weight 0 at width 4, take
    // the block's value.
    mergeBlockPlanes(blk, ex, d, 1);
    EXPECT_EQ(cv::countNonZero(d == 1000.0f), 100);
    mergeBlockPlanes(blk, ex, d, 4);
    // Weights k/4 by row and by column, multiplied near the corners.
    struct Probe {
        int y, x;
        float v;
    } probes[] = {{0, 5, 0.0f}, {5, 9, 0.0f}, {1, 1, 62.5f}, {2, 5, 500.0f}, {5, 5, 1000.0f}, {8, 3, 187.5f}};
    // The weight counts steps from the nearest edge, up to 4. Pixel (8, 3) is one row from the
    // bottom and three columns from the left, so it gets 1/4 * 3/4 * 1000 = 187.5.
    for (const Probe& p : probes) EXPECT_NEAR(d.at<float>(p.y, p.x), p.v, 1e-3f) << p.y << "," << p.x;
    // Integer planes round each scaled term like the matrix arithmetic.
    const cv::Mat b8(10, 10, CV_8UC1, cv::Scalar(255)), e8(10, 10, CV_8UC1, cv::Scalar(0));
    cv::Mat d8(10, 10, CV_8UC1);
    mergeBlockPlanes(b8, e8, d8, 4);
    // This helper rounds, unlike alphaBlend, which drops the fraction in 8-bit planes.
    EXPECT_EQ(d8.at<uchar>(2, 5), 128);  // 127.5 -> 128
}
