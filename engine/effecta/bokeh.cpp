#include "bokeh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>

#include <omp.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "BlockProcP1.h"
#include "cubiccells.h"
#include "FDConv.h"
#include "kernelresize.h"
#include "nxlibutils.h"
#include "nxp/compare.h"
#include "nxp/filter.h"
#include "nxp/resize.h"
#include "nxp/system.h"
#include "planehelpers.h"
#include "planecells.h"
#include "pyramidfill.h"

namespace {

// Whole-plane reduction (area) or enlargement (bicubic) with the half-pixel convention, so the
// edge rows and columns of an enlarged layer come from the blurred copy as well.
void resizeWhole(const cv::Mat& src, cv::Mat& dst, int interp) {
    int sts;
    if (src.type() == CV_16SC1)
        sts = nxpResizePlane_16s_C1R(src.ptr<short>(), static_cast<int>(src.step), {src.cols, src.rows},
                                     dst.ptr<short>(), static_cast<int>(dst.step), {dst.cols, dst.rows},
                                     interp);
    else
        sts =
            nxpResizePlane_8u_C1R(src.ptr<uchar>(), static_cast<int>(src.step), {src.cols, src.rows},
                                  dst.ptr<uchar>(), static_cast<int>(dst.step), {dst.cols, dst.rows}, interp);
    if (sts != nxpStsNoErr) throw "doALayerBlur - resize failed";
}

// Area reductions of one plane into several (each as resizeWhole gives it), in one pass over it.
template <typename T>
void reduceInto(const cv::Mat& src, const std::vector<cv::Mat*>& dsts) {
    std::vector<NxpPlaneOut<T>> outs;
    for (cv::Mat* d : dsts) outs.push_back({d->ptr<T>(), static_cast<int>(d->step), {d->cols, d->rows}});
    int sts;
    if constexpr (sizeof(T) == 2)
        sts = nxpReducePlanes_16s_C1R(src.ptr<T>(), static_cast<int>(src.step), {src.cols, src.rows},
                                      outs.data(), static_cast<int>(outs.size()));
    else
        sts = nxpReducePlanes_8u_C1R(src.ptr<T>(), static_cast<int>(src.step), {src.cols, src.rows},
                                     outs.data(), static_cast<int>(outs.size()));
    if (sts != nxpStsNoErr) throw "doALayerBlur - resize failed";
}

// m as a size x type plane; a new allocation has its pages mapped at once, as the workers that
// write it cell by cell would otherwise fault them in one by one, contending for the page tables.
void createMapped(cv::Mat& m, const cv::Size& size, int type) {
    const uchar* before = m.datastart;
    m.create(size, type);
    if (m.datastart != before) nxpMapPages(m.data, static_cast<std::size_t>(m.dataend - m.datastart));
}

// The blur radius of a level for an aperture of half size `half`.
float levelRadius(unsigned char level, float amount, int half) {
    return 2.0f * static_cast<float>(level) * amount * static_cast<float>(half) / 255.0f;
}

// Reduced size of a plane side by factor o; at least one sample, so that a small plane under a
// large blur still has a layer to blur.
int reducedSide(int n, float o) { return std::max(1, static_cast<int>(static_cast<float>(n) * o)); }

void checkPlanes(const std::vector<cv::Mat>& planes, const std::vector<cv::Mat>& aperture,
                 const cv::Mat& blurMap, const char* what) {
    if (planes.size() < 3 || aperture.size() < 3) throw what;
    for (int i = 0; i < 3; ++i) {
        if (planes[i].type() != CV_16SC1 || planes[i].size() != planes[0].size()) throw what;
        if (aperture[i].type() != CV_16SC1 || aperture[i].rows != aperture[i].cols) throw what;
    }
    if (blurMap.type() != CV_8UC1 || blurMap.size() != planes[0].size()) throw what;
}

// Samples of the reduced grid around a tile whose enlargement (bicubic, four taps) can still
// reach a pixel; generous so that the rounding of the scale does not matter.
constexpr int kEnlargeReach = 4;

// Which tiles of a (possibly reduced) layer feed full-size pixels whose blur value lies in
// (lo, hi); null when every tile is read.
CBlockProcP1::TileTest tilesReading(const MapRange* range, const cv::Size& full, const cv::Size& small, int lo,
                                    int hi) {
    if (!range || (lo < 0 && hi > 255)) return nullptr;
    const double sx = static_cast<double>(full.width) / small.width;
    const double sy = static_cast<double>(full.height) / small.height;
    const int reach = small == full ? 0 : kEnlargeReach;
    return [=](const cv::Rect& t) {
        const int x0 = static_cast<int>(std::floor((t.x - reach) * sx));
        const int x1 = static_cast<int>(std::ceil((t.x + t.width + reach) * sx));
        const int y0 = static_cast<int>(std::floor((t.y - reach) * sy));
        const int y1 = static_cast<int>(std::ceil((t.y + t.height + reach) * sy));
        return range->mayHold(x0, y0, x1, y1, lo, hi);
    };
}

// Upper end (exclusive) of the blur values that read layer j of the composite: b >= P keeps the
// accumulator.
int compositeReadLimit(int R, int Lp) {
    const float P = std::min(255.0f, static_cast<float>(Lp) + static_cast<float>(Lp - R) / 3.0f);
    return static_cast<int>(std::ceil(P));
}

// A level laid over the accumulator (the first level: copied). Per pixel: b < R takes the layer,
// R <= b < P fades from the accumulator to the layer, b >= P keeps the accumulator. Only cells
// that can change are visited, and pixels with b <= dead are left alone: the next level replaces
// them whatever they hold.
// `rows(y0, y1, x0, x1, f)` hands the layer's samples over f(y, row), row[i] at x0 + i.
template <typename Rows>
void compositeCells(cv::Mat& acc, Rows&& rows, const cv::Mat& blurMap, const MapRange& range, bool first,
                    int R, int Lp, int dead) {
    const float P = first ? 0.0f : std::min(255.0f, static_cast<float>(Lp) + static_cast<float>(Lp - R) / 3.0f);
    const float g = first ? 0.0f : 1.0f / (P - static_cast<float>(R));
    const float fR = static_cast<float>(R);
    range.forCells(dead, first ? 256 : compositeReadLimit(R, Lp), [&](int y0, int y1, int x0, int x1) {
        rows(y0, y1, x0, x1, [&](int y, const short* row) {
            short* a = acc.ptr<short>(y);
            const short* s = row;  // s[x - x0]
            const uchar* b = blurMap.ptr<uchar>(y);
            if (first) {
                for (int x = x0; x < x1; ++x)
                    if (b[x] > dead) a[x] = s[x - x0];
                return;
            }
            // The weight t of the accumulator is 0 below R (the layer, exactly), 1 from P on and
            // for the dead pixels (the accumulator, exactly).
            auto weight = [&](int bi) {
                const float fb = static_cast<float>(bi);
                const float w = std::min(1.0f, std::max(0.0f, (fb - fR) * g));
                return bi <= dead || fb >= P ? 1.0f : w;
            };
            int x = x0;
#ifdef __SSE2__
            // Eight pixels at a time, with the same operations in the same order as one at a time.
            const __m128 vR = _mm_set1_ps(fR), vg = _mm_set1_ps(g), vP = _mm_set1_ps(P);
            const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
            const __m128i vdead = _mm_set1_epi32(dead);
            for (; x + 8 <= x1; x += 8) {
                const __m128i b16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + x)),
                                                      _mm_setzero_si128());
                const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
                const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + (x - x0)));
                __m128i res[2];
                for (int h = 0; h < 2; ++h) {
                    const __m128i bi = h ? _mm_unpackhi_epi16(b16, _mm_setzero_si128())
                                         : _mm_unpacklo_epi16(b16, _mm_setzero_si128());
                    const __m128i ai = _mm_srai_epi32(h ? _mm_unpackhi_epi16(av, av) : _mm_unpacklo_epi16(av, av), 16);
                    const __m128i si = _mm_srai_epi32(h ? _mm_unpackhi_epi16(sv, sv) : _mm_unpacklo_epi16(sv, sv), 16);
                    const __m128 fb = _mm_cvtepi32_ps(bi);
                    const __m128 w = _mm_min_ps(one, _mm_max_ps(zero, _mm_mul_ps(_mm_sub_ps(fb, vR), vg)));
                    const __m128 keep = _mm_or_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(_mm_add_epi32(vdead, _mm_set1_epi32(1)), bi)),
                                                  _mm_cmpge_ps(fb, vP));
                    const __m128 t = _mm_or_ps(_mm_and_ps(keep, one), _mm_andnot_ps(keep, w));
                    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(ai), t),
                                                _mm_mul_ps(_mm_cvtepi32_ps(si), _mm_sub_ps(one, t)));
                    res[h] = _mm_cvttps_epi32(v);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(a + x), _mm_packs_epi32(res[0], res[1]));
            }
