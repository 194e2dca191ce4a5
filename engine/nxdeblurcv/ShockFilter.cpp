/*
 * Sharpens a blurred copy of a float plane by explicit time steps; within a step all derivatives
 * come from the same state, which is replaced only at the end. setup has to supply a positive
 * sigma before proc, because the kernel size starts at 0 and OpenCV then derives it from sigma.
 */
#include "ShockFilter.h"

#include <opencv2/imgproc.hpp>

namespace {
// Correlations with the default (mirror without the edge) border.
void diff(const cv::Mat& in, cv::Mat& out, bool alongX, bool forward) {
    // Forward gives I(x+1) - I(x), backward I(x) - I(x-1). The mirrored border makes the two
    // opposite at the first and last pixel, so the sign test in proc zeroes that axis there.
    cv::Mat k;
    cv::Point anchor;
    if (forward) {
        k = (cv::Mat_<float>(1, 2) << -1, 1);
        anchor = cv::Point(0, 0);
    } else {
        k = (cv::Mat_<float>(1, 3) << -1, 1, 0);
        anchor = cv::Point(1, 0);
    }
    if (!alongX) {
        k = k.t();
        anchor = cv::Point(anchor.y, anchor.x);
    }
    cv::filter2D(in, out, -1, k, anchor, 0, cv::BORDER_DEFAULT);
}
}  // namespace

CShockFilter::CShockFilter() : m_timeStep(0), m_iterations(0), m_sigma(0), m_kernelW(0), m_kernelH(0) {}

int CShockFilter::setup(int iterations, float timeStep, float sigma) {
    m_iterations = iterations;
    m_timeStep = timeStep;
    m_sigma = sigma;
    return 1;
}

int CShockFilter::proc(const cv::Mat& in, cv::Mat& out) {
    if (in.rows == 0 || in.cols == 0) throw "CShockFilter::proc Shock filter Height and Width are zeros";
    cv::Mat I;
    cv::GaussianBlur(in, I, cv::Size(m_kernelW, m_kernelH), m_sigma, m_sigma);
    cv::Mat Ixf, Iyf, Ixb, Iyb, Ix, Iy, Ixx, Iyy, mx, my, G, Ixyb, Ixyf, Ixy, num, den, S, mask;
    for (int it = 0; it < m_iterations; ++it) {
        diff(I, Ixf, true, true);
        diff(I, Iyf, false, true);
        diff(I, Ixb, true, false);
        diff(I, Iyb, false, false);
        Ix = 0.5f * Ixb + 0.5f * Ixf;
        Iy = 0.5f * Iyb + 0.5f * Iyf;
        Ixx = Ixf - Ixb;
        Iyy = Iyf - Iyb;
        // Takes the smaller one-sided slope: 0.3 and 0.1 give 0.1. Slopes of opposite sign mark a
        // local extreme and give 0, so extremes are not pushed further.
        cv::min(cv::Mat(cv::abs(Ixb)), cv::Mat(cv::abs(Ixf)), mx);
        mask = Ixb.mul(Ixf) < 0;
        mx.setTo(0, mask);
        cv::min(cv::Mat(cv::abs(Iyb)), cv::Mat(cv::abs(Iyf)), my);
        mask = Iyb.mul(Iyf) < 0;
        my.setTo(0, mask);
        cv::magnitude(mx, my, G);
        diff(Ix, Ixyb, false, false);
        diff(Ix, Ixyf, false, true);
        Ixy = 0.5f * Ixyb + 0.5f * Ixyf;
        num = Ix.mul(Ix).mul(Ixx) + 2.0f * Ix.mul(Iy).mul(Ixy) + Iy.mul(Iy).mul(Iyy);
        // The small constant keeps flat areas from dividing by zero and, being positive, leaves
        // the sign of num alone.
        den = Ix.mul(Ix) + Iy.mul(Iy) + 1e-8f;
        num = num / den;
        // sign(num): 0 where it is 0 (OpenCV 4 would give NaN for 0/0).
        S = cv::Mat::zeros(num.size(), CV_32F);
        S.setTo(1.0f, num > 0);
        S.setTo(-1.0f, num < 0);
        // On the bright side of a ramp S is -1, so with G 0.1 and time step 0.5 the pixel rises by
        // 0.05.
        I = I - m_timeStep * S.mul(G);
    }
    I.copyTo(out);
    return 1;
}
