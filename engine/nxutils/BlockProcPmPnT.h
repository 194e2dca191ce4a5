#pragma once
// Tile driver shared by several worker threads: workers draw tile origins under a lock, read
// their own input tiles, and merge each processed tile straight into the output images under
// the same lock. Outputs start as the marker -32768 so that a write-back can tell covered
// samples from uncovered ones; tiles may come back in any order. Inside one parallel region:
//   int x, y; while (p.getABlockLoc(&x, &y)) { p.getInBlock(x, y, i, blk); ...; p.saveOutBlock(x, y, o, blk);
//   }
#include "TileLayout.h"
#include "img.h"

class CBlockProcPmPnT : public CTileGrid {
public:
    CBlockProcPmPnT();

    // numIn 0..6, numOut 1..6 (else 0, nothing changed). Plans with computeTileLayoutOverlap on
    // the first output's region; throws a text when overlap is not in [0, tile size) or the
    // border is negative or more than half the overlap. Returns 1.
    int init(int numIn, IMG<short, 1>** inImgs, int numOut, IMG<short, 1>** outImgs, int tileW, int tileH,
             int overlap, int border);
    bool getABlockLoc(int* x, int* y);
    int getInBlock(int x, int y, int index, GIMG<float>* block);  // samples / 32768
    int getInBlock(int x, int y, int index, GIMG<short>* block);
    // Clamps the block to -32767..32767 (float blocks scaled by 32768 first; the caller's block
    // keeps these values), then merges it: the interior overwrites, the overlap bands cross-fade
    // with what neighbours wrote. Tiles at the image edge also write the margin of `border`
    // samples there, so no marker stays in the image.
    int saveOutBlock(int x, int y, int index, GIMG<float>* block);
    int saveOutBlock(int x, int y, int index, GIMG<short>* block);
    int advanceBlock();

    int m_numIn;
    IMG<short, 1>* m_inImgs[6];
    int m_numOut;
    IMG<short, 1>* m_outImgs[6];
    int m_overlap;
    int m_border;
    float m_inScale;
    float m_outScale;

private:
    bool advance();
    template <typename T>
    void merge(int x, int y, int index, const T* block, int blockStep);
};
