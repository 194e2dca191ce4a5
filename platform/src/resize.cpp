#include "nxp/resize.h"
#include "nxp/system.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// Taps of one destination column (or row): `count` source indices from `first`, already
// clamped to the source, with their weights.
struct Taps {
    std::vector<int> first, count, index;
    std::vector<float> weight;
    int lo = 0, hi = -1;  // destination range that is written
};

float cubicWeight(float d) {
    // Catmull-Rom (a = -0.5); d is the distance from the sample position.
    d = std::fabs(d);
    if (d < 1.0f) return (1.5f * d - 2.5f) * d * d + 1.0f;
    if (d < 2.0f) return ((-0.5f * d + 2.5f) * d - 4.0f) * d + 2.0f;
    return 0.0f;
}

bool buildTaps(int srcN, int dstN, double f, double shift, int interp, Taps& t) {
    // Written range: destination squares [X - 1/2, X + 1/2] that overlap the mapped source.
    const double areaLo = shift - 0.5 * f;
    const double areaHi = shift + f * (srcN - 0.5);
    const double dlo = std::floor(areaLo - 0.5) + 1.0;
    const double dhi = std::ceil(areaHi + 0.5) - 1.0;
    const int xlo = static_cast<int>(std::min(std::max(dlo, 0.0), static_cast<double>(dstN)));
    const int xhi = static_cast<int>(std::min(std::max(dhi, -1.0), static_cast<double>(dstN - 1)));
    t.lo = xlo;
    t.hi = xhi;
    auto clampIdx = [srcN](int i) { return std::min(std::max(i, 0), srcN - 1); };
    for (int X = xlo; X <= xhi; ++X) {
        // Kept far inside the int range; every tap beyond the edge clamps to it anyway.
        const double u = std::min(std::max((X - shift) / f, -1e9), 1e9);
        t.first.push_back(static_cast<int>(t.index.size()));
        if (interp == NXP_INTER_NN) {
            t.index.push_back(clampIdx(static_cast<int>(std::floor(u + 0.5))));
            t.weight.push_back(1.0f);
        } else if (interp == NXP_INTER_LINEAR) {
            const int i0 = static_cast<int>(std::floor(u));
            const float a = static_cast<float>(u - i0);
            t.index.push_back(clampIdx(i0));
            t.weight.push_back(1.0f - a);
            t.index.push_back(clampIdx(i0 + 1));
            t.weight.push_back(a);
        } else if (interp == NXP_INTER_CUBIC) {
            const int i0 = static_cast<int>(std::floor(u));
            const float a = static_cast<float>(u - i0);
            for (int k = -1; k <= 2; ++k) {
                t.index.push_back(clampIdx(i0 + k));
                t.weight.push_back(cubicWeight(a - static_cast<float>(k)));
            }
        } else if (interp == NXP_INTER_SUPER) {
            const double a = std::min(std::max((X - 0.5 - shift) / f, -0.5), srcN - 0.5);
            const double b = std::max(std::min((X + 0.5 - shift) / f, srcN - 0.5), -0.5);
            const double len = b - a;
            const int i0 = static_cast<int>(std::floor(a + 0.5));
            const int i1 = static_cast<int>(std::ceil(b - 0.5));
            for (int i = i0; i <= i1; ++i) {
                const double w = std::min(b, i + 0.5) - std::max(a, i - 0.5);
                if (w <= 0.0) continue;
                t.index.push_back(clampIdx(i));
                t.weight.push_back(static_cast<float>(w / len));
            }
            if (static_cast<int>(t.index.size()) == t.first.back()) {  // a sliver: the nearest sample
                t.index.push_back(clampIdx(static_cast<int>(std::floor(u + 0.5))));
                t.weight.push_back(1.0f);
            }
        } else {
            return false;
        }
        t.count.push_back(static_cast<int>(t.index.size()) - t.first.back());
    }
    return true;
}

template <typename T>
T storeSample(float v) {
    if constexpr (std::is_floating_point_v<T>) {
        return v;
    } else {
        return cv::saturate_cast<T>(v);  // rounds to nearest, halves to even
    }
}

// Built for AVX2 as well where the processor has it: the same operations, twice as wide.
#define NXP_WIDE __attribute__((target_clones("avx2", "default")))

