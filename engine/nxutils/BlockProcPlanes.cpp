/*
 * Four tile walks that differ in what they read and write but share the stepping and merging of
 * their base class. Each init stores the caller's image pointers without copying pixels and calls
 * setUp. A getter moves on with advanceBlock and fills float blocks from the tile at m_x, m_y; the
 * caller then works on the blocks, and setBlock merges them through a strip into the output and
 * closes the tile with finishTile. Getter and setBlock must therefore alternate, and the caller's
 * images must outlive the walk.
 */
#include "BlockProcPlanes.h"

#include <algorithm>

#include "nxborder.h"
#include "psimage.h"
#include "pstiles.h"

namespace {
// Any code other than PS_RGB8 maps to the 16-bit type, so each setBlock that uses this tests
// hostCode first.
int hostCvType(int pixType) { return pixType == PS_RGB8 ? CV_8UC3 : CV_16UC3; }
bool hostCode(int pixType) { return pixType == PS_RGB8 || pixType == PS_RGB16; }
// Six is the length of the plane pointer arrays. The check must run before the std::copy calls in
// init, which would write past those arrays for a larger count.
void checkCount(int n, int lo, const char* what) {
    if (n < lo || n > 6) throw what;
}
}  // namespace

// ---- CBlockProcC3Pn --------------------------------------------------------------------------

CBlockProcC3Pn::CBlockProcC3Pn()
    : m_pixType(0), m_src(nullptr), m_numOut(0), m_outPlanes{}, m_srcStep(0), m_outStep(0) {}

int CBlockProcC3Pn::init(int pixType, const unsigned char* src, int srcStep, int numOut,
                         short* const* outPlanes, int outStep, int width, int height, int tileW, int tileH,
                         float overlap, NxAllocFn alloc, NxFreeFn free, void* userData) {
    checkCount(numOut, 3, "CBlockProcC3Pn::init - numOut must be 3..6");
    m_pixType = pixType;
    m_src = src;
    m_srcStep = srcStep;
    m_numOut = numOut;
    std::fill(m_outPlanes, m_outPlanes + 6, nullptr);
    std::copy(outPlanes, outPlanes + numOut, m_outPlanes);
    m_outStep = outStep;
    // The two counts are blocks and strips, one of each per output plane. A row of 16-bit samples
    // takes 2 * width bytes before rounding.
    setUp("CBlockProcC3Pn::init - tile step < 1 (need 0 <= overlap < 1)", width, height, tileW, tileH,
          overlap, numOut, numOut, roundUp16(2 * width), alloc, free, userData);
    return 1;
}

GIMG<float>** CBlockProcC3Pn::getABlock() {
    if (!advanceBlock()) return nullptr;
    // advanceBlock has already run, so a null returned here for an unsupported pixel type comes
    // after the walk has moved.
    if (!psTileToFloatP3(m_pixType, m_src, m_srcStep, m_w, m_h, m_x, m_y, m_blocks)) return nullptr;
    return m_blocks;
}

int CBlockProcC3Pn::setBlock() {
    bool bandDone;
    int ovlpX;
    // One ovlpX and one bandDone describe the tile and serve all its planes, which is why
    // finishTile waits until the last plane is merged.
    if (!ordered(bandDone, ovlpX)) return 0;
    for (int p = 0; p < m_numOut; ++p) {
        cv::Mat blk = blockMat(p);
        // The cv::Mat only wraps the caller's plane and its row step, so what mergeStrip writes
        // there needs no copy back.
        mergeStrip(&blk, stripMat(p, CV_16SC1), cv::Mat(m_h, m_w, CV_16SC1, m_outPlanes[p], m_outStep), ovlpX,
                   bandDone);
    }
    finishTile();
    return 1;
}

// ---- CBlockProcPmPn --------------------------------------------------------------------------

CBlockProcPmPn::CBlockProcPmPn()
    : m_numIn(0), m_inPlanes{}, m_numOut(0), m_outPlanes{}, m_inStep(0), m_outStep(0) {}

