#pragma once
// Re-balances three colour planes from one colour temperature to another: each plane is
// multiplied by its channel's white factor at the reference temperature over the factor at
// the destination temperature, tile by tile.
#include <vector>

#include <opencv2/core.hpp>

#include "nxtypes.h"

// White factors (red, green, blue) at `kelvin`, clamped to [1000, 12000]: each the ratio of two
// fifth-degree polynomials of the temperature, evaluated by Horner's rule in single precision.
void temperatureWhite(float white[3], float kelvin);
// dst_c = sum_k twist[c][k] src_k + twist[c][3], in place on three float blocks of the first
// block's size and row stride. Returns 1.
int twistBlockPlanes(const std::vector<cv::Mat>& blocks, const float twist[3][4]);
// in: three CV_16SC1 planes (red, green, blue); out: three planes of the same size holding a
// copy of in, corrected in place. refTemp 0 means a white of (1, 1, 1); other reference
// temperatures are clamped to [1000, 12000]. Reports one progress step per tile of 128 x 128.
// Returns 1, or 0 when the progress callback asked to stop (the tiles done so far are written).
int color_temperature_correction(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out,
                                 NXProgress* progress, float refTemp, float destTemp);