// One tap of the vertical pass: a += w * s, or with `first` a = 0 + w * s (as a zeroed row and
// its sum give it).
template <typename T>
inline void addRowAs(float* __restrict a, const T* __restrict s, float w, int n, bool first) {
    if (first) {
#pragma omp simd
        for (int x = 0; x < n; ++x) a[x] = 0.0f + w * static_cast<float>(s[x]);
    } else {
#pragma omp simd
        for (int x = 0; x < n; ++x) a[x] += w * static_cast<float>(s[x]);
    }
}
NXP_WIDE void addRow(float* a, const std::uint8_t* s, float w, int n, bool first) {
    addRowAs(a, s, w, n, first);
}
NXP_WIDE void addRow(float* a, const std::int16_t* s, float w, int n, bool first) {
    addRowAs(a, s, w, n, first);
}
NXP_WIDE void addRow(float* a, const float* s, float w, int n, bool first) { addRowAs(a, s, w, n, first); }

// The horizontal taps of `cols` columns at once, tap k of every column in w[k * cols ..] and
// idx[k * cols ..]; a column with fewer taps has weight 0 in the rest. v[c] takes the column's
// sum in tap order, the same operations as one column at a time but for the added zeros, which
// can only turn a zero sum's sign (the same integer sample).
NXP_WIDE void tapSums(const float* __restrict acc, const float* __restrict w, const int* __restrict idx,
                      int taps, int cols, float* __restrict v) {
    for (int c = 0; c < cols; ++c) v[c] = 0.0f;
    for (int k = 0; k < taps; ++k) {
        const float* wk = w + static_cast<std::ptrdiff_t>(k) * cols;
        const int* ik = idx + static_cast<std::ptrdiff_t>(k) * cols;
#pragma omp simd
        for (int c = 0; c < cols; ++c) v[c] += wk[c] * acc[ik[c]];
    }
}

// One resize by taps: validated, its taps built once; rows() writes destination rows.
template <typename T>
struct SqrPass {
    const T* src = nullptr;
    T* dst = nullptr;
    int srcStep = 0, dstStep = 0;
    NxpSize ss{}, ds{};
    Taps tx, ty;
    int rows = 0, cols = 0;
    // Integer samples: the horizontal taps laid out tap by tap for tapSums.
    static constexpr bool kByTap = !std::is_floating_point_v<T>;
    std::vector<float> hw;
    std::vector<int> hidx;
    int hTaps = 0;

