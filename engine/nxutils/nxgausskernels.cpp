/*
 * Fills caller-owned one-dimensional kernels and allocates square tables, computing each weight
 * directly from its distance to the centre. The float kernel is divided by its sum in a second
 * pass, while the integer kernel stays unnormalised and only reports its sum. The table builders
 * check the size before they allocate, and the caller then owns the block they return.
 */
#include "nxgausskernels.h"

#include <cmath>
#include <cstdint>

#include "nxp/alloc.h"

namespace {
// Kernels are short; threads only pay off for very long ones.
constexpr int kParallelTaps = 4096;
}  // namespace

float computeGaussFilter(float* taps, int n, float sigma) {
    if (n <= 0 || !taps) return 0.0f;
    // An even kernel is not symmetric: n = 4 gives c = 2 and the offsets -2, -1, 0, 1.
    const int c = n / 2;
    const double v = static_cast<double>(sigma * sigma);
    float sum = 0.0f;
#pragma omp parallel for schedule(static) reduction(+ : sum) if (n > kParallelTaps)
    for (int i = 0; i < n; ++i) {
        const double d = i - c;
        taps[i] = static_cast<float>(std::exp(-0.5 * d * d / v));
        sum += taps[i];
    }
#pragma omp parallel for schedule(static) if (n > kParallelTaps)
    // The division needs the complete sum, so it cannot be merged into the loop above.
    for (int i = 0; i < n; ++i) taps[i] = taps[i] / sum;
    return sum;
}

int computeGaussFilter(short* taps, int n, int scale, float sigma) {
    if (n <= 0 || !taps) return 0;
    const int c = n / 2;
    const double v = static_cast<double>(sigma * sigma);
#pragma omp parallel for schedule(static) if (n > kParallelTaps)
    for (int i = 0; i < n; ++i) {
        const double d = i - c;
        // Truncation drops the fractions: n = 3, sigma 1 and scale 100 give 60, 100, 60 and a sum
        // of 220.
        taps[i] = static_cast<short>(static_cast<int>(std::trunc(std::exp(-0.5 * d * d / v) * scale)));
    }
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += taps[i];
    return sum;
}

unsigned char* creatGaussianMask_8u(int n, float s) {
    if (n < 1) throw 108;
    auto* t = static_cast<unsigned char*>(nxpAlignedMalloc(static_cast<std::size_t>(n) * n));
    if (!t) throw 108;
    const float c = n * 0.5f - 0.5f;
    for (int y = 0; y < n; ++y) {
        const float dy = static_cast<float>(y) - c;
        for (int x = 0; x < n; ++x) {
            const float dx = static_cast<float>(x) - c;
            // With s = 2, a pixel at distance 2 has e = -1 and gets trunc(93.8) = 93.
            const float e = (dx * dx + dy * dy) * -0.5f / s;
            const float v = static_cast<float>(255.0 * std::exp(static_cast<double>(e)));
            t[static_cast<std::size_t>(y) * n + x] = static_cast<unsigned char>(static_cast<int>(v) & 0xff);
        }
    }
    return t;
}

int* creatGaussianMorph_32s(int n, int scale, float s) {
    if (n < 1) throw 108;
    auto* t = static_cast<int*>(nxpAlignedMalloc(static_cast<std::size_t>(n) * n * sizeof(int)));
    if (!t) throw 108;
    const float c = n * 0.5f - 0.5f;
    const float fscale = static_cast<float>(scale);
    for (int y = 0; y < n; ++y) {
        const float dy = static_cast<float>(y) - c;
#pragma omp parallel for schedule(static) if (n > 256)
        for (int x = 0; x < n; ++x) {
            const float dx = static_cast<float>(x) - c;
            const float e = (dy * dy + dx * dx) * -0.5f / s;
            // The factor lies between -1 and 0, so the sign of scale decides the sign of the
            // table: at e = -1, scale 255 gives -161 and scale -255 gives 161.
            t[static_cast<std::size_t>(y) * n + x] =
                static_cast<int>(std::trunc((std::exp(e) - 1.0f) * fscale));
        }
    }
    return t;
}
