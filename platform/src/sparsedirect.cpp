/*
 * Solves symmetric sparse systems A x = b by an LDL' factorisation, with only the upper triangle
 * of A stored. Analysis checks and copies the pattern, picks a fill-reducing order and sizes L;
 * factorisation then fills L and D from values in the caller's entry order; solving substitutes
 * through them and refines against the original matrix. The steps must run in that order on one
 * handle, but factorisation may be repeated with new values and solving with new right-hand sides.
 * Entry points return 0 on success, -1 for bad arguments, -2 when memory runs out and -3 for a
 * missing or unfactored handle.
 */
#include "nxp/sparsedirect.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCore>

// Analysis fixes the pattern, the permutation and the size of each array except a; factorisation
// changes only values, the li entries and the lnz counters. Solving reads the handle without
// writing to it.
struct NxpSparseSolver {
    int n = 0;
    std::vector<int> ia, ja;      // the caller's pattern, zero-based
    std::vector<int> newOf;       // permutation: new index of an old one
    std::vector<int> cp, ci;      // permuted upper triangle, compressed columns
    std::vector<long long> slot;  // input entry -> position in ci
    std::vector<double> cx;
    // Column i of L starts at lp[i] in li (rows) and lx (values) and currently holds lnz[i]
    // entries. The unit diagonal is implied and not stored; the pivots are in d.
    std::vector<int> parent, lp, lnz, li;
    std::vector<double> lx, d;
    std::vector<float> a;  // values of the last factorisation, for refinement
    bool factored = false;
};