    int init(const T* s, int sStep, NxpSize sSize, T* d, int dStep, NxpSize dSize, double fx, double fy,
             double sx, double sy, int interp) {
        if (!s || !d) return nxpStsNullPtrErr;
        if (sSize.width < 1 || sSize.height < 1 || dSize.width < 1 || dSize.height < 1) return nxpStsSizeErr;
        if (!(fx > 0.0) || !(fy > 0.0) || !std::isfinite(fx) || !std::isfinite(fy) || !std::isfinite(sx) ||
            !std::isfinite(sy))
            return nxpStsBadArgErr;
        interp &= ~NXP_SMOOTH_EDGE;
        if (!buildTaps(sSize.width, dSize.width, fx, sx, interp, tx) ||
            !buildTaps(sSize.height, dSize.height, fy, sy, interp, ty))
            return nxpStsBadArgErr;
        src = s, dst = d, srcStep = sStep, dstStep = dStep, ss = sSize, ds = dSize;
        rows = std::max(0, ty.hi - ty.lo + 1);
        cols = std::max(0, tx.hi - tx.lo + 1);
        if (cols == 0) rows = 0;
        if (kByTap && rows > 0) {
            for (int c = 0; c < cols; ++c) hTaps = std::max(hTaps, tx.count[c]);
            hw.assign(static_cast<std::size_t>(hTaps) * cols, 0.0f);
            hidx.assign(static_cast<std::size_t>(hTaps) * cols, 0);
            for (int c = 0; c < cols; ++c) {
                const int g0 = tx.first[c], m = tx.count[c];
                for (int k = 0; k < hTaps; ++k) {
                    const std::size_t at = static_cast<std::size_t>(k) * cols + c;
                    // Past its taps a column reads its last sample (any finite one) with weight 0.
                    hidx[at] = tx.index[g0 + std::min(k, m - 1)];
                    if (k < m) hw[at] = tx.weight[g0 + k];
                }
            }
        }
        return nxpStsNoErr;
    }
    // The last source row that written row r (counted from the first written) reads.
    int lastSourceRow(int r) const {
        const int f0 = ty.first[r];
        return *std::max_element(ty.index.begin() + f0, ty.index.begin() + f0 + ty.count[r]);
    }
    void rowsFrom(int r0, int r1) const {
        thread_local std::vector<float> acc, sums;
        acc.resize(static_cast<std::size_t>(ss.width));
        if (kByTap) sums.resize(static_cast<std::size_t>(cols));
        const auto* s8 = reinterpret_cast<const unsigned char*>(src);
        auto* d8 = reinterpret_cast<unsigned char*>(dst);
        for (int r = r0; r < r1; ++r) {
            // Vertical pass into one source-wide row, then the horizontal taps.
            const int f0 = ty.first[r], n = ty.count[r];
            if (n == 0) std::fill(acc.begin(), acc.end(), 0.0f);
            for (int k = 0; k < n; ++k) {
                const T* srow =
                    reinterpret_cast<const T*>(s8 + static_cast<std::ptrdiff_t>(ty.index[f0 + k]) * srcStep);
                addRow(acc.data(), srow, ty.weight[f0 + k], ss.width, k == 0);
            }
            T* drow = reinterpret_cast<T*>(d8 + static_cast<std::ptrdiff_t>(ty.lo + r) * dstStep) + tx.lo;
            if constexpr (kByTap) {
                tapSums(acc.data(), hw.data(), hidx.data(), hTaps, cols, sums.data());
                for (int c = 0; c < cols; ++c) drow[c] = storeSample<T>(sums[c]);
            } else {
                for (int c = 0; c < cols; ++c) {
                    const int g0 = tx.first[c], m = tx.count[c];
                    float v = 0.0f;
                    for (int k = 0; k < m; ++k) v += tx.weight[g0 + k] * acc[tx.index[g0 + k]];
                    drow[c] = storeSample<T>(v);
                }
            }
        }
    }
};

// Small resizes (an aperture kernel) stay on the calling thread: waking the workers costs more.
bool worthSharing(long sourceSamples) { return sourceSamples >= (1L << 16); }

template <typename T>
int resizeSqr(const T* src, int srcStep, NxpSize ss, T* dst, int dstStep, NxpSize ds, double fx, double fy,
              double sx, double sy, int interp) {
    SqrPass<T> p;
    const int sts = p.init(src, srcStep, ss, dst, dstStep, ds, fx, fy, sx, sy, interp);
    if (sts != nxpStsNoErr || p.rows == 0) return sts;
    const int rows = p.rows;
    const bool worth = worthSharing(static_cast<long>(rows) * ss.width);
    if (worth && nxpInsideSharedLoop()) {
        // Inside a loop that already holds the workers: blocks of rows as tasks its idle ones take.
        constexpr int kBlock = 8;
#pragma omp taskloop grainsize(1)
        for (int k = 0; k < (rows + kBlock - 1) / kBlock; ++k)
            p.rowsFrom(k * kBlock, std::min(rows, (k + 1) * kBlock));
    } else {
#pragma omp parallel for schedule(static) if (worth)
        for (int r = 0; r < rows; ++r) p.rowsFrom(r, r + 1);
    }
    return nxpStsNoErr;
}

// The area reduction of resizePlane: destination pixel X covers source [X / f, (X + 1) / f).
template <typename T>
int initArea(SqrPass<T>& p, const T* src, int srcStep, NxpSize ss, T* dst, int dstStep, NxpSize ds) {
    const double fx = static_cast<double>(ds.width) / ss.width,
                 fy = static_cast<double>(ds.height) / ss.height;
    return p.init(src, srcStep, ss, dst, dstStep, ds, fx, fy, (fx - 1.0) / 2.0, (fy - 1.0) / 2.0,
                  NXP_INTER_SUPER);
}

bool apart(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
    const auto *a0 = static_cast<const unsigned char*>(a), *b0 = static_cast<const unsigned char*>(b);
    return a0 + aBytes <= b0 || b0 + bBytes <= a0;
}

