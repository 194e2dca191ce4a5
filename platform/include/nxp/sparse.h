#pragma once
// Sparse algebra in double precision: one-based compressed sparse rows (values, columns, and
// n + 1 row starts beginning at 1) and a reverse-communication conjugate-gradient solver.

// Conjugate gradients driven by the caller. `tmp` holds 4n doubles:
//   [0, n) direction p, [n, 2n) A p, [2n, 3n) residual r, [3n, 4n) preconditioned residual z.
// `ipar` (128 ints) and `dpar` (128 doubles), zero-based:
//   ipar[0] n; ipar[3] iterations done; ipar[4] iteration limit (default min(150, n));
//   ipar[7] limit test (default 1); ipar[8] residual test (default 0); ipar[9] caller's own
//   test, request 2 (default 1); ipar[10] preconditioner, request 3 (default 0);
//   dpar[0] relative tolerance (default 1e-6); dpar[1] absolute tolerance (default 0);
//   dpar[2] squared norm of the initial residual; dpar[3] = dpar[0] * dpar[2] + dpar[1];
//   dpar[4] squared norm of the current residual, dpar[5] of the previous one; dpar[6] alpha,
//   dpar[7] beta of the last iteration. Entries from 32 on are the solver's own state.
// The residual test stops when dpar[4] <= dpar[3] (squared norms).
//
// nxpDcgInit sets the defaults: *rci_p 0, or -10000 for n < 1 or a null pointer.
// nxpDcgCheck: *rci_p 0, or -1100 for a limit below 1 with the limit test on or a negative
// tolerance; with no test switched on it switches on the limit and residual tests.
// nxpDcg advances the solver and writes one request into *rci_p:
//    1  put A * tmp[0, n) into tmp[n, 2n), call again
//    2  x and tmp[2n, 3n) are current: apply your own test, call again to go on
//    3  put M^-1 * tmp[2n, 3n) into tmp[3n, 4n), call again
//    0  converged (residual test, or an exactly zero residual); x is the solution
//   -1  iteration limit reached without convergence; x is the last iterate
//   -2  breakdown: p'Ap not positive (the matrix is not positive definite)
//   -10000 not initialised, or n differs from ipar[0]
// The first call asks for A x0 (x copied into tmp[0, n)); each iteration then asks once for
// A p and, with the preconditioner on, once for M^-1 r: 2k + 2 calls for k iterations that
// end in 0 or -1 with the preconditioner on and the caller's test off.
void nxpDcgInit(int n, const double* x, const double* b, int* rci_p, int* ipar, double* dpar, double* tmp);
void nxpDcgCheck(int n, const double* x, const double* b, int* rci_p, int* ipar, double* dpar, double* tmp);
void nxpDcg(int n, double* x, const double* b, int* rci_p, int* ipar, double* dpar, double* tmp);
void nxpDcgGet(int n, const double* x, const double* b, const int* rci_p, const int* ipar, const double* dpar,
               const double* tmp, int* itercount_p);

// y = A x for a symmetric n x n matrix stored as its upper triangle (entries below the
// diagonal are ignored).
void nxpDcsrSymvUpper(int n, const double* values, const int* rowIndex, const int* columns, const double* x,
                      double* y);
// y = x divided element by element by the diagonal of A (Jacobi preconditioner); a row
// without diagonal entry divides by 0.
void nxpDcsrDiagSolve(int n, const double* values, const int* rowIndex, const int* columns, const double* x,
                      double* y);
// True when the row starts begin at 1 and never decrease, every column lies in 1..n and every
// row holds a positive diagonal entry: what the solver above needs of its matrix.
bool nxpDcsrCheckUpper(int n, const double* values, const int* rowIndex, const int* columns);
