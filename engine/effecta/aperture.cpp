/*
 * Draws lens aperture shapes as white outlines, fills them from the centre and shades them by
 * distance from the edge; an existing plane can be reshaded and turned instead. drawAperture and
 * modifyAperturePlane share the shading step, which takes non-zero samples as the inside. The rose
 * outline and the scalar curves stand alone and keep no state.
 */
#include "aperture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "shapecoords.h"

namespace {

using nx_shape::kPi;
using nx_shape::toPixel;

// Shades the drawn shape by each inside sample's distance from its edge: a creamy value of 0 or
// more brightens toward the centre from an edge level of 255 (1 - sqrt(creamy)) (0 gives a flat
// disc), a negative one makes a bright rim that darkens toward the centre. Outside the shape
// stays 0; the result is stretched to 0..255.
void applyProfile(cv::Mat& img, float creamy) {
    // img is overwritten below, so this copy is what still tells inside from outside.
    const cv::Mat shape = img.clone();
    cv::Mat dist;
    cv::distanceTransform(shape, dist, cv::DIST_L2, cv::DIST_MASK_5);
    cv::normalize(dist, dist, 0.0, 1.0, cv::NORM_MINMAX);
    if (creamy >= 0.0f) {
        // With creamy 0.25 the offset is 127.5: the edge starts at half brightness and everything
        // deeper than half the largest distance saturates at 255.
        const float offset = 255.0f * (1.0f - std::sqrt(creamy));
        dist.convertTo(img, CV_8U, 255.0, offset);
    } else {
        const float c2 = creamy * creamy;
        // With creamy -1 the offset is about 70.8, so samples deeper than about 0.28 of the
        // largest distance clip to 0 and only the rim stays lit.
        dist.convertTo(img, CV_8U, -255.0, 255.0 * (1.0 - 0.7225 * static_cast<double>(c2)));
    }
    // Outside samples have distance 0 and would otherwise take the edge level.
    img.setTo(0, shape == 0);
    cv::normalize(img, img, 0.0, 255.0, cv::NORM_MINMAX, CV_8U);
}

}  // namespace

void drawAperture(cv::Mat& image, int blades, float curvature, float rotation, float creamy,
                  float radiusFactor) {
    image.setTo(0);
    const int c = (image.rows - 1) / 2;
    const double R = static_cast<double>(radiusFactor * static_cast<float>(c));
    const cv::Point centre(c, c);
    const cv::Scalar white(255);
    const int discRadius = std::max(0, toPixel(R));
    if (blades == 0) {
        cv::circle(image, centre, discRadius, white, 1, cv::LINE_8);
    } else {
        const int n = blades;
        std::vector<double> vx(std::abs(n)), vy(std::abs(n));
        for (int i = 0; i < std::abs(n); ++i) {
            // At i = 0 and rotation 0 the angle is 90 degrees, which puts the first corner at (c -
            // R, c). A negative n only reverses the order of the corners.
            const double phi = 2.0 * kPi * i / n + rotation * kPi / 180.0 + kPi / 2.0;
            vx[i] = c - R * std::sin(phi);
            vy[i] = c + R * std::cos(phi);
        }
        // Only the sign and the values 0 and 1 matter beyond this; held, the product fits an int.
        const int t = static_cast<int>(std::clamp(curvature, -2.0e7f, 2.0e7f) * 100.0f);
        const int m = std::abs(n);
        if (t == 0) {
            for (int k = 0; k < m; ++k) {
                // Corner 0 pairs with the last one, which closes the outline; an open one would
                // let the fill escape.
                const int p = k == 0 ? m - 1 : k - 1;
                cv::line(image, cv::Point(toPixel(vx[k]), toPixel(vy[k])),
                         cv::Point(toPixel(vx[p]), toPixel(vy[p])), white, 1, cv::LINE_8);
            }
        } else if (t == 100) {
            cv::circle(image, centre, discRadius, white, 1, cv::LINE_8);
        } else {
            // The arc radius grows as the curvature falls: 0.5 gives 2R. t is not 0 here, so
            // neither is curvature.
            double K = R * std::fabs(1.0f / curvature);
            // Three inward blades take flatter arcs.
            if (n == 3 && curvature < 0.0f)
                K = R * std::fabs(1.0f / (curvature * static_cast<float>(std::sin(kPi / 6.0))));
            const double s = t > 0 ? 1.0 : -1.0;
            for (int k = 0; k < m; ++k) {
                const int p = k == 0 ? m - 1 : k - 1;
                const double mx = (vx[k] + vx[p]) / 2.0, my = (vy[k] + vy[p]) / 2.0;
                const double dx = mx - c, dy = my - c;
                // Squared half length of the blade. With the arc radius K it gives D, the signed
                // distance from the image centre to the arc centre: for four blades, R = 100 and
                // curvature 0.5, D is about -116, behind the centre, so the arc bulges; at -0.5 it
                // is about 258, beyond the blade, so the arc bends inward.
                const double h2 = (vx[k] - mx) * (vx[k] - mx) + (vy[k] - my) * (vy[k] - my);
                const double len = std::sqrt(dx * dx + dy * dy);
                if (!(len > 0.0)) continue;  // a degenerate blade has no arc centre
                // Beyond |curvature| 1 the arc may not reach the corners; keep the centre real.
                const double D = len - s * std::sqrt(std::max(0.0, K * K - h2));
                // Two pixels less for outward arcs and two more for inward ones: both move the arc
                // toward the image centre.
                const int radius = std::max(0, toPixel(K - 2.0 * s));
                const cv::Point ac(toPixel(c + D * dy / len), toPixel(c + D * dx / len));
                cv::ellipse(image, ac, cv::Size(radius, radius), 0.0, 0.0, 360.0, white, 1, cv::LINE_8);
            }
        }
    }
    // The test keeps the seed inside the image. Four-way filling cannot slip through the diagonal
    // steps of an 8-connected outline.
    if (image.rows > 0 && image.cols > c)
        cv::floodFill(image, centre, white, nullptr, cv::Scalar(0), cv::Scalar(0), 4);
    // Arcs are drawn as whole circles, so parts of them lie outside the filled shape; the 3 x 3
    // minimum removes such one-pixel lines, and also trims the shape by a pixel.
    if (blades != 0) cv::erode(image, image, cv::Mat());
    applyProfile(image, creamy);
}

