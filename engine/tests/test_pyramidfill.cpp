#include <gtest/gtest.h>

#include "pyramidfill.h"

namespace {
cv::Mat fromRows(std::initializer_list<std::initializer_list<int>> rows) {
    cv::Mat m(static_cast<int>(rows.size()), static_cast<int>(rows.begin()->size()), CV_16SC1);
    int y = 0;
    for (const auto& r : rows) {
        int x = 0;
        for (int v : r) m.at<short>(y, x++) = static_cast<short>(v);
        ++y;
    }
    return m;
}
constexpr int H = -32768;
}  // namespace

TEST(PyramidFill, SingleHoleTakesTheBilinearCoarseValue) {
    // Coarse level: 2x2 means 20 (three known), 40, 60, 84. Fine (1, 1) reads the coarse level at
    // ((1 + 1/4) / 2) = 0.625 in both directions: 20, 40, 60, 84 with weights 3/8 and 5/8.
    cv::Mat p = fromRows({{10, 20, 40, 40}, {30, H, 40, 40}, {60, 60, 84, 84}, {60, 60, 84, 84}});
    const cv::Mat before = p.clone();
    pyramidFill(p, cv::Mat());
    const double top = 20 * 0.375 + 40 * 0.625, bottom = 60 * 0.375 + 84 * 0.625;
    EXPECT_EQ(p.at<short>(1, 1), static_cast<short>(std::lround(top * 0.375 + bottom * 0.625)));
    p.at<short>(1, 1) = H;
    EXPECT_EQ(cv::norm(p, before, cv::NORM_INF), 0.0);  // known samples unchanged
}

TEST(PyramidFill, HalvingRules) {
    // 5 rows x 4 columns: a 3 x 2 coarse level whose last row averages the pairs of fine row 4.
    cv::Mat f = fromRows({{1, 3, 5, 7}, {1, 3, 5, 7}, {10, H, H, H}, {H, H, H, 21}, {100, 201, H, 50}});
    cv::Mat c;
    pyramidFillDown(f, c);
    const cv::Mat want = fromRows({{2, 6}, {10, 21}, {150, 50}});
    ASSERT_EQ(c.size(), want.size());
    EXPECT_EQ(cv::norm(c, want, cv::NORM_INF), 0.0);
    // 3 x 3: last column from the pairs of column 2, the corner from the fine corner alone.
    cv::Mat o = fromRows({{1, 2, 9}, {3, 4, -3}, {7, H, H}});
    pyramidFillDown(o, c);
    EXPECT_EQ(cv::norm(c, fromRows({{2, 3}, {7, H}}), cv::NORM_INF), 0.0);
    // A 2x2 cell of holes is a hole one level down and is filled from deeper.
    cv::Mat p = fromRows({{H, H, 10, 10}, {H, H, 10, 10}, {10, 10, 10, 10}, {10, 10, 10, 10}});
    pyramidFill(p, cv::Mat());
    EXPECT_EQ(cv::countNonZero(p == 10), 16);
}

TEST(PyramidFill, MaskMarksHolesKnownSamplesStay) {
    cv::Mat p(37, 53, CV_16SC1), mask(37, 53, CV_8UC1);
    cv::randu(p, -32768, 32768);
    cv::randu(mask, 0, 2);
    p.at<short>(0, 0) = H;  // a marker outside the mask is raised to -32767 and kept
    mask.at<uchar>(0, 0) = 0;
    const cv::Mat before = p.clone();
    pyramidFill(p, mask);
    EXPECT_EQ(p.at<short>(0, 0), -32767);
    int changed = 0;
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.cols; ++x) {
            ASSERT_NE(p.at<short>(y, x), H);
            if (!mask.at<uchar>(y, x) && (y || x)) changed += p.at<short>(y, x) != before.at<short>(y, x);
        }
    EXPECT_EQ(changed, 0);
    // A constant plane fills to the constant.
    cv::Mat flat(37, 53, CV_16SC1, cv::Scalar(1234));
    pyramidFill(flat, mask);
    EXPECT_EQ(cv::countNonZero(flat != 1234), 0);
}