#endif
            for (; x < x1; ++x) {
                const float t = weight(b[x]);
                a[x] = static_cast<short>(static_cast<int>(static_cast<float>(a[x]) * t +
                                                           static_cast<float>(s[x - x0]) * (1.0f - t)));
            }
        });
    });
}

// One level of one plane, in place: every sample is computed.
bool layerBlur(cv::Mat& layer, const cv::Mat& blurMap, const cv::Mat& aperturePlane, unsigned char level,
               unsigned char fillLevel, int targetRadius, float amount, float highlightThreshold,
               float highlightBoost) {
    const int half = aperturePlane.rows / 2;
    const float m = levelRadius(level, amount, half);
    float o = static_cast<float>(targetRadius) / m;
    cv::Mat small, smallMap;
    if (o <= 0.8f) {
        small.create(reducedSide(layer.rows, o), reducedSide(layer.cols, o), CV_16SC1);
        resizeWhole(layer, small, NXP_INTER_SUPER | NXP_SMOOTH_EDGE);
        smallMap.create(small.size(), CV_8UC1);
        resizeWhole(blurMap, smallMap, NXP_INTER_SUPER | NXP_SMOOTH_EDGE);
    } else {
        o = 1.0f;
        if (!(m >= 1.0f)) return false;
        small = layer;
        smallMap = blurMap;
    }
    cv::Mat kernel;
    resizeFilterKernel(aperturePlane, kernel, m * o / static_cast<float>(half));
    if (level != fillLevel) pyramidFillAtOrBelow(small, smallMap, fillLevel);
    convolveLayer(small, kernel, highlightThreshold, highlightBoost);
    if (o < 1.0f) resizeWhole(small, layer, NXP_INTER_CUBIC);
    return level != fillLevel;
}

}  // namespace

