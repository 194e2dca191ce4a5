#pragma once
// Shared by the tests that run the shipped filters on a photograph: the photograph, a measure of
// how far two results differ, and the sliders a filter declares.
#include <QMap>
#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>
#include <vector>

#include "NXFilterParams.h"

class NXFiltersAndEffectsModule;
class NxPresets;

extern const char* const kLadyBirdPath;

// The photograph at full size, or empty when the backgrounds package is not installed.
cv::Mat ladyBirdPhoto();

// A blue sky over a sunlit dune with grass, 1680 x 1050; empty when not installed.
extern const char* const kDunePath;
cv::Mat dunePhoto();

// Mean absolute difference of the 8-bit samples of two same-sized BGR pictures, in levels.
double meanAbsDiff(const cv::Mat& a, const cv::Mat& b, const cv::Rect& r);
double meanAbsDiff(const cv::Mat& a, const cv::Mat& b);
// The largest mean absolute difference over a grid of n x n tiles: a change confined to a part of
// the picture (a few highlights, one corner) counts fully.
double largestTileDiff(const cv::Mat& a, const cv::Mat& b, int n = 8);

// Reads the filter's bundled presets, in file order, into the panel's list; the files that did
// not read as one preset each (empty when all did).
QStringList readBundledPresets(const QString& filter, NxPresets& panel);

struct SliderRef {
    QString group;  // the group key, as "1Bokeh Adjustments"
    NXFilterParamDetails details;
};
// Every slider of the current filter, groups in key order, parameters in key order.
std::vector<SliderRef> filterSliders(NXFiltersAndEffectsModule* module);
