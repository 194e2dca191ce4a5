/*
 * Walks one grey plane or three colour planes tile by tile and merges the processed tiles into a
 * display image or back into the planes. Whether m_out has data decides the route at every stage:
 * which strips init allocates, where getABlock reads its samples and where doneABlock writes. In
 * both routes tiles are blended sideways into a strip, and the strip is blended downwards once its
 * last tile is in. Writing into the planes destroys samples that the next tile row still needs, so
 * that route reads through m_savedRows, a sliding window of rows. Each getABlock has to be
 * followed by doneABlock before the next one.
 */
#include "BlockProcWriteInputPlanar.h"

#include <algorithm>
#include <cstring>

#include "BlockProcHost.h"
#include "BlockProcP1.h"
#include "TileLayout.h"
#include "nxtypes.h"
#include "psimage.h"

namespace {
bool greyCode(int t) { return t == PS_PLANAR_GRAY8 || t == PS_PLANAR_GRAY16; }
bool colourCode(int t) { return t == PS_PLANAR_RGB8 || t == PS_PLANAR_RGB16; }
// Takes 32768 as full scale: 16384 >> 7 gives 128, while 32768 >> 7 gives 256 and is held at 255.
inline unsigned char display(unsigned short v) { return static_cast<unsigned char>(std::min(v >> 7, 255)); }
inline unsigned char display(unsigned char v) { return v; }

// Band end of the display image: strip row i (one or three channels) into display row y + i.
template <typename T>
void displayBand(const cv::Mat& strip, cv::Mat& out, int y, int ovlpY, const float* W, int rows, int w) {
    const int ch = strip.channels();
    // Threads start only from 65536 pixels on, for instance 256 rows of 256.
    const bool par = static_cast<long>(rows) * w >= (1L << 16);
#pragma omp parallel for schedule(static) if (par)
    for (int i = 0; i < rows; ++i) {
        const T* s = strip.ptr<T>(i);
        unsigned char* o = out.ptr<unsigned char>(y + i);
        for (int x = 0; x < w; ++x) {
            unsigned char* p = o + 4 * x;
            // The index (ch - 1) / 2 is 1 for three channels and 0 for one, so a grey strip yields
            // the same sample for R, G and B.
            const unsigned char R = display(s[ch * x]), G = display(s[ch * x + (ch - 1) / 2]),
                                B = display(s[ch * x + ch - 1]);
            if (i < ovlpY) {
                // In the overlap the display still holds the band above, and W[i] is the share of
                // the new band. A weight of 0.25 with new value 200 over old value 100 gives 125.
                // The mix reads p before overwriting it, so bands must arrive from top to bottom.
                const float a = W[i], na = 1.0f - W[i];
                if (ch == 1) {
                    p[0] = p[1] = p[2] = static_cast<unsigned char>(
                        static_cast<int>(static_cast<float>(R) * a + static_cast<float>(p[0]) * na));
                } else {
                    p[2] = static_cast<unsigned char>(
                        static_cast<int>(static_cast<float>(p[2]) * na + static_cast<float>(R) * a));
                    p[1] = static_cast<unsigned char>(
                        static_cast<int>(static_cast<float>(p[1]) * na + static_cast<float>(G) * a));
                    p[0] = static_cast<unsigned char>(
                        static_cast<int>(static_cast<float>(p[0]) * na + static_cast<float>(B) * a));
                }
            } else {
                // The strip is ordered R, G, B and the display B, G, R, so the outer channels swap
                // places.
                p[2] = R;
                p[1] = G;
                p[0] = B;
            }
            p[3] = 255;
        }
    }
}
}  // namespace

CBlockProcWriteInputPlanar::CBlockProcWriteInputPlanar()
    : m_savedTop(0),
      m_savedNewTop(0),
      m_savedCount(0),
      m_pixType(0),
      m_border(0),
      m_mode(0),
      m_numIn(0),
      m_numOut(0) {}

CBlockProcWriteInputPlanar::~CBlockProcWriteInputPlanar() = default;

int CBlockProcWriteInputPlanar::computeTilePlan(bool align16, int length, int inner, int overlap, int* tile,
                                                int* step) {
    int n = 0;
    // An overlap of 32 on an inner size of 128 gives the factor 0.75; inner must not be 0.
    CBlockProcP1::tilePlan(length, inner, 1.0f - static_cast<float>(overlap) / static_cast<float>(inner),
                           align16, *tile, *step, n);
    return n;
}

