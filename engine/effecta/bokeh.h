#pragma once
// Layered bokeh blur: each pixel of three 16-bit planes is blurred through the aperture as
// strongly as an 8-bit blur map asks, approximated by a short list of blur levels spaced by
// about sqrt(2) in radius. Large radii are blurred on a reduced copy; the convolution runs in
// the frequency domain tile by tile, with an optional boost of highlights. The foreground pass
// of the depth-of-field blur lays blurred copies over the plane through widened soft masks.
#include <vector>

#include <opencv2/core.hpp>

#include "BlockProcP1.h"

class CProgMsg;

// Blur levels for a blur map spanning [v, w] with aperture size W: from the top band down in
// steps of 1.414 while the next radius a * E (a = W * amount / 255) exceeds stopRadius (1 for the
// background pass, 2 for the foreground); descending, without the terminator.
std::vector<unsigned char> bokehLevels(int W, double amount, int v, int w, float stopRadius);

// Blurs planes[0..2] (CV_16SC1, one size) in place through aperturePlanes[i] (square CV_16SC1)
// as the CV_8UC1 blur map asks (0 sharp, 255 a radius of about W * amount). One progress step per
// level and plane. Returns 1 when done or when there is nothing to do (W * amount < 0.8, a map
// of zeros), 0 when the progress callback asked to stop: the planes not finished then keep their
// input values (planes blurred side by side all count as unfinished). Failures are thrown.
int runBokeh(std::vector<cv::Mat>& planes, std::vector<cv::Mat>& aperturePlanes, const cv::Mat& blurMap,
             CProgMsg* progress, double amount, float highlightBoost, float highlightThreshold);

// Planes of at most `samples` samples are blurred side by side (the default keeps previews
// there); returns the limit before. Lets tests reach either schedule.
long setBokehSideBySideLimit(long samples);

// One level of one plane: the samples with blur value <= fillLevel are filled from their
// surroundings (unless level == fillLevel), then the layer is blurred with the aperture scaled
// to this level's radius, on a reduced copy when the radius reaches 12.5 pixels. Returns false
// for the last level (level == fillLevel) and when the radius is below one pixel (layer left
// unchanged), else true.
bool doALayerBlur(cv::Mat& layer, const cv::Mat& blurMap, const cv::Mat& aperturePlane, unsigned char level,
                  unsigned char fillLevel, int targetRadius, float amount, float highlightThreshold,
                  float highlightBoost);

// Convolves a CV_16SC1 or CV_8UC1 layer in place with the kernel normalised to unit sum (a
// kernel summing to less than 1 acts as the identity). With highlightThreshold < 1 and
// highlightBoost > 1e-6, samples above the threshold (in 0..1) are first multiplied by a gain
// that grows with the kernel's area. Tiles run in parallel; the result is that of one block walk
// over the layer. Tiles for which `needed` says false (their output is never read) are skipped:
// the samples of their area are left meaningless (the layer's own or blends of them).
void convolveLayer(cv::Mat& layer, const cv::Mat& kernel, float highlightThreshold, float highlightBoost,
                   const CBlockProcP1::TileTest& needed = nullptr);

// The foreground pass: for each level from the smallest up, the current plane is blurred and
// laid over itself where the blur value exceeds the previous level, through a mask widened by
// about 7/8 of the kernel size. Result codes and progress as runBokeh.
int runBokehForeground(std::vector<cv::Mat>& planes, std::vector<cv::Mat>& aperturePlanes,
                       const cv::Mat& blurMap, CProgMsg* progress, float amount, float highlightBoost,
                       float highlightThreshold);

// One level of the foreground pass: blurs the layer and turns `mask` (a copy of the blur map) into
// the soft mask of the samples above lowerLevel. Returns false, both unchanged, when the level's
// radius is below one pixel.
bool doALayerBlurFront(cv::Mat& layer, cv::Mat& mask, const cv::Mat& aperturePlane, unsigned char level,
                       unsigned char lowerLevel, int targetRadius, float amount, float highlightThreshold,
                       float highlightBoost);