std::vector<unsigned char> bokehLevels(int W, double amount, int v, int w, float stopRadius) {
    std::vector<unsigned char> L;
    if (w == v) {
        L.push_back(static_cast<unsigned char>(w));
        return L;
    }
    float E = static_cast<float>(w) * (1.0f / std::sqrt(1.414f));
    if (static_cast<float>(v) > E) {
        L.push_back(static_cast<unsigned char>(w));
        L.push_back(static_cast<unsigned char>(v));
        return L;
    }
    const float a = static_cast<float>(W * amount) / 255.0f;
    int c = static_cast<int>(E + 0.49f);
    E = E / 1.414f;
    if (c <= v || c <= 0) {
        L.push_back(static_cast<unsigned char>(v));
        return L;
    }
    L.push_back(static_cast<unsigned char>(c));
    for (;;) {
        if (a * E <= stopRadius) break;
        c = static_cast<int>(E + 0.49f);
        E = E / 1.414f;
        if (c <= v || c <= 0) break;
        if (c < L.back()) L.push_back(static_cast<unsigned char>(c));
    }
    return L;
}

namespace {

// The tile walk of convolveLayer from `src` into `dst` (of src's size and type, other memory):
// the normalised kernel, its spectrum and the walker, made once.
class LayerConvolver {
public:
    LayerConvolver(const cv::Mat& src, cv::Mat& dst, const cv::Mat& kernel, float highlightThreshold,
                   float highlightBoost)
        : m_threshold(highlightThreshold), m_boost(highlightThreshold < 1.0f && highlightBoost > 1e-6f) {
        const double s = cv::sum(kernel)[0];
        cv::Mat k;
        if (s >= 1.0) {
            kernel.convertTo(k, CV_32F, 1.0 / s);
        } else {
            // A blank aperture leaves the layer unblurred.
            k = cv::Mat::zeros(kernel.size(), CV_32FC1);
            k.at<float>(kernel.rows / 2, kernel.cols / 2) = 1.0f;
        }
        double kmax = 0.0;
        cv::minMaxLoc(k, nullptr, &kmax);
        m_gain = std::max(0.1f, static_cast<float>(0.11f / kmax - 1.0)) * highlightBoost * highlightBoost + 1.0f;
        const int e = k.rows < 60 ? 128 : 256;
        m_conv.setup(k, cv::Point(k.cols / 2, k.rows / 2), cv::Size(e, e));
        const int workers = nxpWorkerSlots();
        m_fftBuf.assign(workers, std::vector<unsigned char>(m_conv.bufferBytes()));
        m_proc.init(src, dst, e, e, false, 2 * (k.rows / 2) + 3, k.rows / 2, 1);
    }

    // The input rectangles the walk reads for the tiles `needed` accepts.
    std::vector<cv::Rect> sources(const CBlockProcP1::TileTest& needed) const { return m_proc.blockSources(needed); }

