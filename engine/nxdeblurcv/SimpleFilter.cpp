/*
 * Builds normalised blur kernels (Gaussian, disk, straight line) and filters float planes in
 * place. The kernel builders are free functions that return a new matrix whose elements are
 * divided by their sum. The CSimpleFilter methods map the value range to 8 bits, filter there and
 * map back, so their results carry at most 256 levels; range supplies the limits when the caller
 * gives none.
 */
#include "SimpleFilter.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "SharpenEdge.h"
#include "nxp/bilateral.h"
#include "nxp/filter.h"

// The centre lies at (size - 1) / 2, so an even size is symmetric about a point between pixels:
// size 4 has it at 1.5. Sigma must not be 0, which would give 0/0 at the centre of an odd size.
cv::Mat createGaussian(int size, float sigma) {
    if (size <= 0) return cv::Mat();
    cv::Mat k(size, size, CV_32FC1);
    const float o = (size - 1) / 2.0f;
    double sum = 0;
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            const float v = std::exp(-((r - o) * (r - o) + (c - o) * (c - o)) / (2.0f * sigma * sigma));
            k.at<float>(r, c) = v;
            sum += v;
        }
    k /= sum;
    return k;
}

cv::Mat createDisk(float radius) {
    if (!(radius > 0.0f)) return cv::Mat(1, 1, CV_32FC1, cv::Scalar(1.0f));
    const double r = radius;
    // Rounds the radius to the nearest integer, halves upwards: 2.3 gives c = 2 and a 5x5 kernel.
    const int c = static_cast<int>(r + 1.0 - 0.5);
    const int n = 2 * c + 1;
    const double R2 = r * r;
    cv::Mat W(n, n, CV_32FC1, cv::Scalar(0));
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col) {
            const double x = col - c, y = row - c;
            // Coverage depends only on the larger and smaller axis distance, so one formula serves
            // all eight octants.
            const double M = std::max(std::fabs(x), std::fabs(y)), m = std::min(std::fabs(x), std::fabs(y));
            const double m1 = (M + 0.5) * (M + 0.5) + (m - 0.5) * (m - 0.5) > R2
                                  ? m - 0.5
                                  : std::sqrt(R2 - (M + 0.5) * (M + 0.5));
            // m1 and m2 bound the stretch in which the circle's edge runs through the pixel. The
            // root may be NaN for pixels beyond the circle, but it is read only under cut; the
            // centre, where cut can hold for a radius below 0.5, is overwritten after the loop.
            const double m2 = R2 > (M - 0.5) * (M - 0.5) + (m + 0.5) * (m + 0.5)
                                  ? m + 0.5
                                  : std::sqrt(R2 - (M - 0.5) * (M - 0.5));
            float w = 0.0f;
            const bool cut = ((M + 0.5) * (M + 0.5) + (m + 0.5) * (m + 0.5) > R2 &&
                              R2 > (M - 0.5) * (M - 0.5) + (m - 0.5) * (m - 0.5)) ||
                             (m == 0 && M - 0.5 < r && M + 0.5 > r);
            if (cut) {
                const double a1 = std::asin(m2 / r), b1 = std::asin(m1 / r);
                // Area under the arc between m1 and m2, less the part before the pixel's inner
                // side, plus the strip below m1 that is covered over its full width.
                w = static_cast<float>(R2 * (0.5 * (a1 - b1) + 0.25 * (std::sin(2 * a1) - std::sin(2 * b1))) -
                                       (M - 0.5) * (m2 - m1) + (m1 - m + 0.5));
            }
            if ((M + 0.5) * (M + 0.5) + (m + 0.5) * (m + 0.5) < R2) w += 1.0f;
            W.at<float>(row, col) = w;
        }
    // The whole disk's area, for a disk that fits in the centre pixel. The cap is reached at
    // radius 0.707, where the disk covers that pixel completely.
    W.at<float>(c, c) = static_cast<float>(std::min(3.141592 * R2, 1.570796));
    // Handles a circle that pokes into the outermost axis pixels by a cap narrower than a pixel.
    // The cap's area g goes to those pixels and is taken off their inner neighbours, whose arc
    // integral had included it.
    if (c > 0 && r > c - 0.5 && 0.25 + (c - 0.5) * (c - 0.5) > R2) {
        const double s = std::sqrt(R2 - (c - 0.5) * (c - 0.5));
        const double a = std::asin(s / r);
        const float g = static_cast<float>(2 * (R2 * (0.25 * std::sin(2 * a) + 0.5 * a) - (c - 0.5) * s));
        W.at<float>(2 * c, c) = W.at<float>(0, c) = W.at<float>(c, 2 * c) = W.at<float>(c, 0) = g;
        W.at<float>(2 * c - 1, c) -= g;
        W.at<float>(1, c) -= g;
        W.at<float>(c, 2 * c - 1) -= g;
        W.at<float>(c, 1) -= g;
    }
    // Must follow the subtraction, because for c = 1 all four inner neighbours are the centre
    // itself: radius 0.6 gives 1.131 - 4 x 0.045 = 0.951.
    W.at<float>(c, c) = std::min(W.at<float>(c, c), 1.0f);
    W /= cv::sum(W)[0];
    return W;
}

