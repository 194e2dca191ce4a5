/*
 * Estimates the blur kernel of an 8-bit image from coarse to fine. setup() builds matching
 * pyramids of images and kernels, and estimate() walks them from the coarsest level down. Each
 * round on a level sharpens a predicted image, solves for the kernel against the blurred level
 * under a mask of strong detail, and deconvolves that level for the next prediction. A finished
 * level above 0 overwrites its blurred image with the prediction, which the next finer level
 * enlarges, so setup() must come before every new run. estKernel() stands apart from the pyramids
 * and gathers one kernel over image blocks.
 */
#include "BlurEst.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "BlockProcP1.h"
#include "DeblurRows.h"
#include "DeblurSpectra.h"
#include "DeconvFast.h"
#include "DeconvHL.h"
#include "PSFEst.h"
#include "RobustKernel.h"
#include "SharpenEdge.h"
#include "nxlibutils.h"
#include "nxp/morph8u.h"
#include "planehelpers.h"

namespace {

NxpSize inner(const cv::Mat& m, int b) { return NxpSize{m.cols - 2 * b, m.rows - 2 * b}; }

// The dilation and erosion chains of one toggle step run side by side.
void morphPair(cv::Mat& A, cv::Mat& B, int iters) {
    // Staying one pixel inside keeps the 3x3 neighbourhood within the plane. A and B still agree
    // on the frame, so the toggle in estEdge leaves those pixels as they are.
    const NxpSize r = inner(A, 1);
    if (r.width < 1 || r.height < 1) return;
    cv::parallel_for_(cv::Range(0, 2), [&](const cv::Range& part) {
        for (int s = part.start; s < part.end; ++s)
            for (int k = 0; k < iters; ++k) {
                cv::Mat& M = s == 0 ? A : B;
                if (s == 0)
                    nxpiDilate3x3_8u_C1IR(M.ptr<std::uint8_t>(1) + 1, static_cast<int>(M.step), r);
                else
                    nxpiErode3x3_8u_C1IR(M.ptr<std::uint8_t>(1) + 1, static_cast<int>(M.step), r);
            }
    });
}

// Square side the robust estimator accepts for a plane: the next power of two from 64 to 2048.
int acceptedSide(int w, int h) {
    const int s = std::max(w, h);
    for (int side = 64; side <= 2048; side *= 2)
        if (side >= s) return side;
    return 2048;
}

// The plane mirrored out to side x side, or its centred side x side window when larger.
cv::Mat toSquare(const cv::Mat& m, int side, int border) {
    cv::Mat src = m;
    // Planes of one size get the same window, which keeps the blurred, predicted and mask squares
    // aligned: at side 2048 a 3000 x 1000 plane gives columns 476 to 2523 and all its rows.
    if (m.cols > side || m.rows > side) {
        const int w = std::min(side, m.cols), h = std::min(side, m.rows);
        src = m(cv::Rect((m.cols - w) / 2, (m.rows - h) / 2, w, h));
    }
    cv::Mat out;
    const int dx = side - src.cols, dy = side - src.rows;
    if (border == cv::BORDER_CONSTANT)
        cv::copyMakeBorder(src, out, 0, dy, 0, dx, cv::BORDER_CONSTANT, cv::Scalar(0));
    else {
        // Mirroring more than the plane's own size needs several passes.
        out = src;
        // One pass can add at most size - 1 pixels, as the edge pixel is not repeated: 20 grows to
        // 39, then to 64.
        while (out.cols < side || out.rows < side) {
            cv::Mat next;
            cv::copyMakeBorder(out, next, 0, std::min(side - out.rows, out.rows - 1), 0,
                               std::min(side - out.cols, out.cols - 1), cv::BORDER_REFLECT_101);
            out = next;
        }
    }
    return out;
}

}  // namespace

CBlurEst::CBlurEst()
    : m_pyrLvls(0),
      m_lvlIters{},
      m_kernelReg(0.001f),
      m_w0(0.0f),
      m_w1(1.0f),
      m_w2(1.0f),
      m_priorWeight(1.0f),
      m_sigmaDecay(1.0f),
      m_finalSigma(0.0f),
      m_countFactor(2000),
      m_kernelThresh(0.05f),
      m_hist{},
      m_deconvWeight(0.01f),
      m_prog(nullptr) {}

void CBlurEst::advance() {
    if (m_prog) m_prog->proggress();
}

