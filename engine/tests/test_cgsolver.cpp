/*
 * Checks two conjugate gradient solvers for symmetric systems against exact solutions and a dense
 * reference. Matrices are built dense and packed into the one-based upper-triangle form the
 * solvers read; the reference runs from the same start vector, so iteration counts can be compared
 * as well as solutions. The solution vector is both initial guess and result, and callers supply
 * scratch space of at least four values per unknown. The progress test counts callbacks in a
 * shared counter, which it zeroes before each solve.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <vector>

#include "cgsolver.h"
#include "nxlibutils.h"

namespace {

// Upper triangle of a dense symmetric matrix in one-based compressed rows.
struct Csr {
    std::vector<double> values;
    std::vector<int> columns, rowIndex{1};
    explicit Csr(const Eigen::MatrixXd& a) {
        for (int i = 0; i < a.rows(); ++i) {
            // Starting at the diagonal puts it first in its row, and it is stored even when zero.
            // For chain(2) this gives values 2, -1, 2.01, columns 1, 2, 2 and rowIndex 1, 3, 4;
            // the last entry is one past the end.
            for (int j = i; j < a.cols(); ++j)
                if (a(i, j) != 0.0 || i == j) {
                    values.push_back(a(i, j));
                    columns.push_back(j + 1);
                }
            rowIndex.push_back(static_cast<int>(values.size()) + 1);
        }
    }
};

// 1-D Laplacian plus a varying diagonal: SPD, slow to converge without many iterations.
Eigen::MatrixXd chain(int n) {
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i) {
        // The diagonal varies so that scaling by its inverse is more than a constant factor; with
        // a constant diagonal, preconditioning would not change the iterates.
        a(i, i) = 2.0 + 0.01 * (i % 7);
        if (i + 1 < n) a(i, i + 1) = a(i + 1, i) = -1.0;
    }
    return a;
}

// Textbook Jacobi-preconditioned CG on dense matrices: iterates until the squared residual
// norm falls to tol times the initial one, or maxIt iterations.
int densePcg(const Eigen::MatrixXd& a, const Eigen::VectorXd& b, Eigen::VectorXd& x, double tol, int maxIt) {
    const Eigen::VectorXd dinv = a.diagonal().cwiseInverse();
    Eigen::VectorXd r = b - a * x;
    // Both sides of the stopping test are squared, so a tol of 1e-8 asks for a residual norm 1e-4
    // times the initial one.
    const double r0 = r.squaredNorm();
    Eigen::VectorXd z = dinv.cwiseProduct(r), p = z;
    double rz = r.dot(z);
    for (int k = 1; k <= maxIt; ++k) {
        const Eigen::VectorXd ap = a * p;
        const double alpha = rz / p.dot(ap);
        x += alpha * p;
        r -= alpha * ap;
        // Tested before the next direction is built, so k counts the completed updates of x.
        if (r.squaredNorm() <= tol * r0) return k;
        z = dinv.cwiseProduct(r);
        const double rzNew = r.dot(z);
        // Needs the old rz as divisor, so rz is replaced only afterwards.
        p = z + (rzNew / rz) * p;
        rz = rzNew;
    }
    return maxIt;
}

int kicks = 0;
int countKick(int, int, void*) {
    ++kicks;
    return 1;
}

}  // namespace

TEST(CgSolve, DiagonalSystemConvergesToTheHalf) {
    const int n = 6;
    const Csr a(2.0 * Eigen::MatrixXd::Identity(n, n));
    std::vector<double> b(n, 1.0), x(n, 0.0), tmp(4 * n);
    const int it = cgSolvePrecond(n, a.values.data(), a.rowIndex.data(), a.columns.data(), b.data(), x.data(),
                                  1e-5, tmp.data(), 100);
    EXPECT_GT(it, 0);
    for (double v : x) EXPECT_NEAR(v, 0.5, 1e-12);
    // Without this reset the second solver would start from the solution the first one left in x.
    std::fill(x.begin(), x.end(), 0.0);
    EXPECT_GT(cgSolve(n, a.values.data(), a.rowIndex.data(), a.columns.data(), b.data(), x.data(), 1e-5,
                      tmp.data(), 100),
              0);
    for (double v : x) EXPECT_NEAR(v, 0.5, 1e-12);
}

TEST(CgSolve, StopsWhereTheSquaredResidualTestSaysOrAtTheLimit) {
    const int n = 60;
    const Eigen::MatrixXd dense = chain(n);
    const Csr a(dense);
    Eigen::VectorXd b(n);
    for (int i = 0; i < n; ++i) b(i) = 1.0 + (i % 5);
    struct Case {
        double tol;
        int maxIt;
    } cases[] = {{1e-3, 500}, {1e-8, 500}, {1e-12, 5}};
    for (const Case& c : cases) {
        // A nonzero start makes the initial residual b - A x instead of b. Both solvers must use
        // the same start, because the stopping threshold is relative to that residual.
        Eigen::VectorXd want = Eigen::VectorXd::Constant(n, 0.25);
        const int wantIt = densePcg(dense, b, want, c.tol, c.maxIt);
        std::vector<double> x(n, 0.25), tmp(4 * n);
        const int it = cgSolvePrecond(n, a.values.data(), a.rowIndex.data(), a.columns.data(), b.data(),
                                      x.data(), c.tol, tmp.data(), c.maxIt);
        EXPECT_EQ(it, wantIt) << c.tol;
        if (c.maxIt == 5) {
            EXPECT_EQ(it, 5);
        }
        for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], want(i), 1e-9 * (1 + std::abs(want(i))));
    }
}

TEST(CgSolve, KicksTheProgressChannelEveryTwentyOneSteps) {
    // 49 iterations at the limit take 2 * 49 + 2 = 100 solver steps: kicks after 21, 42, 63, 84.
    const int n = 200;
    const Csr a(chain(n));
    std::vector<double> b(n, 1.0), x(n, 0.0), tmp(4 * n);
    int context = 0;
    progressSetup(countKick, &context, 1000000, 1);
    kicks = 0;
    // The tolerance of 1e-30 is out of reach, so the run uses its 49 iterations and the number of
    // steps is known.
    EXPECT_EQ(cgSolvePrecond(n, a.values.data(), a.rowIndex.data(), a.columns.data(), b.data(), x.data(),
                             1e-30, tmp.data(), 49),
              49);
    EXPECT_EQ(kicks, 4);
    kicks = 0;
    std::fill(x.begin(), x.end(), 0.0);
    cgSolve(n, a.values.data(), a.rowIndex.data(), a.columns.data(), b.data(), x.data(), 1e-30, tmp.data(),
            49);
    // The plain solver does not report progress, even with the channel still set up.
    EXPECT_EQ(kicks, 0);
    // The channel was given the address of a local variable, so it is cleared before that variable
    // goes out of scope.
    progressReset();
}

TEST(CgSolve, PlainSolverIsLimitedToNIterations) {
    const int n = 10;
    const Eigen::MatrixXd dense = chain(n);
    const Csr a(dense);
    const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(n, 1.0, 3.0);
    std::vector<double> x(n, 0.0), tmp(4 * n);
    // The limit of 1000 is cut to n = 10, the number of steps in which conjugate gradients reach
    // the solution in exact arithmetic. The tiny tolerance keeps the solver from stopping on a
    // rough result.
    const int it = cgSolve(n, a.values.data(), a.rowIndex.data(), a.columns.data(), b.data(), x.data(), 1e-40,
                           tmp.data(), 1000);
    EXPECT_GE(it, 1);
    EXPECT_LE(it, 10);
    const Eigen::VectorXd exact = dense.ldlt().solve(b);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], exact(i), 1e-9);
}

TEST(CgSolve, RefusesMatricesItCannotPrecondition) {
    // Second row without its diagonal entry, and a zero diagonal.
    const double values[] = {2.0, 1.0, 1.0};
    // Equal neighbours 3, 3 in rowIndex make the second row empty, so it has no diagonal to divide
    // by.
    const int columns[] = {1, 2, 3}, rowIndex[] = {1, 3, 3, 4};
    const double zeroDiag[] = {2.0, 1.0, 0.0};
    const int cols2[] = {1, 2, 2}, rows2[] = {1, 3, 4};
    std::vector<double> b(3, 1.0), x(3, 0.0), tmp(12);
    EXPECT_EQ(cgSolvePrecond(3, values, rowIndex, columns, b.data(), x.data(), 1e-5, tmp.data(), 10), -1);
    EXPECT_EQ(cgSolvePrecond(2, zeroDiag, rows2, cols2, b.data(), x.data(), 1e-5, tmp.data(), 10), -1);
    // An empty system and, below, an iteration limit of 0 are refused with the same -1.
    EXPECT_EQ(cgSolvePrecond(0, values, rowIndex, columns, b.data(), x.data(), 1e-5, tmp.data(), 10), -1);
    const Csr a(2.0 * Eigen::MatrixXd::Identity(3, 3));
    EXPECT_EQ(cgSolvePrecond(3, a.values.data(), a.rowIndex.data(), a.columns.data(), b.data(), x.data(),
                             1e-5, tmp.data(), 0),
              -1);
    // A refused call leaves the start vector untouched.
    EXPECT_EQ(x[0], 0.0);
}
