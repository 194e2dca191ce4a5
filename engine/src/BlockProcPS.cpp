/*
 * Cuts a three-channel host image into overlapping tiles, hands each one out as float blocks and
 * blends the processed blocks back. In both walkers init fixes the tile plan and buffers,
 * getABlock moves to the next tile and fills m_block, and doneABlock merges that block into
 * m_strip, a band as wide as the image. When a tile reaches the right edge, the finished band is
 * blended into m_out. The gap between m_x or m_y and the m_doneX or m_doneY mark gives the width
 * of each overlap, so merges have to follow the order in which tiles were delivered.
 */
#include "BlockProcPS.h"

#include <algorithm>

#include "BlockProcHost.h"
#include "BlockProcP1.h"
#include "TileLayout.h"

namespace {
bool hostType(const cv::Mat& m) { return m.type() == CV_8UC3 || m.type() == CV_16UC3; }

// In the interleaved case only blocks[0] is allocated here, so code that walks all three entries
// has to test the planar flag first.
void makeBlocks(cv::Mat* blocks, bool planar, int rows, int cols) {
    if (planar) {
        for (int c = 0; c < 3; ++c) blocks[c].create(rows, cols, CV_32FC1);
    } else {
        blocks[0].create(rows, cols, CV_32FC3);
    }
}

// An empty out passes, because it selects the read-only walk.
void checkOut(const cv::Mat& in, const cv::Mat& out, const char* what) {
    if (out.data && out.total() > 0 && (out.size() != in.size() || out.type() != in.type())) throw what;
}
}  // namespace

// ---- CBlockProcPS ----------------------------------------------------------------------------

CBlockProcPS::CBlockProcPS(bool planar) : m_rampShape(-0.05f), m_planar(planar), m_started(false) {}

CBlockProcPS::~CBlockProcPS() = default;

// The plan takes the share of a block that is not overlap: an overlap of 0.25 is passed on as
// 0.75.
int CBlockProcPS::computeTilePlan(bool align16, int length, int block, int* tile, int* step, float overlap) {
    int n = 0;
    CBlockProcP1::tilePlan(length, block, 1.0f - overlap, align16, *tile, *step, n);
    return n;
}

int CBlockProcPS::init(const cv::Mat& in, const cv::Mat& out, bool align16, int blockW, int blockH,
                       float overlap) {
    const char* bad = "CBlockProcPS::init - tile step < 1 (need 0 <= overlap < 1, block > 32 with align16)";
    const float f = 1.0f - overlap;
    nxhost::checkPlan(blockW, blockH, f, f, align16, bad);
    checkOut(in, out, "CBlockProcPS::init - out is not empty and differs from in in size or type");
    // cv::Mat assignment shares the pixels, so merging into m_out writes the caller's image
    // although out is a const reference.
    m_in = in;
    m_out = out;
    m_w = in.cols;
    m_h = in.rows;
    m_numX = computeTilePlan(align16, m_w, blockW, &m_tileW, &m_stepX, overlap);
    m_numY = computeTilePlan(align16, m_h, blockH, &m_tileH, &m_stepY, overlap);
    if (!tileWalkAdvances(m_w, m_tileW, m_stepX) || !tileWalkAdvances(m_h, m_tileH, m_stepY)) throw bad;
    // Sized from the planned tile, not from blockW and blockH, since the plan may change the tile
    // size.
    makeBlocks(m_block, m_planar, m_tileH, m_tileW);
    m_strip.create(m_tileH + 1, std::max(m_w, 1), m_in.type());
    m_x = m_y = m_doneX = m_doneY = 0;
    m_started = false;
    return 1;
}

int CBlockProcPS::advanceBlock() {
    // A delivered tile counts as started even when it was never merged, so a read-only walk
    // moves on.
    const bool first = !m_started;
    m_started = true;
    return nextTile(first) ? 1 : 0;
}

cv::Mat* CBlockProcPS::getABlock() {
    if (!advanceBlock()) return nullptr;
    // The position has already moved when the fill fails, and the caller sees the same null as at
    // the end of the walk.
    return readBlock() ? m_block : nullptr;
}