int CBlurEst::setup(const cv::Mat& imB, const cv::Mat& kernel, CProgMsg* prog) {
    m_prog = prog;
    if (imB.type() != CV_8UC1) throw "CBlurEst:setup - imB is wrong type";
    if (!kernel.data || kernel.empty()) throw "CBlurEst:setup - kernel.empty()";
    // Only headers are stored, so level 0 shares its pixels with the caller's matrices. A kernel
    // written into m_kPyr[0] reaches the caller as long as its size and type match.
    m_imPyr[0] = imB;
    m_kPyr[0] = kernel;
    m_pyrLvls = 0;
    const int d = std::max(kernel.cols, kernel.rows);
    if (d > 3) {
        // The half-width is halved per level until it reaches 0: a kernel of 31 gives 15, 7 and 3,
        // unless the level limit or the image size stops it sooner.
        int f = ((d - 1) / 2) / 2;
        for (int i = 1; f > 0 && i <= kMaxLevel; ++i) {
            cv::pyrDown(m_imPyr[i - 1], m_imPyr[i]);
            m_kPyr[i].create(2 * f + 1, 2 * f + 1, CV_32FC1);
            f /= 2;
            m_pyrLvls = i;
            // The level that falls below 32 pixels is still kept, as the coarsest one.
            if (m_imPyr[i].cols < 32 || m_imPyr[i].rows < 32) break;
        }
    }
    for (int i = 0; i <= m_pyrLvls; ++i) m_lvlIters[i] = 3;
    return 1;
}

void CBlurEst::lvlParams(int lvl, int* iters, int* diameter, float* sigmaColor, float* sigmaSpace,
                         int* shockIters) {
    const int ks = std::max(m_kPyr[lvl].cols, m_kPyr[lvl].rows), h = (ks - 1) / 2;
    *iters = 3;
    *diameter = 5;
    *sigmaColor = std::max(5.0f, 80.0f / (lvl + 1));
    *sigmaSpace = lvl < m_pyrLvls && h >= 2 ? 0.9f * h : 1.0f;
    *shockIters = 1;
}

int CBlurEst::estimate(float finalSigma) {
    m_finalSigma = finalSigma;
    double w[8], sum = 0;
    // Progress shares fall with the square of the level: for levels 0 to 2 the weights 1, 0.25 and
    // 0.11 give level 0 about 73 percent. w has room for levels 0 to 7 only.
    for (int j = 0; j <= m_pyrLvls; ++j) sum += w[j] = 1.0 / ((j + 1) * (j + 1));
    for (int j = m_pyrLvls; j >= 0; --j) {
        if (m_prog) m_prog->set(3 * m_lvlIters[j], static_cast<float>(w[j] / sum));
        levelSchedule(j);
    }
    return 1;
}

int CBlurEst::estimateLvlBlend(int lvl) {
    levelSchedule(lvl);
    return 1;
}

void CBlurEst::levelSchedule(int j) {
    const int L = m_pyrLvls;
    const cv::Mat& level = m_imPyr[j];
    cv::Mat P, R, Q, S;
    // The coarsest level has no prediction to enlarge and starts from its own blurred image. The
    // clone keeps writes to P from changing the observed data that the rounds still read.
    if (j < L)
        cv::pyrUp(m_imPyr[j + 1], P, level.size());
    else
        P = m_imPyr[L].clone();
    const int ks = std::max(m_kPyr[j].cols, m_kPyr[j].rows), count = m_countFactor * ks;
    int iters, diameter, shock;
    float sc, ss;
    lvlParams(j, &iters, &diameter, &sc, &ss, &shock);
    for (int k = 0; k < 3; ++k) {
        const int A = 3 - k;
        estEdge(P, R, diameter, shock, sc, ss);
        // The mask is fixed in the first round, so later rounds solve over the same pixels.
        if (k == 0) computeMask(R, Q, count, ks);
        sc = std::max(6.0f, sc * m_sigmaDecay);
        ss = std::max(0.5f, ss * ss);
        advance();
        if (j == 0 && k == 2 && m_finalSigma > 0.1f && R.cols > 4 && R.rows > 4) {
            int itaps[5], tsum = 0;
            gaussian1D(itaps, &tsum, 5, m_finalSigma);
            // Integer taps with their sum as divisor, rounded, over the region inside the 2-pixel frame.
            cv::Mat kx(1, 5, CV_32F), ky(5, 1, CV_32F);
            for (int t = 0; t < 5; ++t)
                kx.at<float>(t) = ky.at<float>(t) = static_cast<float>(itaps[t]) / tsum;
            cv::Mat tmp;
            cv::filter2D(R, tmp, CV_8U, ky, cv::Point(0, 2), 0, cv::BORDER_REPLICATE);
            cv::Mat tmp2;
            cv::filter2D(tmp, tmp2, CV_8U, kx, cv::Point(2, 0), 0, cv::BORDER_REPLICATE);
            const cv::Rect in(2, 2, R.cols - 4, R.rows - 4);
            tmp2(in).copyTo(R(in));
        }
        estKernelDirect(R, Q, level, m_kPyr[j]);
        advance();
        // After the last round of level 0 nothing uses the blended P, so method 0 just copies
        // instead of deconvolving.
        deconvBlocks(j == 0 && k == 2 ? 0 : 2, level, m_kPyr[j], S);
        // Rounds 0, 1 and 2 give weights of about 0.5, 0.999 and 1. Subtracting 0.999 rather than
        // 1 keeps the divisor above zero in the last round, where the quotient of about 1000 is
        // capped.
        alphaBlend(S, P, std::min(1.0f, 1.0f / (A - 0.999f)));
        advance();
    }
    // Level 0 shares its pixels with the caller's image and has no finer level to feed.
    if (j != 0) P.copyTo(m_imPyr[j]);
}

