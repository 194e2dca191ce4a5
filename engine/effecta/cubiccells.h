#pragma once
// Bicubic enlargement of a reduced layer, computed only in the map cells a composite reads.
#include <opencv2/core.hpp>

#include "planecells.h"

// Writes into `full` (CV_16SC1, larger than `small` on both sides) the samples of OpenCV's
// INTER_CUBIC enlargement of `small` (CV_16SC1), exactly, in the cells of `range` (a map of
// full's size) holding values inside (lo, hi); the rest of `full` is left alone.
void enlargeCubicInCells(const cv::Mat& small, cv::Mat& full, const MapRange& range, int lo, int hi);
