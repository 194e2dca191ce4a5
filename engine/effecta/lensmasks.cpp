/*
 * Paints lens masks by two routes. The vignette draws a closed outline, floods it from the centre
 * and blurs the edge. The natural and gradient masks compute each pixel from its distance to a
 * centre or its offset from a slanted line, as a fraction of the largest one in the image, so
 * their look does not depend on the resolution. These two report progress after each row and
 * return early when asked to stop, leaving the rows below as they were.
 */
#include "lensmasks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "nxlibutils.h"
#include "nxrandom.h"
#include "shapecoords.h"

namespace {

using nx_shape::kPi;
using nx_shape::toPixel;

// Rounded to nearest (halves to even) and clamped to 0..255; not-a-number gives 0.
unsigned char to8u(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<unsigned char>(std::nearbyint(v));
}

// Returns false when the caller asked to stop (after `done`).
bool rowDone(CProgMsg* progress) {
    if (progress && progress->proggress() == 0) {
        // done() is called here only on a stop; a mask that runs to its last row returns without
        // it.
        progress->done();
        return false;
    }
    return true;
}

// The line through the centre at `rotation` degrees and the largest vertical offset of the
// image corners from it.
struct Band {
    float t, b0, M;
};
// Offsets are measured vertically, not at right angles to the line; the slant factor cancels once
// they are divided by M. For a 100 by 100 mask centred on (50, 50), 0 degrees gives M = 50, and 45
// degrees gives t = 1, b0 = 0 and M = 100.
Band bandOf(const cv::Mat& mask, const double centre[2], float rotation) {
    Band r;
    const float theta = static_cast<float>(rotation / 180.0 * kPi);
    r.t = std::tan(theta);
    r.b0 = static_cast<float>(centre[1] - static_cast<double>(r.t) * centre[0]);
    const float cols = static_cast<float>(mask.cols), rows = static_cast<float>(mask.rows);
    r.M = std::max(std::max(std::fabs(r.b0), std::fabs(r.b0 + r.t * cols)),
                   std::max(std::fabs(r.b0 - rows), std::fabs(r.b0 + r.t * cols - rows)));
    return r;
}

}  // namespace

void drawSuperShape(cv::Mat& image, int centreX, int centreY, int m, int a, int b, float e1, float e2,
                    float e3) {
    float px[360], py[360];
    for (int i = 0; i < 360; ++i) {
        const float phi = static_cast<float>(i * kPi / 180.0);
        const double ang = static_cast<double>(phi) * (m * 0.25);
        const double s = std::sin(ang), c = std::cos(ang);
        const float u = std::pow(std::fabs(static_cast<float>(c / a)), e2);
        const float v = std::pow(std::fabs(static_cast<float>(s / b)), e3);
        // With m = 4 and equal exponents, rho is a at phi = 0 and b at 90 degrees. As phi = 0
        // points down the image, a is the vertical half-extent and b the horizontal one.
        const float rho = std::pow(u + v, -1.0f / e1);
        px[i] = static_cast<float>(centreX) - rho * std::sin(phi);
        py[i] = static_cast<float>(centreY) + rho * std::cos(phi);
    }
    for (int i = 0; i < 360; ++i) {
        // Point 0 is joined to point 359, which closes the outline; a gap would let the flood fill
        // escape.
        const int p = i == 0 ? 359 : i - 1;
        cv::line(image, cv::Point(toPixel(px[i]), toPixel(py[i])), cv::Point(toPixel(px[p]), toPixel(py[p])),
                 cv::Scalar(255), 1, cv::LINE_8);
    }
}