// Two-round schedule without blending: each deconvolution replaces P outright. m_imPyr[L] is
// overwritten only after both rounds, as they solve against its blurred content.
int CBlurEst::estimateCoarsest() {
    const int L = m_pyrLvls;
    cv::Mat P = m_imPyr[L].clone(), R, Q;
    const int ks = std::max(m_kPyr[L].cols, m_kPyr[L].rows);
    float sc = 6.0f, ss = 1.0f;
    for (int it = 0; it < 2; ++it) {
        estEdge(P, R, 3, 1, sc, ss);
        sc *= 0.8f;
        ss *= 0.9f;
        advance();
        computeMask(R, Q, m_countFactor * ks, ks);
        estKernelDirect(R, Q, m_imPyr[L], m_kPyr[L]);
        advance();
        deconvBlocks(2, m_imPyr[L], m_kPyr[L], P);
        advance();
    }
    P.copyTo(m_imPyr[L]);
    return 1;
}

// Refines one level from its coarser neighbour, which must already hold its prediction. The kernel
// is worked on in the copy K, so m_kPyr[lvl] changes only after all three rounds have passed
// without a throw.
int CBlurEst::estimateLvl(int lvl) {
    if (!(lvl < m_pyrLvls)) throw "CBlurEst::estimateLvl - lvl>= m_pyrLvls";
    const cv::Mat& level = m_imPyr[lvl];
    cv::Mat P, P0, mask, A, K = m_kPyr[lvl].clone();
    cv::pyrUp(m_imPyr[lvl + 1], P, level.size());
    const int ks = std::max(K.cols, K.rows);
    estEdge(P, P0, 3, 1, 8.0f, 1.0f);
    computeMask(P0, mask, m_countFactor * ks, ks);
    A = P0.clone();
    float sc = 10.0f * (std::max(2, ks / 2) - 1), ss = 2.0f;
    for (int it = 0; it < 3; ++it) {
        estKernelDirect(A, mask, level, K);
        advance();
        deconvBlocks(2, level, K, P);
        advance();
        estEdge(P, A, 3, 1, sc, ss);
        sc = std::max(6.0f, sc * m_sigmaDecay);
        ss = std::max(1.0f, ss * ss);
        advance();
    }
    P.copyTo(m_imPyr[lvl]);
    K.copyTo(m_kPyr[lvl]);
    return 1;
}

// Sharpens edges by bilateral smoothing and then a toggle that moves each pixel to the nearer of
// its local maximum and minimum, ties going to the maximum. With a maximum of 130 and a minimum of
// 90, a value of 100 becomes 90 and 110 becomes 130. src and dst must not share pixels, since the
// bilateral filter cannot work in place.
void CBlurEst::estEdge(const cv::Mat& src, cv::Mat& dst, int diameter, int shockIters, float sigmaColor,
                       float sigmaSpace) {
    if (diameter < 1)
        dst = src.clone();
    else
        cv::bilateralFilter(src, dst, diameter, sigmaColor, sigmaSpace, cv::BORDER_REFLECT_101);
    if (shockIters < 1) return;
    cv::Mat A = dst.clone(), B = dst.clone();
    morphPair(A, B, shockIters);
    deblurRows(dst.rows, [&](int y) {
        std::uint8_t* d = dst.ptr<std::uint8_t>(y);
        const std::uint8_t* a = A.ptr<std::uint8_t>(y);
        const std::uint8_t* b = B.ptr<std::uint8_t>(y);
        for (int x = 0; x < dst.cols; ++x) d[x] = (a[x] - d[x]) > (d[x] - b[x]) ? b[x] : a[x];
    });
}

