/*
 * Estimates a blur kernel by working from the smallest image of a pyramid up to the full one.
 * setup must run first: it stores the settings, sizes one kernel per level and shrinks the image
 * step by step. estimate then calls estKernel for each level, coarsest first. The levels are
 * linked through m_imPyr, where a finished level replaces its blurred image by its latent one for
 * the next finer level to enlarge.
 */
#include "BlurEstFD.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "DeconvFast.h"
#include "DeconvHL.h"
#include "RobustKernel.h"
#include "ShockFilter.h"
#include "nxlibutils.h"

CBlurEstFD::CBlurEstFD()
    : m_pyrLvls(0),
      m_lvlIters{},
      m_kernelReg(0.001f),
      m_countFactor(50.0f),
      m_prog(nullptr),
      m_hlLambda(0),
      m_hlAlpha(0),
      m_rThresh(0) {}

int CBlurEstFD::setup(const cv::Mat& imB, const cv::Mat& kernel, CProgMsg* prog, float lambda, float alpha,
                      float iterFactor, float rThresh) {
    m_prog = prog;
    m_hlLambda = lambda;
    m_hlAlpha = alpha;
    m_rThresh = rThresh;
    if (imB.type() != CV_32FC1) throw "CBlurEstFD:setup - imB is wrong type";
    const int side = imB.cols;
    if (imB.rows != side || (side != 128 && side != 256 && side != 512 && side != 1024 && side != 2048))
        throw "CBlurEstFD:setup - imB is not 2^N x 2^N";
    if (!kernel.data || kernel.empty()) throw "CBlurEstFD:setup - kernel.empty()";
    // Both are shared headers, not copies, so level 0 writes its kernel into the caller's storage.
    m_imPyr[0] = imB;
    m_kPyr[0] = kernel;
    const float g = iterFactor * 0.5f;
    const int d = std::max(kernel.cols, kernel.rows);
    if (d <= 3) {
        m_pyrLvls = 0;
        m_lvlIters[0] = 4;
        return 1;
    }
    m_lvlIters[0] = static_cast<int>(d * g) + 2;
    // For d = 31, log2(15) + 0.5 is about 4.4, giving 4 levels with kernel sides 17, 9, 5 and 3.
    // The form 2n + 1 keeps each side odd, as estKernel demands.
    const int L = static_cast<int>(std::log((d - 1) * 0.5) / std::log(2.0) + 0.5);
    m_pyrLvls = std::min(L, 7);
    for (int i = 1; i <= m_pyrLvls; ++i) {
        cv::pyrDown(m_imPyr[i - 1], m_imPyr[i]);
        const int c = 2 * static_cast<int>((d - 1) * 0.5 / (1 << i) + 0.75) + 1;
        m_kPyr[i].create(c, c, CV_32FC1);
        m_lvlIters[i] = static_cast<int>(c * g) + 2;
        // The check follows the level's creation, so the first level below 128 is still used: a
        // 256 image ends at level 2 with side 64.
        if (m_imPyr[i].cols < 128 || m_imPyr[i].rows < 128) {
            m_pyrLvls = i;
            break;
        }
    }
    return 1;
}

void CBlurEstFD::estimate() {
    double w[8], sum = 0;
    for (int j = 0; j <= m_pyrLvls; ++j) sum += w[j] = 1.0 / ((j + 1) * (j + 1));
    for (int j = m_pyrLvls; j >= 0; --j) {
        // Three progress calls are made per iteration. With two levels the shares are 0.8 for
        // level 0 and 0.2 for level 1.
        if (m_prog) m_prog->set(3 * m_lvlIters[j], static_cast<float>(w[j] / sum));
        estKernel(j);
    }
}

int CBlurEstFD::estKernel(int a) {
    const cv::Mat& B = m_imPyr[a];
    cv::Mat& K = m_kPyr[a];
    const int n = m_lvlIters[a];
    cv::Mat L0;
    if (a < m_pyrLvls)
        cv::pyrUp(m_imPyr[a + 1], L0, B.size());
    else
        L0 = B.clone();
    if (K.cols % 2 == 0 || K.rows % 2 == 0) throw "CBlurEstFD::estKernel - kernel.size() is not odd";
    cv::Mat S, X, mask;
    // A kernel side of 9 asks for 470 pixels, but a 64 x 64 level caps that at a tenth of its
    // area, 409.
    int minCount = static_cast<int>(std::max(K.cols, K.rows) * m_countFactor + 20);
    if (B.cols * B.rows < 10 * minCount) minCount = B.cols * B.rows / 10;
    const int shockIters = a == 0 ? 1 : 2;
    const cv::Size ks(K.cols, K.rows), bs(B.cols, B.rows);
    const cv::Point kc(K.cols / 2, K.rows / 2);
    // One estimator and one deconvolver serve every iteration of the level.
    CRobustKernel rk;
    CDeconvHL hl;
    for (int i = 0; i < n; ++i) {
        if (i == 0 && a == m_pyrLvls) {
            CShockFilter shock;
            shock.setup(shockIters, 1.0f, 0.7f);
            shock.proc(L0, S);
        } else {
            S = L0.clone();
        }
        rk.setup(&ks, &bs, &kc, m_kernelReg);
        rk.calculateMask(B, S, mask, 10, minCount, m_rThresh);
        if (m_prog) m_prog->proggress();
        rk.addData(B, S, mask);
        rk.estimate(0.1f).copyTo(K);
        if (m_prog) m_prog->proggress();
        // The last latent image of level 0 would have no reader, so its deconvolution is skipped.
        if (a == 0 && i == n - 1) {
            X = B.clone();
        } else {
            hl.setup(K, kc, bs, true, m_hlLambda, m_hlAlpha);
            hl.deconvolve(B, X);
        }
        L0 = X.clone();
        if (m_prog) m_prog->proggress();
    }
    if (a > 0) m_imPyr[a] = L0.clone();
    return 1;
}

void CBlurEstFD::deconvolve(int method, const cv::Mat& image, const cv::Mat& kernel, cv::Mat& out) {
    const cv::Point kc(kernel.cols / 2, kernel.rows / 2);
    if (method == 1) {
        CDeconvFast f;
        f.setup(kernel, kc, image.size(), 1e-5f);
        f.deconvolve(image, out);
    } else if (method == 2) {
        CDeconvHL h;
        h.setup(kernel, kc, image.size(), true, m_hlLambda, m_hlAlpha);
        h.deconvolve(image, out);
    } else {
        image.copyTo(out);
    }
}