    // Returns the rows of dst written (see CBlockProcP1::walkConcurrent); once.
    std::vector<cv::Range> walk(const CBlockProcP1::TileTest& needed, bool sparse) {
        return m_proc.walkConcurrent(
            [this](cv::Mat& blk, int worker) {
                if (m_boost) {
                    for (int r = 0; r < blk.rows; ++r) {
                        float* p = blk.ptr<float>(r);
                        for (int x = 0; x < blk.cols; ++x)
                            if (p[x] > m_threshold) p[x] *= m_gain;
                    }
                }
                m_conv.convolveInPlace(blk, m_fftBuf[worker].empty() ? nullptr : m_fftBuf[worker].data());
            },
            needed, 0, sparse);
    }

private:
    float m_threshold, m_gain = 1.0f;
    bool m_boost;
    CFDConv m_conv;
    std::vector<std::vector<unsigned char>> m_fftBuf;
    CBlockProcP1 m_proc;
};

// convolveLayer from `src` into `dst` (of src's size and type, other memory); returns the rows of
// dst written: the others are left as they were.
std::vector<cv::Range> convolveInto(const cv::Mat& src, cv::Mat& dst, const cv::Mat& kernel,
                                    float highlightThreshold, float highlightBoost,
                                    const CBlockProcP1::TileTest& needed) {
    return LayerConvolver(src, dst, kernel, highlightThreshold, highlightBoost).walk(needed, false);
}

// Planes of at most this many samples are blurred side by side, one worker each, all workers
// sharing their tile walks: a level of a small plane is too little work to share among all the
// workers step by step, waking them for every step costs more than it gains. Larger planes go
// one after the other, each step shared (three planes' work memory at once would be too much).
std::atomic<long> g_sideBySideMax{1L << 22};

// Work planes of runBokeh, reused by every level and plane. Samples a level leaves alone are
// never read, except by the enlargement of a reduced layer: its plane starts zeroed.
struct LevelWork {
    std::vector<cv::Mat> smallInBufs;  // room for each reduced level's input, made at once
    cv::Mat smallOutBuf;               // room for the largest reduced level
    cv::Mat fullIn, fullOut;          // a full-size level
    cv::Mat raisedHalf;               // the first halving of the hole filling of the plane below
    cv::Mat reduced;                  // a reduced level's blurred layer, enlarged where composited
    const uchar* halfOf = nullptr;

    // sizes: each level's largest reduced size (empty: full size), largest: the largest of them.
    void reserveSmall(const std::vector<cv::Size>& sizes, const cv::Size& largest) {
        smallInBufs.resize(sizes.size());
        for (std::size_t j = 0; j < sizes.size(); ++j)
            if (sizes[j].area() > 0) createMapped(smallInBufs[j], sizes[j], CV_16SC1);
        createMapped(smallOutBuf, largest, CV_16SC1);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < largest.height; ++y)
            std::fill_n(smallOutBuf.ptr<short>(y), largest.width, short(0));
    }
    static cv::Mat part(cv::Mat& buf, const cv::Size& size) {
        if (buf.rows < size.height || buf.cols < size.width) throw "runBokeh - reduced level larger than reserved";
        return buf(cv::Rect(0, 0, size.width, size.height));
    }
};

// The reduction of a level (1: full size).
float levelScale(unsigned char level, float amount, int half, int targetRadius) {
    const float o = static_cast<float>(targetRadius) / levelRadius(level, amount, half);
    return o <= 0.8f ? o : 1.0f;
}

// The reduced size of a level of a plane of `size` (empty: the level is full size).
cv::Size reducedSize(const cv::Size& size, unsigned char level, float amount, int half, int targetRadius) {
    const float o = levelScale(level, amount, half, targetRadius);
    return o < 1.0f ? cv::Size(reducedSide(size.width, o), reducedSide(size.height, o)) : cv::Size();
}

