/*
 * Passes one image built on the matrix's own pointer and step as both input and output of the
 * grid, and returns without filtering when setup reports nonzero.
 */
#include "bilateralgridplane.h"

#include "BilateralFilter.h"
#include "img.h"

void bilateralGridPlane(cv::Mat& plane, float rangeSampling, float spatialSampling, float minValue,
                        float maxValue) {
    const int s = static_cast<int>(spatialSampling);
    if (s < 2 || plane.empty()) return;
    IMG<float, 1> im(plane.cols, plane.rows, plane.ptr<float>(), static_cast<int>(plane.step));
    BilateralFilter grid;
    if (grid.setup(plane.cols, plane.rows, s, 0, minValue, maxValue, rangeSampling) != 0) return;
    grid.run(im, im, 0.0f);
}