void drawVignetteMask(cv::Mat& mask, float size, float feather, float roundness) {
    if (mask.empty()) throw "drawVignetteMask: maskMat.empty()";
    const int cx = mask.cols / 2, cy = mask.rows / 2;
    const int a = toPixel(static_cast<float>(cy) * size);
    const int b = toPixel(size * static_cast<float>(cx));
    const cv::Scalar white(255);
    if (roundness > 0.05f) {
        // Roundness 1 gives exponent 2, an ellipse; lower values raise it towards 6 and square off
        // the corners. At 0.05 and below, the rectangle is drawn directly.
        const float n = (1.0f - roundness) * 4.0f + 2.0f;
        drawSuperShape(mask, cx, cy, 4, a, b, n, n, n);
    } else {
        cv::line(mask, cv::Point(cx - b, cy - a), cv::Point(cx - b, cy + a), white, 1, cv::LINE_8);
        cv::line(mask, cv::Point(cx + b, cy - a), cv::Point(cx + b, cy + a), white, 1, cv::LINE_8);
        cv::line(mask, cv::Point(cx - b, cy - a), cv::Point(cx + b, cy - a), white, 1, cv::LINE_8);
        cv::line(mask, cv::Point(cx - b, cy + a), cv::Point(cx + b, cy + a), white, 1, cv::LINE_8);
    }
    // The outline is 8-connected, so the fill must be 4-connected or it would slip through
    // diagonal steps. It spreads only over pixels equal to their neighbours, and nothing here
    // clears the mask, so the caller must pass a uniform background.
    cv::floodFill(mask, cv::Point(cx, cy), white, nullptr, cv::Scalar(0), cv::Scalar(0), 4);
    const double sx = mask.cols * 0.3 * feather, sy = mask.rows * 0.3 * feather;
    // Sigma is 30% of each side times feather: 200 columns with feather 0.5 give 30. A small
    // feather skips the blur and leaves a hard edge.
    if (sx > 0.8 && sy > 0.8) cv::GaussianBlur(mask, mask, cv::Size(0, 0), sx, sy, cv::BORDER_REFLECT_101);
}