int CBlockProcWriteInputPlanar::init(const cv::Mat* inPlanes, cv::Mat& out, int numOfInPlanes,
                                     int numOfOutPlanes, int blockW, int blockH, bool align16, int overlap,
                                     int border, int mode, int pixType) {
    m_numIn = numOfInPlanes;
    m_numOut = numOfOutPlanes;
    if (m_numIn != m_numOut) throw "numOfInPlanes != numOfOutPlanes";
    if (m_numIn != 1 && m_numIn != 3) throw "CBlockProcWriteInputPlanar::init - numOfInPlanes must be 1 or 3";
    // A code that is neither grey nor colour passes here. The display fill returns 0 for it later,
    // while the in-place route goes by the plane type.
    if ((greyCode(pixType) && m_numIn != 1) || (colourCode(pixType) && m_numIn != 3))
        throw "CBlockProcWriteInputPlanar::init - pixType does not suit the plane count";
    for (int i = 1; i < m_numIn; ++i)
        if (inPlanes[i].size() != inPlanes[0].size() || inPlanes[i].type() != inPlanes[0].type())
            throw "CBlockProcWriteInputPlanar::init - planes differ in size or type";
    const bool display = out.data != nullptr;
    // The display needs four bytes per pixel, counted in bytes so that the matrix type of out does
    // not matter: 100 columns need 400 bytes per row.
    if (display &&
        (out.rows < inPlanes[0].rows || out.cols * static_cast<int>(out.elemSize()) < 4 * inPlanes[0].cols))
        throw "CBlockProcWriteInputPlanar::init - out is smaller than the planes";
    const char* bad =
        "CBlockProcWriteInputPlanar::init - tile step < 1 (need 0 <= overlap < block - 2*border, inner block "
        "> 32 with "
        "align16)";
    nxhost::checkBorderedPlan(blockW, blockH, overlap, border, align16, bad);
    const int iw = blockW - 2 * border, ih = blockH - 2 * border;

    m_pixType = pixType;
    // The headers share the host's samples, which is how the in-place route changes them. Unused
    // entries are emptied so that no plane of an earlier init stays referenced.
    for (int i = 0; i < 3; ++i) m_in[i] = i < m_numIn ? inPlanes[i] : cv::Mat();
    m_out = out;
    m_mode = mode;
    m_w = m_in[0].cols;
    m_h = m_in[0].rows;
    m_border = border;
    m_numX = computeTilePlan(align16, m_w, iw, overlap, &m_tileW, &m_stepX);
    m_numY = computeTilePlan(align16, m_h, ih, overlap, &m_tileH, &m_stepY);
    if (!tileWalkAdvances(m_w, m_tileW, m_stepX) || !tileWalkAdvances(m_h, m_tileH, m_stepY)) throw bad;
    const int type = m_in[0].type();
    for (int i = 0; i < m_numIn; ++i) {
        m_block[i].create(m_tileH + 2 * border, m_tileW + 2 * border, CV_32FC1);
        // In place, each plane has a strip of its own; the display route merges all planes into
        // the single m_qtStrip.
        if (!display) m_strip[i].create(m_tileH, std::max(m_w, 1), type);
    }
    if (display) m_qtStrip.create(m_tileH, std::max(m_w, 1), psTypeToCvType(pixType));
    m_x = m_y = m_doneX = m_doneY = 0;
    m_ramp.assign(static_cast<std::size_t>(std::max(m_tileW, m_tileH) + 2 * border + 1), 0.0f);
    // The saved rows must hold a whole block's height (the tile plan may round the tile up).
    m_savedCount = std::min(m_h, m_tileH + 2 * border);
    m_savedTop = m_savedNewTop = 0;
    if (!display)
        for (int i = 0; i < m_numIn; ++i)
            m_savedRows[i].create(std::max(m_savedCount, 1), std::max(m_w, 1), type);
    return 1;
}

// The first tile is recognised by both marks being 0, so the first block must be merged before
// another is requested.
int CBlockProcWriteInputPlanar::advanceBlock() { return nextTile(m_doneX == 0 && m_doneY == 0) ? 1 : 0; }

