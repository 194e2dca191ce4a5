/*
 * Distortions are expressed backwards: for each output pixel a map holds the source position to
 * read. The CDistortionMap factories compute such maps once for a plane size, and apply then
 * resamples any number of planes of that size through them with bicubic interpolation. The free
 * functions for the three lens distortions build a map, use it once and drop it, so a caller with
 * several equal planes does better to keep the object. The ripple builds floating-point maps of
 * its own and samples bilinearly. The scalar functions at the end evaluate or invert distortion
 * curves and touch no image.
 */
#include "distortion.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "fixedmaps.h"
#include "nxp/remap.h"

CDistortionMap CDistortionMap::fishEye(cv::Size size, int type, const double centre[2], float level) {
    CDistortionMap m(size);
    // An inactive map has empty m_xy and m_a; apply returns before using them.
    if (type == 0) return m;
    m.m_active = true;
    const int cols = size.width, rows = size.height;
    const int cx = static_cast<int>(centre[0]), cy = static_cast<int>(centre[1]);
    const int rx0 = std::min(cx, cols - 1 - cx), ry0 = std::min(cy, rows - 1 - cy);
    // The lower bound of 1 keeps d / R finite when the centre lies on an edge.
    const float Rx = std::max(static_cast<float>(rx0), 1.0f), Ry = std::max(static_cast<float>(ry0), 1.0f);
    // Distance d from the centre becomes d * (level * d / R + 1 - level), so level 0 is linear and
    // d = R stays at R. With cols = 101, centre 20 and level 0.5, the far edge at d = 80 goes to
    // 200, and the scale is 100 / (20 + 200).
    auto g = [level](float d, float R) { return (level * (d / R) + (1 - level)) * R * (d / R); };
    // After mirroring the centre lies rx0 from the near edge; the far edge, n - 1 - rx0 beyond
    // it, lands where rx0 + g says and is scaled back onto the last pixel, n - 1, not one past
    // it (that one is the black constant border). A one-pixel side has nothing to scale.
    auto scaleOf = [&g](int n, int r0, float R) {
        const float sum = r0 + g(static_cast<float>(n - 1 - r0), R);
        return sum != 0 ? (n - 1) / sum : 1.0f;
    };
    const float scaleX = scaleOf(cols, rx0, Rx), scaleY = scaleOf(rows, ry0, Ry);
    const bool right = cx > cols / 2, below = cy > rows / 2;
    // The formulas assume a centre in the upper left half. One lying below is brought there by
    // cv::flip code 0, one on the right by 1, and one that is both by -1.
    m.m_flip = !right && !below ? 2 : !right ? 0 : !below ? 1 : -1;
    m.m_border = nxpBorderConst;
    buildFixedMaps(size, m.m_xy, m.m_a, [&](int i, float* mx, float* my) {
        const float v = (i - ry0) / Ry;
        for (int j = 0; j < cols; ++j) {
            const float u = (j - rx0) / Rx;
            const float f = level * std::sqrt(u * u + v * v) + (1 - level);
            mx[j] = scaleX * (rx0 + Rx * u * f);
            my[j] = scaleY * (ry0 + Ry * v * f);
        }
    });
    return m;
}

CDistortionMap CDistortionMap::radial(cv::Size size, const double centre[2], float kx, float ky, float sx,
                                      float sy) {
    CDistortionMap m(size);
    m.m_active = true;
    m.m_border = nxpBorderTransparent;
    const int cols = size.width, rows = size.height;
    const int cx = static_cast<int>(centre[0]), cy = static_cast<int>(centre[1]);
    float R;
    // The factor k * rho + 1 - k is 1 at rho = 1 for any k. For negative k, R reaches the farthest
    // corner, so that with the centre inside the plane rho stays within 1 and the factor does not
    // drop below 1. With the nearest-edge radius, k = -0.5 would turn negative past rho = 3 and
    // read from the opposite side of the centre.
    if (kx < 0 || ky < 0) {
        const float dx = static_cast<float>(std::max(cx, cols - cx)),
                    dy = static_cast<float>(std::max(cy, rows - cy));
        R = std::max(std::sqrt(dx * dx + dy * dy), 1.0f);
    } else {
        R = std::max(static_cast<float>(std::min(std::min(cx, cols - cx), std::min(cy, rows - cy))), 1.0f);
    }
    buildFixedMaps(size, m.m_xy, m.m_a, [&](int i, float* mx, float* my) {
        const float y = static_cast<float>(i - cy);
        for (int j = 0; j < cols; ++j) {
            const float x = static_cast<float>(j - cx);
            const float rho = std::sqrt(x * x + y * y) / R;
            // With kx = 0.5, R = 100 and sx = 1, a pixel 50 to the right on the centre row has rho
            // = 0.5 and factor 0.75, so it reads 37.5 to the right.
            mx[j] = cx + sx * x * (kx * rho + 1 - kx);
            my[j] = cy + sy * y * (ky * rho + 1 - ky);
        }
    });
    return m;
}

