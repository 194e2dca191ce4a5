#include "DeconvHL.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {
#include "HLTable.inc"

const int kLevels[11] = {6, 6, 8, 8, 10, 12, 14, 16, 18, 22, 6};

int orderOf(int w) {
    for (int o = 6; o <= 11; ++o)
        if (w == (1 << o)) return o;
    return 0;
}
int step(const cv::Mat& m) { return static_cast<int>(m.step); }
}  // namespace

const float* hlTableEntry(int betaIndex, int alphaIndex) { return kHLTable[betaIndex][alphaIndex]; }
int hlTableLevels(int alphaIndex) { return kLevels[alphaIndex]; }

CDeconvHL::CDeconvHL()
    : m_fftSpec(nullptr),
      m_lutSize(0),
      m_out(nullptr),
      m_in(nullptr),
      m_beta(1),
      m_alpha(0),
      m_lambda(0),
      m_betaRate(2.8284271247461903),
      m_betaMax(256.0),
      m_newtonIterations(4),
      m_w(0),
      m_h(0),
      m_order(0),
      m_betaSteps(0),
      m_tableLevels(0),
      m_useTable(true) {}

CDeconvHL::~CDeconvHL() { nxpFFTFree_R_32f(m_fftSpec); }

cv::Size CDeconvHL::fftBlockSize(const cv::Size& image) {
    const int n = std::max(image.width, image.height);
    for (int p = 64; p <= 2048; p *= 2)
        if (n <= p) return {p, p};
    return {2048, 2048};  // never a block smaller than the image when one fits
}

void CDeconvHL::setup(const cv::Mat& kernel, const cv::Point&, const cv::Size& size, bool useTable,
                      float lambda, float alpha) {
    m_useTable = useTable;
    m_kernel = kernel;
    m_size = size;
    m_w = size.width;
    m_h = size.height;
    if (m_w != m_h) throw "CDeconvHL::setup - m_w != m_h";
    m_order = orderOf(m_w);
    if (!m_order) throw "CDeconvHL::setup - size not 64/128/256/512/1024/2048";
    m_lambda = lambda;
    m_alpha = std::min(1.0, std::max(0.0, static_cast<double>(alpha)));
    m_tableLevels = kLevels[static_cast<int>(10 * m_alpha)];
    m_beta = 1;
    nxpFFTFree_R_32f(m_fftSpec);
    m_fftSpec = nullptr;
    if (nxpFFTInitAlloc_R_32f(&m_fftSpec, m_order, m_order, nxpFFT_DIV_INV_BY_N, nxpAlgHintAccurate) !=
        nxpStsNoErr)
        throw "CDeconvHL::setup - FFT set-up failed";
    for (cv::Mat* m : {&m_kernelSpectrum, &m_denom1, &m_denom2, &m_nomin1, &m_work, &m_denom})
        m->create(m_h, m_w, CV_32FC1);
    for (cv::Mat* m : {&m_nomin2, &m_wx, &m_wy, &m_dx, &m_dy}) *m = cv::Mat::zeros(m_h, m_w, CV_32FC1);
    m_betaSteps = static_cast<int>(std::log(m_betaMax) / std::log(m_betaRate));
    placeKernel();
    if (!m_useTable) buildLut();
    computeOperators();
}

void CDeconvHL::placeKernel() {
    m_kernelPlane = cv::Mat::zeros(m_h, m_w, CV_32FC1);
    const int E = m_kernel.rows / 2, B = m_kernel.cols / 2;
    for (int i = 0; i < m_kernel.rows; ++i)
        for (int j = 0; j < m_kernel.cols; ++j)
            m_kernelPlane.at<float>(((i - E) % m_w + m_w) % m_w, ((j - B) % m_h + m_h) % m_h) =
                m_kernel.at<float>(i, j);
}

