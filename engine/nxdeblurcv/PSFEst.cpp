/*
 * Accumulates the normal equations of a linear fit for the kernel taps and solves them on request.
 * The calls run in order: setup clears the system, addBlock adds the masked pixels of each block
 * pair, and getKernel regularises and solves. The single flag chosen in setup selects either the
 * float system or the double one, which computeLA8U and solveDouble handle. In both, the tap at
 * row r and column c is unknown number c * m_kh + r, and filling, prior and unpacking must agree
 * on this. The edge prediction in estEdgeIm works apart from the equations and shares none of
 * their state.
 */
#include "PSFEst.h"

#include <algorithm>

#include <Eigen/Core>
#include <omp.h>
#include <opencv2/imgproc.hpp>

#include "nxp/filter.h"

namespace {

// The six channels of one 8-bit pixel: grey, dx, dy, dxx, dyy, dxy.
void channels8u(const cv::Mat& m, int i, int j, double out[6]) {
    // Reads reach two pixels right of and below (i, j), so the caller must keep that margin. For
    // the row values 10, 13, 20, dx is 3 and dxx is 20 - 26 + 10 = 4.
    auto v = [&](int r, int c) { return static_cast<double>(m.at<std::uint8_t>(r, c)); };
    out[0] = v(i, j);
    out[1] = v(i, j + 1) - v(i, j);
    out[2] = v(i + 1, j) - v(i, j);
    out[3] = v(i, j + 2) - 2 * v(i, j + 1) + v(i, j);
    out[4] = v(i + 2, j) - 2 * v(i + 1, j) + v(i, j);
    out[5] = v(i + 1, j + 1) - v(i, j + 1) - v(i + 1, j) + v(i, j);
}

}  // namespace

CPSFEst::CPSFEst()
    : m_usePrior(false),
      m_priorWeight(0),
      m_single(true),
      m_anchorX(0),
      m_anchorY(0),
      m_blkH(0),
      m_blkW(0),
      m_reg(0),
      m_wGrey(0),
      m_wDx(0),
      m_wDxx(0),
      m_wDy(0),
      m_wDyy(0),
      m_wDxy(0),
      m_kw(0),
      m_kh(0),
      m_nTaps(0),
      m_count(0) {}

int CPSFEst::setup(const int ksize[2], const int blk[2], const int anchor[2], bool single, bool usePrior,
                   float reg, float priorWeight, float wGrey, float wDx, float wDy, float wDxx, float wDyy,
                   float wDxy, const cv::Mat& initKernel) {
    m_usePrior = usePrior;
    m_priorWeight = priorWeight;
    if (usePrior) initKernel.copyTo(m_initKernel);
    m_single = single;
    m_count = 0;
    m_blkH = blk[1];
    m_blkW = blk[0];
    m_reg = reg;
    m_wGrey = wGrey;
    m_wDx = wDx;
    m_wDy = wDy;
    m_wDxx = wDxx;
    m_wDyy = wDyy;
    m_wDxy = wDxy;
    m_kw = ksize[0];
    m_kh = ksize[1];
    m_nTaps = m_kw * m_kh;
    m_anchorX = anchor[0];
    m_anchorY = anchor[1];
    m_psf = cv::Mat::zeros(m_kh, m_kw, CV_32FC1);
    // Only the system of the chosen precision is cleared and sized, so the flag must not be
    // changed between setup and the solve.
    if (m_single) {
        m_rhs32 = cv::Mat::zeros(m_nTaps, 1, CV_32F);
        m_sys32 = cv::Mat::zeros(m_nTaps, m_nTaps, CV_32F);
    } else {
        m_rhs64 = cv::Mat::zeros(m_nTaps, 1, CV_64F);
        m_sys64 = cv::Mat::zeros(m_nTaps, m_nTaps, CV_64F);
    }
    return 0;
}

int CPSFEst::gradX(const cv::Mat& src, cv::Mat& dst) {
    static const cv::Mat k = (cv::Mat_<float>(1, 2) << -1, 1);
    cv::filter2D(src, dst, CV_32F, k, cv::Point(0, 0), 0, cv::BORDER_REFLECT_101);
    // The last column has no right neighbour and takes the wrap-around difference in place of the
    // filter's mirrored one. A row 4, 7, 9 gives 3, 2, -5. The loop uses the block size from
    // setup, so src must have exactly that size.
    for (int y = 0; y < m_blkH; ++y)
        dst.at<float>(y, m_blkW - 1) = src.at<float>(y, 0) - src.at<float>(y, m_blkW - 1);
    return 0;
}