template <typename T>
int resizePlane(const T* src, int srcStep, NxpSize ss, T* dst, int dstStep, NxpSize ds, int interp,
                int cvType);

// Several area reductions of one plane in one pass over it: blocks of source rows, each giving
// every destination the rows that end in it while the block is in the cache. Each row is
// computed as resizePlane computes it.
template <typename T>
int reducePlanes(const T* src, int srcStep, NxpSize ss, const NxpPlaneOut<T>* dsts, int count) {
    if (count < 0 || (count > 0 && !dsts)) return nxpStsBadArgErr;
    if (!src) return nxpStsNullPtrErr;
    if (ss.width < 1 || ss.height < 1) return nxpStsSizeErr;
    const std::size_t srcBytes = static_cast<std::size_t>(ss.height - 1) * srcStep + ss.width * sizeof(T);
    std::vector<SqrPass<T>> passes;
    passes.reserve(static_cast<std::size_t>(count));
    long work = 0;
    for (int i = 0; i < count; ++i) {
        const NxpPlaneOut<T>& d = dsts[i];
        if (!d.data) return nxpStsNullPtrErr;
        if (d.size.width < 1 || d.size.height < 1) return nxpStsSizeErr;
        const std::size_t dBytes =
            static_cast<std::size_t>(d.size.height - 1) * d.step + d.size.width * sizeof(T);
        const bool fused = d.size.width <= ss.width && d.size.height <= ss.height &&
                           (d.size.width < ss.width || d.size.height < ss.height) &&
                           apart(src, srcBytes, d.data, dBytes);
        if (!fused) {
            // A copy or a resize that reads the plane its own way.
            const int sts = resizePlane(src, srcStep, ss, d.data, d.step, d.size, NXP_INTER_SUPER,
                                        sizeof(T) == 1 ? CV_8UC1 : CV_16SC1);
            if (sts != nxpStsNoErr) return sts;
            continue;
        }
        passes.emplace_back();
        const int sts = initArea(passes.back(), src, srcStep, ss, d.data, d.step, d.size);
        if (sts != nxpStsNoErr) return sts;
        work += static_cast<long>(passes.back().rows) * ss.width;
    }
    if (passes.empty()) return nxpStsNoErr;
    // About half a megabyte of source rows a block: they stay in the worker's cache for all passes.
    const int block = std::clamp(static_cast<int>((1 << 19) / (ss.width * sizeof(T))), 8, 256);
    const int blocks = (ss.height + block - 1) / block;
    // cut[p][b]: the first row of pass p whose last source row lies in block b or later.
    std::vector<std::vector<int>> cut(passes.size(), std::vector<int>(static_cast<std::size_t>(blocks) + 1));
    for (std::size_t p = 0; p < passes.size(); ++p) {
        int r = 0;
        for (int b = 0; b <= blocks; ++b) {
            while (r < passes[p].rows && passes[p].lastSourceRow(r) < b * block) ++r;
            cut[p][static_cast<std::size_t>(b)] = b == blocks ? passes[p].rows : r;
        }
    }
    auto doBlock = [&](int b) {
        for (std::size_t p = 0; p < passes.size(); ++p)
            passes[p].rowsFrom(cut[p][static_cast<std::size_t>(b)], cut[p][static_cast<std::size_t>(b) + 1]);
    };
    const bool worth = worthSharing(work);
    if (worth && nxpInsideSharedLoop()) {
#pragma omp taskloop grainsize(1)
        for (int b = 0; b < blocks; ++b) doBlock(b);
    } else {
#pragma omp parallel for schedule(dynamic) if (worth)
        for (int b = 0; b < blocks; ++b) doBlock(b);
    }
    return nxpStsNoErr;
}

