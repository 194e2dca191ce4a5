#pragma once
// Common part of the sequential plane tile drivers: the tile plan (computeTileLayout), the
// next-tile rule, the float blocks (GIMG<float>, owned) and the guarded band strips in which
// output is assembled before each finished band is blended into its target.
#include <opencv2/core.hpp>

#include "TileLayout.h"
#include "img.h"

class CTileWalk : public CTileGrid {
public:
    CTileWalk();
    CTileWalk(const CTileWalk&) = delete;
    CTileWalk& operator=(const CTileWalk&) = delete;
    // Releases the blocks (guard rows checked: 103) and strips (guard byte checked: 104).
    virtual ~CTileWalk() noexcept(false);

    // Next-tile rule alone: 1 moved (or the first tile), 0 at the end.
    int advanceBlock();

    GIMG<float>* m_blocks[12];
    CGuardBuffer* m_strips[6];
    int m_stripStep;
    float m_rampShape;

protected:
    // Plans both dimensions, releases what a previous init left, makes `numBlocks` blocks of
    // the tile size and `numStrips` strips of m_tileH + 1 rows of `stripStep` bytes, and
    // resets the walk. Throws a text (naming `who`) when the walk could not advance.
    void setUp(const char* who, int width, int height, int tileW, int tileH, float overlap, int numBlocks,
               int numStrips, int stripStep, NxAllocFn alloc, NxFreeFn free, void* userData);
    // Header over block i and strip s (cvType is the strip's matrix type).
    cv::Mat blockMat(int i) const;
    cv::Mat stripMat(int s, int cvType) const;
    // Reads the tile of a 16-bit engine plane into block i (x 1/32768), the part past the
    // image replicated from its last column and row.
    void readPlane(const short* plane, int step, int i);
    // setBlock of one strip: blends and stores blocks[] (one block of the strip's channel count,
    // or one plane per channel) and, when the band is complete, writes it into `out`.
    // Returns 0 for a tile out of order.
    int mergeStrip(cv::Mat* blocks, cv::Mat strip, cv::Mat out, int ovlpX, bool bandDone);
    // Checks the pairing of getABlock and setBlock; false when the tile lies left of what the
    // band holds or (at a band's end) above the previous band's end.
    bool ordered(bool& bandDone, int& ovlpX) const;
    void finishTile() { m_doneX = std::min(m_w, m_x + effW()); }

private:
    void releaseAll();
    int m_numBlocks, m_numStrips;
};
