#pragma once
// Tile walker over a host image held as separate planes (one grey plane, codes 16 and 32, or
// R, G, B planes, codes 17 and 33; CV_8UC1 or CV_16UC1 headers over the host's samples) with the
// one-plane processor's tile plan, borders and linear overlap blends. The result goes either
// into a BGRA display image (`out` has data; the planes stay untouched) or back into the planes
// themselves (`out` empty), in which case the rows later blocks still need are kept unprocessed
// in saved-row buffers. Caller protocol as CBlockProcP1, with all planes at once.
#include <vector>

#include <opencv2/core.hpp>

#include "TileLayout.h"

class CBlockProcWriteInputPlanar : public CTileGrid {
public:
    CBlockProcWriteInputPlanar();
    ~CBlockProcWriteInputPlanar();

    // Throws "numOfInPlanes != numOfOutPlanes" when the counts differ, and a text for a plane
    // count other than 1 or 3, a pixel code that does not suit the count, planes that differ in
    // size or type, a display image too small, or a walk that could not advance. Returns 1.
    int init(const cv::Mat* inPlanes, cv::Mat& out, int numOfInPlanes, int numOfOutPlanes, int blockW,
             int blockH, bool align16, int overlap, int border, int mode, int pixType);
    // Next tile, one CV_32FC1 block per plane (samples / 256 or / 32768); null at the end or for
    // a type the fill does not handle. Throws the int 102 when no pixel lies behind the tile.
    cv::Mat* getABlock();
    // Merges the blocks; throws the int 101 (not after getABlock) or 0 (band order, type).
    void doneABlock();
    int planarFillBlockQtImage();
    int planarFillBlockInPlace();
    static int imageExtendBorder(cv::Mat& inOut, int left, int top, int right, int bottom);
    void smoothBorderForWrap();
    int advanceBlock();
    static int computeTilePlan(bool align16, int length, int inner, int overlap, int* tile, int* step);

    cv::Mat m_savedRows[3];
    int m_savedTop;
    int m_savedNewTop;
    int m_savedCount;
    int m_pixType;
    int m_border;
    int m_mode;
    int m_numIn, m_numOut;
    cv::Mat m_out;
    cv::Mat m_in[3];
    cv::Mat m_block[3];
    cv::Mat m_strip[3];
    cv::Mat m_qtStrip;
    std::vector<float> m_ramp;

private:
    // Rectangle of the input behind the current block: block columns c0..c1, rows r0..r1.
    void blockRect(int& c0, int& c1, int& r0, int& r1) const;
    int fillFrom(const cv::Mat* src, int srcY0, float scale);
    void linearRamp(int n);
    void planardoneABlockQtImage();
    void planardoneABlockInPlace();
};
