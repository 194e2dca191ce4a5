/*
 * Multiplies single-precision CSR matrices with one-based indices, by another sparse matrix or by
 * a dense vector. The sparse product first counts the entries of each result row, turns the counts
 * into offsets, then fills the rows in parallel, so the threads write to disjoint ranges.
 */
#include "nxp/sparseblas.h"

#include <algorithm>
#include <vector>

#include <omp.h>

void nxpScsrMultCsr(int m, int n, int k, const float* a, const int* ja, const int* ia, const float* b,
                    const int* jb, const int* ib, float* c, int* jc, int* ic, int nzmax, int* info_p) {
    (void)n;
    // Pass 1: entries per row of C; pass 2: the rows themselves, each into its own slots.
    std::vector<long long> count(static_cast<size_t>(m) + 1, 0);
#pragma omp parallel
    {
        // mark[col] holds the last row that met the column, so it needs no clearing between rows.
        std::vector<int> mark(static_cast<size_t>(k), -1);
#pragma omp for schedule(dynamic, 256)
        for (int i = 0; i < m; ++i) {
            long long cnt = 0;
            for (int p = ia[i] - 1; p < ia[i + 1] - 1; ++p) {
                const int r = ja[p] - 1;
                for (int q = ib[r] - 1; q < ib[r + 1] - 1; ++q) {
                    const int col = jb[q] - 1;
                    if (mark[col] != i) {
                        mark[col] = i;
                        ++cnt;
                    }
                }
            }
            count[i + 1] = cnt;
        }
    }
    // Counts were stored one place up, so after summing, count[i] is where row i starts and
    // count[m] is the total.
    for (int i = 0; i < m; ++i) count[i + 1] += count[i];
    int rows = m;
    *info_p = 0;
    if (count[m] > nzmax) {
        // Keeps the leading rows that fit completely. Offsets 0, 3, 5, 9 with nzmax 6 give rows =
        // 2 and *info_p = 3, the one-based number of the first row left out.
        rows = static_cast<int>(std::upper_bound(count.begin(), count.end(), static_cast<long long>(nzmax)) -
                                count.begin()) -
               1;
        *info_p = rows + 1;
    }
    for (int i = 0; i <= rows; ++i) ic[i] = static_cast<int>(count[i]) + 1;
#pragma omp parallel
    {
        std::vector<float> acc(static_cast<size_t>(k), 0.0f);
        std::vector<int> mark(static_cast<size_t>(k), -1), cols;
#pragma omp for schedule(dynamic, 256)
        for (int i = 0; i < rows; ++i) {
            cols.clear();
            for (int p = ia[i] - 1; p < ia[i + 1] - 1; ++p) {
                const int r = ja[p] - 1;
                const float av = a[p];
                for (int q = ib[r] - 1; q < ib[r + 1] - 1; ++q) {
                    const int col = jb[q] - 1;
                    if (mark[col] != i) {
                        mark[col] = i;
                        // Sums are cleared on first use in a row, so the cost follows the entries
                        // met, not the k columns.
                        acc[col] = 0.0f;
                        cols.push_back(col);
                    }
                    acc[col] += av * b[q];
                }
            }
            // Columns are collected in order of discovery; sorting makes them ascend within each
            // row. Sums that cancel to zero are still stored, matching the first pass.
            std::sort(cols.begin(), cols.end());
            long long o = count[i];
            for (int col : cols) {
                jc[o] = col + 1;
                c[o] = acc[col];
                ++o;
            }
        }
    }
}

// Here ia comes before ja, the reverse of nxpScsrMultCsr. y must not overlap x, which other rows
// are still reading.
void nxpScsrGemv(int m, const float* a, const int* ia, const int* ja, const float* x, float* y) {
#pragma omp parallel for schedule(static)
    for (int i = 0; i < m; ++i) {
        float s = 0.0f;
        for (int p = ia[i] - 1; p < ia[i + 1] - 1; ++p) s += a[p] * x[ja[p] - 1];
        y[i] = s;
    }
}