CDistortionMap CDistortionMap::tangential(cv::Size size, const double centre[2], float a, float b, float sx,
                                          float sy) {
    CDistortionMap m(size);
    m.m_active = true;
    m.m_border = nxpBorderConst;
    const int cols = size.width, rows = size.height;
    const int cx = static_cast<int>(centre[0]), cy = static_cast<int>(centre[1]);
    // Squaring loses the sign, so it is put back: 0.5 gives 0.075 and -0.5 gives -0.075.
    auto coefficient = [](float c) {
        const float s = static_cast<float>((c * c) * 0.3);
        return c > 0 ? s : -s;
    };
    const float A = coefficient(a), B = coefficient(b);
    const float ex = static_cast<float>(std::max(cx, cols - cx)),
                ey = static_cast<float>(std::max(cy, rows - cy));
    // No lower bound is needed, since for a plane of at least one pixel ex and ey are both at
    // least 1.
    const float R = std::sqrt(ex * ex + ey * ey);
    buildFixedMaps(size, m.m_xy, m.m_a, [&](int i, float* mx, float* my) {
        const float y = (i - cy) / R;
        for (int j = 0; j < cols; ++j) {
            const float x = (j - cx) / R;
            const float r2 = x * x + y * y;
            // The shift is computed in units of R and scaled back below. With A = 0.075, B = 0, x
            // = 0.5 and y = 0 it is 0.075 * 0.75 = 0.05625, or 22.5 pixels for R = 400.
            const float dx = A * (r2 + 2 * x * x) + 2 * B * x * y;
            const float dy = B * (r2 + 2 * y * y) + 2 * A * x * y;
            mx[j] = (dx * R + (j - cx)) * sx + cx;
            my[j] = (dy * R + (i - cy)) * sy + cy;
        }
    });
    return m;
}

void CDistortionMap::apply(const cv::Mat& src, cv::Mat& dst) const {
    if (!m_active) return;
    CV_Assert(src.size() == m_size);
    const cv::Mat in = src.data == dst.data ? src.clone() : src;  // remap cannot work in place
    if (dst.size() != src.size() || dst.type() != src.type()) dst.create(src.size(), src.type());
    // Flipping the input and then the result lets one map serve a centre in any quadrant. Only the
    // fish-eye sets m_flip, and it uses the constant border, so every sample of the fresh t is
    // written; a transparent border would leave undefined values in it.
    if (m_flip != 2) {
        cv::Mat mirrored, t;
        cv::flip(in, mirrored, m_flip);
        remapCubic16s(mirrored, t, m_xy, m_a, m_border);
        cv::flip(t, dst, m_flip);
        return;
    }
    if (m_border == nxpBorderTransparent) {
        // Samples whose source falls outside keep the copy of the input.
        in.copyTo(dst);
        remapCubic16s(in, dst, m_xy, m_a, m_border);
        return;
    }
    remapCubic16s(in, dst, m_xy, m_a, m_border);
}

void fishEyeRemap(const cv::Mat& src, cv::Mat& dst, int type, const double centre[2], float level) {
    if (type == 0) return;
    CDistortionMap::fishEye(src.size(), type, centre, level).apply(src, dst);
}

void radialDistortion(const cv::Mat& src, cv::Mat& dst, const double centre[2], float kx, float ky, float sx,
                      float sy) {
    CDistortionMap::radial(src.size(), centre, kx, ky, sx, sy).apply(src, dst);
}

