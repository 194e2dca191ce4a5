/*
 * Multiplies a float signal in place by a Blackman window evaluated in double.
 */
#include "nxp/signal.h"

#include <cmath>

NxpStatus nxpsWinBlackman_32f_I(float* v, int len, float alpha) {
    if (!v) return nxpStsNullPtrErr;
    if (len < 3) return nxpStsSizeErr;
    // With alpha = -0.16 the coefficients are 0.42, 0.5 and 0.08; the weight is about 0 at both
    // ends and 1 midway.
    const double a = alpha, n1 = len - 1, pi = 3.14159265358979323846;
    for (int k = 0; k < len; ++k) {
        const double w =
            (a + 1.0) / 2.0 - 0.5 * std::cos(2.0 * pi * k / n1) - (a / 2.0) * std::cos(4.0 * pi * k / n1);
        v[k] *= static_cast<float>(w);
    }
    return nxpStsNoErr;
}
