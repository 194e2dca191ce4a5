#include "fft_small.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// The 2-D transform is a real transform along every row (as a complex transform of half the
// length: even samples real, odd samples imaginary) followed by a complex transform down every
// spectrum column. Both run on planes whose rows are the transform's points and whose columns are
// the independent sequences, so every butterfly is an operation on whole rows.
namespace {

constexpr int kMaxOrder = 8;

// cos and sin of -2 pi k / n for k < n / 2.
struct Twiddles {
    std::vector<float> c, s;
};

const Twiddles& twiddles(int order) {
    static const std::array<Twiddles, kMaxOrder + 1> table = [] {
        std::array<Twiddles, kMaxOrder + 1> t;
        for (int o = 1; o <= kMaxOrder; ++o) {
            const int n = 1 << o;
            for (int k = 0; k < n / 2; ++k) {
                const double a = -2.0 * M_PI * k / n;
                t[o].c.push_back(static_cast<float>(std::cos(a)));
                t[o].s.push_back(static_cast<float>(std::sin(a)));
            }
        }
        return t;
    }();
    return table[order];
}

int orderOf(int n) {
    int o = 0;
    while ((1 << o) < n) ++o;
    return o;
}

// Bit-reversed indices of 0 .. 2^order - 1, one table per order.
const int* reversal(int order) {
    static const std::array<std::vector<int>, kMaxOrder + 1> table = [] {
        std::array<std::vector<int>, kMaxOrder + 1> t;
        for (int o = 0; o <= kMaxOrder; ++o)
            for (int i = 0; i < (1 << o); ++i) {
                int r = 0;
                for (int b = 0; b < o; ++b) r |= ((i >> b) & 1) << (o - 1 - b);
                t[o].push_back(r);
            }
        return t;
    }();
    return table[order].data();
}

// f(i, j) over [0, rows) x [0, cols) in 16 x 16 blocks: the transposing copies stay in cache.
template <typename F>
inline void inBlocks(int rows, int cols, F&& f) {
    constexpr int B = 16;
    for (int i0 = 0; i0 < rows; i0 += B)
        for (int j0 = 0; j0 < cols; j0 += B) {
            const int i1 = std::min(rows, i0 + B), j1 = std::min(cols, j0 + B);
            for (int i = i0; i < i1; ++i)
                for (int j = j0; j < j1; ++j) f(i, j);
        }
}

// Row stride (floats) of a work plane: a multiple of 8, so the row loops need no remainder.
int padded(int lanes) { return (lanes + 7) & ~7; }

// In-place radix-2 transform of n = 2^order complex rows already in bit-reversed order; each of
// the `lanes` columns is one sequence. Forward is exp(-i...), inverse exp(+i...), unscaled.
// Built for AVX2 as well where the processor has it (the same operations, twice as wide).
__attribute__((target_clones("avx2", "default"))) void rowsFft(float* re, float* im, int order, int lanes,
                                                                bool inverse) {
    const int n = 1 << order;
    const Twiddles& tw = twiddles(order);
    for (int len = 2; len <= n; len <<= 1) {
        const int half = len / 2, step = n / len;
        for (int j = 0; j < half; ++j) {
            const float wr = tw.c[j * step], wi = inverse ? -tw.s[j * step] : tw.s[j * step];
            for (int start = 0; start < n; start += len) {
                float* __restrict pr = re + static_cast<std::ptrdiff_t>(start + j) * lanes;
                float* __restrict pi = im + static_cast<std::ptrdiff_t>(start + j) * lanes;
                float* __restrict qr = re + static_cast<std::ptrdiff_t>(start + j + half) * lanes;
                float* __restrict qi = im + static_cast<std::ptrdiff_t>(start + j + half) * lanes;
                if (j == 0) {  // the twiddle 1: the same sums without the products
#pragma omp simd
                    for (int x = 0; x < lanes; ++x) {
                        const float tr = qr[x], ti = qi[x];
                        qr[x] = pr[x] - tr;
                        qi[x] = pi[x] - ti;
                        pr[x] = pr[x] + tr;
                        pi[x] = pi[x] + ti;
                    }
                    continue;
                }
#pragma omp simd
                for (int x = 0; x < lanes; ++x) {
                    const float tr = wr * qr[x] - wi * qi[x];
                    const float ti = wr * qi[x] + wi * qr[x];
                    qr[x] = pr[x] - tr;
                    qi[x] = pi[x] - ti;
                    pr[x] = pr[x] + tr;
                    pi[x] = pi[x] + ti;
                }
            }
        }
    }
}

// Work planes of one transform: h (half-row points x image rows), x (spectrum columns x image
// rows) and v (image rows x spectrum columns), real and imaginary parts each.
struct Work {
    int M, N, H, L, Ms, Ls, oH, oM;
    const int *revH, *revM;  // bit-reversed point indices of the row and the column transforms
    float *hr, *hi, *xr, *xi, *vr, *vi;

