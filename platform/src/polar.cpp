/*
 * Converts Cartesian vectors to magnitude and phase in radians, either output being optional.
 */
#include "nxp/polar.h"

#include <cmath>

int nxpCartToPolar_32f(const float* x, const float* y, float* mag, float* phase, int len) {
    if (!x || !y) return nxpStsNullPtrErr;
    if (len < 0) return nxpStsSizeErr;
    if (mag)
        for (int i = 0; i < len; ++i) mag[i] = std::sqrt(x[i] * x[i] + y[i] * y[i]);
    // x and y are read again here, so mag must not overlap them.
    if (phase)
        for (int i = 0; i < len; ++i) phase[i] = std::atan2(y[i], x[i]);
    return nxpStsNoErr;
}
