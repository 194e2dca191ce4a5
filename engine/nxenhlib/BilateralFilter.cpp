/*
 * Smooths a plane while keeping the edges of a guide plane, using a coarse grid over position and
 * guide value. setup sizes the grids and must succeed before run, which sums pixels and counts
 * into cells, blurs both, divides them, optionally blends with the previous run and reads the
 * result back by interpolation. A grid is stored as gridH planes of gridW rows of gridD range
 * cells, so range neighbours are adjacent in memory. The base class owns the scratch and history
 * grids; a derived class passes the addresses of its own grids so that all are allocated and
 * released together.
 */
#include "BilateralFilter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <vector>

#include "nxp/alloc.h"

namespace {

// Bit pattern stored in one extra slot behind the last cell; a changed value at release reveals a
// write past the end of the grid.
constexpr std::uint32_t kGuard = 0x6d6d6d6du;

void fillGrid(float* g, std::size_t n, float v) { std::fill(g, g + n, v); }

// 3x3 binomial blur of one (x, z) plane of gridW rows of gridD values into tmp, after the
// inner ring of the plane has been replicated from its neighbours.
void blurPlane(float* a, float* t, int gw, int gd) {
    auto at = [&](int x, int z) -> float& { return a[static_cast<std::size_t>(x) * gd + z]; };
    std::memcpy(&at(1, 1), &at(2, 1), sizeof(float) * (gd - 2));
    std::memcpy(&at(gw - 2, 1), &at(gw - 3, 1), sizeof(float) * (gd - 2));
    for (int x = 1; x < gw - 1; ++x) {
        // The x borders are filled first, so this pass also sets the corners from rows that
        // already hold copied values.
        at(x, 1) = at(x, 2);
        at(x, gd - 2) = at(x, gd - 3);
    }
    // The outermost layer is read but never written. It still holds its fill value, so in
    // BilateralFilter it adds nothing to the sums and next to nothing to the counts.
    for (int x = 1; x < gw - 1; ++x) {
        const float* r0 = &at(x - 1, 0);
        const float* r1 = &at(x, 0);
        const float* r2 = &at(x + 1, 0);
        float* o = t + static_cast<std::size_t>(x) * gd;
        for (int z = 1; z < gd - 1; ++z) {
            const float s0 = r0[z - 1] + 2.0f * r0[z] + r0[z + 1];
            const float s1 = r1[z - 1] + 2.0f * r1[z] + r1[z + 1];
            const float s2 = r2[z - 1] + 2.0f * r2[z] + r2[z + 1];
            o[z] = (s0 + 2.0f * s1 + s2) * (1.0f / 16.0f);
        }
    }
}

}  // namespace

float* gridAlloc(std::size_t cells) {
    float* g = static_cast<float*>(nxpAlignedMalloc((cells + 1) * sizeof(float)));
    if (!g) throw 1;
    std::memcpy(g + cells, &kGuard, sizeof kGuard);
    return g;
}

// The guard sits at grid + cells, so cells must be the count used for the allocation. The memory
// is freed and the pointer cleared before the throw, so a damaged grid is neither leaked nor freed
// twice; a null grid is ignored.
void gridRelease(float*& grid, std::size_t cells) {
    if (!grid) return;
    std::uint32_t v;
    std::memcpy(&v, grid + cells, sizeof v);
    nxpAlignedFree(grid);
    grid = nullptr;
    if (v != kGuard) throw 104;
}

// Blurs grid in place with tmp as scratch of the same size: first within each y plane into tmp,
// then across planes back into grid. The second pass has weights 1, 2, 1 without a division, so a
// uniform area comes out four times larger. That factor cancels when two grids blurred this way
// are divided by each other.
void gridBlur(float* grid, float* tmp, int gw, int gh, int gd) {
    const std::size_t plane = static_cast<std::size_t>(gw) * gd;
    fillGrid(tmp, plane * gh, 0.0f);
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = 0; y < gh; ++y) blurPlane(grid + plane * y, tmp + plane * y, gw, gd);
    std::memcpy(tmp + plane, tmp + plane * 2, plane * sizeof(float));
    std::memcpy(tmp + plane * (gh - 2), tmp + plane * (gh - 3), plane * sizeof(float));
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = 1; y < gh - 1; ++y) {
        const float* a = tmp + plane * (y - 1);
        const float* b = tmp + plane * y;
        const float* c = tmp + plane * (y + 1);
        float* o = grid + plane * y;
        for (int x = 1; x < gw - 1; ++x)
            for (int z = 1; z < gd - 1; ++z) {
                const std::size_t i = static_cast<std::size_t>(x) * gd + z;
                o[i] = a[i] + 2.0f * b[i] + c[i];
            }
    }
}

