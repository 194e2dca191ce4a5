#include "nxp/convvalid.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include <omp.h>

namespace {

// A tap at source offset (a, b) from the output position.
struct Tap {
    int a, b, w;
};

// A run of equal taps summed from two entries of a prefix table: w · (P[i + r1][j + c1] − P[i + r0][j + c0]).
struct Run {
    int r1, c1, r0, c0, w;
};

enum Dir { kRow, kCol, kDiag, kAnti };

// A run of at most this many samples sums below 2^32 even biased (65536 * 65535), so the difference
// of two wrapping prefix entries is its exact sum.
constexpr std::size_t kMaxRun = 65536;

// Groups the taps into maximal runs of equal weight along `dir` and returns them in prefix-table terms.
std::vector<Run> runsAlong(std::vector<Tap> taps, Dir dir) {
    auto key = [dir](const Tap& t) {
        switch (dir) {
            case kRow:
                return t.a;
            case kCol:
                return t.b;
            case kDiag:
                return t.b - t.a;
            default:
                return t.a + t.b;
        }
    };
    auto pos = [dir](const Tap& t) { return dir == kRow ? t.b : t.a; };
    std::sort(taps.begin(), taps.end(), [&](const Tap& x, const Tap& y) {
        return key(x) != key(y) ? key(x) < key(y) : pos(x) < pos(y);
    });
    std::vector<Run> runs;
    for (std::size_t s = 0; s < taps.size();) {
        std::size_t e = s;
        while (e + 1 < taps.size() && e + 1 - s < kMaxRun && key(taps[e + 1]) == key(taps[s]) &&
               pos(taps[e + 1]) == pos(taps[e]) + 1 && taps[e + 1].w == taps[s].w)
            ++e;
        const Tap& f = taps[s];
        const Tap& l = taps[e];
        switch (dir) {
            case kRow:
                runs.push_back({f.a, l.b + 1, f.a, f.b, f.w});
                break;
            case kCol:
                runs.push_back({l.a + 1, f.b, f.a, f.b, f.w});
                break;
            case kDiag:
                runs.push_back({l.a + 1, l.b + 1, f.a, f.b, f.w});
                break;
            case kAnti:
                runs.push_back({l.a + 1, l.b, f.a, f.b + 1, f.w});
                break;
        }
        s = e + 1;
    }
    return runs;
}

constexpr long kSerialBelow = 1 << 16;  // elements below which waking the workers costs more than it saves

std::uint32_t biased(std::int16_t v) { return static_cast<std::uint32_t>(v + 32768); }

// Prefix table of (sample + 32768) along `dir`, (h + 1) × (w + 1) entries, wrapping modulo 2^32: the
// difference of two entries is exact whenever the true run sum fits, which the run length ensures.
// Along columns and diagonals entry (r, c) continues entry (r − 1, c + δ): δ = 0, −1 or +1.
void buildPrefix(const std::int16_t* src, int srcStep, int w, int h, Dir dir, std::uint32_t* p,
                 std::size_t ps) {
    auto srow = [&](int y) {
        return reinterpret_cast<const std::int16_t*>(reinterpret_cast<const unsigned char*>(src) +
                                                     static_cast<std::ptrdiff_t>(y) * srcStep);
    };
    const bool parallel = static_cast<long>(w) * h >= kSerialBelow;
    if (dir == kRow) {
#pragma omp parallel for schedule(static) if (parallel)
        for (int y = 0; y < h; ++y) {
            const std::int16_t* s = srow(y);
            std::uint32_t* r = p + y * ps;
            std::uint32_t acc = 0;
            r[0] = 0;
            for (int x = 0; x < w; ++x) {
                acc += biased(s[x]);
                r[x + 1] = acc;
            }
        }
        return;
    }
    const int delta = dir == kCol ? 0 : dir == kDiag ? -1 : 1;
    // One recursion step into table row r from `prev` (row r − 1, or zeros at a band start).
    auto step = [&](int r, const std::uint32_t* prev) {
        const std::int16_t* s = srow(r - 1);
        std::uint32_t* cur = p + r * ps;
        if (dir == kCol) {
            for (int x = 0; x < w; ++x) cur[x] = (prev ? prev[x] : 0u) + biased(s[x]);
            cur[w] = 0;
        } else if (dir == kDiag) {
            cur[0] = 0;
            for (int x = 1; x <= w; ++x) cur[x] = (prev ? prev[x - 1] : 0u) + biased(s[x - 1]);
        } else {
            for (int x = 0; x < w; ++x) cur[x] = (prev ? prev[x + 1] : 0u) + biased(s[x]);
            cur[w] = 0;
        }
    };
    std::fill(p, p + ps, 0u);
    // Row bands are summed independently from zero, then each band adds the true last row of the
    // band above along its chains: two barriers instead of one per row.
#pragma omp parallel if (parallel)
    {
        const int nb = omp_get_num_threads(), b = omp_get_thread_num();
        const int r0 = static_cast<int>(static_cast<long>(h) * b / nb);  // band covers rows r0 + 1 .. r1
        const int r1 = static_cast<int>(static_cast<long>(h) * (b + 1) / nb);
        for (int r = r0 + 1; r <= r1; ++r) step(r, r == r0 + 1 ? nullptr : p + (r - 1) * ps);
        auto addFrom = [&](int r, int base) {
            const std::uint32_t* top = p + base * ps;
            std::uint32_t* cur = p + r * ps;
            const long shift = static_cast<long>(delta) * (r - base);
            for (int c = 0; c <= w; ++c) {
                const long i = c + shift;
                if (i >= 0 && i <= w) cur[c] += top[i];
            }
        };
#pragma omp barrier
#pragma omp single
        for (int k = 1; k < nb; ++k) {
            const int k0 = static_cast<int>(static_cast<long>(h) * k / nb);
            const int k1 = static_cast<int>(static_cast<long>(h) * (k + 1) / nb);
            if (k1 > k0) addFrom(k1, k0);
        }
        if (b > 0)
            for (int r = r0 + 1; r < r1; ++r) addFrom(r, r0);
    }
}

}  // namespace

