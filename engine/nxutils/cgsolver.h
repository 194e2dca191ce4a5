#pragma once
// Conjugate-gradient drivers for sparse symmetric positive-definite systems A x = b, A given
// as its upper triangle (diagonal included) in one-based compressed sparse rows: `rowIndex`
// has n + 1 entries starting at 1. `x` holds the start vector and receives the result; `tmp`
// is the caller's work array of 4n doubles.

// Jacobi-preconditioned CG with the relative residual test ||r||^2 <= tolerance * ||r0||^2 and
// at most maxIterations iterations; kicks the global progress channel every 21 solver steps
// unless kickProgress is false (solves that run on worker threads, or outside the mask code).
// Returns the iterations done (converged, at the limit, or stopped by a breakdown of a matrix
// that is not positive definite), or -1 when the solver refuses its arguments (a row without
// a positive diagonal entry included).
int cgSolvePrecond(int n, const double* values, const int* rowIndex, const int* columns, const double* b,
                   double* x, double tolerance, double* tmp, int maxIterations, bool kickProgress = true);
// Plain CG, same test, at most min(n, maxIterations) iterations, no progress.
int cgSolve(int n, const double* values, const int* rowIndex, const int* columns, const double* b, double* x,
            double tolerance, double* tmp, int maxIterations);