// One level of one plane of runBokeh: as layerBlur, but every step after the reduction works
// only where the composite of this level will read (`range` gives the map's cells). A reduced
// level comes with its reduced plane and map in `smallIn` and `smallMap` (the plane's reductions
// are made at once). A full-size result is left in `layer`, a reduced one in work.reduced (layer
// empty) for the composite to enlarge; either is only meaningful there.
bool layerBlurReadOnly(const cv::Mat& src, cv::Mat& layer, const cv::Mat& blurMap,
                       const cv::Mat& aperturePlane, unsigned char level, unsigned char fillLevel,
                       int targetRadius, float amount, float highlightThreshold, float highlightBoost,
                       const MapRange& range, int readLimit, cv::Mat smallIn, cv::Mat smallMap,
                       LevelWork& work) {
    const int half = aperturePlane.rows / 2;
    const float m = levelRadius(level, amount, half);
    float o = static_cast<float>(targetRadius) / m;
    const bool reduce = o <= 0.8f;
    work.reduced.release();
    cv::Mat smallOut;
    cv::Mat *in, *out;
    if (reduce) {
        const cv::Size size(reducedSide(src.cols, o), reducedSide(src.rows, o));
        if (smallIn.size() != size || smallMap.size() != size)
            throw "runBokeh - reduced level of the wrong size";
        smallOut = LevelWork::part(work.smallOutBuf, size);
        in = &smallIn;
        out = &smallOut;
    } else {
        o = 1.0f;
        if (!(m >= 1.0f)) {
            layer = src;
            return false;
        }
        // Written only in the cells read: their pages come in as they are touched.
        work.fullIn.create(src.size(), CV_16SC1);
        work.fullOut.create(src.size(), CV_16SC1);
        in = &work.fullIn;
        out = &work.fullOut;
        smallMap = blurMap;
    }
    cv::Mat kernel;
    resizeFilterKernel(aperturePlane, kernel, m * o / static_cast<float>(half));
    // Pixels at or below the fill level take the next layer; at or above the read limit they keep
    // the accumulator.
    const int lo = level != fillLevel ? fillLevel : -1;
    const CBlockProcP1::TileTest needed = tilesReading(&range, src.size(), in->size(), lo, readLimit);
    LayerConvolver conv(*in, *out, kernel, highlightThreshold, highlightBoost);
    PlaneCells cells(in->size());
    for (const cv::Rect& r : conv.sources(needed)) cells.add(r);
    if (level != fillLevel && !reduce) {
        // Full-size levels of one plane share the halving of the parts without holes.
        if (work.halfOf != src.data) {
            pyramidHalveRaised(src, work.raisedHalf);
            work.halfOf = src.data;
        }
        pyramidFillAtOrBelowInto(src, *in, blurMap, fillLevel, cells, &range, &work.raisedHalf);
    } else if (level != fillLevel) {
        pyramidFillAtOrBelowInto(*in, *in, smallMap, fillLevel, cells);
    } else if (!reduce) {
        cells.forSpans([&](int y0, int y1, int x0, int x1) {
            const cv::Rect r(x0, y0, x1 - x0, y1 - y0);
            src(r).copyTo((*in)(r));
        });
    }
    conv.walk(needed, true);
    if (reduce) {
        // Enlarged by the composite, only where it reads.
        work.reduced = *out;
        layer.release();
    } else {
        layer = *out;
    }
    return level != fillLevel;
}

}  // namespace

void convolveLayer(cv::Mat& layer, const cv::Mat& kernel, float highlightThreshold, float highlightBoost,
                   const CBlockProcP1::TileTest& needed) {
    if (layer.type() != CV_16SC1 && layer.type() != CV_8UC1)
        throw "convolveLayer - layer not CV_16SC1 or CV_8UC1";
    if (layer.empty() || kernel.empty()) return;
    cv::Mat out(layer.size(), layer.type());
    const std::vector<cv::Range> written =
        convolveInto(layer, out, kernel, highlightThreshold, highlightBoost, needed);
    // Rows of bands left out keep the layer's samples.
    for (const cv::Range& r : written) out.rowRange(r).copyTo(layer.rowRange(r));
}

bool doALayerBlur(cv::Mat& layer, const cv::Mat& blurMap, const cv::Mat& aperturePlane, unsigned char level,
                  unsigned char fillLevel, int targetRadius, float amount, float highlightThreshold,
                  float highlightBoost) {
    return layerBlur(layer, blurMap, aperturePlane, level, fillLevel, targetRadius, amount, highlightThreshold,
                     highlightBoost);
}

long setBokehSideBySideLimit(long samples) { return g_sideBySideMax.exchange(samples); }

