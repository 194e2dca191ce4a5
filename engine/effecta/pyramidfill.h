#pragma once
// Push-pull hole filling of a 16-bit plane: holes (the marker -32768) take the bilinear
// enlargement of a pyramid of means of the known samples. Known samples never change.
#include <opencv2/core.hpp>

#include "planecells.h"

// Raises samples below -32767 to -32767 and marks the samples under a nonzero byte of `mask`
// (CV_8UC1 of the plane's size, or empty) as holes, then fills every hole of the CV_16SC1
// plane. A plane without any known sample is left as it is (markers raised to -32767).
void pyramidFill(cv::Mat& plane, const cv::Mat& mask);
// The same with the holes where the CV_8UC1 `map` (of the plane's size) is at most `level`,
// without a mask of its own.
void pyramidFillAtOrBelow(cv::Mat& plane, const cv::Mat& map, int level);
// pyramidFillAtOrBelow of a copy of `src` written into `dst` (src's size and type; may be src)
// inside `cells` only: the whole plane is read, the rest of dst is left as it was. `range` (the
// map's cells) with `raisedHalf` (pyramidHalveRaised of src) spares reading the parts of the
// plane where the map has no hole or only holes; both or neither.
void pyramidFillAtOrBelowInto(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, int level,
                              const PlaneCells& cells, const MapRange* range = nullptr,
                              const cv::Mat* raisedHalf = nullptr);
// The first halving of the pyramid of a plane without holes: markers raised to -32767.
void pyramidHalveRaised(const cv::Mat& plane, cv::Mat& half);

// Halves `fine` into `coarse` (ceil(rows/2) x ceil(cols/2)): each sample the truncated mean of
// the known samples of its 2x2 block (at odd edges the 2 or 1 samples there), -32768 when none.
void pyramidFillDown(const cv::Mat& fine, cv::Mat& coarse);

// Fills the holes of `fine` with the bilinear enlargement of the hole-free `coarse` (coarse
// position (x, y) lands at (2x - 1/4, 2y - 1/4)).
void pyramidFillUp(const cv::Mat& coarse, cv::Mat& fine);