template <typename T>
int resizePlane(const T* src, int srcStep, NxpSize ss, T* dst, int dstStep, NxpSize ds, int interp,
                int cvType) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (ss.width < 1 || ss.height < 1 || ds.width < 1 || ds.height < 1) return nxpStsSizeErr;
    int flag;
    switch (interp & ~NXP_SMOOTH_EDGE) {
        case NXP_INTER_NN:
            flag = cv::INTER_NEAREST;
            break;
        case NXP_INTER_LINEAR:
            flag = cv::INTER_LINEAR;
            break;
        case NXP_INTER_CUBIC:
            flag = cv::INTER_CUBIC;
            break;
        case NXP_INTER_SUPER:
            flag = cv::INTER_AREA;
            break;
        default:
            return nxpStsBadArgErr;
    }
    const cv::Mat s(ss.height, ss.width, cvType, const_cast<T*>(src), static_cast<std::size_t>(srcStep));
    cv::Mat d(ds.height, ds.width, cvType, dst, static_cast<std::size_t>(dstStep));
    if (s.size() == d.size()) {
        s.copyTo(d);
        return nxpStsNoErr;
    }
    const uchar *sb = s.datastart, *se = s.dataend, *db = d.datastart, *de = d.dataend;
    const bool apart = de <= sb || se <= db;
    if (flag == cv::INTER_AREA && apart && ds.width <= ss.width && ds.height <= ss.height) {
        // A reduction by pixel areas, as OpenCV's (destination pixel X covers source [X / f,
        // (X + 1) / f)), with the separable passes of resizeSqr: several times faster on large
        // planes; sums in another order may round one unit apart.
        const double fx = static_cast<double>(ds.width) / ss.width, fy = static_cast<double>(ds.height) / ss.height;
        return resizeSqr(src, srcStep, ss, dst, dstStep, ds, fx, fy, (fx - 1.0) / 2.0, (fy - 1.0) / 2.0,
                         NXP_INTER_SUPER);
    }
    // Straight into the destination unless the two share memory.
    if (apart) {
        cv::resize(s, d, d.size(), 0, 0, flag);
        return nxpStsNoErr;
    }
    cv::Mat out;
    cv::resize(s, out, d.size(), 0, 0, flag);
    out.copyTo(d);
    return nxpStsNoErr;
}

}  // namespace

int nxpResizeSqrPixel_8u_C1R(const std::uint8_t* src, int srcStep, NxpSize srcSize, std::uint8_t* dst,
                             int dstStep, NxpSize dstSize, double xFactor, double yFactor, double xShift,
                             double yShift, int interpolation) {
    return resizeSqr(src, srcStep, srcSize, dst, dstStep, dstSize, xFactor, yFactor, xShift, yShift,
                     interpolation);
}
int nxpResizeSqrPixel_16s_C1R(const std::int16_t* src, int srcStep, NxpSize srcSize, std::int16_t* dst,
                              int dstStep, NxpSize dstSize, double xFactor, double yFactor, double xShift,
                              double yShift, int interpolation) {
    return resizeSqr(src, srcStep, srcSize, dst, dstStep, dstSize, xFactor, yFactor, xShift, yShift,
                     interpolation);
}
int nxpResizeSqrPixel_32f_C1R(const float* src, int srcStep, NxpSize srcSize, float* dst, int dstStep,
                              NxpSize dstSize, double xFactor, double yFactor, double xShift, double yShift,
                              int interpolation) {
    return resizeSqr(src, srcStep, srcSize, dst, dstStep, dstSize, xFactor, yFactor, xShift, yShift,
                     interpolation);
}

int nxpResizePlane_8u_C1R(const std::uint8_t* src, int srcStep, NxpSize srcSize, std::uint8_t* dst,
                          int dstStep, NxpSize dstSize, int interpolation) {
    return resizePlane(src, srcStep, srcSize, dst, dstStep, dstSize, interpolation, CV_8UC1);
}
int nxpResizePlane_16s_C1R(const std::int16_t* src, int srcStep, NxpSize srcSize, std::int16_t* dst,
                           int dstStep, NxpSize dstSize, int interpolation) {
    return resizePlane(src, srcStep, srcSize, dst, dstStep, dstSize, interpolation, CV_16SC1);
}

int nxpReducePlanes_8u_C1R(const std::uint8_t* src, int srcStep, NxpSize srcSize,
                           const NxpPlaneOut<std::uint8_t>* dsts, int count) {
    return reducePlanes(src, srcStep, srcSize, dsts, count);
}
int nxpReducePlanes_16s_C1R(const std::int16_t* src, int srcStep, NxpSize srcSize,
                            const NxpPlaneOut<std::int16_t>* dsts, int count) {
    return reducePlanes(src, srcStep, srcSize, dsts, count);
}
