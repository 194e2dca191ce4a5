#pragma once
// Sparse matrix helpers over one-based compressed sparse rows (values, columns, m + 1 row
// starts beginning at 1).

// Transposes the m x n matrix (values, columns, rowIndex) into (valuesT, columnsT, rowIndexT):
// n + 1 row starts, entries of each row in ascending input row. A column of the input without
// entries becomes a row holding one explicit 0 in column 1, so the caller provides room for
// nnz entries plus one per empty column. Returns 0, or -1 with the outputs untouched when m or
// n is below 1 or at least 2^25, or the input is malformed (row starts not beginning at 1 or
// decreasing, a column outside 1..n).
int scsrMTranspose(const float* values, const int* columns, const int* rowIndex, int m, int n, float* valuesT,
                   int* columnsT, int* rowIndexT);
