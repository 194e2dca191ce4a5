#pragma once
// Film grain from grain samples of film stocks: a sample file is read from a folder,
// descrambled, centred on zero and rescaled into a 512 x 512 tile assembled from randomly placed
// and flipped windows; a plane is filled with such tiles; and grain is laid over an image plane
// with a per-stock strength curve of the brightness.
#include <cstdint>

#include <opencv2/core.hpp>

#include "GrainSampleFiles.h"
#include "nxtypes.h"

// The 257 entries of grain response curve 0..12.
const short* grainResponseCurve(int curve);
// Side of the last canvas loadGrainSample builds for a fineness, and how many 4N passes precede
// it (fineness >= 1).
int grainCanvasSide(int fineness, int* quadPasses);

// A 512 x 512 CV_16SC1 grain tile of the stock; finer as `fineness` grows. Throws "Wrong grain
// type" for a type outside 0..20, and a text for a null folder, a fineness below 1, a missing
// file or a sample smaller than 512 x 512. Returns 0.
int loadGrainSample(cv::Mat& tile, int grainType, int fineness, const char* folder);
// Fills `canvas` (CV_16SC1, allocated) with random, flipped windows of the sample cross-faded
// over their overlap.
void tileGrainSample(const cv::Mat& sample, cv::Mat& canvas, int window, int overlap);
// Fills `out` with grain tiles of fineness (int)(size * scale); the process-wide generator is
// reseeded with 0 first. Returns 0, or -1 when the progress callback stopped it (the tiles not
// yet reached keep what `out` held); the caller's frame handles the stop.
int generateFilmGrain(const cv::Mat& in, cv::Mat& out, int size, int grainType, const char* folder,
                      NXProgress* progress, float scale);
// out = (image - 1) + curve(image - 1) * grain * strength / 16384, 16-bit.
int applyGrain16S(const cv::Mat& image, const cv::Mat& grain, cv::Mat& out, int grainType, float strength);
// out = image + curve(image) * strength * grain, float (types 0..12).
int applyGrain32F(const cv::Mat& image, const cv::Mat& grain, cv::Mat& out, int grainType, float strength);
// One random size x size window of a 16-bit tile as float / 32767.
void cropGrainWindow(const cv::Mat& tile, cv::Mat& out, int size);
