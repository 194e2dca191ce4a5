/*
 * Runs the library's bilateral filter on a copy of the plane widened by the kernel radius on every
 * side, so that kernels at the edge read border pixels instead of memory outside the image.
 */
#include "HueBandFilter.h"

#include <algorithm>
#include <cmath>

#include "nxp/bilateral.h"

int hueBandRadius(int diameter, float sigmaSpace) {
    // Diameter 5 gives 2; without a diameter, sigmaSpace 3 gives 4.5, which rounds to 4.
    const int r =
        diameter > 0 ? diameter / 2 : static_cast<int>(std::nearbyint(1.5 * static_cast<double>(sigmaSpace)));
    return std::max(r, 1);
}

void hueBandFilter(const cv::Mat& src, cv::Mat& dst, int diameter, float sigmaColor, float sigmaSpace,
                   int borderType) {
    if (src.type() != CV_8UC1) throw "hueBandFilter - src.type() != CV_8UC1";
    const int r = hueBandRadius(diameter, sigmaSpace);
    cv::Mat big;
    cv::copyMakeBorder(src, big, r, r, r, r, borderType, cv::Scalar(0));
    dst.create(src.size(), CV_8UC1);
    // The library's status is not looked at: a filter it refuses leaves dst as it was.
    nxpFilterBilateralGauss_8u_C1R(big.ptr<uchar>(r) + r, static_cast<int>(big.step), dst.ptr<uchar>(),
                                   static_cast<int>(dst.step), {src.cols, src.rows}, r, 1,
                                   sigmaColor * sigmaColor, sigmaSpace * sigmaSpace);
}