// Reads the grid at each pixel's position and edge value by trilinear interpolation and overwrites
// image. Both planes may be the same one, because a row's range coordinates are all computed
// before that row is written.
void sliceGrid(const float* grid, int gw, int gh, int gd, int padXY, int sampleS, float lo, float hi,
               float sr, float zoff, float zMax, IMG<float, 1>& image, IMG<float, 1>& edge) {
    const int w = image.roiWidth, h = image.roiHeight;
    std::vector<int> colOff(w);
    std::vector<float> colFrac(w);
    for (int j = 0; j < w; ++j) {
        // The half cell lines the samples up with cell centres. With sampleS = 16, buildGrid puts
        // columns 0 to 15 into cell padXY + 1, and column 8 lands here at padXY + 0.5 + 0.5,
        // exactly on that cell; column 0 lies halfway towards the cell before it.
        const float xf =
            static_cast<float>(padXY) + 0.5f + static_cast<float>(j) / static_cast<float>(sampleS);
        const int x0 = static_cast<int>(xf);
        colOff[j] = gd * x0;
        colFrac[j] = xf - static_cast<float>(x0);
    }
    const std::size_t plane = static_cast<std::size_t>(gw) * gd;
    (void)gh;
#pragma omp parallel
    {
        // Per row: the two grid planes around it blended into one, and the range coordinates.
        std::vector<float> slice(plane), zRow(w);
#pragma omp for schedule(dynamic, 1)
        for (int i = 0; i < h; ++i) {
            const float yf =
                static_cast<float>(padXY) + 0.5f + static_cast<float>(i) / static_cast<float>(sampleS);
            const int y0 = static_cast<int>(yf);
            const float fy = yf - static_cast<float>(y0);
            const float* g0 = grid + plane * y0;
            const float* g1 = g0 + plane;
            float* sl = slice.data();
#pragma omp simd
            // Blending the two planes once per image row leaves only a two-way interpolation for
            // each pixel.
            for (std::size_t k = 0; k < plane; ++k) sl[k] = g0[k] + fy * (g1[k] - g0[k]);
            const float* ed = gridRowOf(edge, i);
            float* zr = zRow.data();
#pragma omp simd
            for (int j = 0; j < w; ++j) {
                float e = ed[j];
                e = e > hi ? hi : (e < lo ? lo : e);
                const float zf = (e - lo) / sr + zoff;
                // A NaN fails the comparison and takes zMax, so the cell index below stays within
                // the grid.
                zr[j] = zf < zMax ? zf : zMax;
            }
            float* im = gridRowOf(image, i);
            for (int j = 0; j < w; ++j) {
                const float zf = zr[j];
                const int z0 = static_cast<int>(zf);
                const float fz = zf - static_cast<float>(z0);
                // c[1] is the next range cell and c[gd] the same range cell one grid column
                // further on.
                const float* c = sl + colOff[j] + z0;
                const float a0 = c[0] + fz * (c[1] - c[0]);
                const float a1 = c[gd] + fz * (c[gd + 1] - c[gd]);
                im[j] = a0 + colFrac[j] * (a1 - a0);
            }
        }
    }
}

// One damaged grid must not keep the others from being freed, so the error is remembered and
// thrown only after the last release.
void BilateralGridBase::releaseGrids(std::initializer_list<float**> own) {
    const std::size_t n = cells();
    int bad = 0;
    auto drop = [&](float** g) {
        try {
            gridRelease(*g, n);
        } catch (int e) {
            bad = e;
        }
    };
    for (float** g : own) drop(g);
    drop(&m_tmpGrid);
    drop(&m_prevGrid);
    if (bad) throw bad;
}

// Throwing while another exception unwinds the stack would end the program, so in that case a
// guard error is dropped.
void BilateralGridBase::releaseOnDestroy(std::initializer_list<float**> own) {
    if (std::uncaught_exceptions() > 0) {
        try {
            releaseGrids(own);
        } catch (...) {
        }
        return;
    }
    releaseGrids(own);
}

