/*
 * Estimates a blur kernel in the frequency domain by fitting the gradients of a predicted sharp
 * plane P to those of a blurred plane B. After setup, calculateMask picks the usable gradient
 * pixels, addData adds one plane pair to the running numerator and denominator spectra, and
 * estimate divides them and cuts out the kernel. The planes m_power and m_spatial are scratch
 * space shared by addData and estimate, so their contents do not survive a call. Reset starts a
 * new accumulation.
 */
#include "RobustKernel.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "DeblurSpectra.h"

namespace {

// Forward differences with the default (mirror without the edge) border.
void forwardDiff(const cv::Mat& in, cv::Mat& out, bool alongX) {
    static const cv::Mat kx = (cv::Mat_<float>(1, 2) << -1, 1), ky = (cv::Mat_<float>(2, 1) << -1, 1);
    cv::filter2D(in, out, CV_32F, alongX ? kx : ky, cv::Point(0, 0), 0, cv::BORDER_DEFAULT);
}

void fwd(const cv::Mat& src, cv::Mat& dst, const NxpFFTSpec_R_32f* spec) {
    nxpFFTFwd_RToPack_32f_C1R(src.ptr<float>(), static_cast<int>(src.step), dst.ptr<float>(),
                              static_cast<int>(dst.step), spec, nullptr);
}

}  // namespace

CRobustKernel::CRobustKernel()
    : m_weight(0), m_kw(0), m_kh(0), m_blkWidth(0), m_blkHeight(0), m_order(0), m_fftSpec(nullptr) {}

CRobustKernel::~CRobustKernel() { nxpFFTFree_R_32f(m_fftSpec); }

int CRobustKernel::setup(const cv::Size* kernelSize, const cv::Size* blockSize, const cv::Point* kernelCentre,
                         float weight) {
    m_kw = kernelSize->width;
    m_kh = kernelSize->height;
    m_centre = *kernelCentre;
    m_weight = weight;
    m_blkWidth = blockSize->width;
    m_blkHeight = blockSize->height;
    if (m_blkWidth != m_blkHeight) throw "CRobustKernel::setup - m_blkWidth != m_blkHeight";
    m_order = deblurFFTOrder(m_blkWidth);
    if (!m_order) throw "CRobustKernel::setup - size not 64/128/256/512/1024/2048";
    nxpFFTFree_R_32f(m_fftSpec);
    // Cleared before the new allocation, so that a throw below cannot leave the destructor a
    // pointer that is already freed.
    m_fftSpec = nullptr;
    if (nxpFFTInitAlloc_R_32f(&m_fftSpec, m_order, m_order, nxpFFT_DIV_INV_BY_N, nxpAlgHintAccurate) !=
        nxpStsNoErr)
        throw "CRobustKernel::setup - memory allocation failed";
    m_kernel.create(m_kh, m_kw, CV_32FC1);
    for (cv::Mat* m : {&m_spatial, &m_fmx, &m_fmy, &m_fbx, &m_fby, &m_power, &m_denom, &m_numer})
        m->create(m_blkHeight, m_blkWidth, CV_32FC1);
    // create leaves the planes uninitialised, and the sums must start at zero.
    reset();
    return 1;
}

void CRobustKernel::reset() {
    m_denom.setTo(0);
    m_numer.setTo(0);
}

void CRobustKernel::computeRMap(const cv::Mat& B) {
    cv::Mat bx, by, a, sx, sy, sa;
    forwardDiff(B, bx, true);
    forwardDiff(B, by, false);
    a = cv::abs(bx) + cv::abs(by);
    // The box is about two thirds of the kernel wide and odd: 13 taps give 9, with a minimum of 3.
    const cv::Size box(std::max(3, 2 * (m_kw / 3) + 1), std::max(3, 2 * (m_kh / 3) + 1));
    cv::boxFilter(bx, sx, CV_32F, box, cv::Point(-1, -1), false);
    cv::boxFilter(by, sy, CV_32F, box, cv::Point(-1, -1), false);
    cv::boxFilter(a, sa, CV_32F, box, cv::Point(-1, -1), false);
    // The ratio is near 1 where the gradients in the box agree in sign and near 0 where they
    // cancel. Two x gradients of 0.5 give 1 / 1.002, while 0.5 and -0.5 give 0. The added constant
    // makes flat areas 0 instead of dividing by zero.
    cv::divide(cv::abs(sx) + cv::abs(sy), sa + 0.0019607843137254902, m_r);
}

