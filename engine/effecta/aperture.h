#pragma once
// Aperture shapes of the virtual lens (the point-spread kernels of the lens blur) and the
// scalar shaping curves that the highlight kernels share.
#include <opencv2/core.hpp>

// Draws one aperture plane into a square CV_8UC1 image (all samples are overwritten; only the
// row count is read). Centre c = (rows - 1) / 2, radius radiusFactor * c. blades 0 draws a
// disc, 3 or more a polygon whose blades are straight (|curvature| < 0.01), a circle
// (curvature 1) or arcs bulging outward (curvature > 0) or bending inward (< 0); rotation in
// degrees. The inside takes the brightness profile `creamy` (0 flat, 1 a cone, below 0 a
// bright rim), stretched so that the brightest sample is 255; the outside is 0.
void drawAperture(cv::Mat& image, int blades, float curvature, float rotation, float creamy,
                  float radiusFactor);

// Gives an existing CV_16SC1 aperture plane (8-bit values x 128) the profile `creamy` and turns
// it by `angle` degrees (counter-clockwise on screen) about (cols/2, rows/2) with cubic
// interpolation; samples that nothing maps onto keep their values. Returns 0.
int modifyAperturePlane(cv::Mat& plane, float angle, float creamy);

// Outline (value 255, not filled) of the rose curve rho = amplitude * sin(petals * theta)
// about the centre, drawn into the image without clearing it.
void drawRose(cv::Mat& image, int centreX, int centreY, int amplitude, int petals);

// 0 below edge0, 1 from edge1 on, the cubic u^2 (3 - 2u) between.
float smoothStep(float edge0, float edge1, float x);
// 1 when edge <= x, else 0.
float stepEdge(float edge, float x);
float clampValue(float x, float lo, float hi);
// x^(1/g). The power curves read x below 0 as 0: a negative sample has no real power.
float gammaCurve(float g, float x);
// x^(ln b / ln 0.5).
float biasCurve(float b, float x);
// The S-shaped gain curve made of two bias halves.
float gainCurve(float g, float x);
