#include "nxp/fft.h"

#include "fft_small.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include <omp.h>

#include <opencv2/core.hpp>

struct NxpFFTSpec_R_32f {
    int width;
    int height;
    int flag;
};

namespace {

// Smaller transforms stay on the calling thread: waking the workers costs more than they save.
constexpr int kParallelMin = 128 * 128;
// Up to this many samples a transform is one call of OpenCV's 2-D transform on the calling thread.
constexpr int kWholeMax = 256 * 256;

bool stepOk(int step, int width) { return step >= width * static_cast<int>(sizeof(float)); }

// Floats of scratch space: the complex column pairs and the two real edge columns.
int scratchFloats(const NxpFFTSpec_R_32f* s) { return s->width * s->height; }

// The 2-D transform is split into row transforms and column transforms so that each stage can
// be shared among the workers: cv::dft of a whole small plane runs on one thread only.
//   rows:    real DFT of every row, packed per row (Re0, Re1, Im1, ..., Re N/2);
//   columns: packed columns 0 and N-1 are real sequences (real column DFT, packed down the
//            column); the pairs (2l-1, 2l) are the complex columns Y(., l) (complex DFT).
// The inverse runs the same stages backwards. The stages go through OpenCV's work-stealing
// loops: a busy machine that deschedules one worker then does not hold up the others.
class Plan {
public:
    Plan(const NxpFFTSpec_R_32f* s, float* scratch)
        : m_(s->height),
          n_(s->width),
          pairs_(s->width / 2 - 1),
          parallel_(s->width * s->height >= kParallelMin) {
        if (!scratch) {
            own_.resize(static_cast<std::size_t>(scratchFloats(s)));
            scratch = own_.data();
        }
        // pairs_ rows of m_ complex samples, then 2 rows of m_ real samples
        cplx_ = cv::Mat(std::max(pairs_, 1), m_, CV_32FC2, scratch);
        edge_ = cv::Mat(2, m_, CV_32FC1, scratch + 2 * static_cast<std::size_t>(pairs_) * m_);
    }

    void forward(const cv::Mat& src, cv::Mat& dst, bool scale) {
        const int flags = cv::DFT_ROWS | (scale ? cv::DFT_SCALE : 0);
        stage(m_, [&](const cv::Range& r) {
            cv::dft(src.rowRange(r.start, r.end), dst.rowRange(r.start, r.end), flags);
        });
        stage(pairs_ + 2, [&](const cv::Range& r) {
            gather(dst, r);
            columnTransforms(r, false);
        });
        const float colScale = scale ? 1.0f / static_cast<float>(m_) : 1.0f;
        stage(m_, [&](const cv::Range& r) { scatter(dst, r, colScale); });
    }

    void inverse(const cv::Mat& src, cv::Mat& dst, bool scale) {
        stage(pairs_ + 2, [&](const cv::Range& r) {
            gather(src, r);
            columnTransforms(r, true);
        });
        const float colScale = scale ? 1.0f / static_cast<float>(m_) : 1.0f;
        const int flags = cv::DFT_ROWS | cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT | (scale ? cv::DFT_SCALE : 0);
        stage(m_, [&](const cv::Range& r) {  // a row is complete once scattered
            scatter(dst, r, colScale);
            cv::Mat rows = dst.rowRange(r.start, r.end);
            cv::dft(rows, rows, flags);
        });
    }

private:
    // Runs f over [0, n), split into one piece per worker when the transform is large enough.
    // Inside a parallel region the caller's workers already share the work: no second pool.
    template <typename F>
    void stage(int n, F&& f) const {
        if (!parallel_ || omp_in_parallel()) {
            f(cv::Range(0, n));
            return;
        }
        cv::parallel_for_(cv::Range(0, n), f, std::min(n, cv::getNumThreads()));
    }

