#pragma once
// Masks through which the lens effects are applied locally: vignette, graduated ("natural")
// and linear gradient masks, drawn at a reduced working size that the callers scale up.
#include <opencv2/core.hpp>

class CProgMsg;

// Closed outline (value 255) of the superformula shape about the centre; a is the vertical and
// b the horizontal half-extent in pixels. With m = 4 and e1 = e2 = e3 = n the super-ellipse.
void drawSuperShape(cv::Mat& image, int centreX, int centreY, int m, int a, int b, float e1, float e2,
                    float e3);

// Filled vignette shape about the image centre, drawn into the mask (not cleared first):
// half-extent `size` of the half-sides, a super-ellipse for roundness > 0.05 or a rectangle,
// feathered by a Gaussian of 0.3 * feather of the image size. Throws
// "drawVignetteMask: maskMat.empty()".
void drawVignetteMask(cv::Mat& mask, float size, float feather, float roundness);

// Graduated mask about `centre` (x, y): type 0 radial or elliptical, 1 a band along the line at
// `rotation` degrees (both CV_8UC1, dithered by +-2 from the engine-wide nx::rand()), 2 a one-sided
// power ramp and 3 a power-exponential band (both CV_32FC1). Other types draw nothing. A width
// of 0.001 or less clears the mask without progress. One progress step per row; a stop leaves
// the remaining rows as they were. A mask of the wrong depth for the type throws.
void drawNaturalMask(CProgMsg* progress, cv::Mat& mask, int type, const double centre[2], float feather,
                     float rotation, float width, float height);

// Linear ramp on a CV_8UC1 mask: 0 on the line through p1 perpendicular to p1-p2 and on one
// side of it, 255 at the farthest corner of the other side. The int and float arguments are
// the callers' and not read. One progress step per row.
void drawGradientMask(CProgMsg* progress, cv::Mat& mask, int unused, const double p1[2], const double p2[2],
                      float unusedValue = 0.0f);