void CDeconvHL::computeOperators() {
    const NxpSize roi{m_w, m_h};
    nxpFFTFwd_RToPack_32f_C1R(m_kernelPlane.ptr<float>(), step(m_kernelPlane), m_kernelSpectrum.ptr<float>(),
                              step(m_kernelSpectrum), m_fftSpec, nullptr);
    nxpPowerPackSlots_32f_C1R(m_kernelSpectrum.ptr<float>(), step(m_kernelSpectrum), m_denom1.ptr<float>(),
                              step(m_denom1), roi);
    cv::Mat op(m_h, m_w, CV_32FC1), power(m_h, m_w, CV_32FC1);
    m_denom2.setTo(0);
    for (int axis = 0; axis < 2; ++axis) {
        op.setTo(0);
        op.at<float>(0, 0) = -1.0f;
        if (axis == 0)
            op.at<float>(0, m_w - 1) = 1.0f;
        else
            op.at<float>(m_w - 1, 0) = 1.0f;
        nxpFFTFwd_RToPack_32f_C1R(op.ptr<float>(), step(op), m_work.ptr<float>(), step(m_work), m_fftSpec,
                                  nullptr);
        nxpPowerPackSlots_32f_C1R(m_work.ptr<float>(), step(m_work), power.ptr<float>(), step(power), roi);
        m_denom2 += power;
    }
}

void CDeconvHL::buildLut() {
    m_lutSize = 200001;
    m_lutX.assign(m_lutSize + 1, 0.0f);
    m_lutRows.assign(m_betaSteps + 1, std::vector<float>(m_lutSize + 1, 0.0f));
    for (int i = 1; i <= m_lutSize; ++i) m_lutX[i] = static_cast<float>((i - 1) * 0.0001 - 10);
    const float a = static_cast<float>(m_alpha);
    float beta = 1.0f;
    for (int r = 0; r <= m_betaSteps; ++r) {
        std::vector<float>& row = m_lutRows[r];
#pragma omp parallel for schedule(static)
        for (int i = 1; i <= m_lutSize; ++i) {
            const float v = m_lutX[i];
            float x = v;
            for (int it = 0; it < m_newtonIterations; ++it) {
                const float q = std::fabs(x);
                const float fd = a * std::pow(q, a - 1) * (x < 0 ? -1.0f : 1.0f) + beta * (x - v);
                const float fdd = a * (a - 1) * std::pow(q, a - 2) + beta;
                x = fdd == 0.0f ? 0.0f : x - fd / fdd;
            }
            const float z = beta / 2 * v * v;
            const float f = std::pow(std::fabs(x), a) + beta / 2 * (x - v) * (x - v);
            row[i] = z > f ? x : 0.0f;  // a NaN in f gives 0
        }
        beta *= 2.8284271f;
    }
}

void CDeconvHL::computeNumerator(const cv::Mat& in) {
    nxpFFTFwd_RToPack_32f_C1R(in.ptr<float>(), step(in), m_work.ptr<float>(), step(m_work), m_fftSpec,
                              nullptr);
    nxpMulPackConj_32f_C1R(m_work.ptr<float>(), step(m_work), m_kernelSpectrum.ptr<float>(),
                           step(m_kernelSpectrum), m_nomin1.ptr<float>(), step(m_nomin1), {m_w, m_h});
}

void CDeconvHL::computeGradients(const cv::Mat& img) {
    const cv::Mat kx = (cv::Mat_<float>(1, 2) << -1, 1), ky = (cv::Mat_<float>(2, 1) << -1, 1);
    cv::filter2D(img, m_dx, CV_32F, kx, cv::Point(0, 0), 0, cv::BORDER_REFLECT_101);
    m_dx.col(m_w - 1).setTo(0);
    cv::filter2D(img, m_dy, CV_32F, ky, cv::Point(0, 0), 0, cv::BORDER_REFLECT_101);
    m_dy.row(m_h - 1).setTo(0);
}