int CBlockProcPmPn::init(int numIn, const short* const* inPlanes, int inStep, int numOut,
                         short* const* outPlanes, int outStep, int width, int height, int tileW, int tileH,
                         float overlap, NxAllocFn alloc, NxFreeFn free, void* userData) {
    checkCount(numIn, 0, "CBlockProcPmPn::init - numIn must be 0..6");
    checkCount(numOut, 1, "CBlockProcPmPn::init - numOut must be 1..6");
    m_numIn = numIn;
    std::fill(m_inPlanes, m_inPlanes + 6, nullptr);
    std::copy(inPlanes, inPlanes + numIn, m_inPlanes);
    m_numOut = numOut;
    std::fill(m_outPlanes, m_outPlanes + 6, nullptr);
    std::copy(outPlanes, outPlanes + numOut, m_outPlanes);
    m_inStep = inStep;
    m_outStep = outStep;
    // Inputs and outputs each need a block, up to 6 + 6 = 12, but only outputs need a strip.
    setUp("CBlockProcPmPn::init - tile step < 1 (need 0 <= overlap < 1)", width, height, tileW, tileH,
          overlap, numIn + numOut, numOut, roundUp16(2 * width), alloc, free, userData);
    return 1;
}

GIMG<float>** CBlockProcPmPn::getABlock() {
    if (!advanceBlock()) return nullptr;
    // Blocks from m_numIn upward are not set here; the caller has to write them before setBlock.
    for (int i = 0; i < m_numIn; ++i) readPlane(m_inPlanes[i], m_inStep, i);
    return m_blocks;
}

int CBlockProcPmPn::setBlock() {
    bool bandDone;
    int ovlpX;
    if (!ordered(bandDone, ovlpX)) return 0;
    for (int p = 0; p < m_numOut; ++p) {
        // Output blocks follow the inputs: with m_numIn = 2, output plane 1 comes from block 3 but
        // uses strip 1.
        cv::Mat blk = blockMat(m_numIn + p);
        mergeStrip(&blk, stripMat(p, CV_16SC1), cv::Mat(m_h, m_w, CV_16SC1, m_outPlanes[p], m_outStep), ovlpX,
                   bandDone);
    }
    finishTile();
    return 1;
}

// ---- CBlockProcPnC3 --------------------------------------------------------------------------

CBlockProcPnC3::CBlockProcPnC3()
    : m_pixType(0), m_numIn(0), m_inPlanes{}, m_dst(nullptr), m_inStep(0), m_dstStep(0) {}

int CBlockProcPnC3::init(int numIn, const short* const* inPlanes, int inStep, int pixType, unsigned char* dst,
                         int dstStep, int width, int height, int tileW, int tileH, float overlap,
                         NxAllocFn alloc, NxFreeFn free, void* userData) {
    checkCount(numIn, 3, "CBlockProcPnC3::init - numIn must be 3..6");
    m_numIn = numIn;
    std::fill(m_inPlanes, m_inPlanes + 6, nullptr);
    std::copy(inPlanes, inPlanes + numIn, m_inPlanes);
    m_inStep = inStep;
    m_pixType = pixType;
    m_dst = dst;
    m_dstStep = dstStep;
    // The output is interleaved, so a single strip holds all three channels; 100 pixels at 2 bytes
    // per channel take 600 bytes a row before rounding.
    setUp("CBlockProcPnC3::init - tile step < 1 (need 0 <= overlap < 1)", width, height, tileW, tileH,
          overlap, numIn, 1, roundUp16(3 * width * psBytesPerChannel(pixType)), alloc, free, userData);
    return 1;
}

GIMG<float>** CBlockProcPnC3::getABlock() {
    if (!advanceBlock()) return nullptr;
    for (int i = 0; i < m_numIn; ++i) readPlane(m_inPlanes[i], m_inStep, i);
    return m_blocks;
}

