/*
 * Checks scsrMTranspose, which turns a matrix in one-based compressed rows into its transpose in
 * the same layout. An input column without entries becomes an output row with one stored zero in
 * column 1, so the result can hold up to n entries more than the input. The transpose helper makes
 * room for these and fills its arrays with -9, which exposes stray writes. Results are compared
 * with listed arrays, a dense random matrix and a very tall one, and refused input must leave the
 * outputs as they were.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sparseMatrixUtilities.h"

namespace {
struct Result {
    std::vector<float> v;
    std::vector<int> c, r;
};
Result transpose(const std::vector<float>& v, const std::vector<int>& c, const std::vector<int>& r, int m,
                 int n, int rc = 0) {
    // Up to n filler zeros may join the entries; the one further element stays as a guard and can
    // be read even when every column was empty.
    Result t{std::vector<float>(v.size() + n + 1, -9.f), std::vector<int>(v.size() + n + 1, -9),
             std::vector<int>(n + 1, -9)};
    EXPECT_EQ(scsrMTranspose(v.data(), c.data(), r.data(), m, n, t.v.data(), t.c.data(), t.r.data()), rc);
    return t;
}
}  // namespace

TEST(SparseTranspose, SmallCasesWithEmptyColumns) {
    struct Case {
        int m, n;
        std::vector<float> v;
        std::vector<int> c, r;
        std::vector<float> vt;
        std::vector<int> ct, rt;
    } cases[] = {
        // rows (1, 0, 2) and (0, 3, 0)
        {2, 3, {1, 2, 3}, {1, 3, 2}, {1, 3, 4}, {1, 3, 2}, {1, 2, 1}, {1, 2, 3, 4}},
        // rows (1, 0) and (2, 0): the second column is empty
        {2, 2, {1, 2}, {1, 1}, {1, 2, 3}, {1, 2, 0}, {1, 2, 1}, {1, 3, 4}},
        // no entries at all
        {3, 3, {}, {}, {1, 1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {1, 2, 3, 4}},
    };
    for (const Case& k : cases) {
        const Result t = transpose(k.v, k.c, k.r, k.m, k.n);
        EXPECT_EQ(std::vector<int>(t.r.begin(), t.r.end()), k.rt);
        // The last row start is one-based and points past the end, so 4 in {1, 3, 4} means three
        // entries, the filler included.
        const int nt = k.rt.back() - 1;
        EXPECT_EQ(std::vector<float>(t.v.begin(), t.v.begin() + nt), k.vt);
        EXPECT_EQ(std::vector<int>(t.c.begin(), t.c.begin() + nt), k.ct);
        EXPECT_EQ(t.v[nt], -9.f);  // nothing written past the entries
    }
}

TEST(SparseTranspose, MatchesTheDenseTransposeOfARandomMatrix) {
    const int m = 37, n = 23;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<std::vector<float>> dense(m, std::vector<float>(n, 0.f));
    std::vector<float> v;
    // The first row starts at 1, and after each row the start of the next is appended, giving m +
    // 1 values in all.
    std::vector<int> c, r{1};
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j)
            if (j != 5 && u(rng) < 0.2f) {  // column 6 stays empty
                // Stored values are at least 1, so a 0 in the result can only be a filler.
                dense[i][j] = 1 + u(rng);
                v.push_back(dense[i][j]);
                c.push_back(j + 1);
            }
        r.push_back(static_cast<int>(v.size()) + 1);
    }
    const Result t = transpose(v, c, r, m, n);
    for (int j = 0; j < n; ++j) {
        int prevRow = 0;
        std::vector<float> row(m, 0.f);
        for (int k = t.r[j] - 1; k < t.r[j + 1] - 1; ++k) {
            ASSERT_GT(t.c[k], prevRow);  // ascending input rows
            prevRow = t.c[k];
            // The filler of the empty column adds 0 to the first element, so the comparison with
            // the dense matrix still holds.
            row[t.c[k] - 1] += t.v[k];
        }
        for (int i = 0; i < m; ++i) EXPECT_EQ(row[i], dense[i][j]) << i << "," << j;
    }
    // The empty column must give exactly one entry, with value 0 in column 1.
    EXPECT_EQ(t.r[6] - t.r[5], 1);
    EXPECT_EQ(t.v[t.r[5] - 1], 0.f);
    EXPECT_EQ(t.c[t.r[5] - 1], 1);
}

TEST(SparseTranspose, RowsBeyondTenMillionKeepTheirPlace) {
    // Packed keys row + 1e7 * column would move these entries into the wrong column.
    const int m = 12000000, n = 2;
    std::vector<int> r(m + 1);
    // With such a key, row 10000005 of column 1 would give 20000005, the same as row 5 of column
    // 2.
    std::vector<float> v = {5, 6, 7};
    std::vector<int> c = {2, 1, 2};
    // Entries in rows 1 (column 2), 10000005 (column 1) and 12000000 (column 2).
    for (int i = 0; i <= m; ++i) r[i] = 1 + (i >= 1) + (i >= 10000005) + (i >= m);
    const Result t = transpose(v, c, r, m, n);
    // Column 1 holds one entry and column 2 two, so 6 comes first, followed by 5 and 7 in row
    // order.
    EXPECT_EQ(t.r, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(t.c[0], 10000005);
    EXPECT_EQ(t.v[0], 6);
    EXPECT_EQ(t.c[1], 1);
    EXPECT_EQ(t.c[2], 12000000);
    EXPECT_EQ(t.v[2], 7);
}

TEST(SparseTranspose, RefusesHugeOrMalformedInputUntouched) {
    const float v[1] = {1};
    // With n = 2 the column numbers 3 and 0 fall outside the one-based range 1 … 2.
    const int one[1] = {1}, three[1] = {3}, zero[1] = {0};
    // Row starts must begin at 1 and must not decrease; zeroBased breaks the first rule and
    // falling the second.
    const int rows[2] = {1, 2}, zeroBased[2] = {0, 1}, falling[3] = {1, 2, 1};
    const int hugeRows[2] = {1, 1};  // a 2^25-row matrix is refused before its row starts are read
    struct Case {
        const int* columns;
        const int* rowIndex;
        int m, n;
    } cases[] = {
        {one, rows, 1, 1 << 25}, {one, hugeRows, 1 << 25, 2}, {one, rows, 1, 0},      {one, rows, 0, 2},
        {three, rows, 1, 2},     {zero, rows, 1, 2},          {one, zeroBased, 1, 2}, {one, falling, 2, 2},
    };
    // Fresh outputs for each case, so a -9 still in the first element shows that the refusal came
    // before anything was written there.
    for (const Case& k : cases) {
        float vt[4] = {-9, -9, -9, -9};
        int ct[4] = {-9, -9, -9, -9}, rt[4] = {-9, -9, -9, -9};
        EXPECT_EQ(scsrMTranspose(v, k.columns, k.rowIndex, k.m, k.n, vt, ct, rt), -1) << k.m << "x" << k.n;
        EXPECT_EQ(rt[0], -9);
        EXPECT_EQ(vt[0], -9);
        EXPECT_EQ(ct[0], -9);
    }
}
