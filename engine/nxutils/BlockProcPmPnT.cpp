/*
 * Reads tiles from signed 16-bit planes and merges results directly into the output images, with
 * no strip between. init fills the outputs with a marker for pixels not yet written; getABlockLoc
 * hands out tile positions, getInBlock loads the inputs at a position, and saveOutBlock clamps a
 * result and passes it to merge. Position and outputs are shared state, so getABlockLoc and
 * saveOutBlock guard them with critical sections, while the per-tile work between can run in
 * several threads.
 */
#include "BlockProcPmPnT.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "TileLayout.h"

namespace {
// Stands for a pixel no tile has written yet. Both saveOutBlock forms clamp to -32767 at the
// lowest, so a stored sample can never equal it.
constexpr short kMarker = -32768;

// step counts bytes, hence the byte pointer. The row is widened before multiplying: row 40000 with
// a step of 60000 is 2.4e9, too large for a 32-bit int.
template <typename T>
inline const T* rowOf(const T* base, int step, int r) {
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(base) +
                                      static_cast<std::ptrdiff_t>(r) * step);
}
inline short* rowOf(short* base, int step, int r) {
    return reinterpret_cast<short*>(reinterpret_cast<unsigned char*>(base) +
                                    static_cast<std::ptrdiff_t>(r) * step);
}
// A block sample as written into an output: floats rounded to nearest (ties to even).
inline short stored(float v) { return static_cast<short>(std::nearbyint(v)); }
// Lets merge handle short blocks with the same code; no rounding is needed.
inline short stored(short v) { return v; }
inline short truncated(float v) { return static_cast<short>(static_cast<int>(v)); }
inline short truncated(short v) { return v; }
}  // namespace

CBlockProcPmPnT::CBlockProcPmPnT()
    : m_numIn(0),
      m_inImgs{},
      m_numOut(0),
      m_outImgs{},
      m_overlap(8),
      m_border(0),
      m_inScale(1.0f / 32768.0f),
      m_outScale(32768.0f) {}

int CBlockProcPmPnT::init(int numIn, IMG<short, 1>** inImgs, int numOut, IMG<short, 1>** outImgs, int tileW,
                          int tileH, int overlap, int border) {
    if (numIn < 0 || numIn > 6 || numOut < 1 || numOut > 6) return 0;
    // The planner divides by the block minus the overlap; bands need 0 <= 2*border <= overlap.
    if (overlap < 0 || overlap >= tileW || overlap >= tileH || border < 0 || 2 * border > overlap)
        throw "CBlockProcPmPnT::init - need 0 <= 2*border <= overlap < tile size";
    m_overlap = overlap;
    m_border = border;
    m_numIn = numIn;
    std::fill(m_inImgs, m_inImgs + 6, nullptr);
    std::copy(inImgs, inImgs + numIn, m_inImgs);
    m_numOut = numOut;
    std::fill(m_outImgs, m_outImgs + 6, nullptr);
    std::copy(outImgs, outImgs + numOut, m_outImgs);
    for (int i = 0; i < numOut; ++i) {
        IMG<short, 1>* o = m_outImgs[i];
        // Must finish before the first merge, which reads the marker to tell a first write from a
        // blend.
        for (int r = 0; r < o->roiHeight; ++r) std::fill_n(rowOf(o->data, o->step, r), o->roiWidth, kMarker);
        o->status = 0;
    }
    // The first output sets the size of the walk, so the other outputs and the inputs must cover
    // at least that area.
    const int W = m_outImgs[0]->roiWidth, H = m_outImgs[0]->roiHeight;
    m_numX = computeTileLayoutOverlap(W, tileW, overlap, &m_tileW, &m_stepX);
    m_numY = computeTileLayoutOverlap(H, tileH, overlap, &m_tileH, &m_stepY);
    m_x = m_y = 0;
    return 1;
}

// Returns whether there was a tile before the move, not after it. The last tile in a row is pulled
// back to the edge: with width 100, tile 40 and step 32, x runs 0, 32, then 60 instead of 64. The
// end is marked by m_y = H.
bool CBlockProcPmPnT::advance() {
    const int W = m_outImgs[0]->roiWidth, H = m_outImgs[0]->roiHeight;
    if (m_y >= H) return false;
    if (m_x + m_tileW < W) {
        m_x += m_stepX;
        if (m_x + m_tileW > W) m_x = W - m_tileW;
        if (m_x < 0) m_x = 0;
    } else if (m_y + m_tileH < H) {
        m_x = 0;
        m_y += m_stepY;
        if (m_y + m_tileH > H) m_y = H - m_tileH;
        if (m_y < 0) m_y = 0;
    } else {
        m_x = W;
        m_y = H;
    }
    return true;
}

bool CBlockProcPmPnT::getABlockLoc(int* x, int* y) {
    bool got = false;
#pragma omp critical
    {
        // The position is copied out before advance moves it, so each caller gets its own tile. At
        // the end *x and *y stay untouched and the result is false.
        if (m_y < m_outImgs[0]->roiHeight) {
            *x = m_x;
            *y = m_y;
            got = advance();
        }
    }
    return got;
}

