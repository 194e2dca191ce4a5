#pragma once
// One-call sparse direct solve of the mask code: analyse, factorise, solve, release.
// a, ia, ja: one-based compressed rows (upper triangle with the diagonal for symmetric
// types), single precision; b holds n x nrhs right-hand sides and receives the solution; x is
// work space. Kicks the mask progress channel after each of the three phases.
// Returns 0, or 1 when the solver ran out of memory (its memory released); any other solver
// error throws int 121 (analysis), 122 (factorisation) or 123 (solve) after the release.
int pardisoSolve(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int mtype);
