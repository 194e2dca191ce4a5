/*
 * Restores a blurred plane by alternating between shrinking its gradients and solving for the
 * image that best fits both them and the blurred input. setup prepares the transform, the kernel
 * spectrum and, without the built-in table, a numeric shrinkage table. deconvolve then loops over
 * a growing m_beta: solveW fills m_wx and m_wy, gradientTranspose combines them, solveX rebuilds
 * the image and computeGradients feeds the next step. These steps communicate through member
 * planes, so their order matters.
 */
#include "DeconvHL.h"

#include <algorithm>
#include <cmath>

#include "DeblurRows.h"
#include "DeblurSpectra.h"

namespace {

void fwd(const cv::Mat& src, cv::Mat& dst, const NxpFFTSpec_R_32f* spec) {
    nxpFFTFwd_RToPack_32f_C1R(src.ptr<float>(), static_cast<int>(src.step), dst.ptr<float>(),
                              static_cast<int>(dst.step), spec, nullptr);
}

void inv(const cv::Mat& src, cv::Mat& dst, const NxpFFTSpec_R_32f* spec) {
    nxpFFTInv_PackToR_32f_C1R(src.ptr<float>(), static_cast<int>(src.step), dst.ptr<float>(),
                              static_cast<int>(dst.step), spec, nullptr);
}

}  // namespace

int hlTableLevels(int a) {
    static const int levels[11] = {6, 6, 8, 8, 10, 12, 14, 16, 18, 22, 6};
    return levels[std::min(10, std::max(0, a))];
}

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
      m_fftOrder(0),
      m_betaSteps(0),
      m_tableLevels(0),
      m_useTable(true) {}

CDeconvHL::~CDeconvHL() { nxpFFTFree_R_32f(m_fftSpec); }

int CDeconvHL::fftBlockSize(const cv::Size& image) {
    const int s = std::max(image.width, image.height);
    for (int side = 64; side <= 2048; side *= 2)
        if (side >= s) return side;
    return 512;
}

void CDeconvHL::setup(const cv::Mat& kernel, const cv::Point&, const cv::Size& size, bool useTable,
                      float lambda, float alpha) {
    m_useTable = useTable;
    m_kernel = kernel;
    m_size = size;
    m_w = size.width;
    m_h = size.height;
    if (m_w != m_h) throw "CDeconvHL::setup - m_w != m_h";
    m_order = deblurFFTOrder(m_w);
    if (!m_order) throw "CDeconvHL::setup - size not 64/128/256/512/1024/2048";
    m_lambda = lambda;
    m_alpha = std::min(1.0, std::max(0.0, static_cast<double>(alpha)));
    m_tableLevels = hlTableLevels(static_cast<int>(10.0 * m_alpha));
    m_beta = 1;
    // A second setup of the same size (a new kernel) keeps the transform and the planes.
    if (!m_fftSpec || m_fftOrder != m_order) {
        nxpFFTFree_R_32f(m_fftSpec);
        m_fftSpec = nullptr;
        if (nxpFFTInitAlloc_R_32f(&m_fftSpec, m_order, m_order, nxpFFT_DIV_INV_BY_N, nxpAlgHintAccurate) !=
            nxpStsNoErr)
            throw "CDeconvHL::setup - FFT set-up failed";
        m_fftOrder = m_order;
    }
    for (cv::Mat* m : {&m_kernelSpectrum, &m_denom1, &m_denom2, &m_nomin1, &m_work, &m_denom})
        m->create(m_h, m_w, CV_32FC1);
    for (cv::Mat* m : {&m_nomin2, &m_wx, &m_wy, &m_dx, &m_dy, &m_kernelPlane}) {
        m->create(m_h, m_w, CV_32FC1);
        m->setTo(0);
    }
    // log(256) / log(2.828) is about 5.33, so this is 5 and the numeric table gets rows 0 to 5,
    // one per beta step.
    m_betaSteps = static_cast<int>(std::log(m_betaMax) / std::log(m_betaRate));
    if (!m_useTable) {
        // Entries 1 to 200001 cover -10 to 10 in steps of 0.0001, with entry 100001 at 0. Entry 0
        // is only padding.
        m_lutSize = 200001;
        m_lutX.assign(m_lutSize + 1, 0.0f);
        m_lutRows.assign(m_betaSteps + 1, std::vector<float>(m_lutSize + 1, 0.0f));
        for (int i = 1; i <= m_lutSize; ++i) m_lutX[i] = static_cast<float>((i - 1) * 0.0001 - 10.0);
    }
    // The kernel must be placed before computeOperators transforms it, and buildLut relies on the
    // grid and rows sized above.
    placeKernel();
    if (!m_useTable) buildLut();
    computeOperators();
}