int CBlockProcPS::readBlock() {
    if (!hostType(m_in)) return 0;
    const int vw = effW(), vh = effH();
    if (vw < 1 || vh < 1) return 0;
    return nxhost::fillBlocks(m_in(cv::Rect(m_x, m_y, vw, vh)), m_block, m_planar, 0, 0);
}

int CBlockProcPS::replicateEdges(cv::Mat& plane, int top, int left, int right, int bottom) {
    // The argument order differs: this method takes top before left, extendBorder takes left
    // before top.
    return nxhost::extendBorder(plane, left, top, right, bottom);
}

void CBlockProcPS::doneABlock() {
    // Columns of this tile that earlier tiles already merged. With m_doneX at 256 and m_x at 192
    // the overlap is 64; a negative value would mean a gap between the tiles.
    const int ovlpX = m_doneX - m_x;
    if (ovlpX < 0) throw 0;
    const int wEff = effW(), hEff = effH();
    if (!hostType(m_in)) throw 0;
    if (m_out.data && m_out.total() > 0) {
        const std::vector<float> wx = makeBlendRamp(ovlpX, m_rampShape);
        nxhost::storeTile(m_block, m_strip, 0, m_x, ovlpX, wx.data(), wEff, hEff);
        // Only the last tile of a row completes the strip, so the vertical blend waits for it.
        if (m_x + m_tileW >= m_w) {
            const int ovlpY = m_doneY - m_y;
            if (ovlpY < 0) throw 0;
            const std::vector<float> wy = makeBlendRamp(ovlpY, m_rampShape);
            nxhost::writeBand(m_strip, m_out, m_y, ovlpY, wy.data(), std::min(hEff, m_h - m_y));
        }
    }
    m_doneX = std::min(m_w, m_x + wEff);
}

// ---- CBlockProcPSOvp -------------------------------------------------------------------------

CBlockProcPSOvp::CBlockProcPSOvp(bool planar) : m_border(0), m_mode(0), m_planar(planar) {}

CBlockProcPSOvp::~CBlockProcPSOvp() = default;

int CBlockProcPSOvp::computeTilePlan(bool align16, int length, int blockInner, int overlap, int* tile,
                                     int* step) {
    int n = 0;
    // Turns the pixel overlap into the plan's factor: 50 pixels on an inner block of 200 give
    // 0.75. blockInner must not be 0, which init checks beforehand.
    const float f = 1.0f - static_cast<float>(overlap) / static_cast<float>(blockInner);
    CBlockProcP1::tilePlan(length, blockInner, f, align16, *tile, *step, n);
    return n;
}

int CBlockProcPSOvp::init(const cv::Mat& in, cv::Mat& out, int blockW, int blockH, bool align16, int overlap,
                          int border, int mode) {
    const char* bad =
        "CBlockProcPSOvp::init - tile step < 1 (need 0 <= overlap < block - 2*border, inner block > 32 with "
        "align16)";
    nxhost::checkBorderedPlan(blockW, blockH, overlap, border, align16, bad);
    const int iw = blockW - 2 * border, ih = blockH - 2 * border;
    // A read-only walk does not exist here: an empty out fails for a non-empty in.
    if (out.size() != in.size() || out.type() != in.type())
        throw "CBlockProcPSOvp::init - out differs from in in size or type";
    m_in = in;
    m_out = out;
    m_w = in.cols;
    m_h = in.rows;
    m_mode = mode;
    m_border = border;
    m_numX = computeTilePlan(align16, m_w, iw, overlap, &m_tileW, &m_stepX);
    m_numY = computeTilePlan(align16, m_h, ih, overlap, &m_tileH, &m_stepY);
    if (!tileWalkAdvances(m_w, m_tileW, m_stepX) || !tileWalkAdvances(m_h, m_tileH, m_stepY)) throw bad;
    // The plan covers the inner tile only; the border is added on both sides, so a tile of 224
    // with border 16 needs a block of 256.
    makeBlocks(m_block, m_planar, m_tileH + 2 * border, m_tileW + 2 * border);
    m_strip.create(m_tileH, std::max(m_w, 1), m_in.type());
    m_x = m_y = m_doneX = m_doneY = 0;
    // An overlap of n uses entries 0 to n, hence the extra element; one buffer serves both
    // directions.
    m_ramp.assign(static_cast<std::size_t>(std::max(m_tileW, m_tileH) + 2 * border + 1), 0.0f);
    return 1;
}

