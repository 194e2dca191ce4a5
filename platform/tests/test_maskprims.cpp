// Stand-ins the mask code uses: small-kernel filters, scaled 8-bit arithmetic, small QR, sparse
// products and the sparse direct solver.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nxp/arith8u.h"
#include "nxp/filter8u.h"
#include "nxp/qr.h"
#include "nxp/sparseblas.h"
#include "nxp/sparsedirect.h"

TEST(MaskFilters, GaussRankAndBorderedMaximum) {
    // 5 x 5 source, results over the 3 x 3 interior.
    std::vector<unsigned char> s(25, 10), d(9, 0);
    // The spot is at row 2, column 2. Results start at s[6], row 1, column 1, so d[4] lies on the
    // spot and d[0] touches it only with a corner of its window.
    s[12] = 26;  // centre
    nxpFilterGauss3x3_8u_C1R(&s[6], 5, d.data(), 3, NxpSize{3, 3});
    EXPECT_EQ(d[4], 14);  // (16 * 10 + 4 * 16) / 16
    EXPECT_EQ(d[0], 11);  // (16 * 10 + 16) / 16
    nxpFilterMin3x3_8u_C1R(&s[6], 5, d.data(), 3, NxpSize{3, 3});
    EXPECT_EQ(d[4], 10);
    nxpFilterMax3x3_8u_C1R(&s[6], 5, d.data(), 3, NxpSize{3, 3});
    EXPECT_EQ(d[0], 26);
    // Bordered maximum: outside the region counts as 0, the window is centred by the anchor.
    std::vector<unsigned char> m = {5, 0, 0, 0, 0, 0, 0, 0, 9}, o(9);
    // No frame is read here, so the pointer is the real corner of the array. The 5 reaches the 2 x
    // 2 block at the top left and the 9 the one at the bottom right; they overlap in the middle,
    // where 9 wins.
    nxpFilterMaxBorderZero_8u_C1R(m.data(), 3, o.data(), 3, NxpSize{3, 3}, NxpSize{3, 3}, 1, 1);
    EXPECT_EQ(o, (std::vector<unsigned char>{5, 5, 0, 5, 9, 9, 0, 9, 9}));
    EXPECT_EQ(nxpFilterMaxBorderZero_8u_C1R(m.data(), 3, o.data(), 3, NxpSize{3, 3}, NxpSize{3, 3}, 3, 1),
              nxpStsBadArgErr);
}

TEST(MaskArithmetic, ScaledProductsRoundHalvesToEven) {
    // 5 * 7 / 8 = 4.375 -> 4; 12 * 7 / 8 = 10.5 -> 10; 20 * 7 / 8 = 17.5 -> 18; 255 * 255 / 256.
    std::vector<unsigned char> v = {5, 12, 20, 255};
    // The last argument is a power of two to divide by, here 2^3. The result replaces the input.
    nxpMulC_8u_C1IRSfs(7, v.data(), 4, NxpSize{4, 1}, 3);
    EXPECT_EQ(v, (std::vector<unsigned char>{4, 10, 18, 223}));
    std::vector<unsigned char> a = {255, 128, 3}, b = {255, 2, 1}, p(3);
    nxpMul_8u_C1RSfs(a.data(), 3, b.data(), 3, p.data(), 3, NxpSize{3, 1}, 8);
    EXPECT_EQ(p, (std::vector<unsigned char>{254, 1, 0}));  // 254.00..., 1.0, 0.0117
    std::vector<unsigned char> c = {100, 10, 250};
    // Results stop at the ends of the 8-bit range: 10 - 20 gives 0, and in the addition below 255
    // + 80 gives 255.
    nxpSubC_8u_C1IR(20, c.data(), 3, NxpSize{3, 1});
    EXPECT_EQ(c, (std::vector<unsigned char>{80, 0, 230}));
    nxpAdd_8u_C1IR(a.data(), 3, c.data(), 3, NxpSize{3, 1});
    EXPECT_EQ(c, (std::vector<unsigned char>{255, 128, 233}));
}