int CPSFEst::gradY(const cv::Mat& src, cv::Mat& dst) {
    static const cv::Mat k = (cv::Mat_<float>(2, 1) << -1, 1);
    cv::filter2D(src, dst, CV_32F, k, cv::Point(0, 0), 0, cv::BORDER_REFLECT_101);
    // Here the last row wraps to the first, in the same way as the last column in gradX.
    for (int x = 0; x < m_blkW; ++x)
        dst.at<float>(m_blkH - 1, x) = src.at<float>(0, x) - src.at<float>(m_blkH - 1, x);
    return 0;
}

int CPSFEst::addBlock(const cv::Mat& img, const cv::Mat& blur, const cv::Mat& mask) {
    if (!m_single) return computeLA8U(img, blur, mask);
    img.copyTo(m_img);
    blur.copyTo(m_blur);
    const float weights[6] = {m_wGrey, m_wDx, m_wDy, m_wDxx, m_wDyy, m_wDxy};
    for (int s = 0; s < 2; ++s) {
        const cv::Mat& src = s ? m_blur : m_img;
        cv::Mat* ch = s ? m_blurCh : m_imgCh;
        cv::Mat t1, t2;
        ch[0] = src.clone();
        gradX(src, ch[1]);
        gradY(src, ch[2]);
        gradX(ch[1], ch[3]);
        gradY(ch[2], ch[4]);
        gradX(ch[2], t1);
        gradY(ch[1], t2);
        // The mixed derivative is the mean of both orders of differencing.
        cv::addWeighted(t1, 0.5, t2, 0.5, 0, ch[5]);
        // A weight scales both sides of its equation, so it enters the squared error as its
        // square: a weight of 2 counts four times as much as 1.
        for (int c = 0; c < 6; ++c) ch[c] *= weights[c];
    }
    // Pixels are stacked into chunks so that the normal equations grow by matrix products.
    const int n = m_nTaps;
    constexpr int kChunk = 64;
    Eigen::MatrixXf A(6 * kChunk, n);
    Eigen::VectorXf yv(6 * kChunk);
    // The map reads the matrix column by column while OpenCV stores it by rows. This is harmless
    // because the system is symmetric. It also relies on the continuous storage of a freshly
    // created matrix.
    Eigen::Map<Eigen::MatrixXf> sys(m_sys32.ptr<float>(), n, n);
    Eigen::Map<Eigen::VectorXf> rhs(m_rhs32.ptr<float>(), n);
    int used = 0;
    auto flush = [&] {
        if (!used) return;
        // Rows beyond 6 * used still hold values of an earlier chunk and must stay out of the
        // product.
        const auto a = A.topRows(6 * used);
        sys.noalias() += a.transpose() * a;
        rhs.noalias() += a.transpose() * yv.head(6 * used);
        used = 0;
    };
    // A margin of one full kernel size keeps the window inside the block for an anchor that lies
    // within the kernel.
    for (int i = m_kh; i < m_blkH - m_kh; ++i)
        for (int j = m_kw; j < m_blkW - m_kw; ++j) {
            if (!mask.at<std::uint8_t>(i, j)) continue;
            ++m_count;
            for (int c = 0; c < 6; ++c) {
                yv(6 * used + c) = m_blurCh[c].at<float>(i, j);
                // The window is not flipped: the tap at row kr weighs the sharp row i + kr -
                // m_anchorY. With 5 rows and anchor 2 these are rows i - 2 to i + 2.
                for (int kc = 0; kc < m_kw; ++kc)
                    for (int kr = 0; kr < m_kh; ++kr)
                        A(6 * used + c, kc * m_kh + kr) =
                            m_imgCh[c].at<float>(i + kr - m_anchorY, j + kc - m_anchorX);
            }
            if (++used == kChunk) flush();
        }
    // Adds the last chunk, which is usually only partly filled.
    flush();
    return 0;
}