namespace {

// Weighted sums of biased samples: below this absolute weight sum they fit 32 bits (32767 * 65535 <
// 2^31), so the accumulators wrap modulo 2^32 and their signed value is exact; above it they are
// summed in 64 bits, which holds weight sums up to kMaxWeights64.
constexpr long long kMaxWeights32 = 32767;
constexpr long long kMaxWeights64 = (1LL << 47) - 1;

// The unbiased sum of an accumulator: the 32-bit one taken as signed, the 64-bit one as it is.
inline double unbiased(std::uint32_t a, double bias, long long) {
    return static_cast<double>(static_cast<std::int32_t>(a)) - bias;
}
inline double unbiased(std::int64_t a, double, long long bias) { return static_cast<double>(a - bias); }

template <typename Acc>
void convolveRuns(const std::vector<Run>& runs, const std::uint32_t* pf, std::size_t ps, long long sum,
                  int dw, int dh, std::int16_t* dst, int dstStep, int divisor) {
    const double bias = 32768.0 * static_cast<double>(sum);
    const long long biasInt = 32768LL * sum;
    const double div = divisor;
#pragma omp parallel if (static_cast <long>(dw) * dh * static_cast <long>(runs.size()) >= kSerialBelow)
    {
        std::vector<Acc> acc(dw);
#pragma omp for schedule(static)
        for (int i = 0; i < dh; ++i) {
            Acc* a = acc.data();
            std::fill(a, a + dw, Acc(0));
            for (const Run& r : runs) {
                const std::uint32_t* p1 = pf + (i + r.r1) * ps + r.c1;
                const std::uint32_t* p0 = pf + (i + r.r0) * ps + r.c0;
                if (r.w == 1) {
#pragma omp simd
                    for (int j = 0; j < dw; ++j) a[j] += static_cast<Acc>(p1[j] - p0[j]);
                } else {
                    const Acc w = static_cast<Acc>(r.w);
#pragma omp simd
                    for (int j = 0; j < dw; ++j) a[j] += w * static_cast<Acc>(p1[j] - p0[j]);
                }
            }
            std::int16_t* d = reinterpret_cast<std::int16_t*>(reinterpret_cast<unsigned char*>(dst) +
                                                              static_cast<std::ptrdiff_t>(i) * dstStep);
#pragma omp simd
            for (int j = 0; j < dw; ++j) {
                const double x = unbiased(a[j], bias, biasInt) / div;
                double r = x >= 0 ? x + 0.5 : x - 0.5;
                r = r > 32767.0 ? 32767.0 : (r < -32768.0 ? -32768.0 : r);
                d[j] = static_cast<std::int16_t>(static_cast<int>(r));
            }
        }
    }
}

int convolveTaps(const std::int16_t* src, int srcStep, int sw, int sh, const std::vector<Tap>& taps,
                 long long sum, long long absSum, int dw, int dh, std::int16_t* dst, int dstStep,
                 int divisor) {
    try {
        Dir best = kRow;
        std::vector<Run> runs = runsAlong(taps, kRow);
        for (Dir d : {kCol, kDiag, kAnti}) {
            std::vector<Run> r = runsAlong(taps, d);
            if (r.size() < runs.size()) {
                runs.swap(r);
                best = d;
            }
        }
        const std::size_t ps = static_cast<std::size_t>(sw) + 1;
        std::vector<std::uint32_t> prefix;
        if (!runs.empty()) {
            prefix.resize(ps * (static_cast<std::size_t>(sh) + 1));
            buildPrefix(src, srcStep, sw, sh, best, prefix.data(), ps);
        }
        if (absSum <= kMaxWeights32)
            convolveRuns<std::uint32_t>(runs, prefix.data(), ps, sum, dw, dh, dst, dstStep, divisor);
        else
            convolveRuns<std::int64_t>(runs, prefix.data(), ps, sum, dw, dh, dst, dstStep, divisor);
    } catch (const std::bad_alloc&) {
        return nxpStsMemAllocErr;
    }
    return nxpStsNoErr;
}

}  // namespace