namespace {
int g_injectPhase = 0, g_injectError = 0;

// One-shot: a matching phase disarms the injection before its code is returned, so the next call
// runs normally. Analysis asks with 11, factorisation with 22 and solving with 33.
int injected(int phase) {
    if (g_injectPhase != phase) return 0;
    const int e = g_injectError;
    g_injectPhase = 0;
    g_injectError = 0;
    return e;
}

int analyse(NxpSparseSolver& s, int n, const int* ia, const int* ja) {
    if (ia[0] != 1) return -1;
    // With one-based row starts, ia[n] is one past the last entry, so ia = {1, 3, 4} means n = 2
    // and 3 entries.
    const int nnz = ia[n] - 1;
    if (nnz < 0) return -1;
    s.n = n;
    s.ia.resize(n + 1);
    s.ja.resize(nnz);
    for (int i = 0; i <= n; ++i) {
        s.ia[i] = ia[i] - 1;
        if (i > 0 && s.ia[i] < s.ia[i - 1]) return -1;
    }
    for (int i = 0; i < n; ++i)
        for (int p = s.ia[i]; p < s.ia[i + 1]; ++p) {
            const int j = ja[p] - 1;
            // Columns must rise strictly within a row and stay on or right of the diagonal. This
            // rules out duplicates, so each input entry gets a slot of its own later. A missing
            // diagonal entry is accepted and counts as zero.
            if (j < i || j >= n || (p > s.ia[i] && j <= s.ja[p - 1])) return -1;
            s.ja[p] = j;
        }

    // Fill-reducing ordering on the pattern.
    {
        Eigen::SparseMatrix<double, Eigen::ColMajor, int> pat(n, n);
        std::vector<Eigen::Triplet<double, int>> t;
        t.reserve(nnz);
        for (int i = 0; i < n; ++i)
            for (int p = s.ia[i]; p < s.ia[i + 1]; ++p) t.emplace_back(s.ja[p], i, 1.0);
        pat.setFromTriplets(t.begin(), t.end());
        Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> perm;
        Eigen::AMDOrdering<int> amd;
        amd(pat, perm);
        s.newOf.assign(n, 0);
        // Inverts the ordering: indices()[k] is the old index placed at position k, while the code
        // below needs the new position of an old index.
        for (int k = 0; k < n; ++k) s.newOf[perm.indices()[k]] = k;
    }

    // Permuted upper triangle by columns: entry (i, j) goes to column max, row min.
    s.cp.assign(n + 1, 0);
    // Counts go one place to the right, so that the running sum leaves the start of column k in
    // cp[k].
    for (int i = 0; i < n; ++i)
        for (int p = s.ia[i]; p < s.ia[i + 1]; ++p) ++s.cp[std::max(s.newOf[i], s.newOf[s.ja[p]]) + 1];
    for (int k = 0; k < n; ++k) s.cp[k + 1] += s.cp[k];
    s.ci.assign(nnz, 0);
    s.slot.assign(nnz, 0);
    {
        std::vector<int> next(s.cp.begin(), s.cp.end() - 1);
        for (int i = 0; i < n; ++i)
            for (int p = s.ia[i]; p < s.ia[i + 1]; ++p) {
                // Reordering can move an entry below the diagonal, and min/max folds it back. With
                // newOf = {2, 0, 1}, input entry (0, 1) has u = 2 and v = 0 and is stored in
                // column 2, row 0.
                const int u = s.newOf[i], v = s.newOf[s.ja[p]];
                const int col = std::max(u, v);
                const int q = next[col]++;
                s.ci[q] = std::min(u, v);
                s.slot[p] = q;
            }
    }
    s.cx.assign(nnz, 0.0);

    // Elimination tree and column counts of L.
    s.parent.assign(n, -1);
    s.lnz.assign(n, 0);
    std::vector<int> flag(n, -1);
    for (int k = 0; k < n; ++k) {
        flag[k] = k;
        for (int p = s.cp[k]; p < s.cp[k + 1]; ++p) {
            int i = s.ci[p];
            // Each node i passed on the way up the tree is a nonzero L(k, i). Marking it with k
            // stops later paths from counting it twice. With off-diagonal entries (0, 1) and (0,
            // 2), k = 1 sets parent[0] = 1; k = 2 then passes 0 and 1, so L gets three entries, of
            // which (2, 1) is fill-in.
            for (; i < k && flag[i] != k; i = s.parent[i]) {
                if (s.parent[i] == -1) s.parent[i] = k;
                ++s.lnz[i];
                flag[i] = k;
            }
        }
    }
    s.lp.assign(n + 1, 0);
    long long total = 0;
    for (int k = 0; k < n; ++k) {
        total += s.lnz[k];
        if (total > 0x7fffffffLL) throw std::bad_alloc();  // more entries than an int counts
        s.lp[k + 1] = static_cast<int>(total);
    }
    s.li.assign(s.lp[n], 0);
    s.lx.assign(s.lp[n], 0.0);
    s.d.assign(n, 0.0);
    return 0;
}

int factor(NxpSparseSolver& s, const float* a) {
    const int n = s.n;
    const int nnz = s.ia[n];
    // Reads one value per analysed entry, in the order of ja, and keeps a copy because cx is
    // permuted and residual() works in the caller's numbering.
    s.a.assign(a, a + nnz);
    double amax = 0.0;
    for (int p = 0; p < nnz; ++p) {
        s.cx[s.slot[p]] = a[p];
        amax = std::max(amax, std::fabs(static_cast<double>(a[p])));
    }
    // Smallest pivot magnitude allowed, relative to the largest entry: amax = 100 gives 1e-6. The
    // fixed 1e-30 keeps it above zero for an all-zero matrix.
    const double tau = 1e-8 * amax > 0.0 ? 1e-8 * amax : 1e-30;
    std::vector<double> y(n, 0.0);
    std::vector<int> flag(n, -1), pattern(n);
    // From here lnz counts the entries appended so far. By the last row it is back at the analysed
    // counts, which is why L fits the space reserved by lp.
    std::fill(s.lnz.begin(), s.lnz.end(), 0);
    // Up-looking LDL': row k of L from the solve with the rows above.
    for (int k = 0; k < n; ++k) {
        int top = n;
        flag[k] = k;
        for (int p = s.cp[k]; p < s.cp[k + 1]; ++p) {
            int i = s.ci[p];
            y[i] += s.cx[p];
            int len = 0;
            // Collects the unvisited part of the tree path from i; flag[k] = k ends it at the
            // diagonal. Each path is then stacked in front of the earlier ones, so pattern[top..n)
            // lists a node before its ancestors, the order the solve below needs.
            for (; flag[i] != k; i = s.parent[i]) {
                pattern[len++] = i;
                flag[i] = k;
            }
            while (len > 0) pattern[--top] = pattern[--len];
        }
        double dk = y[k];
        y[k] = 0.0;
        for (; top < n; ++top) {
            const int i = pattern[top];
            const double yi = y[i];
            y[i] = 0.0;
            const int p2 = s.lp[i] + s.lnz[i];
            // Column i holds only rows below k at this point, since row k is appended after this
            // loop. The update therefore touches later unknowns of the same row solve and never
            // y[k], which dk tracks separately.
            for (int p = s.lp[i]; p < p2; ++p) y[s.li[p]] -= s.lx[p] * yi;
            const double lki = yi / s.d[i];
            dk -= lki * yi;
            s.li[p2] = k;
            s.lx[p2] = lki;
            ++s.lnz[i];
        }
        // The negated test also catches NaN, which becomes +tau. A small pivot keeps its sign:
        // with tau = 1e-6, -3e-9 becomes -1e-6. The factors then belong to a slightly changed
        // matrix, and the refinement in solve() works against that error.
        if (!(std::fabs(dk) >= tau)) dk = dk < 0.0 ? -tau : tau;
        s.d[k] = dk;
    }
    s.factored = true;
    return 0;
}

// x := A^-1 x in the permuted numbering.
void applyInverse(const NxpSparseSolver& s, std::vector<double>& x) {
    // Forward substitution with L, division by D, then back substitution with L'. The loops run to
    // lp[j + 1], so each column must have been filled completely by factor().
    const int n = s.n;
    for (int j = 0; j < n; ++j) {
        const double xj = x[j];
        for (int p = s.lp[j]; p < s.lp[j + 1]; ++p) x[s.li[p]] -= s.lx[p] * xj;
    }
    for (int j = 0; j < n; ++j) x[j] /= s.d[j];
    for (int j = n - 1; j >= 0; --j) {
        double xj = x[j];
        for (int p = s.lp[j]; p < s.lp[j + 1]; ++p) xj -= s.lx[p] * x[s.li[p]];
        x[j] = xj;
    }
}

// r := b - A x in the caller's numbering, in double precision.
double residual(const NxpSparseSolver& s, const std::vector<double>& b, const std::vector<double>& x,
                std::vector<double>& r) {
    const int n = s.n;
    r = b;
    for (int i = 0; i < n; ++i)
        for (int p = s.ia[i]; p < s.ia[i + 1]; ++p) {
            const int j = s.ja[p];
            const double v = s.a[p];
            r[i] -= v * x[j];
            // A stored off-diagonal entry stands for both (i, j) and (j, i); the diagonal must be
            // applied once only.
            if (j != i) r[j] -= v * x[i];
        }
    double m = 0.0;
    for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(r[i]));
    return m;
}

