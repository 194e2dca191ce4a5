#pragma once
// Tile walkers over a whole host image held as one CV_8UC3 or CV_16UC3 matrix. Each tile
// reaches the caller as float data (host samples / 256 or / 32768), either three CV_32FC1
// planes (planar) or one CV_32FC3 block, and is written back through a band strip into the
// output image of the input's size and type. Caller protocol:
//   init(...); while (cv::Mat* b = p.getABlock()) { process b[0..2] in place; p.doneABlock(); }
#include <vector>

#include <opencv2/core.hpp>

#include "TileLayout.h"

// Border-less walker: overlap as a fraction of the tile, S-shaped overlap blends. An empty `out`
// makes a read-only walker: getABlock then also advances without doneABlock.
class CBlockProcPS : public CTileGrid {
public:
    explicit CBlockProcPS(bool planar);
    ~CBlockProcPS();

    // Tile plan of the one-plane processor with the block sizes as inner sizes and
    // f = 1 - overlap. Throws a text when the walk could not advance (overlap outside [0, 1),
    // align16 with a block of 32 or less). Returns 1.
    int init(const cv::Mat& in, const cv::Mat& out, bool align16, int blockW, int blockH, float overlap);
    // Next tile (block columns and rows past the image repeat the last ones); null at the end
    // or for an input type other than CV_8UC3 / CV_16UC3.
    cv::Mat* getABlock();
    // Fills the tile block(s) from the current position: the image part converted and scaled,
    // the block columns and rows past the image repeating the last ones. 1, or 0 for an input
    // type other than CV_8UC3 / CV_16UC3.
    int readBlock();
    // In place on a CV_32FC1 or CV_32FC3 plane: the top `top` rows become row `top`, the bottom
    // `bottom` rows the row above them, the left and right columns likewise. 1, or 0 for
    // another plane type.
    static int replicateEdges(cv::Mat& plane, int top, int left, int right, int bottom);
    // Merges the last tile; throws the int 0 when not paired with getABlock or for another type.
    void doneABlock();
    int advanceBlock();
    static int computeTilePlan(bool align16, int length, int block, int* tile, int* step, float overlap);

    float m_rampShape;
    cv::Mat m_in;
    cv::Mat m_out;
    bool m_planar;
    cv::Mat m_block[3];
    cv::Mat m_strip;
    bool m_started;  // a tile has been delivered since init
};

// The deblur toolkit reads tiles of three-channel images through the same walker.
using CBlockReaderC3 = CBlockProcPS;

// Walker with a border of real or replicated neighbours around each tile (mode 1 smooths it for
// circular kernels), overlap in pixels and linear overlap blends. Failures are ints: 102 (no
// image behind a tile), 101 (doneABlock without getABlock), 0 (band order, input type).
class CBlockProcPSOvp : public CTileGrid {
public:
    explicit CBlockProcPSOvp(bool planar);
    ~CBlockProcPSOvp();

    // Throws a text when the walk could not advance (overlap not below the inner block,
    // align16 with an inner block of 32 or less, negative border). Returns 1.
    int init(const cv::Mat& in, cv::Mat& out, int blockW, int blockH, bool align16, int overlap, int border,
             int mode);
    cv::Mat* getABlock();
    void doneABlock();
    int convertBlkDupBorder();
    static int imageExtendBorder(cv::Mat& inOut, int left, int top, int right, int bottom);
    void smoothBorderForWrap();
    int advanceBlock();
    static int computeTilePlan(bool align16, int length, int blockInner, int overlap, int* tile, int* step);

    int m_border;
    int m_mode;
    cv::Mat m_in;
    cv::Mat m_out;
    bool m_planar;
    cv::Mat m_block[3];
    cv::Mat m_strip;
    std::vector<float> m_ramp;
};