int CPSFEst::computeLA8U(const cv::Mat& img, const cv::Mat& blur, const cv::Mat& mask) {
    if (img.type() != CV_8UC1 || blur.type() != CV_8UC1 || mask.type() != CV_8UC1)
        throw "CPSFEst::computeLA8U - image/blur/mask.type() != CV_8UC1";
    // Each thread sums into its own n x n system, so no locking is needed inside the loop. The
    // memory for this grows with the thread count and the square of the tap count.
    const int n = m_nTaps, T = omp_get_max_threads();
    std::vector<Eigen::MatrixXd> sysT(T, Eigen::MatrixXd::Zero(n, n));
    std::vector<Eigen::VectorXd> rhsT(T, Eigen::VectorXd::Zero(n));
    long count = 0;
#pragma omp parallel reduction(+ : count)
    {
        const int t = omp_get_thread_num();
        Eigen::MatrixXd A(6, n);
        Eigen::Matrix<double, 6, 1> y;
        double ch[6];
#pragma omp for schedule(static)
        // The extra two pixels of margin are for the second differences that channels8u reads
        // ahead.
        for (int i = m_kh + 2; i < m_blkH - m_kh - 2; ++i)
            for (int j = m_kw + 2; j < m_blkW - m_kw - 2; ++j) {
                if (!mask.at<std::uint8_t>(i, j)) continue;
                ++count;
                // The channels enter unweighted here; the weights given to setup act only on the
                // float path.
                channels8u(blur, i, j, ch);
                for (int c = 0; c < 6; ++c) y(c) = ch[c];
                for (int kc = 0; kc < m_kw; ++kc)
                    for (int kr = 0; kr < m_kh; ++kr) {
                        channels8u(img, i + kr - m_anchorY, j + kc - m_anchorX, ch);
                        for (int c = 0; c < 6; ++c) A(c, kc * m_kh + kr) = ch[c];
                    }
                sysT[t].noalias() += A.transpose() * A;
                rhsT[t].noalias() += A.transpose() * y;
            }
    }
    Eigen::Map<Eigen::MatrixXd> sys(m_sys64.ptr<double>(), n, n);
    Eigen::Map<Eigen::VectorXd> rhs(m_rhs64.ptr<double>(), n);
    for (int t = 0; t < T; ++t) {
        sys += sysT[t];
        rhs += rhsT[t];
    }
    m_count = count;
    return 0;
}

const cv::Mat& CPSFEst::getKernel() {
    if (!m_single) return solveDouble();
    // With 1000 pixels and m_reg 0.01, each diagonal element grows by 10. The term goes into the
    // stored system itself, so a second call without a new setup would add it again.
    for (int l = 0; l < m_nTaps; ++l) m_sys32.at<float>(l, l) += static_cast<float>(m_count) * m_reg;
    cv::Mat x;
    // SVD also gives a solution when the system is singular, for example when the pixels used do
    // not determine every tap.
    cv::solve(m_sys32, m_rhs32, x, cv::DECOMP_SVD);
    for (int r = 0; r < m_kh; ++r)
        for (int c = 0; c < m_kw; ++c) m_psf.at<float>(r, c) = x.at<float>(c * m_kh + r);
    // The taps are returned as solved, without being scaled to sum 1. The reference is to a member
    // that the next setup or solve changes.
    return m_psf;
}

const cv::Mat& CPSFEst::solveDouble() {
    for (int l = 0; l < m_nTaps; ++l)
        m_sys64.at<double>(l, l) += static_cast<double>(m_count) * 255.0 * m_reg;
    // The prior has to enter before the solve, as it alters both the diagonal and the right-hand
    // side.
    if (m_usePrior) addPrior();
    cv::Mat x;
    cv::solve(m_sys64, m_rhs64, x, cv::DECOMP_SVD);
    for (int r = 0; r < m_kh; ++r)
        for (int c = 0; c < m_kw; ++c) m_psf.at<float>(r, c) = static_cast<float>(x.at<double>(c * m_kh + r));
    return m_psf;
}