cv::Mat createLine(float length, float angle) {
    const float L = std::max(length, 1.0f);
    const float h = (L - 1.0f) / 2.0f;
    while (angle < 0.0f) angle += 180.0f;
    while (angle >= 180.0f) angle -= 180.0f;
    const float phi = static_cast<float>(angle / 180.0f * 3.141592);
    const float s = std::sin(phi), co = std::cos(phi);
    const float sg = co >= 0.0f ? 1.0f : -1.0f;
    const double eps = L * 2e-16;
    // The tiny eps keeps an exact integer from adding an empty column: length 9 at angle 0 gives 5
    // - eps, cut to 4, hence 9 columns.
    const int sx = static_cast<int>(static_cast<double>(h * co + sg) - eps);
    const int sy = static_cast<int>(static_cast<double>(h * s + 1.0f) - eps);
    const int ax = std::abs(sx);
    cv::Mat H(sy + 1, ax + 1, CV_32FC1, cv::Scalar(0));
    for (int i = 0; i <= sy; ++i)
        for (int k = 0; k <= ax; ++k) {
            const float y = static_cast<float>(i), x = k * sg;
            float d = y * co - x * s;
            const float rho = std::sqrt(x * x + y * y);
            // Past the end of the segment the distance to its end point replaces the distance to
            // the line. Length 4 at angle 0 has h = 1.5, so x = 2 lies 0.5 beyond and weighs 0.5;
            // the row is 0.5, 1, 1, 1, 0.5 before normalising.
            if (rho >= h && std::fabs(d) <= 1.0f) {
                const float e = h - std::fabs((x + d * s) / co);
                d = std::sqrt(d * d + e * e);
            }
            H.at<float>(i, k) =
                static_cast<float>(std::max(0.0, 1.0 + 0x1p-52 - std::fabs(static_cast<double>(d))));
        }
    // Only half of the line was computed; the other half is its point reflection through the
    // centre.
    cv::Mat F(2 * sy + 1, 2 * ax + 1, CV_32FC1, cv::Scalar(0));
    for (int i = 0; i <= sy; ++i)
        for (int k = 0; k <= ax; ++k) {
            F.at<float>(i, k) = H.at<float>(sy - i, ax - k);
            F.at<float>(sy + i, ax + k) = H.at<float>(i, k);
        }
    const double S = cv::sum(F)[0] + static_cast<double>(L) * L * 2e-16;
    F /= S;
    // Rows grow downwards, so a line rising to the right needs the flip. For a negative cosine, x
    // was negated while columns still counted up, which already mirrored it.
    if (co > 0.0f) cv::flip(F, F, 0);
    return F;
}