TEST(MaskLeastSquares, RecoversAnExactModel) {
    // 13 x 4: rows (g0, g1, g2, 1) with alpha = 0.5 g0 - 0.25 g1 + 2 g2 + 0.1, plus tiny rows.
    float M[13 * 4] = {}, r[13] = {}, x[4];
    for (int i = 0; i < 9; ++i) {
        // The remainders keep g1 and g2 from being linear in i. Otherwise the columns would depend
        // on each other and the four coefficients would not be unique.
        const float g0 = 0.1f * i, g1 = 0.05f * (i * i % 7), g2 = 0.02f * ((i * 5) % 9);
        M[4 * i] = g0;
        M[4 * i + 1] = g1;
        M[4 * i + 2] = g2;
        M[4 * i + 3] = 1;
        r[i] = 0.5f * g0 - 0.25f * g1 + 2 * g2 + 0.1f;
    }
    // Only the nine filled rows are passed. They fit the model exactly, so the least-squares
    // solution is the model itself.
    ASSERT_EQ(nxpQRLeastSquares_32f(M, 9, 4, r, x), nxpStsNoErr);
    EXPECT_NEAR(x[0], 0.5f, 1e-4f);
    EXPECT_NEAR(x[1], -0.25f, 1e-4f);
    EXPECT_NEAR(x[2], 2.0f, 1e-4f);
    EXPECT_NEAR(x[3], 0.1f, 1e-4f);
    // Three equations cannot determine four unknowns.
    EXPECT_EQ(nxpQRLeastSquares_32f(M, 3, 4, r, x), nxpStsSizeErr);
}

TEST(MaskSparse, ProductsAgreeWithDenseAndReportCapacity) {
    // A = [1 2 0; 0 0 3], B = [1 0; 0 1; 4 5]: A B = [1 2; 12 15].
    const float a[] = {1, 2, 3}, b[] = {1, 1, 4, 5};
    // Compressed rows with indices counted from 1: row i occupies entries ia[i] up to but not
    // including ia[i + 1], so the last element is the entry count plus one. For A, {1, 3, 4} means
    // two entries, then one.
    const int ja[] = {1, 2, 3}, ia[] = {1, 3, 4}, jb[] = {1, 2, 1, 2}, ib[] = {1, 2, 3, 5};
    float c[4];
    int jc[4], ic[3], info = -1;
    nxpScsrMultCsr(2, 3, 2, a, ja, ia, b, jb, ib, c, jc, ic, 4, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ((std::vector<int>(ic, ic + 3)), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ((std::vector<float>(c, c + 4)), (std::vector<float>{1, 2, 12, 15}));
    EXPECT_EQ((std::vector<int>(jc, jc + 4)), (std::vector<int>{1, 2, 1, 2}));
    // Capacity is now 3. The first row takes two entries and the second needs two more, so info
    // names row 2, counted from 1.
    nxpScsrMultCsr(2, 3, 2, a, ja, ia, b, jb, ib, c, jc, ic, 3, &info);
    EXPECT_EQ(info, 2);  // the second row no longer fits
    const float xv[] = {1, 1, 1};
    float y[2];
    nxpScsrGemv(2, a, ia, ja, xv, y);
    EXPECT_EQ(y[0], 3);
    EXPECT_EQ(y[1], 3);
}

TEST(MaskSparse, DirectSolverPhasesAndErrors) {
    // Tridiagonal SPD [2 -1; -1 2 -1; -1 2] x = (1, 0, 1): x = (1, 1, 1).
    const float a[] = {2, -1, 2, -1, 2};
    // Only the upper triangle is stored, diagonal first in each row, with indices from 1.
    const int ia[] = {1, 3, 5, 6}, ja[] = {1, 2, 2, 3, 3};
    const float b[] = {1, 0, 1};
    float x[3];
    NxpSparseSolver* h = nullptr;
    // The handle carries state between the phases: analysis creates it, factorisation needs the
    // analysis, and solving needs the factor.
    ASSERT_EQ(nxpSparseSymAnalyse(&h, 3, a, ia, ja), 0);
    ASSERT_EQ(nxpSparseSymFactor(h, a), 0);
    ASSERT_EQ(nxpSparseSymSolve(h, 1, b, x), 0);
    for (float v : x) EXPECT_NEAR(v, 1.0f, 1e-6f);
    // A tridiagonal matrix factors without fill, leaving two entries off the diagonal; the
    // diagonal is not counted.
    EXPECT_EQ(nxpSparseSymFactorEntries(h), 2);
    nxpSparseSymRelease(h);
    // Structure errors, a missing handle, an injected memory error.
    const int bad[] = {2, 2, 3, 3, 3};
    EXPECT_EQ(nxpSparseSymAnalyse(&h, 3, a, ia, bad), -1);
    // The handle still held the released address before this call, so the failed analysis must
    // clear it.
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(nxpSparseSymSolve(nullptr, 1, b, x), -3);
    // The injected error leaves the analysis alone and shows up in the factorisation. The same
    // handle can then be factored again without a new analysis.
    nxpSparseSymInjectError(22, -2);
    ASSERT_EQ(nxpSparseSymAnalyse(&h, 3, a, ia, ja), 0);
    EXPECT_EQ(nxpSparseSymFactor(h, a), -2);
    EXPECT_EQ(nxpSparseSymFactor(h, a), 0);  // the injection is used once
    nxpSparseSymRelease(h);
}
