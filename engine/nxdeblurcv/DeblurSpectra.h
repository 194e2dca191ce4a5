#pragma once
// Pieces shared by the frequency-domain deblur classes (square power-of-two planes, packed
// spectra of the platform FFT).
#include <opencv2/core.hpp>

#include "nxp/fft.h"

// FFT order of a plane side: 6..11 for 64..2048, 0 for any other side.
int deblurFFTOrder(int side);
// Zeroes `plane` (square, allocated) and places the kernel in it with element (rows/2, cols/2)
// at the origin, wrapped around the edges.
void placeKernelWrapped(const cv::Mat& kernel, cv::Mat& plane);
// |Dx|^2 + |Dy|^2 of the wrapped forward differences, in packed slots (see
// nxpPowerPackSlots_32f_C1R), into `out`; `work` and `op` are scratch planes of its size.
void differencePower(cv::Mat& out, cv::Mat& work, cv::Mat& op, const NxpFFTSpec_R_32f* spec);
// Sets the first and last `rows` rows and `cols` columns of a matrix to 0.
void clearFrame(cv::Mat& m, int rows, int cols);