    // Units [0, pairs_) are the complex column pairs, pairs_ and pairs_ + 1 the edge columns.
    void gather(const cv::Mat& m, const cv::Range& r) {
        for (int u = r.start; u < r.end; ++u) {
            if (u < pairs_) {
                float* c = cplx_.ptr<float>(u);
                for (int y = 0; y < m_; ++y) {
                    const float* p = m.ptr<float>(y) + 2 * u + 1;
                    c[2 * y] = p[0];
                    c[2 * y + 1] = p[1];
                }
            } else {
                float* d = edge_.ptr<float>(u - pairs_);
                const int col = u == pairs_ ? 0 : n_ - 1;
                for (int y = 0; y < m_; ++y) d[y] = m.ptr<float>(y)[col];
            }
        }
    }

    void columnTransforms(const cv::Range& r, bool inverse) {
        const int pa = std::min(r.start, pairs_), pb = std::min(r.end, pairs_);
        if (pa < pb) {
            cv::Mat rows = cplx_.rowRange(pa, pb);
            cv::dft(rows, rows, cv::DFT_ROWS | (inverse ? cv::DFT_INVERSE : 0));
        }
        for (int u = std::max(r.start, pairs_); u < r.end; ++u) {
            cv::Mat row = edge_.row(u - pairs_);
            cv::dft(row, row, inverse ? cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT : 0);
        }
    }

    void scatter(cv::Mat& m, const cv::Range& r, float s) {
        for (int y = r.start; y < r.end; ++y) {
            float* row = m.ptr<float>(y);
            row[0] = edge_.ptr<float>(0)[y] * s;
            row[n_ - 1] = edge_.ptr<float>(1)[y] * s;
            for (int l = 0; l < pairs_; ++l) {
                const float* c = cplx_.ptr<float>(l) + 2 * y;
                row[2 * l + 1] = c[0] * s;
                row[2 * l + 2] = c[1] * s;
            }
        }
    }

    int m_, n_, pairs_;
    bool parallel_;
    std::vector<float> own_;
    cv::Mat cplx_, edge_;
};

int transform(const float* src, int srcStep, float* dst, int dstStep, const NxpFFTSpec_R_32f* spec,
              unsigned char* buffer, bool inverse) {
    if (!src || !dst || !spec) return nxpStsNullPtrErr;
    if (!stepOk(srcStep, spec->width) || !stepOk(dstStep, spec->width)) return nxpStsStepErr;
    const cv::Mat in(spec->height, spec->width, CV_32FC1, const_cast<float*>(src), srcStep);
    cv::Mat out(spec->height, spec->width, CV_32FC1, dst, dstStep);
    try {
        const bool scale = spec->flag == (inverse ? nxpFFT_DIV_INV_BY_N : nxpFFT_DIV_FWD_BY_N);
        if (smallFftHandles(spec->width, spec->height)) {
            const float s = scale ? 1.0f / static_cast<float>(spec->width * spec->height) : 1.0f;
            if (inverse)
                smallFftInverse(src, srcStep, dst, dstStep, spec->width, spec->height, s);
            else
                smallFftForward(src, srcStep, dst, dstStep, spec->width, spec->height, s);
            return nxpStsNoErr;
        }
        if (spec->width * spec->height <= kWholeMax) {
            // OpenCV's own 2-D transform writes the same packed layout, on the calling thread.
            cv::dft(in, out,
                    (inverse ? cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT : 0) | (scale ? cv::DFT_SCALE : 0));
            return nxpStsNoErr;
        }
        Plan plan(spec, reinterpret_cast<float*>(buffer));
        if (inverse)
            plan.inverse(in, out, spec->flag == nxpFFT_DIV_INV_BY_N);
        else
            plan.forward(in, out, spec->flag == nxpFFT_DIV_FWD_BY_N);
    } catch (const cv::Exception&) {
        return nxpStsMemAllocErr;
    } catch (const std::bad_alloc&) {
        return nxpStsMemAllocErr;
    }
    return nxpStsNoErr;
}

}  // namespace

