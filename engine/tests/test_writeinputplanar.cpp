// Planar host-image walker writing into its input planes or into a BGRA display image.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "BlockProcWriteInputPlanar.h"
#include "nxtest_mats.h"

namespace {
// One generator runs through all planes, so they differ from each other while the same seed
// repeats the whole set. The upper bound of a uniform fill is exclusive: 8-bit samples reach 255,
// 16-bit ones 32768.
std::vector<cv::Mat> randomPlanes(int n, int rows, int cols, int type, unsigned seed) {
    std::vector<cv::Mat> p(n);
    cv::RNG rng(seed);
    for (auto& m : p) {
        m.create(rows, cols, type);
        rng.fill(m, cv::RNG::UNIFORM, 0, type == CV_8UC1 ? 256 : 32769);
    }
    return p;
}
// Identity walk; returns the rows in a row overlap of two bands.
std::vector<bool> walk(CBlockProcWriteInputPlanar& p) {
    // One flag per image row. lastEnd is the first row below the previous band, so a band ending
    // at 300 followed by one starting at 276 flags rows 276 to 299.
    std::vector<bool> ov(static_cast<std::size_t>(p.m_h), false);
    int lastEnd = 0;
    while (p.getABlock()) {
        // A block at x = 0 opens a new band. The end is capped at the image height, which keeps
        // the index into ov in range when the last tile hangs over the bottom.
        if (p.m_x == 0) {
            for (int y = p.m_y; y < lastEnd; ++y) ov[y] = true;
            lastEnd = std::min(p.m_h, p.m_y + p.m_tileH);
        }
        p.doneABlock();
    }
    return ov;
}
// Largest absolute difference over the rows whose flag equals inOverlaps, or 0 if there is no such
// row. rows needs an entry for each row of a.
double maxDiff(const cv::Mat& a, const cv::Mat& b, const std::vector<bool>& rows, bool inOverlaps) {
    double d = 0;
    for (int y = 0; y < a.rows; ++y)
        if (rows[y] == inOverlaps) d = std::max(d, cv::norm(a.row(y), b.row(y), cv::NORM_INF));
    return d;
}
}  // namespace

TEST(WriteInputPlanar, InPlaceIdentityWalksWithAndWithoutAlign16) {
    for (int type : {CV_8UC1, CV_16UC1})
        for (bool align : {false, true})
            for (int mode : {0, 1}) {
                const auto orig = randomPlanes(3, 700, 1000, type, 21);
                std::vector<cv::Mat> planes;
                // The walk overwrites the planes it is given, so it works on clones and orig stays
                // as the reference.
                for (auto& m : orig) planes.push_back(m.clone());
                cv::Mat none;
                CBlockProcWriteInputPlanar p;
                // With align16 the tile is rounded up: a block is taller than blockH.
                p.init(planes.data(), none, 3, 3, 300, 260, align, 24, 16, mode, type == CV_8UC1 ? 17 : 33);
                const auto rows = walk(p);
                for (int i = 0; i < 3; ++i) {
                    // Rows covered by a single band must come back exactly; rows blended from two
                    // bands may be off by one through rounding.
                    EXPECT_EQ(maxDiff(planes[i], orig[i], rows, false), 0) << type << align << mode << i;
                    EXPECT_LE(maxDiff(planes[i], orig[i], rows, true), 1) << type << align << mode << i;
                }
            }
}

TEST(WriteInputPlanar, DisplayImageValuesAndAlpha) {
    // Grey 16-bit: 32767 -> 255, 32639 -> 254, 128 -> 1, 127 -> 0; colour planes land in R, G, B.
    cv::Mat grey(1, 4, CV_16UC1);
    grey.at<unsigned short>(0, 0) = 32767;
    grey.at<unsigned short>(0, 1) = 32639;
    grey.at<unsigned short>(0, 2) = 128;
    grey.at<unsigned short>(0, 3) = 127;
    // The display image is one column wider than the plane, so its last pixel shows whether the
    // walk writes past the plane.
    cv::Mat bgra(1, 5, CV_8UC4, cv::Scalar::all(9));
    CBlockProcWriteInputPlanar g;
    g.init(&grey, bgra, 1, 1, 64, 64, false, 8, 4, 0, 32);
    walk(g);
    // Each value is the sample divided by 128 with the fraction dropped: 32639 / 128 = 254.99
    // gives 254.
    const int want[4] = {255, 254, 1, 0};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(bgra.at<cv::Vec4b>(0, x), cv::Vec4b(want[x], want[x], want[x], 255)) << x;
    }
    EXPECT_EQ(bgra.at<cv::Vec4b>(0, 4), cv::Vec4b(9, 9, 9, 9));  // outside the planes
    EXPECT_EQ(grey.at<unsigned short>(0, 0), 32767);             // the planes stay as they were

    const auto rgb = randomPlanes(3, 300, 400, CV_8UC1, 4);
    cv::Mat disp(300, 400, CV_8UC4, cv::Scalar::all(0));
    CBlockProcWriteInputPlanar c;
    c.init(rgb.data(), disp, 3, 3, 128, 128, false, 16, 8, 0, 17);
    const auto rows = walk(c);
    std::vector<cv::Mat> ch;
    cv::split(disp, ch);
    // The display image is stored blue, green, red, alpha, so plane 0 is found in channel 2 and
    // plane 2 in channel 0.
    EXPECT_EQ(maxDiff(ch[2], rgb[0], rows, false), 0);
    EXPECT_EQ(maxDiff(ch[0], rgb[2], rows, false), 0);
    EXPECT_LE(maxDiff(ch[1], rgb[1], rows, true), 1);
    EXPECT_EQ(cv::countNonZero(ch[3] != 255), 0);
}

TEST(WriteInputPlanar, RefusedArguments) {
    const auto three = randomPlanes(3, 50, 50, CV_8UC1, 1);
    cv::Mat none, disp(50, 50, CV_8UC4);
    CBlockProcWriteInputPlanar p;
    EXPECT_EQ(nxtest::thrownText([&] { p.init(three.data(), none, 3, 1, 64, 64, false, 8, 4, 0, 17); }),
              "numOfInPlanes != numOfOutPlanes");
    // The same call with code 17 is accepted in the tests above; code 16 is not accepted for three
    // 8-bit planes.
    EXPECT_NE(nxtest::thrownText([&] { p.init(three.data(), none, 3, 3, 64, 64, false, 8, 4, 0, 16); }), "");
    EXPECT_NE(nxtest::thrownText([&] { p.init(three.data(), disp, 1, 1, 64, 64, false, 8, 4, 0, 33); }), "");
    // An overlap of 56 and two borders of 4 use up the whole tile of 64, so the walk could not
    // advance.
    EXPECT_NE(nxtest::thrownText([&] { p.init(three.data(), none, 3, 3, 64, 64, false, 56, 4, 0, 17); }), "");
    // init accepts this code, and the walk then ends before its first block.
    p.init(three.data(), disp, 3, 3, 64, 64, false, 8, 4, 0, 18);
    EXPECT_EQ(p.getABlock(), nullptr);  // code 18 is not displayed
}
