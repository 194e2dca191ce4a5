/*
 * Both schemes start from an estimate of the sharp image, blur it with the kernel, subtract that
 * from the observed plane and add the deconvolved difference back. CDeconv2Pass takes its estimate
 * from a half-size pass, or from the input when the kernel is small. CDeconvMultiScale carries it
 * up through pyramids whose kernels come from halveKernel. In both classes setup has to run before
 * deconvolve, because it fixes the plane size, the kernels and the weights.
 */
#include "DeconvMultiScale.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "SharpLimit.h"
#include "SimpleFilter.h"
#include "RGB2BW.h"

void normalizeKernel(cv::Mat& k) {
    const double s = cv::sum(k)[0];
    if (s == 0) throw "normalizeKernel - kernel sum is 0";
    k *= 1.0 / s;
}

cv::Mat halveKernel(const cv::Mat& k) {
    const int h = k.rows;
    cv::Mat big;
    // pyrDown keeps the even rows and columns, so the padding has to put the centre tap on an even
    // index. With 9 rows the centre is already at 4, and a 10 x 10 plane gives 5 rows with the
    // centre at 2. With 7 rows the centre is at 3, so a shift by one inside 10 x 10 moves it to 4,
    // which also lands on 2.
    if ((h / 2) % 2 == 0) {
        big = cv::Mat::zeros(h + 1, h + 1, CV_32FC1);
        k.copyTo(big(cv::Rect(0, 0, k.cols, k.rows)));
    } else {
        big = cv::Mat::zeros(h + 3, h + 3, CV_32FC1);
        k.copyTo(big(cv::Rect(1, 1, k.cols, k.rows)));
    }
    cv::Mat half;
    cv::pyrDown(big, half);
    normalizeKernel(half);
    return half;
}

CDeconv2Pass::CDeconv2Pass() : m_twoPass(true), m_smooth(0), m_medianRadius(0), m_extremeWeight(0.85f) {}

void CDeconv2Pass::setup(const cv::Mat& kernel, const cv::Point& anchor, const cv::Size& size,
                         int medianLevel, float alpha, float lambdaHalf, float lambdaFull, float smooth) {
    m_smooth = smooth;
    // Levels above 5 stay at radius 1.
    m_medianRadius = medianLevel < 1 ? 0 : std::max(1, 6 - medianLevel);
    m_full.setup(kernel, anchor, size, true, lambdaFull, alpha);
    if (kernel.cols < 4) {
        m_twoPass = false;
        return;
    }
    m_twoPass = true;
    const cv::Mat H = halveKernel(kernel);
    m_half.setup(H, cv::Point(H.cols / 2, H.rows / 2), cv::Size(size.width / 2, size.height / 2), true,
                 lambdaHalf, alpha);
}

void CDeconv2Pass::deconvolve(const cv::Mat& in, cv::Mat& out) {
    // The spatial sigma follows the kernel width: 11 taps give 4.0 at full size and 2.0 on the
    // half-size plane.
    const float ss = (m_full.m_kernel.cols - 1) * 0.3f + 1.0f, sr = std::min(0.1f, m_smooth);
    cv::Mat P(in.size(), CV_32FC1);
    out.create(in.size(), CV_32FC1);
    if (m_twoPass) {
        cv::Mat R, Q;
        cv::pyrDown(in, R, cv::Size(in.cols / 2, in.rows / 2));
        m_half.deconvolve(R, Q);
        if (m_smooth > 0.005f) bilateralGridPlane(Q, sr, ss * 0.5f, 0, 1);
        cv::pyrUp(Q, out, out.size());
    } else {
        in.copyTo(out);
        if (m_smooth > 0.005f) bilateralGridPlane(out, sr, ss, 0, 1);
    }
    extremeFilter(out, 1, m_extremeWeight);
    cv::Mat S(in.size(), CV_32FC1);
    m_full.convolve(out, S);
    // S now holds what the blurred estimate fails to explain, and only this residual is
    // deconvolved at full size.
    cv::subtract(in, S, S);
    m_full.deconvolve(S, P);
    if (m_medianRadius > 0) {
        S = P.clone();
        CSimpleFilter::medianFilter(S, m_medianRadius, -0.3f, 0.3f);
        // Subtracting the median-filtered correction removes its slowly varying part and leaves
        // the fine detail to be added.
        P -= S;
    }
    out += P;
}

CDeconvMultiScale::CDeconvMultiScale() : m_levels(0), m_size(0, 0), m_levelReady{} {
    for (int i = 0; i < 8; ++i) {
        m_levelSharpIterations[i] = 1;
        m_levelSharpWeight[i] = 1.0f;
        m_levelLambda[i] = 100000.0f;
        m_levelAlpha[i] = 1.0f;
    }
}

void CDeconvMultiScale::setup(const cv::Mat& kernel, const cv::Point&, const cv::Size& size, float lambda,
                              float alpha) {
    m_size = size;
    m_kernelPyr[0] = kernel;
    normalizeKernel(m_kernelPyr[0]);
    m_levels = 0;
    int m = std::min(size.width, size.height);
    // A level is added only while the kernel has more than 5 rows and the shorter image side
    // exceeds 64. A 15-tap kernel on a 512 plane gives kernels of 15, 9 and 5 taps, so m_levels is
    // 2.
    for (int i = 1; i <= 7 && m_kernelPyr[i - 1].rows > 5 && m > 64; ++i) {
        m_kernelPyr[i] = halveKernel(m_kernelPyr[i - 1]);
        m_levels = i;
        m /= 2;
        if (m_kernelPyr[i].rows <= 5) break;
    }
    float a = alpha, l = lambda;
    for (int k = 0; k <= m_levels; ++k) {
        // The stored weights act as upper limits. With the default limit of 1, an alpha of 0.8
        // gives 0.8 at the finest level and 1.0 at the next, since 1.04 is cut.
        m_levelAlpha[k] = std::min(a, m_levelAlpha[k]);
        m_levelLambda[k] = std::min(l, m_levelLambda[k]);
        a *= 1.3f;
        l *= 2.0f;
    }
    std::fill(std::begin(m_levelReady), std::end(m_levelReady), false);
}

void CDeconvMultiScale::deconvolve(cv::Mat& inOut) {
    if (inOut.cols != m_size.width || inOut.rows != m_size.height)
        throw "CDeconvMultiScale::deconvolve inOut size is not the same as in setup";
    // This shares the caller's pixels, so inOut may be overwritten only at level 0, after its last
    // use as the observed plane.
    m_imgPyr[0] = inOut;
    for (int i = 1; i <= m_levels; ++i) cv::pyrDown(m_imgPyr[i - 1], m_imgPyr[i]);
    // The clone keeps the sharpening of B from altering the observed plane of the coarsest level.
    cv::Mat B = m_imgPyr[m_levels].clone();
    for (int j = m_levels; j >= 0; --j) {
        CDeconvHL& D = m_levelDeconv[j];
        if (!m_levelReady[j]) {
            D.setup(m_kernelPyr[j], cv::Point(0, 0), m_imgPyr[j].size(), true, m_levelLambda[j],
                    m_levelAlpha[j]);
            m_levelReady[j] = true;
        }
        CExtremeSharpen::proc(B, m_levelSharpIterations[j], m_levelSharpWeight[j]);
        cv::Mat S(m_imgPyr[j].size(), CV_32FC1), R;
        D.convolve(B, S);
        cv::subtract(m_imgPyr[j], S, S);
        D.deconvolve(S, R);
        S = B + R;
        if (j == 0)
            S.copyTo(inOut);
        else
            cv::pyrUp(S, B, m_imgPyr[j - 1].size());
    }
}