TEST(PyramidFill, EndsWithoutAnyKnownSample) {
    // Every sample a hole (for example a reduced layer in which no blur value lies above the fill
    // level): nothing to fill from, and the descent must end.
    cv::Mat p(3, 3, CV_16SC1, cv::Scalar(500));
    p.at<short>(1, 1) = H;
    const cv::Mat all(3, 3, CV_8UC1, cv::Scalar(255));
    pyramidFill(p, all);
    EXPECT_EQ(p.at<short>(0, 0), 500);
    EXPECT_EQ(p.at<short>(1, 1), -32767);
    cv::Mat q(4, 5, CV_16SC1, cv::Scalar(H));
    pyramidFill(q, cv::Mat());
    EXPECT_EQ(cv::countNonZero(q != -32767), 0);
    // Nothing marked: nothing changes.
    cv::Mat r(4, 5, CV_16SC1, cv::Scalar(-32767));
    pyramidFill(r, cv::Mat());
    EXPECT_EQ(cv::countNonZero(r != -32767), 0);
}

TEST(PyramidFill, HolesFromAMapLevelEqualTheMaskedFill) {
    // Holes where the map is at most the level, as with the mask of those samples; also when
    // every sample is a hole and with samples that hold the marker value.
    cv::Mat plane(37, 53, CV_16SC1), map(37, 53, CV_8UC1);
    cv::randu(plane, -32768, 32767);
    plane(cv::Rect(3, 4, 5, 2)).setTo(-32768);
    cv::randu(map, 0, 256);
    for (int level : {0, 100, 200, 255}) {
        cv::Mat a = plane.clone(), b = plane.clone();
        pyramidFill(a, map <= level);
        pyramidFillAtOrBelow(b, map, level);
        EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0) << level;
    }
}

TEST(PyramidFill, FillIntoCellsEqualsTheWholeFillThere) {
    // Odd sizes, marker samples, cells of holes only, without holes and mixed; into another plane
    // and in place, with and without the map's cells and the shared first halving. Outside the
    // cells the destination keeps what it held.
    cv::Mat plane(101, 77, CV_16SC1), map(101, 77, CV_8UC1);
    cv::randu(plane, -32768, 32767);
    plane(cv::Rect(3, 4, 5, 2)).setTo(-32768);
    plane(cv::Rect(60, 90, 9, 7)).setTo(-32768);
    cv::randu(map, 0, 256);
    map(cv::Rect(0, 0, 40, 33)).setTo(10);     // all holes for the levels above 10
    map(cv::Rect(40, 40, 37, 61)).setTo(250);  // no hole below 250
    PlaneCells cells(plane.size());
    cells.add(cv::Rect(0, 0, 20, 20));
    cells.add(cv::Rect(30, 30, 47, 40));
    cells.add(cv::Rect(70, 95, 7, 6));
    const MapRange range(map);
    cv::Mat half;
    pyramidHalveRaised(plane, half);
    cv::Mat inCells(plane.size(), CV_8UC1, cv::Scalar(0));
    cells.forSpans([&](int y0, int y1, int x0, int x1) { inCells(cv::Range(y0, y1), cv::Range(x0, x1)).setTo(1); });
    for (int level : {0, 9, 100, 200, 255}) {
        cv::Mat want = plane.clone();
        pyramidFillAtOrBelow(want, map, level);
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(::testing::Message() << "level " << level << " variant " << variant);
            const bool inPlace = variant == 2, withRange = variant == 1;
            cv::Mat dst = inPlace ? plane.clone() : cv::Mat(plane.size(), CV_16SC1, cv::Scalar(1234));
            const cv::Mat before = dst.clone();
            const cv::Mat src = inPlace ? dst : plane;
            pyramidFillAtOrBelowInto(src, dst, map, level, cells, withRange ? &range : nullptr,
                                     withRange ? &half : nullptr);
            int bad = 0, touched = 0;
            for (int y = 0; y < plane.rows; ++y)
                for (int x = 0; x < plane.cols; ++x) {
                    if (inCells.at<uchar>(y, x))
                        bad += dst.at<short>(y, x) != want.at<short>(y, x);
                    else
                        touched += dst.at<short>(y, x) != before.at<short>(y, x);
                }
            EXPECT_EQ(bad, 0);
            EXPECT_EQ(touched, 0);
        }
    }
}
