/*
 * Fills masks from the distance of a sample to a super-ellipse around a centre. shapeOf reduces
 * size and scale to half-axes and stretch factors, and rho turns those into the boundary radius in
 * a sample's direction. drawSuperEllipse looks up the distance beyond that boundary in a
 * precomputed table, while drawSuperEllipse2 feeds the ratio of distance to boundary into a smooth
 * step.
 */
#include "superellipse.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "aperture.h"

namespace {

struct Shape {
    float A, B, m, kx, ky, e;
};

// Width 400, height 200 and scale 1 give A = 100, B = 200, m = 100, kx = 2, ky = 1, so the
// boundary lies at m · kx = 200 along x and m · ky = 100 along y. A shape of 1 gives exponent 2, a
// plain ellipse; larger values move towards a rectangle. A zero width or height makes a ratio
// infinite or NaN, so callers test m > 0 before using rho.
Shape shapeOf(int width, int height, float scale, float shape) {
    Shape s;
    s.A = static_cast<float>(0.5 * height * scale);
    s.B = static_cast<float>(0.5 * width * scale);
    s.m = std::min(s.A, s.B);
    if (s.A > s.B) {
        s.kx = 1.0f;
        s.ky = s.A / s.B;
    } else {
        s.kx = s.B / s.A;
        s.ky = 1.0f;
    }
    s.e = 2.0f * shape;
    return s;
}

// Boundary radius factor in the direction of (dx, dy).
float rho(const Shape& s, float dx, float dy) {
    const float th = std::atan2(dy, dx);
    const float c = static_cast<float>(std::cos(static_cast<double>(th)) / s.kx);
    const float sn = static_cast<float>(std::sin(static_cast<double>(th)) / s.ky);
    return std::pow(std::pow(std::fabs(c), s.e) + std::pow(std::fabs(sn), s.e), -1.0f / s.e);
}

}  // namespace

void drawSuperEllipse(cv::Mat& mask, int originX, int originY, int width, int height, int step, float centreX,
                      float centreY, float scale, float shape, float, float falloff, float strength) {
    const Shape sh = shapeOf(width, height, scale, shape);
    // Falloff widens the ramp and also moves its start inwards. With half-axes 100 and 200,
    // falloff 1 gives S = 117.5 and R = 50, while falloff 0 gives S = 5 and R = 100. The added 5
    // keeps the divisor in the table from being zero at falloff 0.
    const float S = 0.375f * falloff * (sh.A + sh.B) + 5.0f;
    const float R = sh.m * (1.0f - 0.5f * falloff);
    const bool is8 = mask.type() == CV_8UC1;
    if (!is8 && mask.type() != CV_16SC1) throw "drawSuperEllipse - image type wrong";
    const float s = std::min(1.0f, strength);
    const int n = mask.rows + mask.cols;
    std::vector<int> table(std::max(n, 1));
#pragma omp parallel for schedule(static)
    for (int k = 0; k < n; ++k) {
        const double g = 1.0 - std::exp(-static_cast<double>(k) * k / (2.0 * S * S));
        table[k] = is8 ? static_cast<int>(128.0 + 127.0 * s * g) : static_cast<int>(32767.0 * s * g);
    }
    const int neutral = is8 ? 128 : 0;
    for (int i = 0; i < mask.rows; ++i) {
        for (int j = 0; j < mask.cols; ++j) {
            const float dx = static_cast<float>(originX + j * step) - centreX;
            const float dy = static_cast<float>(originY + i * step) - centreY;
            // A shape of no size leaves every sample outside it.
            const float edge = sh.m > 0.0f ? rho(sh, dx, dy) * R : 0.0f;
            const float dist = std::sqrt(dx * dx + dy * dy) - edge;
            // The range is tested in float because converting an oversized value to int is
            // undefined. Distances between -1 and 0 truncate to entry 0, which equals the neutral
            // value.
            const int idx = dist < static_cast<float>(n) ? static_cast<int>(dist) : n - 1;
            const int v = idx < 0 ? neutral : table[std::min(idx, n - 1)];
            if (is8)
                mask.at<unsigned char>(i, j) = static_cast<unsigned char>(v);
            else
                mask.at<short>(i, j) = static_cast<short>(v);
        }
    }
}

void drawSuperEllipse2(cv::Mat& mask, int originX, int originY, int width, int height, int step, float centreX,
                       float centreY, float scale, float shape, float, float falloff, float strength) {
    const Shape sh = shapeOf(width, height, scale, shape);
    if (mask.type() != CV_16SC1) throw "drawSuperEllipse - image type wrong";
    const float s = std::min(1.0f, strength);
    for (int i = 0; i < mask.rows; ++i) {
        for (int j = 0; j < mask.cols; ++j) {
            const float dx = static_cast<float>(originX + j * step) - centreX;
            const float dy = static_cast<float>(originY + i * step) - centreY;
            // Without a size there is no boundary to divide by, so the sample takes full strength.
            if (!(sh.m > 0.0f)) {
                mask.at<short>(i, j) = static_cast<short>(32767.0f * s);
                continue;
            }
            const float q = rho(sh, dx, dy) * sh.m;
            const float d = std::sqrt(dx * dx + dy * dy) / q;
            // The ramp's end as a multiple of the boundary radius q. With rows + cols = 600, q =
            // 100 and falloff 0.5 it is 4.1, so the mask rises from distance 100 to 410. The 0.1
            // keeps the ramp from having no width at falloff 0.
            const float hi = static_cast<float>(static_cast<double>(static_cast<float>(mask.rows + mask.cols) / q * falloff + 1.0f) + 0.1);
            mask.at<short>(i, j) = static_cast<short>(32767.0f * s * smoothStep(1.0f, hi, d));
        }
    }
}
