#pragma once
// Cartesian to polar conversion of single-precision (x, y) pairs.
#include "nxp/status.h"

// For i < len: mag[i] = √(x[i]² + y[i]²) and phase[i] = atan2(y[i], x[i]) in [−π, π], both in
// single precision with the accuracy of the C library (not a table approximation). Either output
// may be null to skip it. Returns nxpStsNullPtrErr when x or y is null, nxpStsSizeErr when len < 0.
int nxpCartToPolar_32f(const float* x, const float* y, float* mag, float* phase, int len);