int runBokeh(std::vector<cv::Mat>& planes, std::vector<cv::Mat>& aperturePlanes, const cv::Mat& blurMap,
             CProgMsg* progress, double amount, float highlightBoost, float highlightThreshold) {
    if (aperturePlanes.empty()) throw "runBokeh - no aperture planes";
    const int W = aperturePlanes[0].rows;
    if (!(0.8 <= W * amount)) return 1;
    checkPlanes(planes, aperturePlanes, blurMap,
                "runBokeh - planes, aperture or blur map of the wrong type or size");
    if (blurMap.empty()) return 1;
    double mn = 0.0, mx = 0.0;
    cv::minMaxLoc(blurMap, &mn, &mx);
    const int v = static_cast<int>(mn), w = static_cast<int>(mx);
    if (w == 0) return 1;
    std::vector<unsigned char> L = bokehLevels(W, amount, v, w, 1.0f);
    const int n = static_cast<int>(L.size());
    L.push_back(L.back());
    if (progress) progress->set(3 * n, 1.0f);
    // Shared by the three planes: where the levels are read.
    const MapRange range(blurMap);
    // sizes[i][j]: the reduced size of level j of plane i (empty: full size).
    std::vector<std::vector<cv::Size>> sizes(3, std::vector<cv::Size>(n));
    std::vector<cv::Size> levelLargest(n);
    cv::Size largest(0, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < n; ++j) {
            const cv::Size s =
                reducedSize(blurMap.size(), L[j], static_cast<float>(amount), aperturePlanes[i].rows / 2, 10);
            sizes[i][j] = s;
            levelLargest[j] = cv::Size(std::max(levelLargest[j].width, s.width),
                                       std::max(levelLargest[j].height, s.height));
            largest = cv::Size(std::max(largest.width, s.width), std::max(largest.height, s.height));
        }
    // smallMaps[i][j]: the blur map of level j of plane i when reduced; one map a size, shared by
    // the planes, all made in one pass over the blur map.
    std::vector<std::vector<cv::Mat>> smallMaps(3, std::vector<cv::Mat>(n));
    {
        std::vector<cv::Mat> made;
        made.reserve(static_cast<std::size_t>(3 * n));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < n; ++j) {
                if (sizes[i][j].area() == 0) continue;
                auto same = std::find_if(made.begin(), made.end(),
                                         [&](const cv::Mat& m) { return m.size() == sizes[i][j]; });
                if (same == made.end()) same = made.insert(made.end(), cv::Mat(sizes[i][j], CV_8UC1));
                smallMaps[i][j] = *same;
            }
        std::vector<cv::Mat*> outs;
        for (cv::Mat& m : made) outs.push_back(&m);
        reduceInto<uchar>(blurMap, outs);
    }
    // One plane through its levels into acc; false when step() asks to stop.
    auto blurPlane = [&](int i, cv::Mat& acc, LevelWork& work, auto&& step) {
        if (largest.area() > 0 && work.smallOutBuf.empty()) work.reserveSmall(levelLargest, largest);
        // Every reduced level of the plane in one pass over it.
        std::vector<cv::Mat> smallIns(n);
        std::vector<cv::Mat*> ins;
        for (int j = 0; j < n; ++j) {
            if (sizes[i][j].area() == 0) continue;
            smallIns[j] = LevelWork::part(work.smallInBufs[j], sizes[i][j]);
            ins.push_back(&smallIns[j]);
        }
        reduceInto<short>(planes[i], ins);
        createMapped(acc, planes[i].size(), CV_16SC1);
        cv::Mat layer;
        bool ok = true;
        for (int j = 0; j < n && ok; ++j) {
            ok = layerBlurReadOnly(planes[i], layer, blurMap, aperturePlanes[i], L[j], L[j + 1], 10,
                                   static_cast<float>(amount), highlightThreshold, highlightBoost, range,
                                   j == 0 ? 256 : compositeReadLimit(L[j], L[j - 1]), smallIns[j],
                                   smallMaps[i][j], work);
            // While another level follows, what it replaces need not be composited now.
            const int Lp = j ? L[j - 1] : 0, dead = ok ? L[j + 1] : -1;
            if (work.reduced.empty()) {
                compositeCells(
                    acc,
                    [&layer](int y0, int y1, int x0, int, auto&& f) {
                        for (int y = y0; y < y1; ++y) f(y, layer.ptr<short>(y) + x0);
                    },
                    blurMap, range, j == 0, L[j], Lp, dead);
            } else {
                const CubicEnlarger up(work.reduced, planes[i].size());
                compositeCells(
                    acc, [&up](int y0, int y1, int x0, int x1, auto&& f) { up.rows(y0, y1, x0, x1, f); },
                    blurMap, range, j == 0, L[j], Lp, dead);
            }
            if (!step()) return false;
        }
        return true;
    };

    const int workers = nxpWorkersHere();
    if (workers == 1 || static_cast<long>(planes[0].total()) > g_sideBySideMax) {
        cv::Mat acc;  // reused for every plane
        LevelWork work;
        for (int i = 0; i < 3; ++i) {
            if (!blurPlane(i, acc, work, [&] { return !progress || progress->proggress() != 0; })) return 0;
            acc.copyTo(planes[i]);
        }
        return 1;
    }

    // Small planes side by side, one worker each; the planes are written once all are done.
    std::vector<cv::Mat> accs(3);
    std::vector<LevelWork> works(3);
    std::atomic<int> pending{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    // Progress is reported by the calling thread only: the host's callback need not be thread safe.
    auto report = [&] {
        for (int k = pending.exchange(0); k > 0 && !stop; --k)
            if (progress->proggress() == 0) stop = true;
        return !stop;
    };
    // Plane i on worker i; the others take the tasks of the planes' tile walks.
#pragma omp parallel
    {
#pragma omp for schedule(static, 1) nowait
        for (int i = 0; i < 3; ++i) {
            try {
                const bool done = blurPlane(i, accs[i], works[i], [&] {
                    if (stop) return false;
                    if (!progress) return true;
                    ++pending;
                    return omp_get_thread_num() == 0 ? report() : true;
                });
                if (!done) stop = true;
            } catch (...) {
#pragma omp critical(nxRunBokehPlanes)
                if (!failure) failure = std::current_exception();
                stop = true;
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
    if (stop || (progress && !report())) return 0;
    for (int i = 0; i < 3; ++i) accs[i].copyTo(planes[i]);
    return 1;
}

namespace {

// A level's soft mask at full size and which tiles it reads, kept for the other planes of the
// foreground pass (the mask depends on the blur map, the level and the kernel size only).
struct FrontMask {
    int kernelRows = -1;
    cv::Mat mask;
    std::shared_ptr<MapRange> range;
};

// One level of the foreground pass as doALayerBlurFront, reading the plane from `src` and the
// blur map from `map`, leaving the blurred layer in `layer` and the soft mask in `mask` (either may
// be its source). With `cache`, tiles the composite does not read are skipped and the soft mask
// is made once for all planes.
bool layerBlurFront(const cv::Mat& src, cv::Mat& layer, const cv::Mat& map, cv::Mat& mask,
                    const cv::Mat& aperturePlane, unsigned char level, unsigned char lowerLevel, int targetRadius,
                    float amount, float highlightThreshold, float highlightBoost, FrontMask* cache) {
    const int half = aperturePlane.rows / 2;
    const float m = levelRadius(level, amount, half);
    if (!(m >= 0.8f)) return false;
    float o = static_cast<float>(targetRadius) / m;
    const bool reduce = o <= 0.8f;
    if (!reduce) {
        o = 1.0f;
        if (!(m >= 1.0f)) return false;
    }
    cv::Mat kernel;
    resizeFilterKernel(aperturePlane, kernel, m * o / static_cast<float>(half));
    const cv::Size smallSize = reduce ? cv::Size(reducedSide(src.cols, o), reducedSide(src.rows, o)) : src.size();
    const bool cached = cache && cache->kernelRows == kernel.rows && cache->mask.size() == src.size();
    cv::Mat smallMask;
    std::shared_ptr<MapRange> range;
    if (cached) {
        range = cache->range;
    } else {
        // The mask of the previous level may be a cached one: never write into it.
        if (cache) mask.release();
        if (reduce) {
            smallMask.create(smallSize, CV_8UC1);
            resizeWhole(map, smallMask, NXP_INTER_SUPER | NXP_SMOOTH_EDGE);
        } else {
            if (map.data != mask.data) map.copyTo(mask);
            smallMask = mask;
        }
        // The soft mask does not depend on the blurred layer; made first, it tells which tiles
        // the composite reads.
        const int r = static_cast<int>(kernel.rows * 1.75 * 0.5 + 0.5);
        if (r > 0) {
            // The region above the lower level, widened by a box mean over a replicated frame.
            cv::Mat framed(smallSize.height + 2 * r, smallSize.width + 2 * r, CV_8UC1);
            cv::Mat inner = framed(cv::Rect(r, r, smallSize.width, smallSize.height));
            nxpCompareC_8u_C1R(smallMask.ptr<uchar>(), static_cast<int>(smallMask.step), lowerLevel,
                               inner.ptr<uchar>(), static_cast<int>(inner.step), {smallSize.width, smallSize.height},
                               nxpCmpGreater);
            replicateBorder(framed, r, r, r, r);
            nxpFilterBox_8u_C1R(inner.ptr<uchar>(), static_cast<int>(framed.step), smallMask.ptr<uchar>(),
                                static_cast<int>(smallMask.step), {smallSize.width, smallSize.height},
                                {2 * r + 1, 2 * r + 1}, {r, r});
        }
        // A zero mask, also after the bicubic enlargement, leaves the plane as it is.
        if (cache) range = std::make_shared<MapRange>(smallMask);
    }
    CBlockProcP1::TileTest needed;
    if (range) {
        const int reach = reduce ? 2 * kEnlargeReach : 0;
        needed = [range, reach](const cv::Rect& t) {
            return range->mayHold(t.x - reach, t.y - reach, t.x + t.width + reach, t.y + t.height + reach, 0, 256);
        };
    }
    cv::Mat small;
    if (reduce) {
        small.create(smallSize, CV_16SC1);
        resizeWhole(src, small, NXP_INTER_SUPER | NXP_SMOOTH_EDGE);
        convolveLayer(small, kernel, highlightThreshold, highlightBoost, needed);
    } else if (src.data == layer.data) {
        convolveLayer(layer, kernel, highlightThreshold, highlightBoost, needed);
    } else {
        // Straight from the plane into the layer; rows no band wrote take the plane's samples.
        layer.create(src.size(), CV_16SC1);
        int next = 0;
        for (const cv::Range& r : convolveInto(src, layer, kernel, highlightThreshold, highlightBoost, needed)) {
            if (r.start > next) src.rowRange(next, r.start).copyTo(layer.rowRange(next, r.start));
            next = r.end;
        }
        if (next < src.rows) src.rowRange(next, src.rows).copyTo(layer.rowRange(next, src.rows));
    }
    if (reduce) {
        layer.create(src.size(), CV_16SC1);
        resizeWhole(small, layer, NXP_INTER_CUBIC);
    }
    if (cached) {
        mask = cache->mask;
    } else {
        if (reduce) {
            mask.create(src.size(), CV_8UC1);
            resizeWhole(smallMask, mask, NXP_INTER_CUBIC);
        }
        if (cache) {
            // Shared, not copied: the next level starts from a released mask.
            cache->kernelRows = kernel.rows;
            cache->mask = mask;
            cache->range = range;
        }
    }
    return true;
}

}  // namespace

bool doALayerBlurFront(cv::Mat& layer, cv::Mat& mask, const cv::Mat& aperturePlane, unsigned char level,
                       unsigned char lowerLevel, int targetRadius, float amount, float highlightThreshold,
                       float highlightBoost) {
    return layerBlurFront(layer, layer, mask, mask, aperturePlane, level, lowerLevel, targetRadius, amount,
                          highlightThreshold, highlightBoost, nullptr);
}

int runBokehForeground(std::vector<cv::Mat>& planes, std::vector<cv::Mat>& aperturePlanes,
                       const cv::Mat& blurMap, CProgMsg* progress, float amount, float highlightBoost,
                       float highlightThreshold) {
    if (aperturePlanes.empty()) throw "runBokehForeground - no aperture planes";
    const int W = aperturePlanes[0].rows;
    if (!(0.8 <= static_cast<double>(static_cast<float>(W) * amount))) return 1;
    checkPlanes(planes, aperturePlanes, blurMap,
                "runBokehForeground - planes, aperture or blur map of the wrong type or size");
    if (blurMap.empty()) return 1;
    double mn = 0.0, mx = 0.0;
    cv::minMaxLoc(blurMap, &mn, &mx);
    const int v = static_cast<int>(mn), w = static_cast<int>(mx);
    if (1.0f > 255.0f * amount * static_cast<float>(W) || w == 0) return 1;
    std::vector<unsigned char> L = bokehLevels(W, amount, v, w, 2.0f);
    std::reverse(L.begin(), L.end());
    const int n = static_cast<int>(L.size());
    if (progress) progress->set(3 * n, 1.0f);
    std::vector<FrontMask> masks(n);  // shared by the three planes
    cv::Mat layer, mask;                // reused for every level and plane
    for (int i = 0; i < 3; ++i) {
        cv::Mat& plane = planes[i];
        for (int j = 0; j < n; ++j) {
            const bool ok = layerBlurFront(plane, layer, blurMap, mask, aperturePlanes[i], L[j], j ? L[j - 1] : 0,
                                           10, amount, highlightThreshold, highlightBoost, &masks[j]);
            // A stop request drops this level: the plane keeps the composites made so far.
            if (progress && progress->proggress() == 0) return 0;
            if (ok) {
#pragma omp parallel for schedule(static)
                for (int y = 0; y < plane.rows; ++y) {
                    short* p = plane.ptr<short>(y);
                    const short* s = layer.ptr<short>(y);
                    const uchar* a = mask.ptr<uchar>(y);
                    for (int x = 0; x < plane.cols; ++x) {
                        const float al = static_cast<float>(a[x]) * 0.0039215f;
                        p[x] = static_cast<short>(static_cast<int>(static_cast<float>(p[x]) * (1.0f - al) +
                                                                   static_cast<float>(s[x]) * al));
                    }
                }
            }
        }
    }
    return 1;
}