int CPSFEst::addPrior() {
    const int p = m_initKernel.rows, q = m_initKernel.cols;
    // Bilinear upsampling puts the prior's taps on even positions, so 5 taps become 9. The passes
    // must keep their order, because the odd-odd cells average neighbours that the two passes
    // before them fill.
    cv::Mat up = cv::Mat::zeros(2 * p - 1, 2 * q - 1, CV_32FC1);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < q; ++j) up.at<float>(2 * i, 2 * j) = m_initKernel.at<float>(i, j);
    for (int r = 0; r < up.rows; r += 2)
        for (int c = 1; c < up.cols; c += 2)
            up.at<float>(r, c) = 0.5f * (up.at<float>(r, c - 1) + up.at<float>(r, c + 1));
    for (int r = 1; r < up.rows; r += 2)
        for (int c = 0; c < up.cols; c += 2)
            up.at<float>(r, c) = 0.5f * (up.at<float>(r - 1, c) + up.at<float>(r + 1, c));
    for (int r = 1; r < up.rows; r += 2)
        for (int c = 1; c < up.cols; c += 2)
            up.at<float>(r, c) = 0.25f * (up.at<float>(r, c - 1) + up.at<float>(r, c + 1) +
                                          up.at<float>(r - 1, c) + up.at<float>(r + 1, c));
    if (up.rows != m_kh) {
        // A kernel two taps larger than the upsampled prior frames it with zeros; any other
        // size cannot take the prior.
        if (up.rows + 2 != m_kh || up.cols + 2 != m_kw)
            throw "CPSFEst::addPrior - prior does not fit the kernel";
        cv::Mat framed = cv::Mat::zeros(m_kh, m_kw, CV_32FC1);
        up.copyTo(framed(cv::Rect(1, 1, up.cols, up.rows)));
        up = framed;
    }
    m_upKernel = up;
    // Adding w to the diagonal and w times the prior to the right side equals a penalty w * (tap -
    // prior)^2. For a lone tap with diagonal 3 and right side 6, w = 1 and a prior of 4 move the
    // solution from 2 to 10 / 4 = 2.5.
    const double w = static_cast<double>(m_count) * m_priorWeight;
    for (int c = 0; c < m_kw; ++c)
        for (int r = 0; r < m_kh; ++r) {
            const int l = c * m_kh + r;
            m_rhs64.at<double>(l) += w * m_upKernel.at<float>(r, c);
            m_sys64.at<double>(l, l) += w;
        }
    return 1;
}

void CPSFEst::estEdgeIm(const cv::Mat& src, cv::Mat& dst, int shockIters, float sigma) {
    if (sigma > 0.6f) {
        // The side is odd, as GaussianBlur requires: sigma 0.7 gives 3 and sigma 1.0 gives 5.
        const int side = 2 * static_cast<int>(2 * sigma) + 1;
        cv::GaussianBlur(src, dst, cv::Size(side, side), sigma, sigma, cv::BORDER_REFLECT_101);
    } else {
        src.copyTo(dst);
    }
    // Dilation and erosion each get their own copy, so they can run in parallel while dst keeps
    // the smoothed values for the comparison below.
    m_dilWork = dst.clone();
    m_eroWork = dst.clone();
    // The one-pixel frame is left out because its 3 x 3 neighbourhoods would reach outside the
    // image. Planes under 3 pixels in either direction skip the filters and come out as smoothed.
    const NxpSize inner{dst.cols - 2, dst.rows - 2};
    if (inner.width > 0 && inner.height > 0)
        for (int s = 0; s < shockIters; ++s) {
#pragma omp parallel sections
            {
#pragma omp section
                for (int k = 0; k < shockIters; ++k)
                    nxpiDilate3x3_32f_C1IR(m_dilWork.ptr<float>(1) + 1, static_cast<int>(m_dilWork.step),
                                           inner);
#pragma omp section
                for (int k = 0; k < shockIters; ++k)
                    nxpiErode3x3_32f_C1IR(m_eroWork.ptr<float>(1) + 1, static_cast<int>(m_eroWork.step),
                                          inner);
            }
        }
#pragma omp parallel for schedule(static)
    for (int y = 0; y < dst.rows; ++y) {
        float* d = dst.ptr<float>(y);
        const float* a = m_dilWork.ptr<float>(y);
        const float* b = m_eroWork.ptr<float>(y);
        // Each pixel jumps to the nearer of its local maximum and minimum, which steepens edges.
        // With d = 0.4, a = 0.9 and b = 0.2 the distances are 0.5 and 0.2, so it becomes 0.2; a
        // tie takes the maximum.
        for (int x = 0; x < dst.cols; ++x) d[x] = (a[x] - d[x]) > (d[x] - b[x]) ? b[x] : a[x];
    }
}
