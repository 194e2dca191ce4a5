#pragma once
// General routines of the aperture unit beside the aperture kernel: same-size and
// frequency-domain convolutions, a 16-bit to 8-bit reduction with error diffusion, a weighted
// remap, the decreasing list of blur radii, a status printer and a byte comparison.
#include <cstdint>

#include <opencv2/core.hpp>

#include "nxp/fft.h"

// Same-size linear convolution (zeros outside) of a float image of one or more channels.
void convolveSame(const cv::Mat& src, const cv::Mat& kernel, cv::Mat& dst);
// Circular convolution of a 128 x 128 float image through a real 2-D transform, kernel centred.
void convolveFFT128(const cv::Mat& src, const cv::Mat& kernel, cv::Mat& dst, int size);
// The transform, product and quadrant-swapped copy of convolveFFT128 with the caller's set-up:
// `kernelPlane` is the centred kernel of size x size, the work buffers size x size floats with
// row step `bufStep` bytes.
void convolveFFT(const cv::Mat& src, cv::Mat& dst, int size, const NxpFFTSpec_R_32f* spec, const float* kernelPlane,
                 float* srcSpectrum, float* kernelSpectrum, float* product, float* result, NxpSize roi, int bufStep);
// 16-bit same-size convolution with replicated borders, divided by `divisor`, in place.
void convolveSame16s(cv::Mat& image, const cv::Mat& kernel, int divisor);
// 16-bit unsigned to 8-bit, 256 levels with error diffusion and noise (0..100 per cent).
void reduceTo8Bit(const cv::Mat& src, cv::Mat& dst, int noise);
// Remap along rows by maps grown from the 8-bit weights (1 / (w / 255 * 10 + 1) per step).
void remapByWeights(const cv::Mat& src, cv::Mat& dst, const cv::Mat& weights, bool skipMaps);
// Decreasing blur radii from `highest` by factors of `ratio`; returns their count (the last one is
// repeated once after them, uncounted).
int blurLevelList(int size, int lowest, int highest, std::uint8_t* levels, float amount, float threshold,
                  float ratio);
int printIppStatus(int status);
int sameByte(unsigned char a, unsigned char b);