void CDeconvHL::placeKernel() { placeKernelWrapped(m_kernel, m_kernelPlane); }

// The two power terms are stored apart because their ratio changes with beta; solveX joins them
// anew in each step.
void CDeconvHL::computeOperators() {
    const NxpSize roi{m_w, m_h};
    const int step = static_cast<int>(m_work.step);
    fwd(m_kernelPlane, m_kernelSpectrum, m_fftSpec);
    nxpPowerPackSlots_32f_C1R(m_kernelSpectrum.ptr<float>(), step, m_denom1.ptr<float>(), step, roi);
    // m_dx and m_denom are scratch until the first deconvolve.
    differencePower(m_denom2, m_denom, m_dx, m_fftSpec);
    m_dx.setTo(0);
}

// Fills one row per beta with the x that minimises |x|^alpha + beta/2 (x - v)^2 for each grid
// value v. Newton steps start at v, and the result competes with x = 0, where the power term has
// no usable derivative.
void CDeconvHL::buildLut() {
    const float a = static_cast<float>(m_alpha);
    float beta = 1.0f;
    const int n = m_lutSize;
    for (int r = 0; r <= m_betaSteps; ++r) {
        std::vector<float>& row = m_lutRows[r];
        deblurRows(n, [&](int i0) {
            const int i = i0 + 1;
            const float v = m_lutX[i];
            float x = v;
            for (int it = 0; it < m_newtonIterations; ++it) {
                const float q = std::fabs(x);
                const float s = x < 0 ? -1.0f : 1.0f;
                const float fd = a * std::pow(q, a - 1.0f) * s + beta * (x - v);
                const float fdd = a * (a - 1.0f) * std::pow(q, a - 2.0f) + beta;
                x = fdd == 0.0f ? 0.0f : x - fd / fdd;
            }
            const float z = beta / 2.0f * v * v;
            const float f = std::pow(std::fabs(x), a) + beta / 2.0f * (x - v) * (x - v);
            // With alpha 0.5, beta 1 and v = 2, Newton reaches about 1.605 at a cost of 1.34; zero
            // costs 2, so 1.605 is kept. For v = 0.5 zero costs only 0.125 and wins. A NaN cost,
            // as at v = 0 with alpha between 0 and 1, fails the comparison and also gives 0.
            row[i] = z > f ? x : 0.0f;
        });
        beta *= static_cast<float>(m_betaRate);
    }
}

// The blurred input does not change during the loop, so conj(K) Y is computed once and reused by
// each solveX.
void CDeconvHL::computeNumerator(const cv::Mat& in) {
    fwd(in, m_work, m_fftSpec);
    nxpMulPackConj_32f_C1R(m_work.ptr<float>(), static_cast<int>(m_work.step), m_kernelSpectrum.ptr<float>(),
                           static_cast<int>(m_kernelSpectrum.step), m_nomin1.ptr<float>(),
                           static_cast<int>(m_nomin1.step), NxpSize{m_w, m_h});
}

void CDeconvHL::computeGradients(const cv::Mat& img) {
    const int w = m_w, h = m_h;
    deblurRows(h, [&](int y) {
        const float* p = img.ptr<float>(y);
        const float* pn = img.ptr<float>(std::min(y + 1, h - 1));
        float* dx = m_dx.ptr<float>(y);
        float* dy = m_dy.ptr<float>(y);
        for (int x = 0; x + 1 < w; ++x) dx[x] = p[x + 1] - p[x];
        // The last column, like the last row below, has no next neighbour inside the plane and
        // gets a zero difference.
        dx[w - 1] = 0.0f;
        for (int x = 0; x < w; ++x) dy[x] = y + 1 < h ? pn[x] - p[x] : 0.0f;
    });
}

