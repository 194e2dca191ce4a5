// Foreground and background colours from an alpha: one sparse least-squares problem per
// channel (compositing equation, smoothness along alpha edges, priors near 0 and 1).
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "maskparallel.h"
#include "CFMatt.h"
#include "nxlibutils.h"
#include "nxp/sparseblas.h"
#include "nxp/sparsedirect.h"
#include "nxrc.h"
#include "sparseMatrixUtilities.h"

namespace {
using G8 = GIMG<unsigned char>;

// One-based compressed rows owned by vectors.
struct Csr {
    // The values, parallel to j. After multiply both arrays are as long as the output capacity, so
    // their size is no entry count.
    std::vector<float> v;
    // i has one more element than there are rows; its last element is the entry count plus one,
    // which closes the last row.
    std::vector<int> j, i;  // columns, row starts
};

// diag(d) as a matrix.
Csr diagonal(const std::vector<float>& d) {
    const int n = static_cast<int>(d.size());
    Csr m;
    m.v = d;
    m.j.resize(n);
    m.i.resize(static_cast<size_t>(n) + 1);
#pragma omp parallel for schedule(static) if (manyPixels(n))
    for (int k = 0; k < n; ++k) {
        m.j[k] = k + 1;
        m.i[k] = k + 1;
    }
    m.i[n] = n + 1;
    return m;
}

// A (rows x cols) times B, with the given output capacity; false when it did not fit.
bool multiply(const Csr& A, int rows, int cols, const Csr& B, int bcols, long long capacity, Csr& C) {
    // The library takes an int capacity, so a larger request is cut to the largest int instead of
    // wrapping to a negative size.
    const int cap = static_cast<int>(std::min<long long>(capacity, 0x7fffffff));
    C.v.resize(static_cast<size_t>(cap));
    C.j.resize(static_cast<size_t>(cap));
    C.i.resize(static_cast<size_t>(rows) + 1);
    int info = 0;
    nxpScsrMultCsr(rows, cols, bcols, A.v.data(), A.j.data(), A.i.data(), B.v.data(), B.j.data(), B.i.data(),
                   C.v.data(), C.j.data(), C.i.data(), cap, &info);
    return info == 0;
}

// Owns the solver through every exit. The exceptions thrown by fail unwind through the destructor,
// and clearing h first keeps the same handle from being released twice.
struct SolverHandle {
    NxpSparseSolver* h = nullptr;
    ~SolverHandle() { nxpSparseSymRelease(h); }
    // Releases, then fails the way the phase failed: memory as bad_alloc, else 121..123.
    [[noreturn]] void fail(int err, int code) {
        nxpSparseSymRelease(h);
        h = nullptr;
        if (err == -2) throw std::bad_alloc();
        throw code;
    }
};
}  // namespace

