/*
 * Steps through an image in overlapping tiles and joins the results into one output, band by band.
 * setUp fixes the plan and makes the buffers; then, for each tile, advanceBlock moves on,
 * readPlane fills a block, ordered works out the overlap and mergeStrip blends the block into a
 * strip as wide as the image. The last tile of a row also blends that strip into the output. The
 * marks m_doneX and m_doneY tie these steps together.
 */
#include "TileWalk.h"

#include <algorithm>
#include <string>

#include "BlockProcHost.h"
#include "nxborder.h"

CTileWalk::CTileWalk()
    : m_blocks{}, m_strips{}, m_stripStep(0), m_rampShape(-0.05f), m_numBlocks(0), m_numStrips(0) {}

CTileWalk::~CTileWalk() noexcept(false) { releaseAll(); }

void CTileWalk::releaseAll() {
    for (GIMG<float>*& b : m_blocks) {
        GIMG<float>* p = b;
        // The slot is cleared before the delete, so that if a guard check throws, a later call
        // cannot free the same block twice.
        b = nullptr;
        delete p;
    }
    for (CGuardBuffer*& s : m_strips) {
        CGuardBuffer* p = s;
        s = nullptr;
        CGuardBuffer::release(p);
    }
    m_numBlocks = m_numStrips = 0;
}

void CTileWalk::setUp(const char* who, int width, int height, int tileW, int tileH, float overlap,
                      int numBlocks, int numStrips, int stripStep, NxAllocFn alloc, NxFreeFn free,
                      void* userData) {
    // Overlaps outside [0, 1) or plans whose step is not positive would never end the walk.
    if (!(overlap >= 0.0f && overlap < 1.0f) || tileW < 1 || tileH < 1 || width < 1 || height < 1) throw who;
    m_w = width;
    m_h = height;
    m_numX = computeTileLayout(width, tileW, &m_tileW, &m_stepX, overlap);
    m_numY = computeTileLayout(height, tileH, &m_tileH, &m_stepY, overlap);
    if (!tileWalkAdvances(m_w, m_tileW, m_stepX) || !tileWalkAdvances(m_h, m_tileH, m_stepY)) throw who;
    releaseAll();
    for (int i = 0; i < numBlocks; ++i) {
        m_blocks[i] = new GIMG<float>(m_tileW, m_tileH);
        m_numBlocks = i + 1;
    }
    m_stripStep = stripStep;
    for (int i = 0; i < numStrips; ++i) {
        m_strips[i] =
            CGuardBuffer::create(static_cast<std::size_t>(stripStep) * (m_tileH + 1), alloc, free, userData);
        m_numStrips = i + 1;
    }
    m_x = m_y = m_doneX = m_doneY = 0;
}

int CTileWalk::advanceBlock() { return nextTile(m_doneX == 0 && m_doneY == 0) ? 1 : 0; }

cv::Mat CTileWalk::blockMat(int i) const {
    return cv::Mat(m_tileH, m_tileW, CV_32FC1, m_blocks[i]->data,
                   static_cast<std::size_t>(m_blocks[i]->step));
}

cv::Mat CTileWalk::stripMat(int s, int cvType) const {
    return cv::Mat(m_tileH + 1, m_w, cvType, m_strips[s]->data, static_cast<std::size_t>(m_stripStep));
}

void CTileWalk::readPlane(const short* plane, int step, int i) {
    const int wEff = effW(), hEff = effH();
    const cv::Mat src(m_h, m_w, CV_16SC1, const_cast<short*>(plane), static_cast<std::size_t>(step));
    // This is a view into the block. Its size and type already match the result, so convertTo
    // writes through it instead of allocating. A sample of 16384 becomes 0.5.
    cv::Mat dst = blockMat(i)(cv::Rect(0, 0, wEff, hEff));
    src(cv::Rect(m_x, m_y, wEff, hEff)).convertTo(dst, CV_32F, 1.0f / 32768.0f);
    replicateBorder_32f(m_blocks[i], 0, 0, m_tileW - wEff, m_tileH - hEff);
}

// With columns done up to 256, a tile at 224 overlaps by 32, while one at 300 gives -44, a gap,
// and is refused. The vertical overlap matters only at the row's last tile, where mergeStrip
// writes the band.
bool CTileWalk::ordered(bool& bandDone, int& ovlpX) const {
    ovlpX = m_doneX - m_x;
    if (ovlpX < 0) return false;
    bandDone = m_x + m_tileW >= m_w;
    return !(bandDone && m_doneY - m_y < 0);
}

int CTileWalk::mergeStrip(cv::Mat* blocks, cv::Mat strip, cv::Mat out, int ovlpX, bool bandDone) {
    const int wEff = effW(), hEff = effH();
    const std::vector<float> wx = makeBlendRamp(ovlpX, m_rampShape);
    nxhost::storeTile(blocks, strip, 0, m_x, ovlpX, wx.data(), wEff, hEff);
    if (bandDone) {
        const int ovlpY = m_doneY - m_y;
        const std::vector<float> wy = makeBlendRamp(ovlpY, m_rampShape);
        nxhost::writeBand(strip, out, m_y, ovlpY, wy.data(), std::min(hEff, m_h - m_y));
    }
    return 1;
}
