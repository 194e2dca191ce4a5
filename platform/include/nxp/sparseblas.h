#pragma once
// Sparse products in single precision over one-based compressed sparse rows (values,
// columns, row starts beginning at 1), as the math-kernel library's sparse BLAS offers them.

// C = A B for A of m x n and B of n x k; C's columns increase inside each row. `nzmax` is
// the capacity of c and jc. *info_p = 0 when C fits, else the one-based row at which the
// capacity ran out (C is then incomplete). ic needs m + 1 entries.
void nxpScsrMultCsr(int m, int n, int k, const float* a, const int* ja, const int* ia, const float* b,
                    const int* jb, const int* ib, float* c, int* jc, int* ic, int nzmax, int* info_p);
// y = A x for A of m rows; x holds as many values as A has columns.
void nxpScsrGemv(int m, const float* a, const int* ia, const int* ja, const float* x, float* y);
