/*
 * Solves a small overdetermined system in the least-squares sense by Householder QR. A is
 * row-major without padding between rows.
 */
#include "nxp/qr.h"

#include <Eigen/Dense>

int nxpQRLeastSquares_32f(const float* A, int rows, int cols, const float* b, float* x) {
    if (!A || !b || !x) return nxpStsNullPtrErr;
    // The upper limits match the fixed Eigen capacities below.
    if (cols < 1 || rows < cols || rows > 16 || cols > 8) return nxpStsSizeErr;
    // Bounded sizes keep everything on the stack: this runs once per pixel.
    using Mat = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor, 16, 8>;
    using Vec = Eigen::Matrix<float, Eigen::Dynamic, 1, 0, 16, 1>;
    const Mat m = Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
        A, rows, cols);
    const Vec v = Eigen::Map<const Eigen::VectorXf>(b, rows);
    // There is no column pivoting, so the columns of A must be linearly independent.
    Eigen::HouseholderQR<Mat> qr(m);
    const Eigen::Matrix<float, Eigen::Dynamic, 1, 0, 8, 1> s = qr.solve(v);
    // The inputs were copied, so x may overlap them.
    for (int i = 0; i < cols; ++i) x[i] = s[i];
    return nxpStsNoErr;
}
