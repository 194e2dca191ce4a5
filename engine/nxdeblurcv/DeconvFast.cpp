/*
 * Divides an image's spectrum by a regularised kernel spectrum to undo a blur in one step. setup
 * fixes the size, creates the transform, places the kernel and prepares the denominator, in that
 * order. deconvolve then remembers its two matrices and leaves the work to deconvolveAgain, which
 * can be repeated on them. All calls share m_work as scratch.
 */
#include "DeconvFast.h"

namespace {
int orderOf(int w) {
    for (int o = 6; o <= 11; ++o)
        if (w == (1 << o)) return o;
    return 0;
}
}  // namespace

CDeconvFast::CDeconvFast()
    : m_order(0),
      m_fftSpec(nullptr),
      m_stepBytes(0),
      m_out(nullptr),
      m_in(nullptr),
      m_weight(0),
      m_w(0),
      m_h(0) {}

CDeconvFast::~CDeconvFast() { nxpFFTFree_R_32f(m_fftSpec); }

void CDeconvFast::setup(const cv::Mat& kernel, const cv::Point&, const cv::Size& size, float weight) {
    m_kernel = kernel;
    m_size = size;
    m_w = size.width;
    m_h = size.height;
    m_stepBytes = 4 * m_w;
    m_order = orderOf(m_w);
    if (!m_order) throw "CDeconvFast::setup - size not 64/128/256/512/1024/2048";
    nxpFFTFree_R_32f(m_fftSpec);
    // Cleared at once, so that a failed allocation does not leave the destructor a transform that
    // was already freed.
    m_fftSpec = nullptr;
    if (nxpFFTInitAlloc_R_32f(&m_fftSpec, m_order, m_order, nxpFFT_DIV_INV_BY_N, nxpAlgHintAccurate) !=
        nxpStsNoErr)
        throw "CDeconvFast::setup - FFT set-up failed";
    m_weight = weight;
    m_kernelSpectrum.create(m_h, m_w, CV_32FC1);
    m_denom.create(m_h, m_w, CV_32FC1);
    m_work.create(m_h, m_w, CV_32FC1);
    readresizekernel();
    computeOperators();
}

void CDeconvFast::readresizekernel() {
    m_kernelPlane = cv::Mat::zeros(m_h, m_w, CV_32FC1);
    const int E = m_kernel.rows / 2, B = m_kernel.cols / 2;
    // The added m_w makes negative offsets wrap: for a 3 x 3 kernel, element (0, 0) goes to the
    // last row and column.
    for (int i = 0; i < m_kernel.rows; ++i)
        for (int j = 0; j < m_kernel.cols; ++j)
            m_kernelPlane.at<float>(((i - E) % m_w + m_w) % m_w, ((j - B) % m_w + m_w) % m_w) =
                m_kernel.at<float>(i, j);
}

void CDeconvFast::computeOperators() {
    const NxpSize roi{m_w, m_h};
    const int step = static_cast<int>(m_work.step);
    nxpFFTFwd_RToPack_32f_C1R(m_kernelPlane.ptr<float>(), static_cast<int>(m_kernelPlane.step),
                              m_kernelSpectrum.ptr<float>(), step, m_fftSpec, nullptr);
    nxpPowerPackSlots_32f_C1R(m_kernelSpectrum.ptr<float>(), step, m_denom.ptr<float>(), step, roi);
    // Forward differences x(i+1) - x(i), wrapped, as convolutions.
    cv::Mat op = cv::Mat::zeros(m_h, m_w, CV_32FC1), power(m_h, m_w, CV_32FC1),
            sum = cv::Mat::zeros(m_h, m_w, CV_32FC1);
    for (int axis = 0; axis < 2; ++axis) {
        op.setTo(0);
        // Convolution reads index m_w - 1 as offset -1, so the pair -1 and 1 yields x(i+1) - x(i).
        op.at<float>(0, 0) = -1.0f;
        if (axis == 0)
            op.at<float>(0, m_w - 1) = 1.0f;
        else
            op.at<float>(m_w - 1, 0) = 1.0f;
        nxpFFTFwd_RToPack_32f_C1R(op.ptr<float>(), step, m_work.ptr<float>(), step, m_fftSpec, nullptr);
        nxpPowerPackSlots_32f_C1R(m_work.ptr<float>(), step, power.ptr<float>(), step, roi);
        sum += power;
    }
    // The differences have no power at frequency zero, so the weight leaves mean brightness alone;
    // a kernel with sum 1 keeps it unchanged.
    m_denom += m_weight * sum;
}

void CDeconvFast::deconvolve(const cv::Mat& in, cv::Mat& out) {
    if (&in != &out) in.copyTo(out);
    // Only addresses are stored, so both matrices must still exist when deconvolveAgain is called.
    m_in = &in;
    m_out = &out;
    deconvolveAgain();
}

void CDeconvFast::deconvolveAgain() {
    const NxpSize roi{m_w, m_h};
    const int step = static_cast<int>(m_work.step);
    // The whole input is in m_work before the output is written, which is what allows in and out
    // to be the same matrix.
    nxpFFTFwd_RToPack_32f_C1R(m_in->ptr<float>(), static_cast<int>(m_in->step), m_work.ptr<float>(), step,
                              m_fftSpec, nullptr);
    nxpMulPackConj_32f_C1R(m_work.ptr<float>(), step, m_kernelSpectrum.ptr<float>(), step,
                           m_work.ptr<float>(), step, roi);
    // The denominator is real and repeated for both parts of a complex value, so a plain
    // element-wise division is enough.
    cv::divide(m_work, m_denom, m_work);
    nxpFFTInv_PackToR_32f_C1R(m_work.ptr<float>(), step, m_out->ptr<float>(), static_cast<int>(m_out->step),
                              m_fftSpec, nullptr);
}
