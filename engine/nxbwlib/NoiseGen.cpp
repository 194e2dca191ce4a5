/*
 * Makes 16-bit noise planes in two separate ways. genPerlinNoise evaluates PerlinOctaves at each
 * pixel, where total() sums octaves of interpolated(), which blends smoothed() values of the
 * hashed lattice noise(). hilbertFillNoise draws one seeded Gaussian sequence and gives each pixel
 * the sample at its Hilbert index. Both write through out.ptr<short>, so out must already be
 * allocated as 16-bit signed.
 */
#include "NoiseGen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "nxp/noise.h"
#include "nxrandom.h"

PerlinOctaves::PerlinOctaves(int oct, int seed, double pers, double freq, double amp)
    : persistence(pers), frequency(freq), amplitude(amp), octaves(oct), seedOffset(2 + seed * seed) {}

double PerlinOctaves::noise(int i, int j) {
    // Wrapping 32-bit arithmetic, done unsigned to stay defined.
    std::uint32_t k = static_cast<std::uint32_t>(i) + 57u * static_cast<std::uint32_t>(j);
    std::uint32_t n = (k << 13) ^ k;
    // The mask leaves 31 bits, so t / 2^30 lies in [0, 2), which bounds the result.
    std::uint32_t t = (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
    return 1.0 - static_cast<double>(t) / 1073741824.0;
}

// The nine weights add up to one (4/16 + 4/8 + 1/4), so smoothing cannot leave the range of
// noise().
double PerlinOctaves::smoothed(int i, int j) {
    const double corners = (noise(i - 1, j - 1) + noise(i + 1, j - 1) + noise(i - 1, j + 1) + noise(i + 1, j + 1)) / 16;
    const double sides = (noise(i - 1, j) + noise(i + 1, j) + noise(i, j - 1) + noise(i, j + 1)) / 8;
    return corners + sides + noise(i, j) / 4;
}

double PerlinOctaves::interpolated(double x, double y) {
    // Truncation equals floor only for coordinates of zero or more, which keeps fx and fy in [0,
    // 1).
    const int i = static_cast<int>(x), j = static_cast<int>(y);
    const double fx = x - i, fy = y - j;
    auto w1 = [](double f) { return 3 * f * f - 2 * f * f * f; };
    auto w0 = [&](double f) { return w1(1 - f); };
    return (smoothed(i, j) * w0(fx) + smoothed(i + 1, j) * w1(fx)) * w0(fy) +
           (smoothed(i, j + 1) * w0(fx) + smoothed(i + 1, j + 1) * w1(fx)) * w1(fy);
}

double PerlinOctaves::total(double u, double v) const {
    double f = frequency, a = 1.0, sum = 0.0;
    for (int o = 0; o < octaves; ++o) {
        sum += a * interpolated(v * f + seedOffset, u * f + seedOffset);
        a *= persistence;
        f *= 2.0;
    }
    return sum;
}

double PerlinOctaves::height(double x, double y) const { return amplitude * total(x, y); }

int genPerlinNoise(const cv::Mat& size, cv::Mat& out, int octaves, int seed, int xOffset, int yOffset,
                   double persistence, double frequency, double amplitude, int yJitter, int xJitter) {
    if (xJitter < 0 || yJitter < 0) throw "genPerlinNoise - negative jitter";
    const PerlinOctaves p(octaves, seed, persistence, frequency, amplitude);
    // A jitter of 0 to 99 gives a modulus of 1 and so no shift; 250 gives 3, a shift of 0 to 2
    // pixels.
    const int jx = static_cast<int>(xJitter * 0.01 + 1), jy = static_cast<int>(yJitter * 0.01 + 1);
    const int rows = size.rows, cols = size.cols;
#pragma omp parallel for schedule(static)
    for (int r = 0; r < rows; ++r) {
        short* d = out.ptr<short>(r);
        for (int c = 0; c < cols; ++c) {
            const int q1 = nx::rand(), q2 = nx::rand();
            const int u = ((q1 % jx) + xOffset + c) % cols;
            const int v = ((q2 % jy) + yOffset + r) % rows;
            const double h = std::nearbyint(p.height(u, v) * 32767.0);
            d[c] = static_cast<short>(std::clamp(h, -32768.0, 32767.0));
        }
    }
    return 0;
}

void hilbertRotate(int s, int& x, int& y, int rx, int ry) {
    if (ry == 0) {
        if (rx == 1) {
            // When x is at least s this goes negative, but hilbertIndex later tests only bits
            // below s, and these hold the mirrored coordinate: s = 2, x = 3 gives -2, whose low
            // bit is 0.
            x = s - 1 - x;
            y = s - 1 - y;
        }
        std::swap(x, y);
    }
}

int hilbertIndex(int n, int x, int y) {
    int d = 0;
    for (int s = n / 2; s > 0; s /= 2) {
        const int rx = (x & s) != 0, ry = (y & s) != 0;
        d += s * s * ((3 * rx) ^ ry);
        hilbertRotate(s, x, y, rx, ry);
    }
    return d;
}

// Inverse of hilbertIndex for a power-of-two n, reading d two bits at a time from the smallest
// square up.
int hilbertPoint(int n, int d, int& x, int& y) {
    x = y = 0;
    int t = d, s = 1;
    for (; s < n; s *= 2) {
        const int rx = 1 & (t / 2), ry = 1 & (t ^ rx);
        hilbertRotate(s, x, y, rx, ry);
        x += s * rx;
        y += s * ry;
        t /= 4;
    }
    return s;
}

int hilbertFillNoise(cv::Mat& out, int, int, int seed) {
    const int longer = std::max(out.rows, out.cols);
    // The curve needs a power-of-two side: 600 rounds up to 1024.
    const int side = 1 << static_cast<int>(std::ceil(std::log2(static_cast<float>(longer))));
    const std::size_t n = static_cast<std::size_t>(side) * side;
    std::vector<float> g(n, 0.0f);
    unsigned int s = static_cast<unsigned int>(seed);
    nxpAddRandGauss_32f_C1IR(g.data(), side * static_cast<int>(sizeof(float)), {side, side}, 0.0f, 32767.0f, &s);
    std::vector<short> noise(n);
    // About a third of the draws lie beyond one deviation and saturate here.
    for (std::size_t i = 0; i < n; ++i)
        noise[i] = static_cast<short>(std::clamp(std::nearbyint(g[i]), -32768.0f, 32767.0f));
#pragma omp parallel for schedule(static)
    for (int r = 0; r < out.rows; ++r) {
        short* d = out.ptr<short>(r);
        for (int c = 0; c < out.cols; ++c) d[c] = noise[hilbertIndex(side, r, c)];
    }
    return 0;
}