void extremeFilter(cv::Mat& image, int iterations, float weight) {
    if (iterations < 1 || weight <= 0.01f || image.rows < 3 || image.cols < 3) return;
    cv::Mat A = image.clone(), B = image.clone();
    const NxpSize roi{image.cols - 2, image.rows - 2};
#pragma omp parallel sections
    {
#pragma omp section
        for (int i = 0; i < iterations; ++i)
            nxpiDilate3x3_32f_C1IR(A.ptr<float>(1) + 1, static_cast<int>(A.step), roi);
#pragma omp section
        for (int i = 0; i < iterations; ++i)
            nxpiErode3x3_32f_C1IR(B.ptr<float>(1) + 1, static_cast<int>(B.step), roi);
    }
#pragma omp parallel for schedule(static)
    for (int y = 0; y < image.rows; ++y) {
        float* t = image.ptr<float>(y);
        const float *a = A.ptr<float>(y), *b = B.ptr<float>(y);
        for (int x = 0; x < image.cols; ++x) {
            const float v = t[x];
            // Moves the pixel towards its nearer extreme, ties going up. Between 0.2 and 0.8 with
            // weight 0.5, 0.3 becomes 0.25 and 0.7 becomes 0.75; weights up to 1 stay within the
            // local range.
            t[x] = a[x] - v > v - b[x] ? v - weight * (v - b[x]) : v + weight * (a[x] - v);
        }
    }
}

namespace {
// lo >= hi: the plane's own range; false when that range is empty.
bool range(const cv::Mat& image, float& lo, float& hi) {
    // A constant plane yields false, and the callers then leave the image as it is.
    if (lo < hi) return true;
    double mn, mx;
    cv::minMaxLoc(image, &mn, &mx);
    lo = static_cast<float>(mn);
    hi = static_cast<float>(mx);
    return lo < hi;
}
}  // namespace

void CSimpleFilter::medianFilter(cv::Mat& image, int radius, float lo, float hi) {
    if (image.type() != CV_32FC1) throw "CSimpleFilter::medianFilter - input image is not 32FC1";
    if (radius < 1) throw "CSimpleFilter::medianFilter - radius < 1";
    if (!range(image, lo, hi)) return;
    const float scale = 255.0f / (hi - lo);
    cv::Mat q, m;
    image.convertTo(q, CV_8U, scale, 128.0);
    cv::medianBlur(q, m, 2 * radius + 1);
    m.convertTo(image, CV_32F, 1.0 / scale, -128.0 / scale);
}

void CSimpleFilter::bilateralFilter(cv::Mat& image, float sigmaValue, float sigmaSpace, float lo, float hi) {
    if (image.type() != CV_32FC1) throw "CSimpleFilter::bilateralFilter - input image is not 32FC1";
    if (!range(image, lo, hi)) return;
    const float scale = 255.0f / (hi - lo);
    cv::Mat q, f;
    // Maps lo to 0 and hi to 255, saturating values outside. For 0.2 to 0.7 the scale is 510, so
    // 0.3 becomes 51 and returns as 0.3.
    image.convertTo(q, CV_8U, scale, -scale * lo);
    // Sigma 2 gives 3.75, cut to 3, so the window is 7 wide with radius t = 3.
    const int k = 2 * static_cast<int>(sigmaSpace * 1.5 + 0.75) + 1, t = k / 2;
    // The clone is the result when the plane is too small for the window or t is 0; the image is
    // then only quantised.
    f = q.clone();
    if (image.cols > 2 * t && image.rows > 2 * t && t >= 1) {
        // Converts the value sigma from plane units to 8-bit levels, with a floor of one level;
        // the filter is given squared sigmas.
        const float vs = std::max(1.0f, sigmaValue * scale);
        nxpFilterBilateralGauss_8u_C1R(q.ptr<uchar>(t) + t, static_cast<int>(q.step), f.ptr<uchar>(t) + t,
                                       static_cast<int>(f.step), {image.cols - 2 * t, image.rows - 2 * t}, t,
                                       1, vs * vs, std::max(0.25f, sigmaSpace * sigmaSpace));
    }
    copyBorderBands(q, f, t, t, t, t);
    f.convertTo(image, CV_32F, 1.0 / scale, lo);
}