// Before the first doneABlock both marks are still 0, so a second getABlock would again report a
// first tile. Each delivered tile must therefore be merged.
int CBlockProcPSOvp::advanceBlock() { return nextTile(m_doneX == 0 && m_doneY == 0) ? 1 : 0; }

cv::Mat* CBlockProcPSOvp::getABlock() {
    if (!advanceBlock()) return nullptr;
    return convertBlkDupBorder() ? m_block : nullptr;
}

int CBlockProcPSOvp::imageExtendBorder(cv::Mat& inOut, int left, int top, int right, int bottom) {
    return nxhost::extendBorder(inOut, left, top, right, bottom);
}

int CBlockProcPSOvp::convertBlkDupBorder() {
    const int b = m_border;
    const int R = m_tileH + 2 * b, K = m_tileW + 2 * b;
    const int x0 = m_x - b, y0 = m_y - b;
    // Block column k lies over image column x0 + k, and c0 to c1 are the columns with image behind
    // them. With m_x 0, border 16, tile 224 and a wide image, x0 is -16, c0 is 16 and c1 is 256.
    const int c0 = std::max(0, -x0), c1 = std::min(K, m_w - x0);
    const int r0 = std::max(0, -y0), r1 = std::min(R, m_h - y0);
    if (c1 - c0 < 1 || r1 - r0 < 1) throw 102;
    if (!hostType(m_in)) return 0;
    nxhost::fillBlocks(m_in(cv::Rect(std::max(0, x0), std::max(0, y0), c1 - c0, r1 - r0)), m_block, m_planar,
                       c0, r0);
    smoothBorderForWrap();
    return 1;
}

void CBlockProcPSOvp::smoothBorderForWrap() {
    if (m_mode != 1 || m_border <= 0) return;
    // The one-plane processor's smoothing, plane by plane (a three-channel blur is the same
    // blur of each channel).
    CBlockProcP1 p;
    p.m_mode = 1;
    p.m_border = m_border;
    if (m_planar) {
        for (int c = 0; c < 3; ++c) {
            // The header shares its pixels with m_block[c], so the smoothing lands in the tile
            // without a copy back. The interleaved branch works on split copies and needs the
            // merge.
            p.m_block = m_block[c];
            p.smoothBorderForWrap();
        }
    } else {
        std::vector<cv::Mat> ch;
        cv::split(m_block[0], ch);
        for (cv::Mat& m : ch) {
            p.m_block = m;
            p.smoothBorderForWrap();
        }
        cv::merge(ch, m_block[0]);
    }
}

void CBlockProcPSOvp::doneABlock() {
    const int b = m_border;
    const int ovlpX = m_doneX - m_x;
    if (ovlpX < 0) throw 101;
    const int wEff = effW(), hEff = effH();
    if (!hostType(m_in)) throw 0;
    if (ovlpX > 0) {
        const float w = 1.0f / static_cast<float>(ovlpX + 1);
        // For an overlap of 3 the weights are 0.25, 0.5 and 0.75, followed by the closing 1.
        for (int k = 0; k < ovlpX; ++k) m_ramp[k] = static_cast<float>(k + 1) * w;
        m_ramp[ovlpX] = 1.0f;
    }
    nxhost::storeTile(m_block, m_strip, b, m_x, ovlpX, m_ramp.data(), wEff, hEff);
    if (m_x + m_tileW >= m_w) {
        const int ovlpY = m_doneY - m_y;
        if (ovlpY < 0) throw 0;
        // The strip has already taken the horizontal weights, so the vertical ramp can overwrite
        // them.
        if (ovlpY > 0) {
            const float w = 1.0f / static_cast<float>(ovlpY + 1);
            for (int i = 0; i < ovlpY; ++i) m_ramp[i] = static_cast<float>(i + 1) * w;
            m_ramp[ovlpY] = 1.0f;
        }
        nxhost::writeBand(m_strip, m_out, m_y, ovlpY, m_ramp.data(), std::min(hEff, m_h - m_y));
    }
    m_doneX = std::min(m_w, m_x + wEff);
}