int nxpConvValid_16s_C1R(const std::int16_t* src, int srcStep, NxpSize srcSize, const std::int16_t* kernel,
                         int kernelStep, NxpSize kernelSize, std::int16_t* dst, int dstStep, int divisor) {
    if (!src || !kernel || !dst) return nxpStsNullPtrErr;
    const int sw = srcSize.width, sh = srcSize.height, kw = kernelSize.width, kh = kernelSize.height;
    if (sw <= 0 || sh <= 0 || kw <= 0 || kh <= 0 || kw > sw || kh > sh) return nxpStsSizeErr;
    if (srcStep < sw * 2 || kernelStep < kw * 2 || dstStep < (sw - kw + 1) * 2) return nxpStsStepErr;
    if (divisor < 1) return nxpStsDivisorErr;
    std::vector<NxpKernelTap> set;
    try {
        for (int u = 0; u < kh; ++u) {
            const std::int16_t* kr = reinterpret_cast<const std::int16_t*>(
                reinterpret_cast<const unsigned char*>(kernel) + static_cast<std::ptrdiff_t>(u) * kernelStep);
            for (int v = 0; v < kw; ++v)
                if (kr[v]) set.push_back({u, v, kr[v]});
        }
    } catch (const std::bad_alloc&) {
        return nxpStsMemAllocErr;
    }
    return nxpConvValidTaps_16s_C1R(src, srcStep, srcSize, set.data(), static_cast<int>(set.size()),
                                    kernelSize, dst, dstStep, divisor);
}

int nxpConvValidTaps_16s_C1R(const std::int16_t* src, int srcStep, NxpSize srcSize, const NxpKernelTap* taps,
                             int tapCount, NxpSize kernelSize, std::int16_t* dst, int dstStep, int divisor) {
    if (!src || (!taps && tapCount > 0) || !dst) return nxpStsNullPtrErr;
    const int sw = srcSize.width, sh = srcSize.height, kw = kernelSize.width, kh = kernelSize.height;
    if (sw <= 0 || sh <= 0 || kw <= 0 || kh <= 0 || kw > sw || kh > sh || tapCount < 0) return nxpStsSizeErr;
    if (srcStep < sw * 2 || dstStep < (sw - kw + 1) * 2) return nxpStsStepErr;
    if (divisor < 1) return nxpStsDivisorErr;
    std::vector<Tap> set;
    long long absSum = 0, sum = 0;
    try {
        set.reserve(static_cast<std::size_t>(tapCount));
        for (int k = 0; k < tapCount; ++k) {
            const NxpKernelTap& t = taps[k];
            if (t.row < 0 || t.row >= kh || t.col < 0 || t.col >= kw) return nxpStsSizeErr;
            if (!t.weight) continue;
            set.push_back({kh - 1 - t.row, kw - 1 - t.col, t.weight});
            absSum += std::llabs(static_cast<long long>(t.weight));
            sum += t.weight;
            if (absSum > kMaxWeights64) return nxpStsSizeErr;
        }
    } catch (const std::bad_alloc&) {
        return nxpStsMemAllocErr;
    }
    return convolveTaps(src, srcStep, sw, sh, set, sum, absSum, sw - kw + 1, sh - kh + 1, dst, dstStep,
                        divisor);
}