// Median-filters the edge image, takes the absolute difference from the 3x3 mean as strength, and
// zeroes what lies below a threshold. Pixels that survive keep their strength rather than a flag.
void CBlurEst::computeMask(const cv::Mat& edge, cv::Mat& mask, int count, int ks) {
    cv::Mat T = edge.clone();
    const int m = ks > 3 ? 2 : 1, w = edge.cols, h = edge.rows;
    // The frame the horizontal median does not reach keeps the plane's own values.
    mask = T.clone();
    const NxpSize rm{w - 2 * m, h - 2 * m};
    if (rm.width > 0 && rm.height > 0) {
        const int st = static_cast<int>(T.step);
        nxpiFilterMedianHoriz_8u_C1R(T.ptr<std::uint8_t>(m) + m, st, mask.ptr<std::uint8_t>(m) + m, st, rm,
                                     2 * m + 1);
        nxpiFilterMedianVert_8u_C1R(mask.ptr<std::uint8_t>(m) + m, st, T.ptr<std::uint8_t>(m) + m, st, rm,
                                    2 * m + 1);
    }
    if (w > 2 && h > 2) {
        cv::Mat Z;
        cv::blur(T, Z, cv::Size(3, 3));
        const cv::Rect r1(1, 1, w - 2, h - 2);
        cv::absdiff(T(r1), Z(r1), mask(r1));
    }
    // m_hist is scratch space shared with estKernel, so one object cannot serve two calls at once.
    std::fill(std::begin(m_hist), std::end(m_hist), 0);
    for (int y = 2; y < h - 2; ++y) {
        const std::uint8_t* p = mask.ptr<std::uint8_t>(y);
        for (int x = 2; x < w - 2; ++x) ++m_hist[p[x]];
    }
    // Going down from 255, t becomes the first level with more than count pixels at or above it.
    // If the budget is never exceeded t stays 4, so weaker differences are left out either way.
    int t = 4;
    long sum = 0;
    for (int v = 255; v >= 1; --v) {
        sum += m_hist[v];
        if (sum > count) {
            t = v;
            break;
        }
    }
    t = std::max(t, 4);
    mask.setTo(0, mask < t);
    const int N = std::max(8, ks);
    clearFrame(mask, N, N);
}

// With the default 0.05 and a peak of 0.2, t is 0.01: 0.008 drops to 0 and 0.03 becomes 0.025,
// before the sum is scaled to 1. Taking off t / 2 halves the jump at the threshold.
void CBlurEst::cleanKernel(cv::Mat& k) const {
    double mx = 0;
    cv::minMaxLoc(k, nullptr, &mx);
    const float t = static_cast<float>(mx * m_kernelThresh);
    double s = 0;
    for (int r = 0; r < k.rows; ++r)
        for (int c = 0; c < k.cols; ++c) {
            float& v = k.at<float>(r, c);
            v = v < t ? 0.0f : v - t / 2;
            s += v;
        }
    // Written as a negation, the test also stops a NaN sum.
    if (!(s > 0)) throw "CBlurEst::estKernel - kernel sum is 0";
    k *= 1.0 / s;
}

int CBlurEst::estKernelDirect(const cv::Mat& pred, const cv::Mat& mask, const cv::Mat& blurred,
                              cv::Mat& kernel) {
    if (kernel.cols % 2 == 0 || kernel.rows % 2 == 0) throw "CBlurEst::estKernel - kernel.size() is not odd";
    // The robust estimator takes power-of-two squares: the level is mirrored out to one (a
    // level above 2048 gives its centre) and the padding is left out of the mask.
    const int side = acceptedSide(pred.cols, pred.rows);
    const cv::Mat Bs = toSquare(blurred, side, cv::BORDER_REFLECT_101),
                  Ps = toSquare(pred, side, cv::BORDER_REFLECT_101),
                  Ms = toSquare(mask, side, cv::BORDER_CONSTANT);
    CRobustKernel rk;
    const cv::Size ks(kernel.cols, kernel.rows), bs(side, side);
    const cv::Point kc(kernel.cols / 2, kernel.rows / 2);
    rk.setup(&ks, &bs, &kc, m_kernelReg);
    cv::Mat Bf, Pf;
    Bs.convertTo(Bf, CV_32F, 1.0 / 255);
    Ps.convertTo(Pf, CV_32F, 1.0 / 255);
    rk.addData(Bf, Pf, Ms);
    rk.estimate(0.1f).copyTo(kernel);
    cleanKernel(kernel);
    return 1;
}