int BilateralGridBase::setupGrid(int width, int height, int sampleS, int temporal, float min, float max,
                                 float sampleR, int maxDepth, float* primary,
                                 std::initializer_list<float**> own) {
    if (sampleS < 2 || !(sampleR > 0.0f)) return 5;
    if (width <= 0 || height <= 0) return 2;
    const bool sizeChanged = width != m_width || height != m_height;
    m_width = width;
    m_height = height;
    m_min = min;
    m_max = max;
    m_sampleS = sampleS;
    m_sampleR = sampleR;
    // Rounds up so that a partial cell at the border counts: a width of 100 with sampleS = 16
    // needs 7 cells, the last holding 4 columns. The rest is padding on both sides plus one outer
    // cell each.
    const int gw = (width + sampleS - 1) / sampleS + 2 * m_padXY + 2;
    const int gh = (height + sampleS - 1) / sampleS + 2 * m_padXY + 2;
    const float span = max > min ? max - min : 0.0f;
    int q = static_cast<int>(static_cast<double>(span) / sampleR);
    // Rounds the number of range cells up: a span of 1 with sampleR = 0.3 gives 3, and since 0.9 <
    // 1 it becomes 4.
    if (q * sampleR < span) ++q;
    const int gd = std::min(maxDepth, q + 2 * m_padZ + 2);
    if (gw != m_gridW || gh != m_gridH || gd != m_gridD || temporal != m_temporal || sizeChanged ||
        !primary) {
        // Must come before the grid dimensions change, because the guards are looked up at the old
        // cell count.
        releaseGrids(own);
        m_gridW = gw;
        m_gridH = gh;
        m_gridD = gd;
        m_temporal = temporal;
        const std::size_t n = cells();
        for (float** g : own) *g = gridAlloc(n);
        m_tmpGrid = gridAlloc(n);
        if (m_temporal) m_prevGrid = gridAlloc(n);
    }
    // Grids of unchanged size are reused, so this flag is what stops the history of an earlier
    // setup from being blended into the next run.
    m_firstRun = 1;
    return 0;
}

void BilateralGridBase::carryOver(float* grid, float blend) {
    if (!m_temporal) return;
    const std::size_t n = cells();
    if (!m_firstRun) {
        const float c = std::min(1.0f, std::max(0.0f, blend));
        for (std::size_t i = 0; i < n; ++i) grid[i] = m_prevGrid[i] * c + grid[i] * (1.0f - c);
    }
    std::memcpy(m_prevGrid, grid, n * sizeof(float));
}

BilateralFilter::BilateralFilter() = default;

// A destructor is noexcept by default, and a guard error thrown from it would then end the
// program.
BilateralFilter::~BilateralFilter() noexcept(false) { releaseOnDestroy({&m_weights, &m_grid}); }

int BilateralFilter::setup(int width, int height, int sampleS, int temporal, float min, float max,
                           float sampleR) {
    return setupGrid(width, height, sampleS, temporal, min, max, sampleR, 250, m_grid, {&m_weights, &m_grid});
}

int BilateralFilter::run(IMG<float, 1>& image, IMG<float, 1>& edge, float blend) {
    if (!m_grid || image.roiWidth != edge.roiWidth || image.roiHeight != edge.roiHeight ||
        image.roiWidth != m_width || image.roiHeight != m_height)
        return 2;
    const std::size_t n = cells();
    // The tiny start count keeps cells that no pixel reaches from dividing 0 by 0; they come out
    // as 0. It is far too small to shift a cell with real counts.
    fillGrid(m_weights, n, 1e-11f);
    fillGrid(m_grid, n, 0.0f);
    buildGrid(image, edge);
    carryOver(m_grid, blend);
    interpGrid(image, edge);
    m_firstRun = 0;
    return 0;
}

