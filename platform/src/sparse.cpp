/*
 * Conjugate gradient solver for symmetric positive definite systems that never touches the matrix
 * itself, plus helpers for one-based CSR matrices. After nxpDcgInit, and optionally nxpDcgCheck,
 * the caller calls nxpDcg repeatedly and acts on the returned code: 1 asks for the matrix times
 * tmp[0..n) in tmp[n..2n), 2 offers a stopping test, 3 asks for the preconditioned residual from
 * tmp[2n..3n) in tmp[3n..4n), and 0 or a negative value ends the solve. All state between calls
 * lives in ipar, dpar and tmp, so these must stay intact.
 */
#include "nxp/sparse.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Core>

namespace {

using Vec = Eigen::Map<Eigen::VectorXd>;
using CVec = Eigen::Map<const Eigen::VectorXd>;

// Solver state kept in the reserved tail of ipar and dpar.
enum { kStage = 32, kFinal = 33, kMagic = 34 };
// Index into dpar, not ipar: the last r.z, needed for the next alpha and beta.
enum { kRz = 32 };
constexpr int kInitMagic = 0x6e786367;

// Each stage names the work the caller has just done. Numbering starts at 1, so a zeroed stage
// matches no case and ends in the -10000 branch.
enum Stage { StStart = 1, StInitAx, StPrecond, StAp, StUser, StDone };

// The code is stored as well as returned, so further calls after the end repeat it without
// changing x.
void finish(int code, int* rci_p, int* ipar) {
    ipar[kStage] = StDone;
    ipar[kFinal] = code;
    *rci_p = code;
}

// After r is known: ask for M^-1 r, or take z = r and move on to the next direction.
void precondOrDirection(int n, int* rci_p, int* ipar, double* dpar, double* tmp);

// Needs z to be current. Builds the next p from z and the previous p, then requests its matrix
// product.
void direction(int n, int* rci_p, int* ipar, double* dpar, double* tmp) {
    Vec p(tmp, n);
    CVec r(tmp + 2 * n, n), z(tmp + 3 * n, n);
    const double rz = r.dot(z);
    if (rz == 0.0) {  // exact solution reached
        finish(0, rci_p, ipar);
        return;
    }
    if (ipar[3] == 0) {
        // Before the first iteration p still holds the copy of x used for the initial residual, so
        // it must be replaced, not blended in.
        p = z;
    } else {
        // Uses the previous r.z, so it has to run before dpar[kRz] is overwritten below.
        const double beta = rz / dpar[kRz];
        dpar[7] = beta;
        p = z + beta * p;
    }
    dpar[kRz] = rz;
    ipar[kStage] = StAp;
    *rci_p = 1;
}

void precondOrDirection(int n, int* rci_p, int* ipar, double* dpar, double* tmp) {
    if (ipar[10]) {
        ipar[kStage] = StPrecond;
        *rci_p = 3;
        return;
    }
    Vec(tmp + 3 * n, n) = CVec(tmp + 2 * n, n);
    direction(n, rci_p, ipar, dpar, tmp);
}

}  // namespace

void nxpDcgInit(int n, const double* x, const double* b, int* rci_p, int* ipar, double* dpar, double* tmp) {
    if (!rci_p) return;
    if (n < 1 || !x || !b || !ipar || !dpar || !tmp) {
        *rci_p = -10000;
        return;
    }
    std::fill(ipar, ipar + 128, 0);
    std::fill(dpar, dpar + 128, 0.0);
    ipar[0] = n;
    // Defaults: at most min(150, n) iterations, the iteration limit and the caller's test enabled,
    // the residual test and preconditioner off. The caller may change these before the first
    // nxpDcg call.
    ipar[4] = std::min(150, n);
    ipar[7] = 1;
    ipar[9] = 1;
    dpar[0] = 1e-6;
    ipar[kStage] = StStart;
    ipar[kMagic] = kInitMagic;
    *rci_p = 0;
}

void nxpDcgCheck(int n, const double*, const double*, int* rci_p, int* ipar, double* dpar, double*) {
    if (!rci_p) return;
    if (!ipar || !dpar || ipar[kMagic] != kInitMagic || ipar[0] != n) {
        *rci_p = -10000;
        return;
    }
    // With every stopping test off the iteration might not end, so the limit and the residual test
    // are switched on.
    if (!ipar[7] && !ipar[8] && !ipar[9]) ipar[7] = ipar[8] = 1;
    if ((ipar[7] && ipar[4] < 1) || !(dpar[0] >= 0.0) || !(dpar[1] >= 0.0)) {
        *rci_p = -1100;
        return;
    }
    *rci_p = 0;
}

