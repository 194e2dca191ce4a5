#pragma once
// Tile plans of the host-image and plane tile drivers, their overlap blend weights and the
// guarded band buffers they assemble output in.
#include <algorithm>
#include <cstddef>
#include <vector>

int roundUp16(int v);  // smallest multiple of 16 not below v (v >= 0)
int roundUp2(int v);   // even v stays, odd v + 1

// One dimension: `overlap` is a fraction of a tile in [0, 1). Writes the tile size and the
// distance between tile origins; returns the planned tile count.
int computeTileLayout(int length, int blockSize, int* tile, int* step, float overlap);
// The same with the overlap in pixels (0 <= overlap < blockSize); sizes kept even.
int computeTileLayoutOverlap(int length, int blockSize, int overlap, int* tile, int* step);

// Overlap weights of the new tile for an overlap of L pixels: (k + 1)/(L + 1) for L < 4, from
// 4 on the normalised running sum of a Blackman window of parameter `shape` (shape < 0), an
// S-curve from exactly 0 to exactly 1; shape >= 0 gives the straight line k/(L - 1).
std::vector<float> makeBlendRamp(int L, float shape);

// Walks of tile size `tile` along `length` with origin distance `step` advance only for a
// positive step; a tile that already reaches the far edge needs none.
inline bool tileWalkAdvances(int length, int tile, int step) { return tile >= length || step >= 1; }

// Byte buffer with one guard byte (109) after its usable size, optionally from a caller's
// allocator pair (both must be given).
using NxAllocFn = void* (*)(std::size_t size, void* userData);
using NxFreeFn = void (*)(void* p, void* userData);
struct CGuardBuffer {
    unsigned char* data = nullptr;
    int guardIndex = 0;
    bool external = false;
    NxAllocFn alloc = nullptr;
    NxFreeFn free = nullptr;
    void* userData = nullptr;

    // S usable bytes; heap memory when the caller's allocator is missing or fails.
    static CGuardBuffer* create(std::size_t S, NxAllocFn alloc, NxFreeFn free, void* userData);
    // Checks the guard (throws the int 104 when it changed, the buffer is then kept), frees
    // the memory and deletes the record. Null is ignored. Where no exception may leave (another
    // failure unwinding, a parallel region) a changed guard is kept for the export as 103.
    static void release(CGuardBuffer* b);
};

// The next-tile rule of the sequential tile walkers: the first call (`first`; the walkers that
// merge tiles pass doneX = doneY = 0) stays at (0, 0); later calls move right, then to the next
// band (doneY = end row of the band left, doneX = 0), each last tile flush with the far edge.
// False after the last tile.
inline bool nextTileOrigin(bool first, int& x, int& y, int& doneX, int& doneY, int w, int h, int tileW,
                           int tileH, int stepX, int stepY) {
    if (first) return true;
    if (x + tileW < w) {
        x += stepX;
        if (x + tileW > w) x = w - tileW;
        if (x < 0) x = 0;
        return true;
    }
    if (y + tileH < h) {
        doneY = y + tileH < h ? y + tileH : h;
        y += stepY;
        if (y + tileH > h) y = h - tileH;
        if (y < 0) y = 0;
        x = 0;
        doneX = 0;
        return true;
    }
    return false;
}

// Size, tile plan and position of a tile walker over a w x h image.
struct CTileGrid {
    int m_w = 0, m_h = 0;
    int m_tileW = 0, m_tileH = 0;
    int m_stepX = 0, m_stepY = 0;  // distance between neighbouring tile origins
    int m_numX = 0, m_numY = 0;    // planned tiles per row and per column
    int m_x = 0, m_y = 0;          // origin of the current tile
    int m_doneX = 0;               // columns of the current band already merged
    int m_doneY = 0;               // end row of the previous band

    // The next-tile rule; `first` keeps the walk at (0, 0). False after the last tile.
    bool nextTile(bool first) {
        return nextTileOrigin(first, m_x, m_y, m_doneX, m_doneY, m_w, m_h, m_tileW, m_tileH, m_stepX,
                              m_stepY);
    }
    // The part of the current tile inside the image.
    int effW() const { return std::min(m_tileW, m_w - m_x); }
    int effH() const { return std::min(m_tileH, m_h - m_y); }
};