// Reports whether the new position is a tile, so it returns 0 when leaving the last one. It takes
// no lock, unlike getABlockLoc.
int CBlockProcPmPnT::advanceBlock() { return advance() && m_y < m_outImgs[0]->roiHeight ? 1 : 0; }

// The block's own ROI sets how much is read, and the range is not checked, so x, y plus that ROI
// must lie inside the input. A sample of 16384 becomes 0.5 with the default scale.
int CBlockProcPmPnT::getInBlock(int x, int y, int index, GIMG<float>* block) {
    const IMG<short, 1>* in = m_inImgs[index];
    for (int r = 0; r < block->roiHeight; ++r) {
        const short* s = rowOf(in->data, in->step, y + r) + x;
        float* d = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(block->data) +
                                            static_cast<std::ptrdiff_t>(r) * block->step);
        for (int c = 0; c < block->roiWidth; ++c) d[c] = static_cast<float>(s[c]) * m_inScale;
    }
    return 1;
}

int CBlockProcPmPnT::getInBlock(int x, int y, int index, GIMG<short>* block) {
    const IMG<short, 1>* in = m_inImgs[index];
    for (int r = 0; r < block->roiHeight; ++r)
        std::copy_n(rowOf(in->data, in->step, y + r) + x, block->roiWidth,
                    rowOf(block->data, block->step, r));
    return 1;
}

template <typename T>
void CBlockProcPmPnT::merge(int x, int y, int index, const T* block, int blockStep) {
    IMG<short, 1>* o = m_outImgs[index];
    // b is the border, d the ramp width, and h = b + d the start of the interior. Overlap 8 with
    // border 2 gives h = 6 and d = 4, so the ramp covers cells 2 to 5 with weights 0, 0.25, 0.5
    // and 0.75.
    const int W = m_tileW, H = m_tileH, b = m_border, h = m_overlap - m_border, d = m_overlap - 2 * m_border;
    auto out = [&](int r) { return rowOf(o->data, o->step, y + r) + x; };
    auto blk = [&](int r) { return rowOf(block, blockStep, r); };
    for (int r = h; r < H - h; ++r)
        for (int c = h; c < W - h; ++c) out(r)[c] = stored(blk(r)[c]);
    // The first tile to reach a pixel is stored at full weight, since mixing in the marker would
    // darken it. A later one is weighted: v = 1000 over s = 2000 with a = 0.25 gives 1750.
    auto blend = [](short& s, T v, float a) {
        if (s == kMarker)
            s = truncated(v);
        else
            s = truncated(static_cast<float>(v) * a + static_cast<float>(s) * (1.0f - a));
    };
    // With d = 0 the loop does not run, so the division by d is never reached.
    for (int i = 0; i < d; ++i) {
        const float a = std::min(1.0f, std::max(0.0f, static_cast<float>(i) / static_cast<float>(d)));
        for (int r : {b + i, H - 1 - b - i})
            for (int c = 0; c < W; ++c) blend(out(r)[c], blk(r)[c], a);
        for (int c : {b + i, W - 1 - b - i})
            for (int r = 0; r < H; ++r) blend(out(r)[c], blk(r)[c], a);
    }
    // The image margin belongs to the edge tiles alone: nothing else would ever cover it.
    if (b > 0) {
        const int IW = m_outImgs[0]->roiWidth, IH = m_outImgs[0]->roiHeight;
        // Runs after the ramps and replaces what they left in the margin. For b = 2, a 40 wide
        // tile at x = 60 in a 100 wide image puts its columns 38 and 39.
        auto put = [&](int r, int c) { out(r)[c] = stored(blk(r)[c]); };
        for (int r = 0; r < H; ++r) {
            const bool rowMargin = (y == 0 && r < b) || (y + H >= IH && r >= H - b);
            for (int c = 0; c < W; ++c)
                if (rowMargin || (x == 0 && c < b) || (x + W >= IW && c >= W - b)) put(r, c);
        }
    }
}

// Scales the caller's block in place, so saving the same block twice would scale it twice. A value
// of 1.0 becomes 32768 and is clamped to 32767. merge works on m_tileW by m_tileH cells, so the
// block must be at least that large.
int CBlockProcPmPnT::saveOutBlock(int x, int y, int index, GIMG<float>* block) {
    for (int r = 0; r < block->roiHeight; ++r) {
        float* p = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(block->data) +
                                            static_cast<std::ptrdiff_t>(r) * block->step);
        for (int c = 0; c < block->roiWidth; ++c)
            p[c] = std::min(32767.0f, std::max(-32767.0f, p[c] * m_outScale));
    }
#pragma omp critical
    // Neighbouring tiles read and write the same output pixels in their overlap, so merges must
    // not run at the same time.
    merge(x, y, index, block->data, block->step);
    return 1;
}

int CBlockProcPmPnT::saveOutBlock(int x, int y, int index, GIMG<short>* block) {
    for (int r = 0; r < block->roiHeight; ++r) {
        short* p = rowOf(block->data, block->step, r);
        // Only -32768 has to move, to keep it apart from the marker; a short cannot exceed 32767.
        for (int c = 0; c < block->roiWidth; ++c) p[c] = std::max<short>(p[c], -32767);
    }
#pragma omp critical
    merge(x, y, index, block->data, block->step);
    return 1;
}
