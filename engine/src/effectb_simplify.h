#pragma once
// The per-tile simplification driver of the secondary effect family: flat regions through area
// simplification, a level and gamma adjustment, an optional luma detail layer and optional
// edge lines drawn dark or light, on three float planes in [0, 1].
#include "img.h"

// edgeMode: 1000 and above draws light edges (the code less 1000), below dark ones; of the rest,
// 4 and above combines the planes' edges into their maximum and passes the code less 4 to the
// edge pass. Returns 1; a work plane that cannot be allocated throws 102, a damaged guard 103.
int simplifyRGBMain(GIMG<float>* planes[3], int colourSpace, int edgeMode, int edgeInt, float strength, float size,
                    float level1, float level2, float level3, float level4, float detailStrength, float detail2,
                    float detailArea2, float detailArea1, float detail1, float edgeScale, float edgeStrength,
                    float edgeValue1, float edgeValue2);

#include <opencv2/core.hpp>

// Per channel of an 8-bit three-channel image, the first value at which the running count of
// its histogram exceeds half the pixel count. Returns 1.
int channelMedians8u(const cv::Mat& image, float out[3]);
