#pragma once
// One-call sparse direct solve of the mask code: analyse, factorise, solve, release.
// a, ia, ja: one-based compressed rows (upper triangle with the diagonal for symmetric
// types), single precision; b holds n x nrhs right-hand sides and receives the solution; x is
// work space. Kicks the mask progress channel after each of the three phases.
// Returns 0, or 1 when the solver ran out of memory (its memory released); any other solver
// error throws int 121 (analysis), 122 (factorisation) or 123 (solve) after the release.
int pardisoSolve(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int mtype);
// Further forms: 1 on success. Status and out-of-core forms: 0 for a memory error, other
// errors thrown by phase. Strict form: the solution goes to x, every error is thrown by phase,
// no kick after the analysis.
int pardisoSolveStatus(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int mtype);
int pardisoSolveOutOfCore(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int mtype);
int pardisoSolveStrict(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int mtype);