int modifyAperturePlane(cv::Mat& plane, float angle, float creamy) {
    cv::Mat img;
    plane.convertTo(img, CV_8U, 1.0 / 128.0);
    applyProfile(img, creamy);
    cv::Mat tmp;
    // 255 x 128 = 32640 still fits a signed 16-bit sample. The separate source lets the warp leave
    // uncovered samples of plane as they were before the new profile.
    img.convertTo(tmp, CV_16S, 128.0);
    const cv::Mat rot = cv::getRotationMatrix2D(
        cv::Point2f(static_cast<float>(plane.cols / 2), static_cast<float>(plane.rows / 2)), angle, 1.0);
    cv::warpAffine(tmp, plane, rot, plane.size(), cv::INTER_CUBIC, cv::BORDER_TRANSPARENT);
    return 0;
}

void drawRose(cv::Mat& image, int centreX, int centreY, int amplitude, int petals) {
    float px[360], py[360];
#pragma omp parallel for schedule(static)
    for (int i = 0; i < 360; ++i) {
        const float th = static_cast<float>(i * kPi / 180.0);
        // A negative rho lands on the opposite side of the centre, so an even petal count draws
        // twice as many lobes (4 gives 8), while an odd one retraces its own (3 gives 3).
        const float rho = static_cast<float>(amplitude) * std::sin(static_cast<float>(petals) * th);
        px[i] = static_cast<float>(centreX) - rho * std::sin(th);
        py[i] = static_cast<float>(centreY) + rho * std::cos(th);
    }
    for (int i = 0; i < 360; ++i) {
        const int p = i == 0 ? 359 : i - 1;
        cv::line(image, cv::Point(toPixel(px[i]), toPixel(py[i])), cv::Point(toPixel(px[p]), toPixel(py[p])),
                 cv::Scalar(255), 1, cv::LINE_8);
    }
}

float smoothStep(float edge0, float edge1, float x) {
    // Together these two tests also catch equal edges, so the division below never sees a zero
    // width for ordinary numbers.
    if (edge0 > x) return 0.0f;
    if (x >= edge1) return 1.0f;
    const float u = (x - edge0) / (edge1 - edge0);
    return u * u * (3.0f - 2.0f * u);
}

float stepEdge(float edge, float x) { return edge <= x ? 1.0f : 0.0f; }

float clampValue(float x, float lo, float hi) {
    if (lo > x) return lo;
    if (hi < x) return hi;
    return x;
}

float gammaCurve(float g, float x) { return std::pow(std::max(x, 0.0f), 1.0f / g); }

// The exponent is chosen so that 0.5 maps to b: b = 0.25 gives exponent 2, and 0.5 squared is
// 0.25. b must be above 0.
float biasCurve(float b, float x) {
    const float e = static_cast<float>(std::log(b) / std::log(0.5));
    return std::pow(std::max(x, 0.0f), e);
}

// Both halves meet at 0.5. With g = 0.75 the exponent is 2, so 0.25 becomes 0.125 and 0.75 becomes
// 0.875; g = 0.5 changes nothing inside 0..1. g must stay below 1.
float gainCurve(float g, float x) {
    const float e = static_cast<float>(std::log(1.0f - g) / std::log(0.5));
    if (x < 0.5f) return 0.5f * std::pow(std::max(2.0f * x, 0.0f), e);
    return 1.0f - 0.5f * std::pow(std::max(2.0f - 2.0f * x, 0.0f), e);
}