int CBlockProcPnC3::setBlock() {
    bool bandDone;
    int ovlpX;
    if (!ordered(bandDone, ovlpX) || !hostCode(m_pixType)) return 0;
    // Only the first three blocks reach the output, which is why init asks for at least three
    // inputs; any further ones just give the caller data to read.
    cv::Mat blks[3] = {blockMat(0), blockMat(1), blockMat(2)};
    const int t = hostCvType(m_pixType);
    mergeStrip(blks, stripMat(0, t), cv::Mat(m_h, m_w, t, m_dst, m_dstStep), ovlpX, bandDone);
    finishTile();
    return 1;
}

// ---- CBlockProcC3P3 --------------------------------------------------------------------------

CBlockProcC3P3::CBlockProcC3P3(bool planar)
    : m_planar(planar),
      m_pixType(0),
      m_src(nullptr),
      m_dst(nullptr),
      m_srcStep(0),
      m_dstStep(0),
      m_block(nullptr) {}

CBlockProcC3P3::~CBlockProcC3P3() noexcept(false) {
    // The member is cleared before the delete, so it does not keep a stale pointer if the release
    // throws, which noexcept(false) permits.
    IMG3<float>* b = m_block;
    m_block = nullptr;
    delete b;
}

int CBlockProcC3P3::init(int pixType, const unsigned char* src, int srcStep, unsigned char* dst, int dstStep,
                         int width, int height, int tileW, int tileH, float overlap, NxAllocFn alloc,
                         NxFreeFn free, void* userData) {
    m_pixType = pixType;
    m_src = src;
    m_srcStep = srcStep;
    m_dst = dst;
    m_dstStep = dstStep;
    // Releases the block of an earlier init. Because m_block is null from here on, a throw from
    // setUp cannot leave the destructor a freed block to delete again.
    IMG3<float>* old = m_block;
    m_block = nullptr;
    delete old;
    const int rowBytes = psBytesPerChannel(pixType) * 3 * width;
    // The row size always grows: 300 bytes become 304, and 304 become 312. The interleaved form
    // asks for no plane blocks because it owns m_block instead.
    setUp("CBlockProcC3P3::init - tile step < 1 (need 0 <= overlap < 1)", width, height, tileW, tileH,
          overlap, m_planar ? 3 : 0, 1, (rowBytes / 8) * 8 + 8, alloc, free, userData);
    // Sized from the members rather than the arguments, so it has to follow setUp.
    if (!m_planar) m_block = new IMG3<float>(m_tileW, m_tileH);
    return 1;
}

IMG3<float>* CBlockProcC3P3::getABlockC3() {
    // The form is tested first, so calling the getter of the other form returns null without
    // moving the walk.
    if (m_planar || !advanceBlock()) return nullptr;
    return psTileToFloatC3(m_pixType, m_src, m_srcStep, m_w, m_h, m_x, m_y, m_block) ? m_block : nullptr;
}

GIMG<float>** CBlockProcC3P3::getABlockP3() {
    if (!m_planar || !advanceBlock()) return nullptr;
    return psTileToFloatP3(m_pixType, m_src, m_srcStep, m_w, m_h, m_x, m_y, m_blocks) ? m_blocks : nullptr;
}

int CBlockProcC3P3::setBlock() {
    bool bandDone;
    int ovlpX;
    if (!ordered(bandDone, ovlpX) || !hostCode(m_pixType)) return 0;
    const int t = hostCvType(m_pixType);
    cv::Mat blks[3];
    if (m_planar) {
        for (int c = 0; c < 3; ++c) blks[c] = blockMat(c);
    } else {
        // Wraps m_block as one CV_32FC3 matrix without copying; blks[1] and blks[2] stay empty in
        // this form.
        blks[0] = cv::Mat(m_tileH, m_tileW, CV_32FC3, m_block->data, static_cast<std::size_t>(m_block->step));
    }
    mergeStrip(blks, stripMat(0, t), cv::Mat(m_h, m_w, t, m_dst, m_dstStep), ovlpX, bandDone);
    finishTile();
    return 1;
}