void CDeconvHL::solveW(cv::Mat& dst, cv::Mat& src) {
    const int b = std::min(m_betaSteps, static_cast<int>(std::log(m_beta) / std::log(m_betaRate) + 1e-9));
    dst.create(src.size(), CV_32FC1);
    if (m_useTable) {
        const float* e = hlTableEntry(b, static_cast<int>(10 * m_alpha));
        const int n = m_tableLevels;
        const float *lv = e, *va = e + 23;
#pragma omp parallel for schedule(static)
        for (int y = 0; y < src.rows; ++y) {
            float* s = src.ptr<float>(y);
            float* d = dst.ptr<float>(y);
            for (int x = 0; x < src.cols; ++x) {
                const float v = std::min(lv[n - 1], std::max(lv[0], s[x]));
                s[x] = v;
                const int k = std::min(n - 2, static_cast<int>(std::upper_bound(lv, lv + n, v) - lv) - 1);
                d[x] = va[k] + (v - lv[k]) * (va[k + 1] - va[k]) / (lv[k + 1] - lv[k]);
            }
        }
        return;
    }
    const std::vector<float>& T = m_lutRows[b];
    const std::vector<float>& X = m_lutX;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < src.rows; ++y) {
        const float* s = src.ptr<float>(y);
        float* d = dst.ptr<float>(y);
        for (int x = 0; x < src.cols; ++x) {
            const float v = s[x];
            const int l = static_cast<int>(static_cast<double>(v + 10.0f) / 0.0001);
            int i = l + 2 < 200001 ? l + 1 : 199999;
            i = std::max(i, 0);
            d[x] = T[i] + (T[i + 1] - T[i]) / (X[i + 1] - X[i]) * (v - X[i]);
        }
    }
}

void CDeconvHL::gradientTranspose() {
    const cv::Mat kx = (cv::Mat_<float>(1, 2) << 1, -1), ky = (cv::Mat_<float>(2, 1) << 1, -1);
    cv::Mat A, B;
    // Anchor on the second tap: A(x) = wx(x - 1) - wx(x).
    cv::filter2D(m_wx, A, CV_32F, kx, cv::Point(1, 0), 0, cv::BORDER_REFLECT_101);
    A.col(0).setTo(0);
    cv::filter2D(m_wy, B, CV_32F, ky, cv::Point(0, 1), 0, cv::BORDER_REFLECT_101);
    B.row(0).setTo(0);
    cv::add(B, A, m_nomin2);
}

void CDeconvHL::solveX(cv::Mat& out) {
    const float c = static_cast<float>(m_beta / m_lambda);
    const NxpSize roi{m_w, m_h};
    cv::addWeighted(m_denom2, c, m_denom1, 1.0, 0.0, m_denom);
    nxpFFTFwd_RToPack_32f_C1R(m_nomin2.ptr<float>(), step(m_nomin2), m_work.ptr<float>(), step(m_work),
                              m_fftSpec, nullptr);
    cv::addWeighted(m_work, c, m_nomin1, 1.0, 0.0, m_work);
    cv::divide(m_work, m_denom, m_work);
    nxpFFTInv_PackToR_32f_C1R(m_work.ptr<float>(), step(m_work), out.ptr<float>(), step(out), m_fftSpec,
                              nullptr);
    (void)roi;
}

void CDeconvHL::deconvolve(const cv::Mat& in, cv::Mat& out) {
    m_beta = 1;
    m_in = &in;
    m_out = &out;
    computeNumerator(in);
    computeGradients(in);
    if (&in != &out) in.copyTo(out);
    while (m_betaMax > m_beta) {
        solveW(m_wx, m_dx);
        solveW(m_wy, m_dy);
        gradientTranspose();
        solveX(out);
        computeGradients(out);
        m_beta *= m_betaRate;
    }
}

void CDeconvHL::convolve(const cv::Mat& in, cv::Mat& out) {
    nxpFFTFwd_RToPack_32f_C1R(in.ptr<float>(), step(in), m_work.ptr<float>(), step(m_work), m_fftSpec,
                              nullptr);
    nxpMulPack_32f_C1R(m_work.ptr<float>(), step(m_work), m_kernelSpectrum.ptr<float>(),
                       step(m_kernelSpectrum), m_work.ptr<float>(), step(m_work), {m_w, m_h});
    nxpFFTInv_PackToR_32f_C1R(m_work.ptr<float>(), step(m_work), out.ptr<float>(), step(out), m_fftSpec,
                              nullptr);
}
