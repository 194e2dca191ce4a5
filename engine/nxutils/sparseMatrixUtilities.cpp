#include "sparseMatrixUtilities.h"

#include <climits>
#include <vector>

int scsrMTranspose(const float* values, const int* columns, const int* rowIndex, int m, int n, float* valuesT,
                   int* columnsT, int* rowIndexT) {
    constexpr int kMaxDim = 1 << 25;
    if (m < 1 || n < 1 || m >= kMaxDim || n >= kMaxDim) return -1;
    if (!rowIndex || !rowIndexT || rowIndex[0] != 1) return -1;
    for (int i = 0; i < m; ++i)
        if (rowIndex[i + 1] < rowIndex[i]) return -1;
    const int nnz = rowIndex[m] - 1;
    if (nnz > 0 && (!values || !columns)) return -1;
    // Counting transpose: entries per column, then one stable pass over the rows, so large
    // dimensions never collide the way packed sort keys would.
    std::vector<int> next(static_cast<std::size_t>(n) + 1, 0);
    for (int k = 0; k < nnz; ++k) {
        const int c = columns[k];
        if (c < 1 || c > n) return -1;
        ++next[c];
    }
    long long total = 0;
    for (int j = 1; j <= n; ++j) total += next[j] > 0 ? next[j] : 1;
    if (total >= INT_MAX) return -1;
    if (total > 0 && (!valuesT || !columnsT)) return -1;

    // next[j] becomes the zero-based position of the next entry of transposed row j.
    int c = 0;
    for (int j = 1; j <= n; ++j) {
        const int count = next[j];
        rowIndexT[j - 1] = c + 1;
        if (count == 0) {
            valuesT[c] = 0.0f;
            columnsT[c] = 1;
            next[j] = -1;
            ++c;
        } else {
            next[j] = c;
            c += count;
        }
    }
    rowIndexT[n] = c + 1;
    for (int i = 0; i < m; ++i) {
        for (int k = rowIndex[i] - 1; k < rowIndex[i + 1] - 1; ++k) {
            const int pos = next[columns[k]]++;
            valuesT[pos] = values[k];
            columnsT[pos] = i + 1;
        }
    }
    return 0;
}
