/*
 * Runs forward and inverse 8x8 DCTs in place on the caller's float block through OpenCV.
 */
#include "nxp/dct.h"

#include <opencv2/core.hpp>

namespace {
NxpStatus dct8(float* block, int step, int flags) {
    if (!block) return nxpStsNullPtrErr;
    // The step is in bytes: a row of eight 4-byte floats takes 32.
    if (step < 32) return nxpStsStepErr;
    cv::Mat m(8, 8, CV_32FC1, block, static_cast<std::size_t>(step));
    cv::Mat t;
    cv::dct(m, t, flags);  // OpenCV's DCT is the orthonormal one
    t.copyTo(m);
    return nxpStsNoErr;
}
}  // namespace

NxpStatus nxpiDCT8x8Fwd_32f_C1I(float* block, int step) { return dct8(block, step, 0); }
NxpStatus nxpiDCT8x8Inv_32f_C1I(float* block, int step) { return dct8(block, step, cv::DCT_INVERSE); }