// The edge plane chooses the range cell while the image plane supplies the value added there,
// which is how a guide steers the smoothing of another plane.
void BilateralFilter::buildGrid(IMG<float, 1>& image, IMG<float, 1>& edge) {
    const int S = m_sampleS, gw = m_gridW, gd = m_gridD, pad = m_padXY, w = m_width;
    const float lo = m_min, hi = m_max, sr = m_sampleR, zoff = static_cast<float>(m_padZ + 1);
    // The last data cell along the range: a value at the very top of the range, or a range
    // sampling so fine that the depth was capped, must not land in the ring or beyond the grid.
    const int zTop = gd - 3;
    std::vector<int> colCell(w);
    for (int j = 0; j < w; ++j) colCell[j] = (pad + 1 + j / S) * gd;
    const int cellRows = (m_height + S - 1) / S;
    // Rows of cells are independent: each worker sums one row of cells at a time in banks of its
    // own and then adds them into the grid.
    const std::size_t planeCells = static_cast<std::size_t>(gw) * gd;
#pragma omp parallel
    {
        std::vector<int> zRow(w);
        // Two banks of (sum, count) pairs for one row of cells: neighbouring pixels add into
        // different banks, so adds into one cell do not wait on each other.
        std::vector<float> bank(4 * planeCells);
#pragma omp for schedule(dynamic, 1)
        for (int cy = 0; cy < cellRows; ++cy) {
            const std::size_t plane = static_cast<std::size_t>(pad + 1 + cy) * planeCells;
            std::fill(bank.begin(), bank.end(), 0.0f);
            float* b0 = bank.data();
            float* b1 = b0 + 2 * planeCells;
            for (int i = cy * S; i < std::min(m_height, (cy + 1) * S); ++i) {
                const float* im = gridRowOf(image, i);
                const float* ed = gridRowOf(edge, i);
                int* zr = zRow.data();
#pragma omp simd
                for (int j = 0; j < w; ++j) {
                    float e = ed[j];
                    e = e > hi ? hi : (e < lo ? lo : e);
                    float u = (e - lo) / sr + zoff;
                    // Caps the value before the integer conversion, which could overflow for a
                    // very small sampleR. A NaN also ends here and is then limited to zTop.
                    u = u < 255.0f ? u : 255.0f;
                    const int z = static_cast<int>(u);
                    // Doubled because each bank cell is a (sum, count) pair.
                    zr[j] = 2 * (colCell[j] + (z < zTop ? z : zTop));
                }
                int j = 0;
                for (; j + 1 < w; j += 2) {
                    float* p0 = b0 + zr[j];
                    float* p1 = b1 + zr[j + 1];
                    p0[0] += im[j];
                    p0[1] += 1.0f;
                    p1[0] += im[j + 1];
                    p1[1] += 1.0f;
                }
                // An odd width leaves one last column without a partner.
                if (j < w) {
                    b0[zr[j]] += im[j];
                    b0[zr[j] + 1] += 1.0f;
                }
            }
            // Each row of cells has its own plane in the grid, so workers can add here without
            // locking.
            float* grid = m_grid + plane;
            float* weights = m_weights + plane;
            for (std::size_t c = 0; c < planeCells; ++c) {
                grid[c] += b0[2 * c] + b1[2 * c];
                weights[c] += b0[2 * c + 1] + b1[2 * c + 1];
            }
        }
    }
    gridBlur(m_weights, m_tmpGrid, m_gridW, m_gridH, m_gridD);
    gridBlur(m_grid, m_tmpGrid, m_gridW, m_gridH, m_gridD);
    const std::size_t n = cells();
#pragma omp parallel for schedule(static)
    // Turns sums into means: pixels of 0.2 and 0.4 in one cell give 0.6 / 2 = 0.3. Sums and counts
    // went through the same blur, so its scale drops out, and cells holding fewer pixels weigh
    // less in their neighbours' means.
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(n); ++i) m_grid[i] /= m_weights[i];
}

void BilateralFilter::interpGrid(IMG<float, 1>& image, IMG<float, 1>& edge) {
    const int zMaxCell = m_gridD - 3;  // keeps z0 + 1 inside the data cells and their ring
    // Half a cell less than the offset in buildGrid, so a value in the middle of a range step
    // reads exactly the cell it was added to.
    const float zoff = static_cast<float>(m_padZ) + 0.5f;
    sliceGrid(m_grid, m_gridW, m_gridH, m_gridD, m_padXY, m_sampleS, m_min, m_max, m_sampleR, zoff,
              static_cast<float>(zMaxCell) + 0.5f, image, edge);
}
