#pragma once
// Plane helpers of the enhancement utilities: colour twists to and from luma and two
// colour-difference planes, top/bottom split and merge, alpha blend, border replication and
// feathered block merge.
#include <vector>

#include <opencv2/core.hpp>

// In place on three CV_32FC1 planes of one size: RGB -> (Y, C1, C2) (A) and back (B). With
// `offsetFree` the colour-difference planes carry no offsets.
void colorTwistPlanesA(cv::Mat planes[3], bool offsetFree);
void colorTwistPlanesB(cv::Mat planes[3], bool offsetFree);

// The same twists on three CV_16SC1 planes (offsets scaled by 32767): the forward one
// truncates without clamping, the inverse clamps to 0..32767 before truncating.
void RGB2YCbCr16S(std::vector<cv::Mat>& rgb, bool offsetFree);
void YCbCr2RGB16S(std::vector<cv::Mat>& yuv, bool offsetFree);

// Headers over rows [0, a) and [rows - a, rows) of `src`, a = overlap + rows / 2; returns a.
int TBSplit(const cv::Mat& src, cv::Mat& top, cv::Mat& bottom, int overlap);
// Merges the halves of TBSplit into `dst` (full size): the upper third of the overlap from the
// top half, the middle third cross-faded, the rest from the bottom half. Throws
// "TBMerge: not enough overlap" before writing anything.
void TBMerge(const cv::Mat& top, const cv::Mat& bottom, cv::Mat& dst);

// dst = src * alpha + dst * (1 - alpha), alpha clamped to 0..1; CV_8UC1 (truncated) or CV_32FC1.
void alphaBlend(const cv::Mat& src, cv::Mat& dst, float alpha);

// Fills the border bands in place by repeating the outermost inner rows, then columns.
void replicateBorder(cv::Mat& m, int top, int bottom, int left, int right);

// dst = block, faded into `existing` over `feather` pixels at every edge (outermost ring =
// existing). `existing` must not share data with `dst`.
void mergeBlockPlanes(const cv::Mat& block, const cv::Mat& existing, cv::Mat& dst, int feather);
