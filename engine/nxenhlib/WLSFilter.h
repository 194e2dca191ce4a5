#pragma once
// Edge-preserving smoothing of a float plane by weighted least squares: solves (I + L) u = f,
// L a weighted Laplacian on the 4-neighbour grid whose weights fall where the guide changes
// strongly, by Jacobi-preconditioned conjugate gradients.
#include "img.h"

class WLSFilter {
public:
    WLSFilter();
    ~WLSFilter();
    WLSFilter(const WLSFilter&) = delete;
    WLSFilter& operator=(const WLSFilter&) = delete;

    // f: data term, u: initial guess in, smooth result out, g: guide (all of one size). The
    // three are clamped to [0, 1]; with logScale the guide becomes ln(0.8 g + 0.1). Returns 0
    // (nothing solved) when iterations <= 0, else 1.
    int run(IMG<float, 1>& f, IMG<float, 1>& u, IMG<float, 1>& g, bool logScale, int iterations, float lambda,
            float alpha);
    // Reallocates the arrays for a new size (throws int 120 when memory is short).
    void resize(int width, int height);
    // Builds the matrix from the guide and solves; returns 1.
    int buildSystem(const double* rhs, double* solution, int width, int height, const double* guide,
                    double lambda, double alpha, int iterations);

    double m_epsilon;
    double m_second;  // kept with the system's constants; no operation reads it
    int m_width = 0;
    int m_height = 0;
    double* m_rhs = nullptr;
    double* m_solution = nullptr;
    double* m_guide = nullptr;
    int m_pixelCount = 0;
    double* m_weightBlock = nullptr;  // 4n: horizontal, vertical, diagonal; then the solver's work array
    double* m_hWeights = nullptr;
    double* m_vWeights = nullptr;
    double* m_diag = nullptr;
    double* m_values = nullptr;
    int* m_rowStart = nullptr;
    int* m_columns = nullptr;
    int m_capacity = 0;

private:
    void freeAll();
};
