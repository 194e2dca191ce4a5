/*
 * Helpers that prepare kernels and gradient operators for the packed FFT and blank the border of a
 * plane. They keep no state; callers supply the planes and the transform.
 */
#include "DeblurSpectra.h"

#include <algorithm>

int deblurFFTOrder(int side) {
    for (int o = 6; o <= 11; ++o)
        if (side == (1 << o)) return o;
    return 0;
}

void placeKernelWrapped(const cv::Mat& kernel, cv::Mat& plane) {
    plane.setTo(0);
    const int n = plane.cols, E = kernel.rows / 2, B = kernel.cols / 2;
    // With a 5 x 5 kernel on a side of 64, element (0, 0) lands at (62, 62) and the centre (2, 2)
    // at (0, 0), so filtering causes no shift.
    for (int i = 0; i < kernel.rows; ++i)
        for (int j = 0; j < kernel.cols; ++j)
            plane.at<float>(((i - E) % n + n) % n, ((j - B) % n + n) % n) = kernel.at<float>(i, j);
}

void differencePower(cv::Mat& out, cv::Mat& work, cv::Mat& op, const NxpFFTSpec_R_32f* spec) {
    const int n = out.cols, step = static_cast<int>(out.step);
    const NxpSize roi{n, out.rows};
    out.setTo(0);
    for (int axis = 0; axis < 2; ++axis) {
        // The previous pass left its power spectrum in op, so it must be cleared before the next
        // operator is placed.
        op.setTo(0);
        op.at<float>(0, 0) = -1.0f;
        if (axis == 0)
            op.at<float>(0, n - 1) = 1.0f;
        else
            op.at<float>(n - 1, 0) = 1.0f;
        nxpFFTFwd_RToPack_32f_C1R(op.ptr<float>(), step, work.ptr<float>(), step, spec, nullptr);
        nxpPowerPackSlots_32f_C1R(work.ptr<float>(), step, op.ptr<float>(), step, roi);
        out += op;
    }
}

void clearFrame(cv::Mat& m, int rows, int cols) {
    rows = std::min(rows, m.rows);
    cols = std::min(cols, m.cols);
    m.rowRange(0, rows).setTo(0);
    m.rowRange(m.rows - rows, m.rows).setTo(0);
    m.colRange(0, cols).setTo(0);
    m.colRange(m.cols - cols, m.cols).setTo(0);
}
