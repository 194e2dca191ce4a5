#pragma once
// Small dense least squares: x minimises |A x - b| for a row-major rows x cols matrix A
// (rows >= cols, at most 16 x 8), by Householder QR and back substitution in single precision.
// Returns nxpStsNoErr, nxpStsNullPtrErr, or nxpStsSizeErr for sizes outside those limits.
#include "nxp/status.h"

int nxpQRLeastSquares_32f(const float* A, int rows, int cols, const float* b, float* x);