void CBlurEst::deconvBlocks(int method, const cv::Mat& blurred, const cv::Mat& kernel, cv::Mat& out) {
    if (method != 1 && method != 2) {
        out = blurred.clone();
        return;
    }
    const int S = std::max(blurred.cols, blurred.rows);
    // Takes the smallest listed side that holds the plane: 700 gives 1024, 1500 gives 2048. A
    // plane above 2048 stays at 512 and is worked through in several blocks.
    int N = 512;
    for (int side : {64, 128, 256, 512, 1024})
        if (side >= S) {
            N = side;
            break;
        }
    if (S > 1024 && S <= 2048) N = 2048;
    if (out.size() != blurred.size() || out.type() != blurred.type())
        out.create(blurred.size(), blurred.type());
    CBlockProcP1 bp;
    bp.init(blurred, out, N, N, false, 8, 16, 1);
    if (m_prog) m_prog->beginSubSteps(bp.m_numX * bp.m_numY);
    const cv::Point kc(kernel.cols / 2, kernel.rows / 2);
    CDeconvFast fast;
    CDeconvHL hl;
    if (method == 1)
        fast.setup(kernel, kc, {N, N}, m_deconvWeight);
    else
        hl.setup(kernel, kc, {N, N}, true, 2000.0f, 0.5f);
    cv::Mat scratch;
    while (cv::Mat* blk = bp.getABlock()) {
        if (method == 1)
            fast.deconvolve(*blk, scratch);
        else
            hl.deconvolve(*blk, scratch);
        // The block is the only way back to out, so the result has to be in it before
        // doneABlock().
        scratch.copyTo(*blk);
        bp.doneABlock();
        advance();
    }
    if (m_prog) m_prog->endSubSteps();
}

int CBlurEst::estKernel(const cv::Mat& latent, const cv::Mat& strength, const cv::Mat& blurred,
                        cv::Mat& kernel) {
    const int ks = std::max(kernel.cols, kernel.rows);
    const long P = static_cast<long>(latent.total());
    // The pixel budget is capped at a quarter of the plane: a kernel side of 31 with the default
    // factor asks for 62000, but a 400 x 400 plane gives 40000.
    const long S = P < 4L * ks * m_countFactor ? P / 4 : static_cast<long>(ks) * m_countFactor;
    std::fill(std::begin(m_hist), std::end(m_hist), 0);
    for (int y = 0; y < latent.rows; ++y) {
        const std::uint8_t* p = strength.ptr<std::uint8_t>(y);
        for (int x = 0; x < latent.cols; ++x) ++m_hist[p[x]];
    }
    int e = 1;
    long sum = 0;
    for (int v = 255; v >= 1; --v) {
        sum += m_hist[v];
        if (sum > S) {
            e = v;
            break;
        }
    }
    // The histogram counts 8-bit levels, while the blocks are compared on a 0..1 scale: level 51
    // becomes 0.2.
    const float theta = e / 255.0f;
    // Three processors with the same tiling run in step, so the blocks fetched in one pass cover
    // the same area; strength must therefore match latent in size.
    CBlockProcP1 pb, pl, ps;
    cv::Mat none;
    pb.init(blurred, none, 512, 512, true, 8, 16, 0);
    pl.init(latent, none, 512, 512, true, 8, 16, 0);
    ps.init(strength, none, 512, 512, true, 8, 16, 0);
    if (pb.m_tileW != pl.m_tileW || pb.m_tileH != pl.m_tileH) throw "CBlurEst::estKernel - blk mismatch";
    if (kernel.cols % 2 == 0 || kernel.rows % 2 == 0) throw "CBlurEst::estKernel - kernel.size() is not odd";
    CPSFEst est;
    const int bw = pb.m_tileW + 2 * pb.m_border, bh = pb.m_tileH + 2 * pb.m_border;
    const int ksz[2] = {kernel.cols, kernel.rows}, blk[2] = {bw, bh},
              anchor[2] = {kernel.cols / 2, kernel.rows / 2};
    est.setup(ksz, blk, anchor, true, false, m_kernelReg, m_priorWeight, m_w0, m_w1, m_w1, m_w2, m_w2, m_w2,
              cv::Mat());
    while (true) {
        cv::Mat* b = pb.getABlock();
        cv::Mat* l = pl.getABlock();
        cv::Mat* s = ps.getABlock();
        if (!b) break;
        cv::Mat M = *s > theta;
        clearFrame(M, 6, 6);
        est.addBlock(*l, *b, M);
        pb.doneABlock();
        if (l) pl.doneABlock();
        if (s) ps.doneABlock();
    }
    est.getKernel().copyTo(kernel);
    cleanKernel(kernel);
    return 0;
}