// Shrinks one gradient plane into dst, using the table row for the current beta. The row number is
// the logarithm of beta to the base of its growth rate, clamped to the rows that exist.
void CDeconvHL::solveW(cv::Mat& src, cv::Mat& dst) {
    const int b =
        std::max(0, std::min(m_betaSteps, static_cast<int>(std::log(m_beta) / std::log(m_betaRate))));
    const int w = m_w, h = m_h;
    if (m_useTable) {
        const HLTableEntry& e = kHLTable[std::min(5, b)][static_cast<int>(10.0 * m_alpha)];
        const int n = m_tableLevels;
        const float* L = e.levels;
        const float* V = e.values;
        deblurRows(h, [&](int y) {
            float* s = src.ptr<float>(y);
            float* d = dst.ptr<float>(y);
            for (int x = 0; x < w; ++x) {
                // Gradients outside the table are held at its end breakpoints, and the clamped
                // value is written back to src. The caller must therefore recompute the gradients
                // before using them again, as deconvolve does.
                const float v = std::min(L[n - 1], std::max(L[0], s[x]));
                s[x] = v;
                int k = static_cast<int>(std::upper_bound(L, L + n, v) - L) - 1;
                // An input equal to the last breakpoint would give k = n - 1, which has no right
                // neighbour; with n = 6 it moves from 5 to 4 and still yields the last value.
                k = std::min(std::max(k, 0), n - 2);
                d[x] = V[k] + (V[k + 1] - V[k]) * (v - L[k]) / (L[k + 1] - L[k]);
            }
        });
        return;
    }
    const float* X = m_lutX.data();
    const float* T = m_lutRows[b].data();
    const int n = m_lutSize;
    deblurRows(h, [&](int y) {
        const float* s = src.ptr<float>(y);
        float* d = dst.ptr<float>(y);
        for (int x = 0; x < w; ++x) {
            const float v = s[x];
            const int l = static_cast<int>(static_cast<double>(v + 10.0f) / 0.0001);
            // The extra 1 skips the padding entry: v = 0 gives l = 100000 and i = 100001, where X
            // is 0. Inputs above 10 continue the line of the capped segment instead of being
            // clamped.
            int i = l + 2 < n ? l + 1 : n - 2;
            i = std::max(i, 0);
            d[x] = T[i] + (T[i + 1] - T[i]) / (X[i + 1] - X[i]) * (v - X[i]);
        }
    });
}

// Applies the transposed differences to the shrunken gradients and adds both axes, which gives the
// gradient part of the right-hand side in solveX. In row 0 the pointer to the row above is only
// kept valid; its values are not used.
void CDeconvHL::gradientTranspose() {
    const int w = m_w, h = m_h;
    deblurRows(h, [&](int y) {
        const float* wx = m_wx.ptr<float>(y);
        const float* wy = m_wy.ptr<float>(y);
        const float* wyp = m_wy.ptr<float>(std::max(y - 1, 0));
        float* o = m_nomin2.ptr<float>(y);
        o[0] = 0.0f;
        for (int x = 1; x < w; ++x) o[x] = wx[x - 1] - wx[x];
        if (y > 0)
            for (int x = 0; x < w; ++x) o[x] = (wyp[x] - wy[x]) + o[x];
    });
}

void CDeconvHL::solveX(cv::Mat& out) {
    // Dividing the equations by lambda leaves beta / lambda as the only weight, on the gradient
    // terms above and below the fraction. lambda must not be 0.
    const float c = static_cast<float>(m_beta / m_lambda);
    fwd(m_nomin2, m_work, m_fftSpec);
    const int w = m_w, h = m_h;
    deblurRows(h, [&](int y) {
        float* p = m_work.ptr<float>(y);
        const float* n1 = m_nomin1.ptr<float>(y);
        const float* d1 = m_denom1.ptr<float>(y);
        const float* d2 = m_denom2.ptr<float>(y);
        for (int x = 0; x < w; ++x) {
            const float d = c * d2[x] + d1[x];
            // A zero denominator (kernel spectrum and gradients both 0) keeps no energy.
            p[x] = d != 0.0f ? (p[x] * c + n1[x]) / d : 0.0f;
        }
    });
    inv(m_work, out, m_fftSpec);
}

void CDeconvHL::deconvolve(const cv::Mat& in, cv::Mat& out) {
    m_beta = 1;
    if (&in != &out) in.copyTo(out);
    m_in = &in;
    m_out = &out;
    // `in` may be `out`: everything taken from it is taken before the first write below.
    computeNumerator(in);
    computeGradients(in);
    // beta takes the values 1, 2.83, 8, 22.6, 64 and 181; the next, 512, exceeds the limit of 256.
    // Early steps allow the image to stray from the shrunken gradients, later ones bind it ever
    // closer.
    while (m_betaMax > m_beta) {
        solveW(m_dx, m_wx);
        solveW(m_dy, m_wy);
        gradientTranspose();
        solveX(out);
        computeGradients(out);
        m_beta *= m_betaRate;
    }
}

// Needs only a finished setup. It overwrites m_work, which holds nothing that deconvolve keeps
// between calls, and in may equal out because the input is transformed before out is written.
void CDeconvHL::convolve(const cv::Mat& in, cv::Mat& out) {
    fwd(in, m_work, m_fftSpec);
    const int step = static_cast<int>(m_work.step);
    nxpMulPack_32f_C1R(m_work.ptr<float>(), step, m_kernelSpectrum.ptr<float>(), step, m_work.ptr<float>(),
                       step, NxpSize{m_w, m_h});
    inv(m_work, out, m_fftSpec);
}