cv::Mat* CBlockProcWriteInputPlanar::getABlock() {
    if (!advanceBlock()) return nullptr;
    // The display route leaves the planes untouched and can read them directly.
    const int ok = m_out.data ? planarFillBlockQtImage() : planarFillBlockInPlace();
    return ok ? m_block : nullptr;
}

void CBlockProcWriteInputPlanar::blockRect(int& c0, int& c1, int& r0, int& r1) const {
    const int b = m_border;
    c0 = std::max(0, b - m_x);
    // At the right edge the block runs past the image: with m_x 900, border 8, tile 112 and width
    // 1000, c1 is 108 of 128 columns, and the last 20 have to be replicated.
    c1 = std::min(m_tileW + 2 * b, m_w - m_x + b);
    r0 = std::max(0, b - m_y);
    r1 = std::min(m_tileH + 2 * b, m_h - m_y + b);
    if (c1 - c0 < 1 || r1 - r0 < 1) throw 102;
}

// srcY0 is the row of src that belongs to block row r0. It differs between the routes because the
// saved rows start at the top of the window, not at the top of the image.
int CBlockProcWriteInputPlanar::fillFrom(const cv::Mat* src, int srcY0, float scale) {
    int c0, c1, r0, r1;
    blockRect(c0, c1, r0, r1);
    const int sx = std::max(0, m_x - m_border);
    for (int i = 0; i < m_numIn; ++i) {
        // A view into the block: size and type already fit, so convertTo writes into it instead of
        // allocating a new matrix.
        cv::Mat dst = m_block[i](cv::Rect(c0, r0, c1 - c0, r1 - r0));
        src[i](cv::Rect(sx, srcY0, c1 - c0, r1 - r0)).convertTo(dst, CV_32F, scale);
        nxhost::extendBorder(m_block[i], c0, r0, m_block[i].cols - c1, m_block[i].rows - r1);
    }
    // Must follow the replication, since it works on the filled border.
    smoothBorderForWrap();
    return 1;
}

int CBlockProcWriteInputPlanar::planarFillBlockQtImage() {
    int c0, c1, r0, r1;
    blockRect(c0, c1, r0, r1);
    float s;
    if (m_pixType == PS_PLANAR_GRAY8 || m_pixType == PS_PLANAR_RGB8)
        s = 1.0f / 256.0f;
    else if (m_pixType == PS_PLANAR_GRAY16 || m_pixType == PS_PLANAR_RGB16)
        s = 1.0f / 32768.0f;
    else
        return 0;
    // The pixel code and the real sample depth have to agree, or samples would be scaled for the
    // wrong range.
    if ((s == 1.0f / 256.0f) != (m_in[0].depth() == CV_8U)) return 0;
    return fillFrom(m_in, std::max(0, m_y - m_border), s);
}

int CBlockProcWriteInputPlanar::planarFillBlockInPlace() {
    int c0, c1, r0, r1;
    blockRect(c0, c1, r0, r1);
    const int b = m_border;
    const int type = m_in[0].type();
    if (type != CV_8UC1 && type != CV_16UC1) return 0;
    // The window depends only on m_y, so it is brought up to date at the start of a tile row and
    // reused by the tiles further right.
    if (m_x <= b) {
        const std::size_t rowBytes = static_cast<std::size_t>(m_w) * m_in[0].elemSize();
        if (m_y - b <= 0) {
            m_savedTop = m_savedNewTop = 0;
            for (int i = 0; i < m_numIn; ++i)
                for (int r = 0; r < m_savedCount; ++r)
                    std::memcpy(m_savedRows[i].ptr(r), m_in[i].ptr(r), rowBytes);
        } else {
            m_savedNewTop = m_y - b;
            // With border 8, tile 112 and a step of 96, going from m_y 96 to 192 moves the window
            // top from 88 to 184, a shift of 96.
            const int shift = m_savedNewTop - m_savedTop;
            for (int i = 0; i < m_numIn; ++i) {
                // Kept rows move up in ascending order, so no row is overwritten before it has
                // been copied. In the example, rows 96 to 127 of a 128-row window become rows 0 to
                // 31.
                for (int r = shift; r < m_savedCount; ++r)
                    std::memcpy(m_savedRows[i].ptr(r - shift), m_savedRows[i].ptr(r), rowBytes);
                // Refills the rest from the planes. The old window ended one border below the last
                // written tile, so these rows are still unprocessed: the example reads from row
                // 216 while writing stopped at 207. Window rows below the image keep old content,
                // which blockRect keeps out of the fill.
                for (int j = std::max(0, m_savedCount - shift); j < m_savedCount; ++j)
                    if (m_savedNewTop + j < m_h)
                        std::memcpy(m_savedRows[i].ptr(j), m_in[i].ptr(m_savedNewTop + j), rowBytes);
            }
            m_savedTop = m_savedNewTop;
        }
    }
    return fillFrom(m_savedRows, 0, type == CV_8UC1 ? 1.0f / 256.0f : 1.0f / 32768.0f);
}

