/*
 * Checks the sparse kernels and the conjugate-gradient solver on systems small enough to work out
 * by hand. The solver is not given a matrix: each call leaves a request in rci, the caller
 * computes the product or preconditioning between slices of tmp, then calls again. ipar, dpar and
 * tmp carry the state across those calls, so init comes first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "nxp/sparse.h"

namespace {
// Upper triangle of [[4, 1, 0], [1, 3, 2], [0, 2, 5]], one-based rows.
const double kVal[] = {4, 1, 3, 2, 5};
const int kCol[] = {1, 2, 2, 3, 3};
// Row i (from 0) owns the one-based positions kRow[i] to kRow[i+1]-1: row 0 has 1 and 2, the
// values 4 and 1. The closing 6 is the entry count plus one.
const int kRow[] = {1, 3, 5, 6};
}  // namespace

TEST(NxpSparse, SymmetricProductAndDiagonalSolveFromTheUpperTriangle) {
    const double x[3] = {1, 2, 3};
    double y[3];
    nxpDcsrSymvUpper(3, kVal, kRow, kCol, x, y);
    // Stored off-diagonals count twice: the 1 at row 0, column 1 adds 1*2 here and 1*1 to y[1].
    EXPECT_DOUBLE_EQ(y[0], 4 * 1 + 1 * 2);
    EXPECT_DOUBLE_EQ(y[1], 1 * 1 + 3 * 2 + 2 * 3);
    EXPECT_DOUBLE_EQ(y[2], 2 * 2 + 5 * 3);
    nxpDcsrDiagSolve(3, kVal, kRow, kCol, x, y);
    EXPECT_DOUBLE_EQ(y[0], 0.25);
    EXPECT_DOUBLE_EQ(y[1], 2.0 / 3);
    EXPECT_DOUBLE_EQ(y[2], 0.6);

    EXPECT_TRUE(nxpDcsrCheckUpper(3, kVal, kRow, kCol));
    const int noDiag[] = {2, 2, 2, 3, 3};
    EXPECT_FALSE(nxpDcsrCheckUpper(3, kVal, kRow, noDiag));
    const int outside[] = {1, 4, 2, 3, 3};
    EXPECT_FALSE(nxpDcsrCheckUpper(3, kVal, kRow, outside));
    const int zeroBased[] = {0, 2, 4, 5};
    EXPECT_FALSE(nxpDcsrCheckUpper(3, kVal, zeroBased, kCol));
}

TEST(NxpSparse, RequestSequenceOfOnePreconditionedStep) {
    // 2 I x = 1 from x = 0: A x0, M^-1 r0, A p, then converged after one iteration.
    const int n = 4;
    // Four slices of n: the vector to multiply, its product, the residual and the preconditioned
    // residual.
    std::vector<double> x(n, 0.0), b(n, 1.0), tmp(4 * n);
    int ipar[128], rci = 99;
    double dpar[128];
    nxpDcgInit(n, x.data(), b.data(), &rci, ipar, dpar, tmp.data());
    ASSERT_EQ(rci, 0);
    EXPECT_EQ(ipar[4], 4);  // default limit min(150, n)
    // Set after init, which writes defaults into ipar.
    ipar[8] = 1;
    ipar[9] = 0;
    ipar[10] = 1;
    nxpDcgCheck(n, x.data(), b.data(), &rci, ipar, dpar, tmp.data());
    ASSERT_EQ(rci, 0);
    std::vector<int> requests;
    for (int guard = 0; guard < 10; ++guard) {
        nxpDcg(n, x.data(), b.data(), &rci, ipar, dpar, tmp.data());
        requests.push_back(rci);
        if (rci == 1)
            for (int i = 0; i < n; ++i) tmp[n + i] = 2 * tmp[i];
        else if (rci == 3)
            for (int i = 0; i < n; ++i) tmp[3 * n + i] = tmp[2 * n + i] / 2;
        else
            break;
    }
    // With r0 = 1, z = p = 0.5 and Ap = 1, the step length is 2/2 = 1, so x lands on 0.5 at once.
    EXPECT_EQ(requests, (std::vector<int>{1, 3, 1, 0}));
    for (double v : x) EXPECT_DOUBLE_EQ(v, 0.5);
    int it = -1;
    nxpDcgGet(n, x.data(), b.data(), &rci, ipar, dpar, tmp.data(), &it);
    EXPECT_EQ(it, 1);
    EXPECT_DOUBLE_EQ(dpar[2], 4.0);  // squared norm of r0 = b
    EXPECT_DOUBLE_EQ(dpar[4], 0.0);
}

TEST(NxpSparse, RefusalsAndBreakdown) {
    std::vector<double> x(2, 0.0), b(2, 1.0), tmp(8);
    int ipar[128], rci = 0;
    double dpar[128];
    nxpDcgInit(0, x.data(), b.data(), &rci, ipar, dpar, tmp.data());
    EXPECT_EQ(rci, -10000);
    nxpDcgInit(2, x.data(), b.data(), &rci, ipar, dpar, tmp.data());
    ipar[4] = 0;
    nxpDcgCheck(2, x.data(), b.data(), &rci, ipar, dpar, tmp.data());
    EXPECT_EQ(rci, -1100);
    // The size 3 disagrees with the 2 given to init.
    nxpDcg(3, x.data(), b.data(), &rci, ipar, dpar, tmp.data());
    EXPECT_EQ(rci, -10000);

    // -I is not positive definite: the first p'Ap is negative.
    nxpDcgInit(2, x.data(), b.data(), &rci, ipar, dpar, tmp.data());
    ipar[9] = 0;
    for (int guard = 0; guard < 10; ++guard) {
        nxpDcg(2, x.data(), b.data(), &rci, ipar, dpar, tmp.data());
        if (rci != 1) break;
        tmp[2] = -tmp[0];
        tmp[3] = -tmp[1];
    }
    EXPECT_EQ(rci, -2);
}