void tangentialDistortion(const cv::Mat& src, cv::Mat& dst, const double centre[2], float a, float b,
                          float sx, float sy) {
    CDistortionMap::tangential(src.size(), centre, a, b, sx, sy).apply(src, dst);
}

void rippleRemap(const cv::Mat& src, cv::Mat& dst, bool rowWave, float radius, float wavelength,
                 float amplitude, float phase) {
    const cv::Mat in = src.data == dst.data ? src.clone() : src;  // remap cannot work in place
    in.copyTo(dst);
    if (in.empty()) return;
    const int rows = in.rows, cols = in.cols;
    cv::Mat mapx(rows, cols, CV_32FC1), mapy(rows, cols, CV_32FC1);
    const float twoPi = static_cast<float>(2 * 3.14159265358979323846);
    // Without a radius or a wavelength the wave is undefined; such a ripple moves nothing.
    const bool still = wavelength == 0 || (!rowWave && !(radius > 0));
#pragma omp parallel for schedule(static)
    for (int i = 0; i < rows; ++i) {
        float* mx = mapx.ptr<float>(i);
        float* my = mapy.ptr<float>(i);
        const int h = i - rows / 2;
        for (int j = 0; j < cols; ++j) {
            mx[j] = static_cast<float>(j);
            my[j] = static_cast<float>(i);
            if (still) continue;
            if (rowWave) {
                // The envelope i * (rows - i) / rows is largest in the middle: with 100 rows, row
                // 50 moves by 25 * amplitude * sine.
                my[j] = i + amplitude * std::sin(i / wavelength * twoPi - phase) * i * (rows - i) / rows;
                continue;
            }
            const int m = j - cols / 2;
            const float o = std::sqrt(static_cast<float>(m * m + h * h));
            if (o > radius) continue;
            // The shift grows with the offset from the centre and fades towards the radius. At o =
            // 50 with radius 100, amplitude 0.2 and sine 1, w is 0.1, so the pixel reads 55 from
            // the centre.
            const float w = (radius - o) / radius * amplitude * std::sin(o / wavelength * twoPi - phase);
            mx[j] = j + m * w;
            my[j] = i + h * w;
        }
    }
    cv::remap(in, dst, mapx, mapy, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
}

float radialPolynomial(float r, float R, float k1, float k2, float a, float b) {
    if (R == 0) throw "radialPolynomial - the normalising radius is 0";
    const float u = r / R;
    // At r = R the result is R * (a + b + k1 + k2), so coefficients that add up to 1 leave that
    // radius in place.
    return R * (b * u + a * u * u + k2 * u * u * u + k1 * u * u * u * u);
}

float solveCubicBisection(float lo, float hi, float c, float d) {
    auto f = [c, d](float x) { return d * (x - c) * (x - c) * (x - c) + x; };
    // Without a root of |f| < 1 inside, or with a slope too steep for float steps, the interval
    // collapses onto one value; stop there instead of looping for ever.
    for (int n = 0; n < 1000; ++n) {
        // The tolerance applies to f, not to x. For d = 0, where f is x, the interval [-8, 0]
        // moves lo through -4, -2 and -1 and returns -0.5, although the root is 0.
        const float v = f(lo);
        if (v > -1 && v < 1) break;
        const float mid = lo + (hi - lo) / 2;
        if (!(mid > lo && mid < hi) && !(mid < lo && mid > hi)) break;
        if (f(mid) < 0)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

float positiveQuadraticRoot(float a, float b, float c) {
    if (a == 0) {
        if (b == 0) throw "positiveQuadraticRoot - the equation has no root";
        return -c / b;
    }
    const float disc = b * b - 4 * a * c;
    // The negated test also rejects a discriminant that is not a number.
    if (!(disc >= 0)) throw "positiveQuadraticRoot - the equation has no real root";
    const float s = std::sqrt(disc);
    const float r = -(b + s) / (2 * a);
    // For 1, -1, -6 the first candidate is -2, so the other root, 3, is returned. When both roots
    // are positive the first wins: the smaller for a > 0, the larger for a < 0.
    return r > 0 ? r : (s - b) / (2 * a);
}
