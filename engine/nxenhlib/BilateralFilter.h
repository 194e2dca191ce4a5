#pragma once
// Joint bilateral filter of one float plane on a bilateral grid: pixels are accumulated into a
// coarse (x, y, range) grid, the grid is blurred and normalised, and every pixel is read back
// by trilinear interpolation. The grids persist between runs of the same size (temporal mode
// blends each run's grid with the previous one).
#include <cstddef>
#include <initializer_list>

#include "img.h"

// Grid arrays: cell (x, y, z) is element (y * gridW + x) * gridD + z, followed by one guard word.
float* gridAlloc(std::size_t cells);
// Checks the guard word (throws int 104 when it was overwritten), frees, nulls the pointer.
void gridRelease(float*& grid, std::size_t cells);
// The grid blur: per y plane the inner ring is replicated and a 3x3 [1 2 1] x [1 2 1] / 16
// filter over (x, z) goes into tmp; then planes 1 and gridH - 2 of tmp copy their inner
// neighbours and an unnormalised vertical [1 2 1] of tmp goes back into the grid's inner part.
void gridBlur(float* grid, float* tmp, int gridW, int gridH, int gridD);

// Trilinear read-back of a normalised grid at every pixel: x' = padXY + 0.5 + j / sampleS (and
// so for y), z' = (clamp(edge, lo, hi) - lo) / sr + zoff, at most zMax; replaces the image.
void sliceGrid(const float* grid, int gridW, int gridH, int gridD, int padXY, int sampleS, float lo, float hi,
               float sr, float zoff, float zMax, IMG<float, 1>& image, IMG<float, 1>& edge);

// Row y of a plane, by its byte step.
inline const float* gridRowOf(const IMG<float, 1>& im, int y) {
    return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(im.data) +
                                          static_cast<std::ptrdiff_t>(y) * im.step);
}
inline float* gridRowOf(IMG<float, 1>& im, int y) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(im.data) +
                                    static_cast<std::ptrdiff_t>(y) * im.step);
}

// Geometry and the scratch / previous-run grids shared by the filters built on one grid.
class BilateralGridBase {
public:
    int m_gridW = 0, m_gridH = 0, m_gridD = 0;
    int m_padXY = 1, m_padZ = 1;
    int m_width = 0, m_height = 0;
    float m_min = 0.0f, m_max = 0.0f;
    int m_sampleS = 0;
    float m_sampleR = 0.0f;
    float* m_tmpGrid = nullptr;
    int m_temporal = 0;
    float* m_prevGrid = nullptr;
    int m_firstRun = 1;

protected:
    std::size_t cells() const {
        return static_cast<std::size_t>(m_gridW) * static_cast<std::size_t>(m_gridH) *
               static_cast<std::size_t>(m_gridD);
    }
    // Frees `own`, then the scratch and previous grids; rethrows the last guard failure.
    void releaseGrids(std::initializer_list<float**> own);
    // releaseGrids for a destructor: stays quiet while another exception unwinds.
    void releaseOnDestroy(std::initializer_list<float**> own);
    // The common part of setup: 5 when sampleS < 2 or sampleR is not positive, 2 for an empty
    // size (nothing changes), else stores the geometry with a range depth of at most maxDepth
    // and reallocates `own` (then scratch, then previous when temporal) when the grid size or
    // the mode changed or `primary` is missing. Always resets firstRun.
    int setupGrid(int width, int height, int sampleS, int temporal, float min, float max, float sampleR,
                  int maxDepth, float* primary, std::initializer_list<float**> own);
    // Temporal mode: after the first run blends `grid` with the previous run's grid by
    // clamp(blend, 0, 1), then keeps it for the next run.
    void carryOver(float* grid, float blend);
};

class BilateralFilter : public BilateralGridBase {
public:
    BilateralFilter();
    ~BilateralFilter() noexcept(false);
    BilateralFilter(const BilateralFilter&) = delete;
    BilateralFilter& operator=(const BilateralFilter&) = delete;

    // 5 when sampleS < 2 or sampleR is not positive (nothing changes), 2 for an empty size,
    // else 0. Reallocates when the grid size or the mode changed; always resets firstRun.
    int setup(int width, int height, int sampleS, int temporal, float min, float max, float sampleR);
    // Filters `image` in place with `edge` giving the range coordinate. 2 when the regions do not
    // fit the set-up size (nothing changes), else 0.
    int run(IMG<float, 1>& image, IMG<float, 1>& edge, float blend);
    void buildGrid(IMG<float, 1>& image, IMG<float, 1>& edge);
    void interpGrid(IMG<float, 1>& image, IMG<float, 1>& edge);

    float* m_weights = nullptr;
    float* m_grid = nullptr;
};