    Work(int width, int height) : M(height), N(width), H(width / 2), L(width / 2 + 1) {
        Ms = padded(M);
        Ls = padded(L);
        oH = orderOf(H);
        oM = orderOf(M);
        revH = reversal(oH);
        revM = reversal(oM);
        thread_local std::vector<float> buf;
        const std::size_t need = 2 * (static_cast<std::size_t>(H) * Ms + static_cast<std::size_t>(L) * Ms +
                                      static_cast<std::size_t>(M) * Ls);
        if (buf.size() < need) buf.assign(need, 0.0f);
        hr = buf.data();
        hi = hr + static_cast<std::size_t>(H) * Ms;
        xr = hi + static_cast<std::size_t>(H) * Ms;
        xi = xr + static_cast<std::size_t>(L) * Ms;
        vr = xi + static_cast<std::size_t>(L) * Ms;
        vi = vr + static_cast<std::size_t>(M) * Ls;
    }
};

const float* rowOf(const float* p, int step, int r) {
    return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(p) + static_cast<std::ptrdiff_t>(r) * step);
}
float* rowOf(float* p, int step, int r) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(p) + static_cast<std::ptrdiff_t>(r) * step);
}

// Zeroes columns [used, stride) of the first `rows` rows of a real/imaginary plane pair: the
// padding of each row that the vector passes run over.
void zeroPadding(float* re, float* im, int rows, int used, int stride) {
    for (int r = 0; r < rows; ++r)
        for (int c = used; c < stride; ++c)
            re[static_cast<std::ptrdiff_t>(r) * stride + c] =
                im[static_cast<std::ptrdiff_t>(r) * stride + c] = 0.0f;
}

}  // namespace

bool smallFftHandles(int width, int height) {
    auto ok = [](int n) { return n >= 4 && n <= (1 << kMaxOrder) && (n & (n - 1)) == 0; };
    return ok(width) && ok(height);
}

__attribute__((target_clones("avx2", "default"))) void smallFftForward(const float* src, int srcStep, float* dst,
                                                                        int dstStep, int width, int height,
                                                                        float scale) {
    Work w(width, height);
    const int M = w.M, N = w.N, H = w.H, L = w.L, Ms = w.Ms, Ls = w.Ls, oH = w.oH, oM = w.oM;
    const int *revH = w.revH, *revM = w.revM;
    // Rows into the half-length complex sequences, points in bit-reversed order.
    inBlocks(H, M, [&](int n, int r) {
        const float* s = rowOf(src, srcStep, r) + 2 * n;
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(revH[n]) * Ms + r;
        w.hr[at] = s[0];
        w.hi[at] = s[1];
    });
    zeroPadding(w.hr, w.hi, H, M, Ms);
    rowsFft(w.hr, w.hi, oH, Ms, false);
    // The real transform of each row from the half-length one: X[k] = E[k] + W^k O[k].
    const Twiddles& tw = twiddles(orderOf(N));
    for (int k = 0; k <= H; ++k) {
        const int m = (H - k) % H;
        const float* zr = w.hr + static_cast<std::ptrdiff_t>(k % H) * Ms;
        const float* zi = w.hi + static_cast<std::ptrdiff_t>(k % H) * Ms;
        const float* ur = w.hr + static_cast<std::ptrdiff_t>(m) * Ms;
        const float* ui = w.hi + static_cast<std::ptrdiff_t>(m) * Ms;
        float* __restrict xr = w.xr + static_cast<std::ptrdiff_t>(k) * Ms;
        float* __restrict xi = w.xi + static_cast<std::ptrdiff_t>(k) * Ms;
        const float cr = k < H ? tw.c[k] : -1.0f, ci = k < H ? tw.s[k] : 0.0f;
#pragma omp simd
        for (int x = 0; x < Ms; ++x) {
            const float er = 0.5f * (zr[x] + ur[x]), ei = 0.5f * (zi[x] - ui[x]);
            const float orr = 0.5f * (zi[x] + ui[x]), oi = -0.5f * (zr[x] - ur[x]);
            xr[x] = er + (cr * orr - ci * oi);
            xi[x] = ei + (cr * oi + ci * orr);
        }
    }
    // Spectrum columns become rows (image rows in bit-reversed order) for the column transform.
    inBlocks(M, L, [&](int r, int k) {
        const std::ptrdiff_t to = static_cast<std::ptrdiff_t>(revM[r]) * Ls + k, from = static_cast<std::ptrdiff_t>(k) * Ms + r;
        w.vr[to] = w.xr[from];
        w.vi[to] = w.xi[from];
    });
    zeroPadding(w.vr, w.vi, M, L, Ls);
    rowsFft(w.vr, w.vi, oM, Ls, false);
    // Packed: full complex columns 1 .. N/2 - 1, the two real-input columns packed down.
    auto V = [&](int k1, int k2, bool imag) { return (imag ? w.vi : w.vr)[static_cast<std::ptrdiff_t>(k1) * Ls + k2]; };
    for (int r = 0; r < M; ++r) {
        float* d = rowOf(dst, dstStep, r);
        for (int l = 1; l < H; ++l) {
            d[2 * l - 1] = V(r, l, false) * scale;
            d[2 * l] = V(r, l, true) * scale;
        }
        for (const int c : {0, N - 1}) {
            const int k2 = c == 0 ? 0 : H;
            float v;
            if (r == 0)
                v = V(0, k2, false);
            else if (r == M - 1)
                v = V(M / 2, k2, false);
            else
                v = (r & 1) ? V((r + 1) / 2, k2, false) : V(r / 2, k2, true);
            d[c] = v * scale;
        }
    }
}

