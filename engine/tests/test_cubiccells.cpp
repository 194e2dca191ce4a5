/*
 * Compares CubicEnlarger, which enlarges just the requested cells of a plane, with cv::resize over
 * the whole plane. MapRange picks the cells from a map, the enlarger delivers their rows, and the
 * test gathers them in a marked output. Cells that were picked must match OpenCV exactly, and the
 * rest must keep the marker.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <opencv2/imgproc.hpp>

#include "cubiccells.h"
#include "planecells.h"

TEST(CubicEnlarger, EqualsOpenCVsEnlargementInTheCellsAsked) {
    // Widths with and without a tail of fewer than eight columns, scales from 1.3 to 9, a map
    // whose middle band of values is read, smooth and rough layers with saturating samples.
    struct Case {
        int sw, sh, w, h;
    } cases[] = {{101, 77, 403, 301}, {40, 30, 360, 272}, {333, 250, 437, 330}, {9, 7, 83, 59}};
    cv::RNG rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h);
        cv::Mat small(c.sh, c.sw, CV_16SC1);
        rng.fill(small, cv::RNG::UNIFORM, -32768, 32768);
        // A flat half at the top of the range beside full-range noise makes the cubic overshoot
        // hit saturation.
        small(cv::Rect(0, 0, c.sw / 2, c.sh)).setTo(32767);
        cv::Mat want;
        cv::resize(small, want, cv::Size(c.w, c.h), 0, 0, cv::INTER_CUBIC);
        cv::Mat map(c.h, c.w, CV_8UC1);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                map.at<uchar>(y, x) = static_cast<uchar>((x + 2 * y) * 255 / (c.w + 2 * c.h));
        const MapRange range(map);
        cv::Mat full(c.h, c.w, CV_16SC1, cv::Scalar(-7));
        const CubicEnlarger up(small, full.size());
        range.forCells(60, 190, [&](int y0, int y1, int x0, int x1) {
            // The row pointer starts at column x0, not at column 0, hence the offset on the
            // destination alone.
            up.rows(y0, y1, x0, x1, [&](int y, const short* row) {
                std::memcpy(full.ptr<short>(y) + x0, row, static_cast<std::size_t>(x1 - x0) * sizeof(short));
            });
        });
        int bad = 0, touched = 0, untouchedKept = 0, untouched = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const int gx = x / MapRange::kCell, gy = y / MapRange::kCell;
                // A cell counts as picked when it may hold a value strictly between 60 and 190.
                if (range.cellMax(gx, gy) > 60 && range.cellMin(gx, gy) < 190) {
                    ++touched;
                    bad += full.at<short>(y, x) != want.at<short>(y, x);
                } else {
                    ++untouched;
                    untouchedKept += full.at<short>(y, x) == -7;
                }
            }
        // Both kinds of cell must occur, or the two checks below would pass without testing
        // anything.
        EXPECT_GT(touched, 0);
        EXPECT_GT(untouched, 0);
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(untouchedKept, untouched);
    }
}