// Solves for both colours of every pixel but writes just one set back, over the input planes:
// foreground, or background when asked. A caller who wants both needs two calls with fresh colour
// planes. An oversized matrix product comes back as a return code, while a small image, a failed
// transpose and the solver's failures are thrown.
int CFMatt::CompFBExtract(G8* const planes[3], bool background, G8* alphaImg) {
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    // The difference filters need a 3 x 3 neighbourhood.
    if (w < 3 || h < 3) throw NxBase::NXRC_FILTER_FAILED;
    const int n = w * h;
    auto P = [&](G8* im, int x, int y) { return im->data[static_cast<std::ptrdiff_t>(y) * im->step + x]; };

    std::vector<float> I[3], a(n);
    for (int c = 0; c < 3; ++c) I[c].resize(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) I[c][y * w + x] = P(planes[c], x, y);
            a[y * w + x] = P(alphaImg, x, y) * (1.0f / 255.0f);
        }
    // Neighbours right, down, down-right, up-right; pairs only where either alpha is soft.
    const int ddx[4] = {1, 0, 1, 1}, ddy[4] = {0, 1, 1, -1};
    // For 8-bit input this means alpha values 3 to 252: 2 / 255 is about 0.008 and 253 / 255 about
    // 0.992.
    auto soft = [](float v) { return v >= 0.01f && v <= 0.99f; };
    // Four blocks of n entries, one for each direction, so pair (d, p) sits at d * n + p. G's rows
    // and both weight vectors use the same numbering and have to stay in step with it.
    std::vector<unsigned char> pairMask(4 * static_cast<size_t>(n), 0);
    std::vector<float> g(4 * static_cast<size_t>(n), 0.0f);
    for (int d = 0; d < 4; ++d)
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(w) * h))
        for (int y = 1; y <= h - 2; ++y)
            for (int x = 1; x <= w - 2; ++x) {
                // Since p stays one pixel inside the border, q lies within the image for all four
                // directions and needs no bounds check.
                const int p = y * w + x, q = (y + ddy[d]) * w + x + ddx[d];
                if (soft(a[p]) || soft(a[q])) {
                    pairMask[static_cast<size_t>(d) * n + p] = 1;
                    g[static_cast<size_t>(d) * n + p] = a[p] - a[q];
                }
            }
    progressKick();
    progressKick();
    std::vector<float> wf(4 * static_cast<size_t>(n)), wb(4 * static_cast<size_t>(n));
    // Smoothness is strongest where alpha changes. The small extra term grows where a colour is
    // hardly visible: foreground at low alpha, background at high alpha. With alphas 0.5 at p and
    // 0.25 at q, s is 0.5 and both weights are 0.5015.
    for (size_t e = 0; e < wf.size(); ++e) {
        const float s = std::sqrt(std::fabs(g[e]));
        // e runs over all four direction blocks, so the remainder gives the pixel.
        const float ap = a[e % n];
        wf[e] = s + 0.003f * (1.0f - ap);
        wb[e] = s + 0.003f * ap;
    }
    std::vector<float> WF(n), WB(n);
    for (int p = 0; p < n; ++p) {
        const float v = a[p];
        // Weights of the pull towards a known colour. At alpha 1, WF is 100.03 and WB 0.01, which
        // pins the foreground; at 0.5 both are 0 and only compositing and smoothness decide.
        WF[p] = 100.0f * (v > 0.99f) + 0.03f * v * (v > 0.7f) + 0.01f * (v < 0.01f);
        WB[p] = 100.0f * (v < 0.01f) + 0.03f * (1.0f - v) * (v < 0.3f) + 0.01f * (v > 0.99f);
    }
    progressKick();

    // G: one row per pair; a row without pair holds one zero (in the first column).
    Csr G;
    G.i.resize(4 * static_cast<size_t>(n) + 1);
    G.v.reserve(8 * static_cast<size_t>(n));
    G.j.reserve(8 * static_cast<size_t>(n));
    for (int d = 0; d < 4; ++d)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int p = y * w + x;
                G.i[static_cast<size_t>(d) * n + p] = static_cast<int>(G.v.size()) + 1;
                if (pairMask[static_cast<size_t>(d) * n + p]) {
                    const int q = (y + ddy[d]) * w + x + ddx[d];
                    // Columns go in ascending order, while the sign belongs to the role: p gets +1
                    // and q gets -1. With w = 10, p = 35 has its up-right neighbour at q = 26, so
                    // -1 is stored first.
                    const int lo = std::min(p, q), hi = std::max(p, q);
                    G.j.push_back(lo + 1);
                    G.v.push_back(lo == p ? 1.0f : -1.0f);
                    G.j.push_back(hi + 1);
                    G.v.push_back(hi == p ? 1.0f : -1.0f);
                } else {
                    G.j.push_back(1);
                    G.v.push_back(0.0f);
                }
            }
    G.i[4 * static_cast<size_t>(n)] = static_cast<int>(G.v.size()) + 1;
    std::vector<unsigned char>().swap(pairMask);
    progressKick();

    Csr WfG, WbG;
    // A diagonal factor on the left only scales rows. With at most two entries in each of the 4n
    // rows, 8n places are enough.
    if (!multiply(diagonal(wf), 4 * n, 4 * n, G, n, 8LL * n, WfG)) return NxBase::NXRC_PRODUCT_TOO_SMALL;
    if (!multiply(diagonal(wb), 4 * n, 4 * n, G, n, 8LL * n, WbG)) return NxBase::NXRC_PRODUCT_TOO_SMALL;
    // Swapping with a temporary gives the memory back at once. Just the values go; the index
    // arrays live until the function returns.
    Csr().v.swap(G.v);

    // M = [P; A0; WfG 0; 0 WbG], 11n x 2n.
    Csr M;
    // The last row start gives the real entry count, because multiply leaves v at its full
    // capacity.
    const long long nWf = WfG.i[4 * static_cast<size_t>(n)] - 1, nWb = WbG.i[4 * static_cast<size_t>(n)] - 1;
    const long long nnzM = 2LL * n + 2LL * n + nWf + nWb;
    M.v.reserve(static_cast<size_t>(nnzM));
    M.j.reserve(static_cast<size_t>(nnzM));
    M.i.reserve(11 * static_cast<size_t>(n) + 1);
    auto startRow = [&]() { M.i.push_back(static_cast<int>(M.v.size()) + 1); };
    // The unknowns are all foreground values in columns 1 to n, then all background values in
    // columns n + 1 to 2n. These first rows tie each unknown to its prior.
    for (int p = 0; p < 2 * n; ++p) {
        startRow();
        M.j.push_back(p + 1);
        M.v.push_back(p < n ? WF[p] : WB[p - n]);
    }
    // Compositing equation: alpha times foreground plus (1 - alpha) times background equals the
    // observed colour.
    for (int p = 0; p < n; ++p) {
        startRow();
        M.j.push_back(p + 1);
        M.v.push_back(a[p]);
        M.j.push_back(n + p + 1);
        M.v.push_back(1.0f - a[p]);
    }
    for (int blk = 0; blk < 2; ++blk) {
        const Csr& B = blk == 0 ? WfG : WbG;
        // Moves the background differences into the second half of the unknowns.
        const int shift = blk == 0 ? 0 : n;
        for (int r = 0; r < 4 * n; ++r) {
            startRow();
            for (int q = B.i[r] - 1; q < B.i[r + 1] - 1; ++q) {
                M.j.push_back(B.j[q] + shift);
                M.v.push_back(B.v[q]);
            }
        }
    }
    M.i.push_back(static_cast<int>(M.v.size()) + 1);
    Csr().v.swap(WfG.v);
    Csr().v.swap(WbG.v);
    const int mRows = 11 * n, mCols = 2 * n;
    const long long nnz = static_cast<long long>(M.v.size());

    // Mt, N = Mt M and its upper triangle do not depend on the channel: built and factorised once.
    Csr Mt;
    Mt.v.resize(static_cast<size_t>(nnz + 2LL * mRows));
    Mt.j.resize(static_cast<size_t>(nnz + 2LL * mRows));
    Mt.i.resize(static_cast<size_t>(mCols) + 1);
    if (scsrMTranspose(M.v.data(), M.j.data(), M.i.data(), mRows, mCols, Mt.v.data(), Mt.j.data(),
                       Mt.i.data()) != 0)
        throw NxBase::NXRC_TRANSPOSE_FAILED;
    Csr N;
    if (!multiply(Mt, mCols, mRows, M, mCols, 2 * (nnz + 1), N)) return NxBase::NXRC_PRODUCT_TOO_SMALL;
    progressKick();
    Csr U;
    U.i.resize(static_cast<size_t>(mCols) + 1);
    // N is symmetric, so the half from the diagonal rightwards describes it fully.
    for (int r = 0; r < mCols; ++r) {
        U.i[r] = static_cast<int>(U.v.size()) + 1;
        const int b = N.i[r] - 1, e = N.i[r + 1] - 1;
        bool any = false;
        for (int q = b; q < e; ++q)
            if (N.j[q] - 1 >= r) {
                U.j.push_back(N.j[q]);
                U.v.push_back(N.v[q]);
                any = true;
            }
        if (!any) {  // keep the row: a zero on its diagonal
            U.j.push_back(r + 1);
            U.v.push_back(0.0f);
        }
    }
    U.i[mCols] = static_cast<int>(U.v.size()) + 1;
    Csr().v.swap(N.v);
    progressKick();

    SolverHandle solver;
    // Row starts come before columns here and in nxpScsrGemv, the reverse of the order in the
    // product and transpose calls. The phases must run as analyse, factor, solve.
    int err = nxpSparseSymAnalyse(&solver.h, mCols, U.v.data(), U.i.data(), U.j.data());
    if (err != 0) solver.fail(err, 121);
    err = nxpSparseSymFactor(solver.h, U.v.data());
    if (err != 0) solver.fail(err, 122);

    // b follows M's row order: 2n priors, n compositing rows, then 8n smoothness rows that stay
    // zero because the wanted difference is zero.
    std::vector<float> b(static_cast<size_t>(mRows)), r(static_cast<size_t>(mCols)),
        x(static_cast<size_t>(mCols));
    for (int c = 0; c < 3; ++c) {
        std::fill(b.begin(), b.end(), 0.0f);
        for (int p = 0; p < n; ++p) {
            // Where the foreground is practically absent the target is 0, not the observed colour,
            // which there belongs to the background. At alpha 0 the weight of 0.01 thus pulls it
            // weakly to black. The next line mirrors this.
            b[p] = WF[p] * I[c][p] * (a[p] > 0.1f ? 1.0f : 0.0f);
            b[n + p] = WB[p] * I[c][p] * (a[p] < 0.9f ? 1.0f : 0.0f);
            b[2 * static_cast<size_t>(n) + p] = I[c][p];
        }
        progressKick();
        // Right-hand side of the normal equations, Mt times b.
        nxpScsrGemv(mCols, Mt.v.data(), Mt.i.data(), Mt.j.data(), b.data(), r.data());
        progressKick();
        err = nxpSparseSymSolve(solver.h, 1, r.data(), x.data());
        if (err != 0) solver.fail(err, 123);
        // The outermost pixels are part of the system but keep their input colour.
        for (int y = 1; y <= h - 2; ++y)
            for (int xx = 1; xx <= w - 2; ++xx) {
                float v = x[(background ? n : 0) + y * w + xx];
                // Clamped before the cast, which then truncates: 127.9 becomes 127.
                v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
                planes[c]->data[static_cast<std::ptrdiff_t>(y) * planes[c]->step + xx] =
                    static_cast<unsigned char>(static_cast<int>(v));
            }
    }
    progressKick();
    return 0;
}