int solve(const NxpSparseSolver& s, int nrhs, const float* b, float* x) {
    const int n = s.n;
    std::vector<double> bb(n), xx(n), r, w(n);
    for (int k = 0; k < nrhs; ++k) {
        const float* bk = b + static_cast<long long>(k) * n;
        double bmax = 0.0;
        for (int i = 0; i < n; ++i) {
            // The whole column is copied before its result is written, so x may be the same array
            // as b.
            bb[i] = bk[i];
            bmax = std::max(bmax, std::fabs(bb[i]));
        }
        std::fill(xx.begin(), xx.end(), 0.0);
        r = bb;
        for (int step = 0; step < 3; ++step) {
            // The factors use the permuted numbering, so the residual is scattered through newOf
            // and the correction gathered back the same way. The first pass has r = b and yields
            // the plain solution; later passes add corrections.
            for (int i = 0; i < n; ++i) w[s.newOf[i]] = r[i];
            applyInverse(s, w);
            for (int i = 0; i < n; ++i) xx[i] += w[s.newOf[i]];
            // Up to two refinement steps, skipped once the residual is at rounding level.
            if (step == 2 || residual(s, bb, xx, r) <= 1e-12 * bmax) break;
        }
        float* xk = x + static_cast<long long>(k) * n;
        for (int i = 0; i < n; ++i) xk[i] = static_cast<float>(xx[i]);
    }
    return 0;
}
}  // namespace

int nxpSparseSymAnalyse(NxpSparseSolver** h_p, int n, const float* a, const int* ia, const int* ja) {
    (void)a;
    if (!h_p) return -3;
    *h_p = nullptr;
    if (int e = injected(11)) return e;
    if (n < 1 || !ia || !ja) return -1;
    try {
        auto* s = new NxpSparseSolver;
        const int r = analyse(*s, n, ia, ja);
        if (r != 0) {
            delete s;
            return r;
        }
        *h_p = s;
        return 0;
    } catch (const std::bad_alloc&) {
        return -2;
    } catch (const std::length_error&) {
        return -2;
    }
}

int nxpSparseSymFactor(NxpSparseSolver* h, const float* a) {
    if (!h) return -3;
    if (int e = injected(22)) return e;
    if (!a) return -1;
    try {
        return factor(*h, a);
    } catch (const std::bad_alloc&) {
        return -2;
    }
}

int nxpSparseSymSolve(NxpSparseSolver* h, int nrhs, const float* b, float* x) {
    if (!h || !h->factored) return -3;
    if (int e = injected(33)) return e;
    if (!b || !x || nrhs < 1) return -1;
    try {
        return solve(*h, nrhs, b, x);
    } catch (const std::bad_alloc&) {
        return -2;
    }
}

void nxpSparseSymRelease(NxpSparseSolver* h) { delete h; }

void nxpSparseSymInjectError(int phase, int error) {
    g_injectPhase = phase;
    g_injectError = error;
}

// Entries of L strictly below the diagonal, known as soon as the analysis is done; 0 for a null
// handle.
long long nxpSparseSymFactorEntries(const NxpSparseSolver* h) {
    return h ? h->lp.empty() ? 0 : h->lp.back() : 0;
}