int CRobustKernel::calculateMask(const cv::Mat& B, const cv::Mat& P, cv::Mat& mask, int nBins, int minCount,
                                 float rThreshold) {
    computeRMap(B);
    forwardDiff(P, m_px, true);
    forwardDiff(P, m_py, false);
    const int W = m_blkWidth, H = m_blkHeight;
    cv::Mat S = cv::Mat::zeros(H, W, CV_8UC1), U, V;
    double rmax = 0;
    cv::minMaxLoc(m_r, nullptr, &rmax);
    U = m_r > rThreshold * rmax;
    // gx and gy start at zero, so pixels rejected by the ratio test get magnitude 0 and cannot
    // pass the thresholds below.
    cv::Mat theta, gx = cv::Mat::zeros(H, W, CV_32F), gy = cv::Mat::zeros(H, W, CV_32F), M, Mb;
    cv::phase(m_px, m_py, theta, true);
    m_px.copyTo(gx, U);
    m_py.copyTo(gy, U);
    cv::magnitude(gx, gy, M);
    // With 8 bins each covers 45 degrees. More than 360 bins make the step 0, and the loop
    // condition then skips the loop and leaves the mask empty.
    const int step = 360 / std::max(1, nBins);
    for (int hi = step; step > 0 && hi <= 360; hi += step) {
        U = theta <= hi;
        if (hi > step) {
            V = theta <= hi - step;
            // Leaves the angles above hi - step and up to hi, so no pixel falls into two bins.
            cv::subtract(U, V, U);
        }
        Mb = cv::Mat::zeros(H, W, CV_32F);
        M.copyTo(Mb, U);
        // Bins k/255 <= v < (k+1)/255; values of 256/255 and more are not counted.
        int hist[256] = {0};
        for (int y = 0; y < H; ++y) {
            const float* p = Mb.ptr<float>(y);
            for (int x = 0; x < W; ++x) {
                const float v = p[x] * 255.0f;
                if (v >= 0.0f && v < 256.0f) ++hist[static_cast<int>(v)];
            }
        }
        int s = 1;
        long total = 0;
        // Walks down from the strongest magnitudes until more than minCount pixels are collected.
        // With minCount 100, 60 pixels in bin 200 and 50 in bin 180 give s = 180. Each direction
        // gets its own threshold this way, so weak directions are not crowded out by strong ones.
        // If too few pixels exist, s stays 1 and the floor of 0.02 applies.
        for (int k = 255; k >= 1; --k) {
            total += hist[k];
            if (total > minCount) {
                s = k;
                break;
            }
        }
        const float t = std::max(0.02f, s / 255.0f);
        cv::bitwise_or(S, Mb > t, S);
    }
    clearFrame(S, m_kh, m_kw);
    S.copyTo(mask);
    return 1;
}

int CRobustKernel::addData(const cv::Mat& B, const cv::Mat& P, const cv::Mat& mask) {
    const NxpSize roi{m_blkWidth, m_blkHeight};
    // One step serves all spectra, since setup creates them with the same size and type.
    const int st = static_cast<int>(m_power.step);
    forwardDiff(P, m_px, true);
    forwardDiff(P, m_py, false);
    forwardDiff(B, m_bx, true);
    forwardDiff(B, m_by, false);
    // The masked copy writes only selected pixels, so older contents must be cleared first.
    m_spatial.setTo(0);
    m_px.copyTo(m_spatial, mask);
    fwd(m_spatial, m_fmx, m_fftSpec);
    m_spatial.setTo(0);
    m_py.copyTo(m_spatial, mask);
    fwd(m_spatial, m_fmy, m_fftSpec);
    fwd(m_bx, m_fbx, m_fftSpec);
    fwd(m_by, m_fby, m_fftSpec);
    for (cv::Mat* f : {&m_fmx, &m_fmy}) {
        nxpPowerPackSlots_32f_C1R(f->ptr<float>(), st, m_power.ptr<float>(), st, roi);
        m_denom += m_power;
    }
    // The numerator gathers the blurred spectrum times the conjugate of the sharp one, and the
    // denominator the sharp power, as in a least-squares fit over both gradient directions. Only
    // the sharp gradients are masked.
    nxpMulPackConj_32f_C1R(m_fbx.ptr<float>(), st, m_fmx.ptr<float>(), st, m_power.ptr<float>(), st, roi);
    m_numer += m_power;
    nxpMulPackConj_32f_C1R(m_fby.ptr<float>(), st, m_fmy.ptr<float>(), st, m_power.ptr<float>(), st, roi);
    m_numer += m_power;
    return 1;
}

const cv::Mat& CRobustKernel::estimate(float fraction) {
    // The weight damps frequencies with little sharp power. It is added to the accumulated sum
    // itself, so another estimate without a reset includes it again.
    m_denom += m_weight;
    const int W = m_blkWidth, H = m_blkHeight;
    for (int y = 0; y < H; ++y) {
        const float* n = m_numer.ptr<float>(y);
        const float* d = m_denom.ptr<float>(y);
        float* o = m_power.ptr<float>(y);
        // The division runs slot by slot on the packed spectrum, so the denominator must hold the
        // power in the real and the imaginary slot alike. The zero test matters when the weight is
        // 0.
        for (int x = 0; x < W; ++x) o[x] = d[x] != 0.0f ? n[x] / d[x] : 0.0f;
    }
    nxpFFTInv_PackToR_32f_C1R(m_power.ptr<float>(), static_cast<int>(m_power.step), m_spatial.ptr<float>(),
                              static_cast<int>(m_spatial.step), m_fftSpec, nullptr);
    extractKernel(fraction);
    return m_kernel;
}

void CRobustKernel::extractKernel(float fraction) {
    for (int i = 0; i < m_kh; ++i)
        for (int j = 0; j < m_kw; ++j) {
            // The kernel's centre lies at (0, 0) of the plane and its upper and left parts wrap.
            // With 5 rows on a 64 plane, row 0 is read from 62 and row 2 from 0.
            int dy = i - m_kh / 2, dx = j - m_kw / 2;
            if (dy < 0) dy += m_blkHeight;
            if (dx < 0) dx += m_blkWidth;
            m_kernel.at<float>(i, j) = m_spatial.at<float>(dy, dx);
        }
    double mx = 0;
    cv::minMaxLoc(m_kernel, nullptr, &mx);
    const float t = static_cast<float>(fraction * mx);
    double sum = 0;
    for (int i = 0; i < m_kh; ++i)
        for (int j = 0; j < m_kw; ++j) {
            float& v = m_kernel.at<float>(i, j);
            // Taps at or below the given fraction of the peak are dropped as noise: a peak of 0.2
            // and fraction 0.1 cut at 0.02. Written as a negation, the test also clears NaN.
            if (!(v > t)) v = 0.0f;
            sum += v;
        }
    if (!(sum > 0)) throw "CRobustKernel::extractKernel - kernel sum is 0";
    m_kernel *= 1.0 / sum;
}