void drawNaturalMask(CProgMsg* progress, cv::Mat& mask, int type, const double centre[2], float feather,
                     float rotation, float width, float height) {
    // The small addition keeps the division by fe defined when feather is 0.
    const float fe = static_cast<float>(static_cast<double>(feather) + 1e-5);
    const float core = fe < width ? width - fe : 0.0f;
    // This comes before the type checks, so a vanishing or not-a-number width clears a mask of any
    // type.
    if (!(width > 0.001f)) {
        mask.setTo(0);
        return;
    }
    if ((type == 0 || type == 1) && mask.type() != CV_8UC1) throw "drawNaturalMask - mask.type() != CV_8UC1";
    if ((type == 2 || type == 3) && mask.type() != CV_32FC1)
        throw "drawNaturalMask - mask.type() != CV_32FC1";
    if (progress) progress->set(mask.rows, 1.0f);
    // Full value inside the core, then a Gaussian fall-off over the feather, dithered.
    auto shade = [fe, core](float r) {
        // With width 0.6 and feather 0.2 the core ends at 0.4; at r = 0.6, u is about 1 and the
        // value about 255 / e = 94 before the dither, which breaks up visible bands in the slow
        // fall-off.
        const float u = core > r ? 0.0f : (r - core) / fe;
        const int q = nx::rand();
        return to8u(255.0f * std::exp(-u * u) + static_cast<float>(q % 5) - 2.0f);
    };
    if (type == 0) {
        const double cx = centre[0], cy = centre[1];
        const double ax = std::trunc(std::max(cx, mask.cols - cx)),
                     ay = std::trunc(std::max(cy, mask.rows - cy));
        const float Rf = std::sqrt(static_cast<float>(ax * ax + ay * ay));
        const float w2 = width * width, h2 = height * height;
        for (int y = 0; y < mask.rows; ++y) {
            const double dy = std::trunc(y - cy);
            const float ky = std::trunc(static_cast<float>(dy * dy) / h2);
            unsigned char* row = mask.ptr<unsigned char>(y);
            for (int x = 0; x < mask.cols; ++x) {
                const double dx = std::trunc(x - cx);
                const float kx = std::trunc(static_cast<float>(dx * dx) / w2);
                // Width acts twice here, stretching the horizontal distance and setting the core
                // radius in shade, while height only stretches the vertical one.
                row[x] = shade(std::sqrt(kx + ky) / Rf);
            }
            if (!rowDone(progress)) return;
        }
    } else if (type == 1) {
        const Band L = bandOf(mask, centre, rotation);
        for (int y = 0; y < mask.rows; ++y) {
            unsigned char* row = mask.ptr<unsigned char>(y);
            for (int x = 0; x < mask.cols; ++x)
                row[x] = shade(std::fabs(L.t * static_cast<float>(x) + L.b0 - static_cast<float>(y)) / L.M);
            if (!rowDone(progress)) return;
        }
    } else if (type == 2) {
        const Band L = bandOf(mask, centre, rotation);
        const float W = width * L.M;
        for (int y = 0; y < mask.rows; ++y) {
            float* row = mask.ptr<float>(y);
            for (int x = 0; x < mask.cols; ++x) {
                const float v = L.t * static_cast<float>(x) + L.b0 - static_cast<float>(y);
                // Only pixels above the line rise from 0.5. The value reaches 1 at offset W and is
                // not clamped: width 0.5 with feather 1 gives 1.5 at offset M.
                row[x] = v > 0.0f ? 0.5f + 0.5f * std::pow(v / W, feather) : 0.5f;
            }
            if (!rowDone(progress)) return;
        }
    } else if (type == 3) {
        const Band L = bandOf(mask, centre, rotation);
        const float W = width * L.M / 3.0f;
        for (int y = 0; y < mask.rows; ++y) {
            float* row = mask.ptr<float>(y);
            for (int x = 0; x < mask.cols; ++x) {
                const float d = std::fabs(L.t * static_cast<float>(x) + L.b0 - static_cast<float>(y));
                // The peak on the line is M, not 1, and it falls to M / e at distance W, a third
                // of width * M.
                row[x] = L.M * std::exp(-std::pow(d / W, feather));
            }
            if (!rowDone(progress)) return;
        }
    }
}

void drawGradientMask(CProgMsg* progress, cv::Mat& mask, int, const double p1[2], const double p2[2], float) {
    if (mask.type() != CV_8UC1) throw "drawGradientMask - mask.type() != CV_8UC1";
    if (progress) progress->set(mask.rows, 1.0f);
    const double x1 = p1[0], y1 = p1[1], x2 = p2[0], y2 = p2[1];
    // The line through p1 at right angles to p1-p2 is where the mask is 0; p2 gives only the
    // direction, not the length. The 1e-7 keeps the slope finite when both points share a row.
    const float k = static_cast<float>(-(x2 - x1) / ((y2 + 1e-7) - y1));
    const float b = static_cast<float>(y1 - static_cast<double>(k) * x1);
    const float s = (x2 - x1 < 0.0) ? 1.0f : -1.0f;
    const float cols = static_cast<float>(mask.cols), rows = static_cast<float>(mask.rows);
    // For p1 = (0, 0) and p2 = (100, 100) on a 100 by 100 mask, k = -1, b = 0, s = -1 and M = 200,
    // so pixel (50, 50) gets 127.5, rounded to 128. Negative values on the other side of the line
    // become 0 in to8u.
    const float M =
        std::max(std::max(s * b, s * (k * cols + b)), std::max(s * (k * cols + b - rows), s * (b - rows)));
    for (int y = 0; y < mask.rows; ++y) {
        unsigned char* row = mask.ptr<unsigned char>(y);
        for (int x = 0; x < mask.cols; ++x)
            row[x] = to8u((k * static_cast<float>(x) + b - static_cast<float>(y)) * s / M * 255.0f);
        if (!rowDone(progress)) return;
    }
}
