/*
 * Adds Gaussian noise to a float plane in place, reproducibly for a given seed and size. On
 * success the seed is replaced from the generator, so a following call draws different noise; a
 * rejected call leaves it alone.
 */
#include "nxp/noise.h"

#include <cmath>
#include <cstddef>

#include <opencv2/core.hpp>

int nxpAddRandGauss_32f_C1IR(float* data, int step, NxpSize size, float mean, float stdDev,
                             unsigned int* seed_p) {
    if (!data || !seed_p) return nxpStsNullPtrErr;
    if (size.width < 1 || size.height < 1) return nxpStsSizeErr;
    // The negated comparison also rejects NaN; a zero stdDev is accepted.
    if (!(stdDev >= 0.0f) || !std::isfinite(stdDev) || !std::isfinite(mean)) return nxpStsBadArgErr;
    // Our own generator object: the values must not depend on other users of OpenCV's RNG.
    cv::RNG rng(static_cast<std::uint64_t>(*seed_p) * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull);
    cv::Mat noise(1, size.width, CV_32FC1);
    for (int y = 0; y < size.height; ++y) {
        // Rows draw from one generator in turn, so their order determines the result.
        rng.fill(noise, cv::RNG::NORMAL, mean, stdDev);
        float* r = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(data) +
                                            static_cast<std::ptrdiff_t>(y) * step);
        const float* n = noise.ptr<float>();
        for (int x = 0; x < size.width; ++x) r[x] += n[x];
    }
    *seed_p = static_cast<unsigned int>(rng.next());
    return nxpStsNoErr;
}