__attribute__((target_clones("avx2", "default"))) void smallFftInverse(const float* src, int srcStep, float* dst,
                                                                        int dstStep, int width, int height,
                                                                        float scale) {
    Work w(width, height);
    const int M = w.M, N = w.N, H = w.H, L = w.L, Ms = w.Ms, Ls = w.Ls, oH = w.oH, oM = w.oM;
    const int *revH = w.revH, *revM = w.revM;
    // The spectrum's columns 0 .. N/2 as complex rows over k1, in bit-reversed order.
    auto put = [&](int k1, int k2, float re, float im) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(revM[k1]) * Ls + k2;
        w.vr[at] = re;
        w.vi[at] = im;
    };
    for (int k1 = 0; k1 < M; ++k1) {
        const float* p = rowOf(src, srcStep, k1);
        float* __restrict vr = w.vr + static_cast<std::ptrdiff_t>(revM[k1]) * Ls;
        float* __restrict vi = w.vi + static_cast<std::ptrdiff_t>(revM[k1]) * Ls;
        for (int l = 1; l < H; ++l) {
            vr[l] = p[2 * l - 1];
            vi[l] = p[2 * l];
        }
        for (int k = L; k < Ls; ++k) vr[k] = vi[k] = 0.0f;
    }
    for (const int c : {0, N - 1}) {
        const int k2 = c == 0 ? 0 : H;
        put(0, k2, rowOf(src, srcStep, 0)[c], 0.0f);
        put(M / 2, k2, rowOf(src, srcStep, M - 1)[c], 0.0f);
        for (int j = 1; j < M / 2; ++j) {
            const float re = rowOf(src, srcStep, 2 * j - 1)[c], im = rowOf(src, srcStep, 2 * j)[c];
            put(j, k2, re, im);
            put(M - j, k2, re, -im);
        }
    }
    rowsFft(w.vr, w.vi, oM, Ls, true);
    // Back to one row per spectrum column, image rows across.
    inBlocks(M, L, [&](int r, int k) {
        const std::ptrdiff_t to = static_cast<std::ptrdiff_t>(k) * Ms + r, from = static_cast<std::ptrdiff_t>(r) * Ls + k;
        w.xr[to] = w.vr[from];
        w.xi[to] = w.vi[from];
    });
    zeroPadding(w.xr, w.xi, L, M, Ms);
    // The half-length sequences from the row spectra: Z[k] = E[k] + i O[k], E = X[k] + conj X[H - k],
    // O = (X[k] - conj X[H - k]) W^-k; their inverse gives N (x[2n] + i x[2n + 1]).
    const Twiddles& tw = twiddles(orderOf(N));
    for (int k = 0; k < H; ++k) {
        const int m = H - k;
        const float* ar = w.xr + static_cast<std::ptrdiff_t>(k) * Ms;
        const float* ai = w.xi + static_cast<std::ptrdiff_t>(k) * Ms;
        const float* br = w.xr + static_cast<std::ptrdiff_t>(m) * Ms;
        const float* bi = w.xi + static_cast<std::ptrdiff_t>(m) * Ms;
        float* __restrict zr = w.hr + static_cast<std::ptrdiff_t>(revH[k]) * Ms;
        float* __restrict zi = w.hi + static_cast<std::ptrdiff_t>(revH[k]) * Ms;
        const float cr = tw.c[k], ci = -tw.s[k];
#pragma omp simd
        for (int x = 0; x < Ms; ++x) {
            const float er = ar[x] + br[x], ei = ai[x] - bi[x];
            const float dr = ar[x] - br[x], di = ai[x] + bi[x];
            const float orr = dr * cr - di * ci, oi = dr * ci + di * cr;
            zr[x] = er - oi;
            zi[x] = ei + orr;
        }
    }
    rowsFft(w.hr, w.hi, oH, Ms, true);
    inBlocks(M, H, [&](int r, int n) {
        float* d = rowOf(dst, dstStep, r) + 2 * n;
        d[0] = w.hr[static_cast<std::ptrdiff_t>(n) * Ms + r] * scale;
        d[1] = w.hi[static_cast<std::ptrdiff_t>(n) * Ms + r] * scale;
    });
}
