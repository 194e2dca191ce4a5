#pragma once
// Direct solver for sparse symmetric systems A x = b (the math-kernel library's direct solver
// as the mask code drives it). A is given as its upper triangle with the diagonal in one-based
// compressed sparse rows: `ia` has n + 1 row starts beginning at 1, `ja` increasing columns
// inside each row, single-precision `a`.
//
// A simplicial LDL' over Eigen's minimum-degree ordering: at the system sizes the mask
// solvers' leaves produce it outruns a supernodal factorisation on the reference BLAS.
// Phases: analyse (fill-reducing ordering and symbolic factorisation), factor (numeric LDL'),
// solve, release. Neither pivoting nor a singular matrix stops the factorisation: a pivot of
// magnitude below 1e-8 * max|a_ij| is replaced by that value with the pivot's sign (0 counts
// as positive). The solve refines its result with at most two steps of iterative refinement
// in double precision.
//
// Results: 0 done; -1 inconsistent input (a row start, a column outside the row's upper part
// or out of order, n < 1); -2 not enough memory; -3 the handle is missing or a phase runs out
// of order.
typedef struct NxpSparseSolver NxpSparseSolver;

int nxpSparseSymAnalyse(NxpSparseSolver** h_p, int n, const float* a, const int* ia, const int* ja);
int nxpSparseSymFactor(NxpSparseSolver* h, const float* a);
// nrhs right-hand sides of n values each, one after another; x receives the solutions.
int nxpSparseSymSolve(NxpSparseSolver* h, int nrhs, const float* b, float* x);
// Releases everything of the handle; null is ignored.
void nxpSparseSymRelease(NxpSparseSolver* h);

// Test hook: the next run of `phase` (11 analyse, 22 factor, 33 solve) reports `error`
// instead of working; phase 0 clears it.
void nxpSparseSymInjectError(int phase, int error);
// Number of entries of the last factor L (below the diagonal), for measurements.
long long nxpSparseSymFactorEntries(const NxpSparseSolver* h);