int nxpFFTInitAlloc_R_32f(NxpFFTSpec_R_32f** spec_p, int orderX, int orderY, int flag, int hint) {
    if (!spec_p) return nxpStsNullPtrErr;
    *spec_p = nullptr;
    if (orderX < 1 || orderX > 12 || orderY < 1 || orderY > 12) return nxpStsBadArgErr;
    if (flag != nxpFFT_DIV_FWD_BY_N && flag != nxpFFT_DIV_INV_BY_N && flag != nxpFFT_NODIV_BY_ANY)
        return nxpStsBadArgErr;
    if (hint < nxpAlgHintNone || hint > nxpAlgHintAccurate) return nxpStsBadArgErr;
    NxpFFTSpec_R_32f* s = new (std::nothrow) NxpFFTSpec_R_32f{1 << orderX, 1 << orderY, flag};
    if (!s) return nxpStsMemAllocErr;
    *spec_p = s;
    return nxpStsNoErr;
}

int nxpFFTFree_R_32f(NxpFFTSpec_R_32f* spec) {
    delete spec;
    return nxpStsNoErr;
}

int nxpFFTGetBufSize_R_32f(const NxpFFTSpec_R_32f* spec, int* size_p) {
    if (!spec || !size_p) return nxpStsNullPtrErr;
    *size_p = scratchFloats(spec) * static_cast<int>(sizeof(float));
    return nxpStsNoErr;
}

int nxpFFTFwd_RToPack_32f_C1R(const float* src, int srcStep, float* dst, int dstStep,
                              const NxpFFTSpec_R_32f* spec, unsigned char* buffer) {
    return transform(src, srcStep, dst, dstStep, spec, buffer, false);
}

int nxpFFTInv_PackToR_32f_C1R(const float* src, int srcStep, float* dst, int dstStep,
                              const NxpFFTSpec_R_32f* spec, unsigned char* buffer) {
    return transform(src, srcStep, dst, dstStep, spec, buffer, true);
}

namespace {
// Element-wise product of two packed spectra (conjB: with the second conjugated), packed again.
int mulPacked(const float* src1, int src1Step, const float* src2, int src2Step, float* dst, int dstStep,
              NxpSize roiSize, bool conjB) {
    if (!src1 || !src2 || !dst) return nxpStsNullPtrErr;
    const int w = roiSize.width, h = roiSize.height;
    if (w < 2 || h < 2 || (w & 1) || (h & 1)) return nxpStsSizeErr;
    if (!stepOk(src1Step, w) || !stepOk(src2Step, w) || !stepOk(dstStep, w)) return nxpStsStepErr;
    const cv::Mat a(h, w, CV_32FC1, const_cast<float*>(src1), src1Step);
    const cv::Mat b(h, w, CV_32FC1, const_cast<float*>(src2), src2Step);
    cv::Mat c(h, w, CV_32FC1, dst, dstStep);
    try {
        cv::mulSpectrums(a, b, c, 0, conjB);
    } catch (const cv::Exception&) {
        return nxpStsMemAllocErr;
    }
    return c.data == reinterpret_cast<uchar*>(dst) ? nxpStsNoErr : nxpStsMemAllocErr;
}
}  // namespace

int nxpMulPack_32f_C1R(const float* src1, int src1Step, const float* src2, int src2Step, float* dst,
                       int dstStep, NxpSize roiSize) {
    return mulPacked(src1, src1Step, src2, src2Step, dst, dstStep, roiSize, false);
}

int nxpMulPackConj_32f_C1R(const float* src1, int src1Step, const float* src2, int src2Step, float* dst,
                           int dstStep, NxpSize roiSize) {
    return mulPacked(src1, src1Step, src2, src2Step, dst, dstStep, roiSize, true);
}

int nxpPowerPackSlots_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roiSize) {
    const int st = nxpMulPackConj_32f_C1R(src, srcStep, src, srcStep, dst, dstStep, roiSize);
    if (st != nxpStsNoErr) return st;
    const int w = roiSize.width, h = roiSize.height;
    auto at = [&](int r, int c) -> float& {
        return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(dst) +
                                        static_cast<std::ptrdiff_t>(r) * dstStep)[c];
    };
    // The product left |Y|^2 in the real slot and 0 in the imaginary one: copy it across.
    for (int r = 0; r < h; ++r)
        for (int c = 1; c + 1 < w; c += 2) at(r, c + 1) = at(r, c);
    for (int c : {0, w - 1})
        for (int r = 1; r + 1 < h; r += 2) at(r + 1, c) = at(r, c);
    return nxpStsNoErr;
}
