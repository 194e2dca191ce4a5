/*
 * Solves sparse symmetric systems by conjugate gradients, with or without a diagonal
 * preconditioner. Both entry points go through runCg, which sets up the solver and then answers
 * its requests in a loop: the solver never sees the matrix, but returns a code in rci and
 * exchanges vectors through slices of tmp.
 */
#include "cgsolver.h"

#include <algorithm>

#include "nxlibutils.h"
#include "nxp/sparse.h"

namespace {

// Solver steps between two kicks of the global progress channel.
constexpr int kStepsPerKick = 21;

int runCg(int n, const double* values, const int* rowIndex, const int* columns, const double* b, double* x,
          double tolerance, double* tmp, int maxIterations, bool precond, bool kick) {
    if (!b || !x || !tmp || !nxpDcsrCheckUpper(n, values, rowIndex, columns)) return -1;
    int ipar[128];
    double dpar[128];
    int rci = 0;
    nxpDcgInit(n, x, b, &rci, ipar, dpar, tmp);
    if (rci != 0) return -1;
    // Plain CG needs at most n steps in exact arithmetic, so n = 50 with a limit of 200 stops at
    // 50. The preconditioned run keeps the caller's limit.
    ipar[4] = precond ? maxIterations : std::min(n, maxIterations);
    ipar[8] = 1;  // residual test
    ipar[9] = 0;  // no test of our own
    if (precond) ipar[10] = 1;
    dpar[0] = tolerance;
    nxpDcgCheck(n, x, b, &rci, ipar, dpar, tmp);
    if (rci != 0) return -1;
    int calls = 0;
    for (;;) {
        nxpDcg(n, x, b, &rci, ipar, dpar, tmp);
        // Counts solver calls, not iterations; a preconditioned iteration takes more than one
        // call.
        if (kick && ++calls >= kStepsPerKick) {
            progressKick();
            calls = 0;
        }
        if (rci <= 0) {  // converged, at the limit, or stopped by a breakdown
            int iterations = 0;
            // The count alone does not tell the caller which of these endings occurred.
            nxpDcgGet(n, x, b, &rci, ipar, dpar, tmp, &iterations);
            return iterations;
        }
        if (rci == 1) {
            nxpDcsrSymvUpper(n, values, rowIndex, columns, tmp, tmp + n);
        } else if (precond && rci == 2) {
            continue;
        } else if (precond && rci == 3) {
            // The residual is read from the third n-sized slice and the preconditioned one goes to
            // the fourth, which is why tmp needs 4n doubles.
            nxpDcsrDiagSolve(n, values, rowIndex, columns, tmp + 2 * n, tmp + 3 * n);
        } else {
            return -1;
        }
    }
}

}  // namespace

int cgSolvePrecond(int n, const double* values, const int* rowIndex, const int* columns, const double* b,
                   double* x, double tolerance, double* tmp, int maxIterations, bool kickProgress) {
    return runCg(n, values, rowIndex, columns, b, x, tolerance, tmp, maxIterations, true, kickProgress);
}

int cgSolve(int n, const double* values, const int* rowIndex, const int* columns, const double* b, double* x,
            double tolerance, double* tmp, int maxIterations) {
    return runCg(n, values, rowIndex, columns, b, x, tolerance, tmp, maxIterations, false, false);
}
