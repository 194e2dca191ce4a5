#pragma once
// Tile walkers over engine planes. A kernel receives one float block at a time (tile plus a
// border of real or replicated neighbours) and hands it back; overlaps are blended with linear
// ramps so that no seam shows. Memory stays at one block and one band of output rows.
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "nxtypes.h"

// Caller protocol:
//   init(in, out, ...);
//   while (cv::Mat* blk = p.getABlock()) { process *blk in place; p.doneABlock(); }
// doneABlock is required after every block, also when `out` is empty (deliver-only walk).
// Processors initialised with the same plane size and parameters walk the same tiles in the
// same order, so one per plane can be driven in lockstep.
class CBlockProcP1 {
public:
    CBlockProcP1();
    // Copies get buffers of their own; the plane headers are shared.
    CBlockProcP1(const CBlockProcP1& other);
    CBlockProcP1& operator=(const CBlockProcP1& other);
    ~CBlockProcP1();

    // `in` is CV_8UC1 or CV_16SC1; `out` is empty (blocks are only delivered) or of the input's
    // size and type, allocated by the caller (it may be `in` itself: the walk then reads a copy
    // of `in` when the plane spans more than one band of tiles). blockW/blockH include both
    // borders; `overlap` is the wanted overlap of neighbouring tiles in pixels. Mode 0 and 2
    // replicate borders and blend overlaps, 1 also smooths the border for a wrap-around
    // (circular) kernel, 3 skips the border treatment and keeps the earlier tile in overlaps.
    // Returns 1; failures are thrown as texts.
    int init(const cv::Mat& in, cv::Mat& out, int blockW, int blockH, bool align16, int overlap, int border,
             int mode);
    // Next tile as a CV_32FC1 block of (m_tileH + 2*m_border) x (m_tileW + 2*m_border),
    // samples scaled by 1/255 (8-bit) or 1/32767 (16-bit); null when the walk is over.
    cv::Mat* getABlock();
    // Merges the block that the last getABlock delivered.
    void doneABlock();
    // Fills the block for the current tile; returns 1.
    int convertBlkDupBorder();
    // Replicates the edges of a CV_32FC1 matrix in place: the `top` first rows copy row `top`,
    // the `bottom` last rows the row above them, then within every row the `left` first and
    // `right` last cells. Returns 1.
    static int imageExtendBorder(cv::Mat& inOut, int left, int top, int right, int bottom);
    // Mode 1: blends the border bands toward a blurred wrap-around of the opposite edge.
    void smoothBorderForWrap();

    // Work matrices of the wrap smoothing, kept by a caller that fills many blocks.
    struct WrapScratch {
        cv::Mat stack, rows, cstack, cols;
    };
    // The block of the tile at (x, y) of `in` as getABlock makes it; `serial` keeps every step
    // on the calling thread. `ws` may be null.
    static void fillBlock(const cv::Mat& in, cv::Mat& block, int x, int y, int tileW, int tileH, int border,
                          int mode, bool serial, WrapScratch* ws);
    static void smoothBorder(cv::Mat& block, int border, bool serial, WrapScratch* ws);

    // process(block, worker) runs on the engine's workers (worker < omp_get_max_threads()) and
    // must not start parallel work of its own.
    using BlockFn = std::function<void(cv::Mat& block, int worker)>;
    // Whether the output of a tile (its rectangle in the plane) is read at all.
    using TileTest = std::function<bool(const cv::Rect& tile)>;
    // After init with an output that does not share the input's memory: the same result as the
    // getABlock / process / doneABlock loop over all tiles (same plan, borders and blends in walk
    // order), but the blocks of several bands are filled and processed concurrently and the
    // rows of a band are merged in parallel. Tiles for which `needed` says false are not
    // processed: the samples of their area are not meaningful (input samples or blends of them),
    // and the rows of a band without any processed tile are not written at all. Returns the
    // ranges of output rows written. `groupBytes` bounds the blocks held at once (0: a default of
    // some megabytes). `sparse` leaves the area of tiles not processed alone: it is neither read
    // nor written (only the output inside processed tiles that no skipped tile overlaps is then
    // meaningful). The walker is spent afterwards.
    std::vector<cv::Range> walkConcurrent(const BlockFn& process, const TileTest& needed = nullptr,
                                          std::size_t groupBytes = 0, bool sparse = false);
    template <typename T>
    std::vector<cv::Range> walkConcurrentAs(const BlockFn& process, const TileTest& needed, std::size_t groupBytes,
                                            bool sparse);
    // The input rectangles that the blocks of the tiles `needed` accepts read (all tiles when
    // null), after init.
    std::vector<cv::Rect> blockSources(const TileTest& needed) const;
    // The tile with origin (x, y), clipped to the plane.
    cv::Rect tileAt(int x, int y) const {
        return cv::Rect(x, y, std::min(m_tileW, m_w - x), std::min(m_tileH, m_h - y));
    }

    // One dimension of the tile plan: length L, inner block size B and f = 1 - overlap share.
    // Gives the tile size, the distance between tile origins and the planned tile count.
    static void tilePlan(int L, int B, float f, bool align16, int& tile, int& step, int& num);

    float m_rampShape;
    int m_border;
    int m_mode;
    cv::Mat m_in;
    cv::Mat m_out;
    int m_w, m_h;
    cv::Mat m_block;  // CV_32FC1
    cv::Mat m_strip;  // m_tileH rows x m_w, input type
    int m_tileW, m_tileH;
    int m_stepX, m_stepY;
    int m_numX, m_numY;
    int m_x, m_y;
    int m_doneX;  // columns of the current band already written into the strip
    int m_doneY;  // end row of the previous band
    std::vector<float> m_ramp;
};

// Takes the next block of n walkers in lockstep: every walker is asked, so they stay in step;
// false once any of them has no block left.
inline bool getBlocks(CBlockProcP1* procs, int n, std::vector<cv::Mat>& blocks) {
    blocks.resize(n);
    bool all = true;
    for (int k = 0; k < n; ++k) {
        cv::Mat* b = procs[k].getABlock();
        if (b)
            blocks[k] = *b;
        else
            all = false;
    }
    return all;
}

// Puts one CBlockProcP1 per 16-bit plane of an engine record (and one for an optional 8-bit
// mask, in the slot after the colour planes) so that all planes are walked in lockstep.
class CBlockProcNXP {
public:
    CBlockProcNXP();
    ~CBlockProcNXP();

    // in_p and out_p: IMTYPE_16S records of 1 or 3 planes of the same geometry; mask_p may be
    // null, else IMTYPE_8U of one plane and the input's size. The remaining arguments go to
    // every CBlockProcP1::init unchanged. Failures are thrown as texts.
    void init(NXPImage* in_p, NXPImage* mask_p, NXPImage* out_p, int blockW, int blockH, bool align16,
              int overlap, int border, int mode);

    int m_numPlane;
    CBlockProcP1 m_proc[4];
};