int CBlockProcWriteInputPlanar::imageExtendBorder(cv::Mat& inOut, int left, int top, int right, int bottom) {
    return nxhost::extendBorder(inOut, left, top, right, bottom);
}

void CBlockProcWriteInputPlanar::smoothBorderForWrap() {
    if (m_mode != 1 || m_border <= 0) return;
    CBlockProcP1 p;
    p.m_mode = 1;
    p.m_border = m_border;
    for (int i = 0; i < m_numIn; ++i) {
        p.m_block = m_block[i];
        p.smoothBorderForWrap();
    }
}

void CBlockProcWriteInputPlanar::linearRamp(int n) {
    // For n = 3 the weights are 0.25, 0.5 and 0.75, then 1 at index 3. m_ramp must have room for n
    // + 1 entries.
    const float t = 1.0f / static_cast<float>(n + 1);
    for (int k = 0; k < n; ++k) m_ramp[k] = static_cast<float>(k + 1) * t;
    m_ramp[n] = 1.0f;
}

void CBlockProcWriteInputPlanar::doneABlock() {
    if (m_out.data)
        planardoneABlockQtImage();
    else
        planardoneABlockInPlace();
}

void CBlockProcWriteInputPlanar::planardoneABlockQtImage() {
    const int ovlpX = m_doneX - m_x;
    if (ovlpX < 0) throw 101;
    if (!greyCode(m_pixType) && !colourCode(m_pixType)) throw 0;
    const int wEff = effW(), hEff = effH();
    if (ovlpX > 0) linearRamp(ovlpX);
    // All blocks go into one strip here, in a single call; the in-place route makes one call per
    // plane.
    nxhost::storeTile(m_block, m_qtStrip, m_border, m_x, ovlpX, m_ramp.data(), wEff, hEff);
    if (m_x + m_tileW >= m_w) {
        const int ovlpY = m_doneY - m_y;
        if (ovlpY < 0) throw 0;
        // Reuses m_ramp, whose horizontal weights storeTile has already consumed.
        if (ovlpY > 0) linearRamp(ovlpY);
        const int rows = std::min(hEff, m_h - m_y);
        if (m_qtStrip.depth() == CV_16U)
            displayBand<unsigned short>(m_qtStrip, m_out, m_y, ovlpY, m_ramp.data(), rows, m_w);
        else
            displayBand<unsigned char>(m_qtStrip, m_out, m_y, ovlpY, m_ramp.data(), rows, m_w);
    }
    m_doneX = std::min(m_w, m_x + wEff);
}

void CBlockProcWriteInputPlanar::planardoneABlockInPlace() {
    const int ovlpX = m_doneX - m_x;
    if (ovlpX < 0) throw 101;
    const int type = m_in[0].type();
    if (type != CV_8UC1 && type != CV_16UC1) throw 0;
    const int wEff = effW(), hEff = effH();
    if (ovlpX > 0) linearRamp(ovlpX);
    for (int i = 0; i < m_numIn; ++i)
        nxhost::storeTile(&m_block[i], m_strip[i], m_border, m_x, ovlpX, m_ramp.data(), wEff, hEff);
    // The planes are overwritten only when the whole tile row is merged.
    if (m_x + m_tileW >= m_w) {
        const int ovlpY = m_doneY - m_y;
        if (ovlpY < 0) throw 0;
        if (ovlpY > 0) linearRamp(ovlpY);
        for (int i = 0; i < m_numIn; ++i)
            nxhost::writeBand(m_strip[i], m_in[i], m_y, ovlpY, m_ramp.data(), std::min(hEff, m_h - m_y));
    }
    // The next tile measures its overlap from this mark, which is capped at the image width.
    m_doneX = std::min(m_w, m_x + wEff);
}