void nxpDcg(int n, double* x, const double* b, int* rci_p, int* ipar, double* dpar, double* tmp) {
    if (!rci_p) return;
    if (!x || !b || !ipar || !dpar || !tmp || ipar[kMagic] != kInitMagic || ipar[0] != n) {
        *rci_p = -10000;
        return;
    }
    Vec xv(x, n), p(tmp, n), ap(tmp + n, n), r(tmp + 2 * n, n);
    const CVec bv(b, n);
    switch (ipar[kStage]) {
        case StStart:
            // Loading x into p lets the ordinary product request deliver A x for the initial
            // residual.
            p = xv;
            ipar[3] = 0;
            ipar[kStage] = StInitAx;
            *rci_p = 1;
            return;
        case StInitAx:
            r = bv - ap;
            dpar[2] = r.squaredNorm();
            // The threshold applies to squared norms: with dpar[0] = 1e-6 and dpar[1] = 0, an
            // initial norm of 10 must fall to 0.01, a factor of 1000.
            dpar[3] = dpar[0] * dpar[2] + dpar[1];
            dpar[4] = dpar[2];
            if (dpar[2] == 0.0 || (ipar[8] && dpar[4] <= dpar[3])) {
                finish(0, rci_p, ipar);
                return;
            }
            precondOrDirection(n, rci_p, ipar, dpar, tmp);
            return;
        case StPrecond:
            direction(n, rci_p, ipar, dpar, tmp);
            return;
        case StAp: {
            const double pap = p.dot(ap);
            // A non-positive p.Ap means the matrix is not positive definite along p. Stopping here
            // leaves x at its last value and avoids a meaningless step length.
            if (!(pap > 0.0) || !std::isfinite(pap)) {
                finish(-2, rci_p, ipar);
                return;
            }
            const double alpha = dpar[kRz] / pap;
            xv += alpha * p;
            // The residual is updated by recurrence, which saves a second matrix product per
            // iteration.
            r -= alpha * ap;
            ++ipar[3];
            dpar[5] = dpar[4];
            dpar[4] = r.squaredNorm();
            dpar[6] = alpha;
            // Convergence is tested before the limit, so reaching the tolerance on the last
            // permitted iteration still returns 0.
            if (ipar[8] && dpar[4] <= dpar[3]) {
                finish(0, rci_p, ipar);
            } else if (ipar[7] && ipar[3] >= ipar[4]) {
                finish(-1, rci_p, ipar);
            } else if (ipar[9]) {
                ipar[kStage] = StUser;
                *rci_p = 2;
            } else {
                precondOrDirection(n, rci_p, ipar, dpar, tmp);
            }
            return;
        }
        // Calling again after code 2 means continue; a caller satisfied with x simply stops
        // calling.
        case StUser:
            precondOrDirection(n, rci_p, ipar, dpar, tmp);
            return;
        case StDone:
            *rci_p = ipar[kFinal];
            return;
        default:
            *rci_p = -10000;
            return;
    }
}

void nxpDcgGet(int, const double*, const double*, const int*, const int* ipar, const double*, const double*,
               int* itercount_p) {
    if (itercount_p && ipar) *itercount_p = ipar[3];
}

// Each stored off-diagonal entry serves both triangles. For rows (2, 1) and (1, 3), stored as 2,
// 1, 3, and x = (1, 2), y becomes (4, 7). y must not overlap x, since it is cleared first.
void nxpDcsrSymvUpper(int n, const double* values, const int* rowIndex, const int* columns, const double* x,
                      double* y) {
    std::fill(y, y + n, 0.0);
    for (int i = 0; i < n; ++i) {
        double yi = 0.0;
        const double xi = x[i];
        for (int k = rowIndex[i] - 1; k < rowIndex[i + 1] - 1; ++k) {
            const int j = columns[k] - 1;
            if (j < i) continue;
            const double a = values[k];
            yi += a * x[j];
            if (j != i) y[j] += a * xi;
        }
        // Added rather than assigned, because earlier rows may already have contributed to y[i].
        y[i] += yi;
    }
}

// Divides by the diagonal, which suits a request with code 3. Every row needs a nonzero diagonal
// entry; nxpDcsrCheckUpper tests for a positive one.
void nxpDcsrDiagSolve(int n, const double* values, const int* rowIndex, const int* columns, const double* x,
                      double* y) {
#pragma omp parallel for schedule(static) if (n > 65536)
    for (int i = 0; i < n; ++i) {
        double d = 0.0;
        for (int k = rowIndex[i] - 1; k < rowIndex[i + 1] - 1; ++k)
            if (columns[k] == i + 1) {
                d = values[k];
                break;
            }
        y[i] = x[i] / d;
    }
}

// Entries left of the diagonal are accepted, and nxpDcsrSymvUpper skips them.
bool nxpDcsrCheckUpper(int n, const double* values, const int* rowIndex, const int* columns) {
    if (n < 1 || !values || !rowIndex || !columns || rowIndex[0] != 1) return false;
    for (int i = 0; i < n; ++i) {
        if (rowIndex[i + 1] < rowIndex[i]) return false;
        bool diag = false;
        for (int k = rowIndex[i] - 1; k < rowIndex[i + 1] - 1; ++k) {
            if (columns[k] < 1 || columns[k] > n) return false;
            if (columns[k] == i + 1 && values[k] > 0.0) diag = true;
        }
        if (!diag) return false;
    }
    return true;
}
