#include "BlockProcP1.h"

#include "nxpimage.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <type_traits>

#include <omp.h>

#include <opencv2/imgproc.hpp>

#include "nxp/system.h"

namespace {

// Below this many samples a loop stays on the calling thread: waking the workers costs more
// than a small block's work.
constexpr long kParallelMin = 1L << 16;

// Next multiple of 16 strictly above v.
inline int r16(int v) { return (v / 16) * 16 + 16; }

// Left overlap: the earlier tile's result in the strip fades into the new block.
template <typename T>
void blendLeft(cv::Mat& block, const cv::Mat& strip, const float* ramp, int b, int x, int ovlp, int rows,
               bool keepEarlier) {
    const bool par = static_cast<long>(rows) * ovlp >= kParallelMin;
#pragma omp parallel for schedule(static) if (par)
    for (int r = 0; r < rows; ++r) {
        float* d = block.ptr<float>(b + r) + b;
        const T* s = strip.ptr<T>(r) + x;
        if (keepEarlier) {
            for (int k = 0; k < ovlp; ++k) d[k] = static_cast<float>(s[k]);
        } else {
            for (int k = 0; k < ovlp; ++k)
                d[k] = static_cast<float>(s[k]) * (1.0f - ramp[k]) + d[k] * ramp[k];
        }
    }
}

// Writes a finished band: the top overlap blends with the previous band (truncating), the rest
// is copied.
template <typename T>
void writeBand(const cv::Mat& strip, cv::Mat& out, const float* ramp, int y, int ovlpY, int rows, int w,
               bool keepEarlier) {
    const bool par = static_cast<long>(rows) * w >= kParallelMin;
#pragma omp parallel for schedule(static) if (par)
    for (int i = 0; i < rows; ++i) {
        const T* s = strip.ptr<T>(i);
        T* o = out.ptr<T>(y + i);
        if (i < ovlpY) {
            if (keepEarlier) continue;
            const float a = ramp[i], na = 1.0f - ramp[i];
            for (int c = 0; c < w; ++c)
                o[c] = static_cast<T>(
                    static_cast<int>(static_cast<float>(s[c]) * a + static_cast<float>(o[c]) * na));
        } else {
            std::memcpy(o, s, static_cast<std::size_t>(w) * sizeof(T));
        }
    }
}

// Gaussian blur (k x k, BORDER_DEFAULT at src's own edges) of the rectangle `rc` of src into
// dst. The filter reads src's pixels around the rectangle, so the result equals those pixels of
// a blur of all of src without computing the rest. Wide borders (large kernels) split both
// separable passes into row pieces for OpenCV's work-stealing loops.
void blurRect(const cv::Mat& src, const cv::Rect& rc, cv::Mat& dst, int k, double sigma, bool serial) {
    if (serial || static_cast<long>(src.rows) * rc.width * k < 16 * kParallelMin) {
        cv::GaussianBlur(src(rc), dst, cv::Size(k, k), sigma, sigma, cv::BORDER_DEFAULT);
        return;
    }
    const cv::Mat g = cv::getGaussianKernel(k, sigma, CV_32F);
    const cv::Mat one(1, 1, CV_32F, cv::Scalar(1.0f));
    const int r = k / 2;
    const int y0 = std::max(0, rc.y - r), y1 = std::min(src.rows, rc.y + rc.height + r);
    cv::Mat horiz(src.rows, rc.width, CV_32FC1);  // rows y0..y1 are filled
    dst.create(rc.height, rc.width, CV_32FC1);
    const int pieces = cv::getNumThreads();
    cv::parallel_for_(
        cv::Range(y0, y1),
        [&](const cv::Range& rr) {
            cv::Mat part = horiz.rowRange(rr.start, rr.end);
            cv::sepFilter2D(src(cv::Rect(rc.x, rr.start, rc.width, rr.size())), part, CV_32F, g, one,
                            cv::Point(-1, -1), 0, cv::BORDER_DEFAULT);
        },
        pieces);
    // The vertical pass reads the horizontal result around each piece; rows of `horiz` outside
    // y0..y1 are only reached as border reflections of src's own edges.
    cv::parallel_for_(
        cv::Range(0, rc.height),
        [&](const cv::Range& rr) {
            cv::Mat part = dst.rowRange(rr.start, rr.end);
            cv::sepFilter2D(horiz(cv::Rect(0, rc.y + rr.start, rc.width, rr.size())), part, CV_32F, one, g,
                            cv::Point(-1, -1), 0, cv::BORDER_DEFAULT);
        },
        pieces);
}

}  // namespace

CBlockProcP1::CBlockProcP1()
    : m_rampShape(-0.05f),
      m_border(0),
      m_mode(0),
      m_w(0),
      m_h(0),
      m_tileW(0),
      m_tileH(0),
      m_stepX(0),
      m_stepY(0),
      m_numX(0),
      m_numY(0),
      m_x(0),
      m_y(0),
      m_doneX(0),
      m_doneY(0) {}

CBlockProcP1::CBlockProcP1(const CBlockProcP1& o)
    : m_rampShape(o.m_rampShape),
      m_border(o.m_border),
      m_mode(o.m_mode),
      m_in(o.m_in),
      m_out(o.m_out),
      m_w(o.m_w),
      m_h(o.m_h),
      m_block(o.m_block.clone()),
      m_strip(o.m_strip.clone()),
      m_tileW(o.m_tileW),
      m_tileH(o.m_tileH),
      m_stepX(o.m_stepX),
      m_stepY(o.m_stepY),
      m_numX(o.m_numX),
      m_numY(o.m_numY),
      m_x(o.m_x),
      m_y(o.m_y),
      m_doneX(o.m_doneX),
      m_doneY(o.m_doneY),
      m_ramp(o.m_ramp) {}

CBlockProcP1& CBlockProcP1::operator=(const CBlockProcP1& o) {
    if (this == &o) return *this;
    m_rampShape = o.m_rampShape;
    m_border = o.m_border;
    m_mode = o.m_mode;
    m_in = o.m_in;
    m_out = o.m_out;
    m_w = o.m_w;
    m_h = o.m_h;
    m_block = o.m_block.clone();
    m_strip = o.m_strip.clone();
    m_tileW = o.m_tileW;
    m_tileH = o.m_tileH;
    m_stepX = o.m_stepX;
    m_stepY = o.m_stepY;
    m_numX = o.m_numX;
    m_numY = o.m_numY;
    m_x = o.m_x;
    m_y = o.m_y;
    m_doneX = o.m_doneX;
    m_doneY = o.m_doneY;
    m_ramp = o.m_ramp;
    return *this;
}

CBlockProcP1::~CBlockProcP1() = default;

void CBlockProcP1::tilePlan(int L, int B, float f, bool align16, int& tile, int& step, int& num) {
    if (align16) {
        if (L < static_cast<int>(1.5f * static_cast<float>(B))) {
            tile = step = r16(L);
            num = 1;
        } else if (L < static_cast<int>(static_cast<double>(2.0f * static_cast<float>(B) * f) * 1.5)) {
            tile = r16(static_cast<int>(L * 0.5 / static_cast<double>(f)));
            step = r16(L / 2);
            num = 2;
        } else {
            tile = r16(B);
            const float q = static_cast<float>(L - tile) / (f * static_cast<float>(tile));
            num = std::max(2, static_cast<int>(static_cast<double>(q) + 0.85) + 1);
            step = (L - tile) / (num - 1) + 1;
            if (step >= tile) step = static_cast<int>(f * static_cast<float>(tile));
        }
    } else {
        tile = B;
        if (L <= B) {
            num = 1;
            step = B;
        } else {
            const float q = static_cast<float>(L - B) / (static_cast<float>(B) * f);
            num = std::max(2, static_cast<int>(static_cast<double>(q) + 0.85) + 1);
            step = (L - B) / (num - 1) + 1;
            if (step >= B) step = static_cast<int>(f * static_cast<float>(B));
        }
    }
}

int CBlockProcP1::init(const cv::Mat& in, cv::Mat& out, int blockW, int blockH, bool align16, int overlap,
                       int border, int mode) {
    m_in = in;
    m_out = out;
    m_w = in.cols;
    m_h = in.rows;
    if (m_in.type() != CV_8UC1 && m_in.type() != CV_16SC1)
        throw "CBlockProcP1::init - m_in.type() != CV_8UC1 && m_in.type() != CV_16SC1";
    const bool hasOut = m_out.data && m_out.total() > 0;
    if (hasOut && (m_out.rows != m_in.rows || m_out.cols != m_in.cols))
        throw "CBlockProcP1::init - in and out is not the same size and out is not empty";
    // The strip holds the input's type and is copied into the output row by row.
    if (hasOut && m_out.type() != m_in.type()) throw "CBlockProcP1::init - in and out differ in type";
    m_mode = mode;
    m_border = border;

    // An overlap as wide as the inner block would give a step of 0 or less: the walk would
    // never advance.
    const int innerW = blockW - 2 * border, innerH = blockH - 2 * border;
    if (border < 0 || overlap < 0 || overlap >= innerW || overlap >= innerH)
        throw "CBlockProcP1::init - tile step < 1 (need 0 <= overlap < block size - 2*border)";
    tilePlan(m_w, innerW, 1.0f - static_cast<float>(overlap) / static_cast<float>(innerW), align16, m_tileW,
             m_stepX, m_numX);
    tilePlan(m_h, innerH, 1.0f - static_cast<float>(overlap) / static_cast<float>(innerH), align16, m_tileH,
             m_stepY, m_numY);
    if ((m_stepX < 1 && m_tileW < m_w) || (m_stepY < 1 && m_tileH < m_h))
        throw "CBlockProcP1::init - tile step < 1 (need 0 <= overlap < block size - 2*border)";

    // Written in place, a band's rows would be read again as the next band's border and overlap:
    // with more than one band the walk reads a copy of the input.
    if (hasOut && m_tileH < m_h && m_in.datastart < m_out.dataend && m_out.datastart < m_in.dataend)
        m_in = in.clone();
    m_block.create(m_tileH + 2 * border, m_tileW + 2 * border, CV_32FC1);
    m_strip.create(m_tileH, m_w, m_in.type());
    m_x = m_y = m_doneX = m_doneY = 0;
    m_ramp.assign(static_cast<std::size_t>(std::max(m_tileH, m_tileW) + 2 * border), 0.0f);
    return 1;
}

cv::Mat* CBlockProcP1::getABlock() {
    if (m_doneX == 0 && m_doneY == 0) {
        // first tile at (0, 0)
    } else if (m_x + m_tileW < m_w) {
        m_x += m_stepX;
        if (m_x + m_tileW > m_w) m_x = m_w - m_tileW;
        if (m_x <= 0) m_x = 0;
    } else if (m_y + m_tileH < m_h) {
        m_doneY = std::min(m_h, m_y + m_tileH);
        m_y += m_stepY;
        if (m_y + m_tileH > m_h) m_y = m_h - m_tileH;
        if (m_y <= 0) m_y = 0;
        m_x = 0;
        m_doneX = 0;
    } else {
        return nullptr;
    }
    convertBlkDupBorder();
    return &m_block;
}

int CBlockProcP1::convertBlkDupBorder() {
    fillBlock(m_in, m_block, m_x, m_y, m_tileW, m_tileH, m_border, m_mode, false, nullptr);
    return 1;
}

void CBlockProcP1::fillBlock(const cv::Mat& in, cv::Mat& block, int x, int y, int tileW, int tileH, int b,
                             int mode, bool serial, WrapScratch* ws) {
    const int w = in.cols, h = in.rows;
    const int c0 = std::max(0, b - x), c1 = std::min(tileW + 2 * b, w - x + b);
    const int r0 = std::max(0, b - y), r1 = std::min(tileH + 2 * b, h - y + b);
    if (c1 - c0 < 1 || r1 - r0 < 1) throw "CBlockProcP1::convertBlkDupBorder - roiSize < 1";
    const cv::Mat src = in(cv::Rect(std::max(0, x - b), std::max(0, y - b), c1 - c0, r1 - r0));
    cv::Mat dst = block(cv::Rect(c0, r0, c1 - c0, r1 - r0));
    // Scaling before the replication gives the same samples as scaling the whole block after it.
    src.convertTo(dst, CV_32F, in.type() == CV_8UC1 ? 1.0f / 255.0f : 1.0f / 32767.0f);
    imageExtendBorder(block, c0, r0, block.cols - c1, block.rows - r1);
    if (mode == 1) smoothBorder(block, b, serial, ws);
}

int CBlockProcP1::imageExtendBorder(cv::Mat& inOut, int left, int top, int right, int bottom) {
    if (inOut.type() != CV_32FC1) throw "CBlockProcP1::imageExtendBorder - inOut.type()!=CV_32FC1";
    const int R = inOut.rows, K = inOut.cols;
    const std::size_t rowBytes = static_cast<std::size_t>(K) * sizeof(float);
    for (int r = 0; r < top; ++r) std::memcpy(inOut.ptr<float>(r), inOut.ptr<float>(top), rowBytes);
    for (int r = R - bottom; r < R; ++r)
        std::memcpy(inOut.ptr<float>(r), inOut.ptr<float>(R - bottom - 1), rowBytes);
    if (left > 0 || right > 0) {
        for (int r = 0; r < R; ++r) {
            float* p = inOut.ptr<float>(r);
            std::fill(p, p + left, p[left]);
            std::fill(p + K - right, p + K, p[K - right - 1]);
        }
    }
    return 1;
}

void CBlockProcP1::smoothBorderForWrap() {
    if (m_mode == 1) smoothBorder(m_block, m_border, false, nullptr);
}

void CBlockProcP1::smoothBorder(cv::Mat& blk, int b, bool serial, WrapScratch* ws) {
    if (b <= 0) return;
    WrapScratch local;
    if (!ws) ws = &local;
    const int k = (b / 2) * 2 + 3;
    const double sigma = 0.2 * k;
    const int h = b + k / 2;
    const int R = blk.rows, K = blk.cols;
    const float d = 1.0f / static_cast<float>(b - b / 4);

    // Rows: the last h rows stacked on the first h, blurred across the seam. Only the 2b rows
    // around the seam are used (T row h + i and h - 1 - i).
    cv::Mat& stack = ws->stack;
    cv::Mat& T = ws->rows;
    stack.create(2 * h, K, CV_32FC1);
    blk.rowRange(R - h, R).copyTo(stack.rowRange(0, h));
    blk.rowRange(0, h).copyTo(stack.rowRange(h, 2 * h));
    blurRect(stack, cv::Rect(0, h - b, K, 2 * b), T, k, sigma, serial);
    float a = 0.0f;
    for (int i = 0; i < b; ++i) {
        const float na = 1.0f - a;
        float* top = blk.ptr<float>(i);
        float* bot = blk.ptr<float>(R - 1 - i);
        const float* tTop = T.ptr<float>(b + i);
        const float* tBot = T.ptr<float>(b - 1 - i);
        for (int c = 0; c < K; ++c) {
            top[c] = na * tTop[c] + a * top[c];
            bot[c] = na * tBot[c] + a * bot[c];
        }
        if (i > b / 4) a += d;
    }

    // Columns, on the rows just smoothed.
    cv::Mat& cstack = ws->cstack;
    cv::Mat& M = ws->cols;
    cstack.create(R, 2 * h, CV_32FC1);
    blk.colRange(K - h, K).copyTo(cstack.colRange(0, h));
    blk.colRange(0, h).copyTo(cstack.colRange(h, 2 * h));
    blurRect(cstack, cv::Rect(h - b, 0, 2 * b, R), M, k, sigma, serial);
    const bool par = !serial && static_cast<long>(R) * b >= kParallelMin;
#pragma omp parallel for schedule(static) if (par)
    for (int r = 0; r < R; ++r) {
        float* p = blk.ptr<float>(r);
        const float* m = M.ptr<float>(r);
        float w = 0.0f;
        for (int i = 0; i < b; ++i) {
            const float nw = 1.0f - w;
            p[i] = nw * m[b + i] + w * p[i];
            p[K - 1 - i] = nw * m[b - 1 - i] + w * p[K - 1 - i];
            if (i > b / 4) w += d;
        }
    }
}

void CBlockProcP1::doneABlock() {
    const int b = m_border;
    const int ovlpX = m_doneX - m_x;
    if (ovlpX < 0) throw "CBlockProcP1::doneABlock - ovlpX < 0";
    const int wEff = std::min(m_tileW, m_w - m_x), hEff = std::min(m_tileH, m_h - m_y);
    if (m_out.data && m_out.total() > 0) {
        const bool is8u = m_out.type() == CV_8UC1;
        const bool keepEarlier = m_mode == 3;
        m_block *= is8u ? 255.0f : 32767.0f;
        if (ovlpX > 0) {
            const float w = 1.0f / static_cast<float>(ovlpX + 1);
            for (int k = 0; k < ovlpX; ++k) m_ramp[k] = static_cast<float>(k + 1) * w;
            if (is8u)
                blendLeft<uchar>(m_block, m_strip, m_ramp.data(), b, m_x, ovlpX, hEff, keepEarlier);
            else
                blendLeft<short>(m_block, m_strip, m_ramp.data(), b, m_x, ovlpX, hEff, keepEarlier);
        }
        const cv::Mat interior = m_block(cv::Rect(b, b, wEff, hEff));
        cv::Mat dst = m_strip(cv::Rect(m_x, 0, wEff, hEff));
        interior.convertTo(dst, m_strip.type());  // nearest, ties to even, saturating

        if (m_x + m_tileW >= m_w) {
            const int ovlpY = m_doneY - m_y;
            if (ovlpY < 0) throw "CBlockProcP1::doneABlock - ovlpY < 0";
            const float w = 1.0f / static_cast<float>(ovlpY + 1);
            for (int i = 0; i < ovlpY; ++i) m_ramp[i] = static_cast<float>(i + 1) * w;
            const int rows = std::min(hEff, m_h - m_y);
            if (is8u)
                writeBand<uchar>(m_strip, m_out, m_ramp.data(), m_y, ovlpY, rows, m_w, keepEarlier);
            else
                writeBand<short>(m_strip, m_out, m_ramp.data(), m_y, ovlpY, rows, m_w, keepEarlier);
        }
    }
    m_doneX = std::min(m_w, m_x + wEff);
}

namespace {

// Tile origins along one side, as getABlock advances them.
std::vector<int> tileOrigins(int L, int tile, int step) {
    std::vector<int> o{0};
    int x = 0;
    while (x + tile < L) {
        x += step;
        if (x + tile > L) x = L - tile;
        if (x <= 0) x = 0;
        o.push_back(x);
    }
    return o;
}

// Bytes of blocks held at once: enough bands for every worker to have many tiles.
constexpr std::size_t kGroupBytes = 8u << 20;
// A group runs on the workers from this many tiles, or from this many band samples to merge.
constexpr int kGroupParallelTiles = 4;
constexpr long kGroupParallelSamples = 1L << 18;

template <typename T>
struct BandMerge {
    // One row of a band across its tiles in walk order, as the strip row receives it.
    static void across(const CBlockProcP1& p, const std::vector<int>& xs, cv::Mat* const* blocks, int r, int y,
                       bool keepEarlier, bool sparse, float scale, T* strip, float* ramp) {
        const int b = p.m_border, w = p.m_w;
        const T* inRow = p.m_in.ptr<T>(y + r);
        const int type = cv::DataType<T>::type;
        int doneX = 0;
        for (std::size_t t = 0; t < xs.size(); ++t) {
            const int x = xs[t];
            const int wEff = std::min(p.m_tileW, w - x);
            const int ovlp = doneX - x;
            if (ovlp < 0) throw "CBlockProcP1::doneABlock - ovlpX < 0";
            doneX = std::min(w, x + wEff);
            const cv::Mat* blk = blocks[t];
            if (!blk) {
                if (sparse) continue;
                // The area of a tile left out is not read: the input samples stand in.
                std::memcpy(strip + x, inRow + x, static_cast<std::size_t>(wEff) * sizeof(T));
                continue;
            }
            const float* d = blk->ptr<float>(b + r) + b;
            // After a skipped tile the overlap blends with zeros: meaningless, but defined.
            if (sparse && ovlp > 0 && !blocks[t - 1]) std::fill(strip + x, strip + x + ovlp, T(0));
            if (ovlp > 0) {
                const float wr = 1.0f / static_cast<float>(ovlp + 1);
                for (int k = 0; k < ovlp; ++k) ramp[k] = static_cast<float>(k + 1) * wr;
                for (int k = 0; k < ovlp; ++k) {
                    const float v = keepEarlier ? static_cast<float>(strip[x + k])
                                                : static_cast<float>(strip[x + k]) * (1.0f - ramp[k]) +
                                                      (d[k] * scale) * ramp[k];
                    strip[x + k] = cv::saturate_cast<T>(v);
                }
            }
            // The scaled product rounds as the block scaled in place and then converted would.
            const cv::Mat src(1, wEff - ovlp, CV_32FC1, const_cast<float*>(d + ovlp));
            cv::Mat dst(1, wEff - ovlp, type, strip + x + ovlp);
            src.convertTo(dst, type, scale);
        }
    }

    // The band's row over the row that the bands before it left: its top overlap blends in
    // (truncating), below it the row is copied.
    static void down(const T* row, T* value, int i, int ovlpY, int c0, int c1, bool keepEarlier) {
        if (i >= ovlpY) {
            std::memcpy(value + c0, row + c0, static_cast<std::size_t>(c1 - c0) * sizeof(T));
            return;
        }
        if (keepEarlier) return;
        const float wr = 1.0f / static_cast<float>(ovlpY + 1);
        const float a = static_cast<float>(i + 1) * wr, na = 1.0f - a;
        for (int c = c0; c < c1; ++c)
            value[c] = static_cast<T>(static_cast<int>(static_cast<float>(row[c]) * a + static_cast<float>(value[c]) * na));
    }
};

}  // namespace

std::vector<cv::Rect> CBlockProcP1::blockSources(const TileTest& needed) const {
    const std::vector<int> xs = tileOrigins(m_w, m_tileW, m_stepX), ys = tileOrigins(m_h, m_tileH, m_stepY);
    const cv::Rect plane(0, 0, m_w, m_h);
    std::vector<cv::Rect> out;
    for (int y : ys)
        for (int x : xs) {
            if (!needed || needed(tileAt(x, y)))
                out.push_back(cv::Rect(x - m_border, y - m_border, m_tileW + 2 * m_border, m_tileH + 2 * m_border) &
                              plane);
        }
    return out;
}

std::vector<cv::Range> CBlockProcP1::walkConcurrent(const BlockFn& process, const TileTest& needed,
                                                    std::size_t groupBytes, bool sparse) {
    if (!m_out.data || m_out.total() == 0) throw "CBlockProcP1::walkConcurrent - no output";
    if (m_out.data == m_in.data) throw "CBlockProcP1::walkConcurrent - output shares the input";
    if (m_in.type() == CV_8UC1)
        return walkConcurrentAs<uchar>(process, needed, groupBytes ? groupBytes : kGroupBytes, sparse);
    return walkConcurrentAs<short>(process, needed, groupBytes ? groupBytes : kGroupBytes, sparse);
}

template <typename T>
std::vector<cv::Range> CBlockProcP1::walkConcurrentAs(const BlockFn& process, const TileTest& needed,
                                                      std::size_t groupBytes, bool sparse) {
    const std::vector<int> xs = tileOrigins(m_w, m_tileW, m_stepX), ys = tileOrigins(m_h, m_tileH, m_stepY);
    const int nx = static_cast<int>(xs.size()), ny = static_cast<int>(ys.size());
    const int b = m_border;
    const std::size_t blockBytes = static_cast<std::size_t>(m_tileH + 2 * b) * (m_tileW + 2 * b) * sizeof(float);
    // A group of bands holds at most this many blocks (at least one band).
    const int maxBlocks = static_cast<int>(std::max<std::size_t>(1, groupBytes / blockBytes));
    const float scale = std::is_same<T, uchar>::value ? 255.0f : 32767.0f;
    const bool keepEarlier = m_mode == 3;
    // Worker numbers the steps may run on; with `tasks`, any thread of the enclosing loop's team.
    const bool tasks = nxpInsideSharedLoop();
    const int workers = nxpWorkerSlots();
    // Rows [y, y + hEff) of band j; its top overlap (the rows band j - 1 wrote) is [y, doneY).
    auto hEff = [&](int j) { return std::min(m_tileH, m_h - ys[j]); };
    auto ovlpY = [&](int j) { return j == 0 ? 0 : std::min(m_h, ys[j - 1] + m_tileH) - ys[j]; };
    for (int j = 0; j < ny; ++j)
        if (ovlpY(j) < 0) throw "CBlockProcP1::doneABlock - ovlpY < 0";

    // Which tiles are processed, asked on the calling thread; groups are formed by the blocks they
    // need, so that a walk that skips most tiles still gives every worker many.
    std::vector<char> wanted(static_cast<std::size_t>(nx) * ny);
    std::vector<int> bandWanted(ny, 0);
    for (int j = 0; j < ny; ++j)
        for (int t = 0; t < nx; ++t) {
            const bool w = !needed || needed(tileAt(xs[t], ys[j]));
            wanted[static_cast<std::size_t>(j) * nx + t] = w;
            bandWanted[j] += w;
        }

    // Everything the workers need is made here, once per walk; blocks only for tiles processed.
    std::vector<cv::Mat> pool;                  // blocks, reused by every group
    std::vector<int> slotOf;                    // a tile's block in the group
    std::vector<cv::Mat*> live;
    std::vector<char> rowWritten(m_h, 0);
    std::vector<std::vector<cv::Range>> spans;  // columns of a band's processed tiles
    const std::vector<cv::Range> whole{cv::Range(0, m_w)};
    std::vector<WrapScratch> scratch(workers);
    // One band row across its tiles per worker; sparse walks leave the columns of skipped tiles
    // alone, so the rows start defined.
    std::vector<std::vector<T>> rows(workers, std::vector<T>(static_cast<std::size_t>(m_w), T(0)));
    std::vector<std::vector<float>> ramps(workers, std::vector<float>(m_tileW + 1));
    std::exception_ptr failure;
    auto keep = [&failure] {
#pragma omp critical(nxWalkConcurrent)
        if (!failure) failure = std::current_exception();
    };

    for (int g = 0, nb = 0; g < ny; g += nb) {
        int held = 0, strip = 0;
        for (nb = 0; g + nb < ny; ++nb) {
            const int w = bandWanted[g + nb];
            if (nb > 0 && held + w > maxBlocks) break;
            held += w;
            strip += w > 0;
        }
        const int count = nb * nx;
        const int rowLo = ys[g], rowHi = ys[g + nb - 1] + hEff(g + nb - 1);
        // Allocated on the calling thread: the blocks stay in its heap between groups.
        slotOf.assign(count, -1);
        live.assign(count, nullptr);
        spans.resize(nb);
        for (int k = 0, used = 0; k < nb; ++k) {
            for (int t = k * nx; t < (k + 1) * nx; ++t) {
                if (!wanted[static_cast<std::size_t>(g) * nx + t]) continue;
                if (used == static_cast<int>(pool.size())) pool.emplace_back();
                pool[used].create(m_tileH + 2 * b, m_tileW + 2 * b, CV_32FC1);
                slotOf[t] = used++;
            }
        }
        // Bands and columns of the tiles to process (a failure is thrown after the group).
        for (int k = 0; k < nb; ++k) {
            std::vector<cv::Range>& sp = spans[k];
            sp.clear();
            if (!sparse) {
                sp.emplace_back(0, m_w);
                continue;
            }
            for (int t = 0; t < nx; ++t) {
                if (slotOf[static_cast<std::size_t>(k) * nx + t] < 0) continue;
                const int x0 = xs[t], x1 = std::min(m_w, xs[t] + m_tileW);
                if (!sp.empty() && x0 <= sp.back().end)
                    sp.back().end = std::max(sp.back().end, x1);
                else
                    sp.emplace_back(x0, x1);
            }
        }
        // A group of a few tiles and short bands is done on the calling thread: waking the
        // workers for its passes costs more.
        const bool par = held >= kGroupParallelTiles ||
                         static_cast<long>(strip) * m_tileH * m_w >= kGroupParallelSamples;
        auto tileStep = [&](int t, int me) {
            if (slotOf[t] < 0) return;
            try {
                const int x = xs[t % nx], y = ys[g + t / nx];
                cv::Mat& blk = pool[slotOf[t]];
                fillBlock(m_in, blk, x, y, m_tileW, m_tileH, b, m_mode, true, &scratch[me]);
                process(blk, me);
                live[t] = &blk;
            } catch (...) {
                keep();
            }
        };
        // Each output row through the bands that cover it, in walk order: a band's row across
        // its tiles (made here, where it is used once), then down over the bands before it.
        // Rows that only bands without a processed tile cover are left alone.
        auto rowStep = [&](int R, int me) {
            try {
                int j0 = g;
                while (j0 > 0 && ys[j0 - 1] + hEff(j0 - 1) > R) --j0;
                int j1 = g + nb - 1;
                while (ys[j1] > R) --j1;
                bool any = false;
                for (int j = std::max(j0, g); j <= j1; ++j)
                    any = any || (bandWanted[j] > 0 && R < ys[j] + hEff(j));
                if (!any) return;
                T* value = m_out.ptr<T>(R);
                // The bands of earlier groups have left their row in out, or (none of them
                // processed) the input stands in for them.
                bool started = j0 < g && rowWritten[R];
                for (int j = j0; j <= j1; ++j) {
                    if (R >= ys[j] + hEff(j)) continue;
                    if (j < g && started) continue;
                    const bool processed = j >= g && bandWanted[j] > 0;
                    if (sparse && !processed) continue;
                    const T* row = m_in.ptr<T>(R);
                    if (processed) {
                        BandMerge<T>::across(*this, xs, live.data() + static_cast<std::size_t>(j - g) * nx, R - ys[j],
                                             ys[j], keepEarlier, sparse, scale, rows[me].data(), ramps[me].data());
                        row = rows[me].data();
                    }
                    for (const cv::Range& c : processed ? spans[j - g] : whole) {
                        if (!started)
                            std::memcpy(value + c.start, row + c.start, static_cast<std::size_t>(c.size()) * sizeof(T));
                        else
                            BandMerge<T>::down(row, value, R - ys[j], ovlpY(j), c.start, c.end, keepEarlier);
                    }
                    started = true;
                }
                rowWritten[R] = 1;
            } catch (...) {
                keep();
            }
        };
        if (tasks && par) {
            // Inside a loop that holds the workers (planes side by side): the tiles and rows become
            // tasks that idle workers of that loop take; the calling thread waits for them.
#pragma omp taskloop grainsize(1)
            for (int t = 0; t < count; ++t) tileStep(t, omp_get_thread_num());
#pragma omp taskloop grainsize(8)
            for (int R = rowLo; R < rowHi; ++R) rowStep(R, omp_get_thread_num());
        } else {
#pragma omp parallel if (par)
            {
                const int me = omp_get_thread_num();
#pragma omp for schedule(dynamic)
                for (int t = 0; t < count; ++t) tileStep(t, me);
#pragma omp for schedule(dynamic, 8)
                for (int R = rowLo; R < rowHi; ++R) rowStep(R, me);
            }
        }
        if (failure) std::rethrow_exception(failure);
    }
    std::vector<cv::Range> written;
    for (int R = 0; R < m_h; ++R) {
        if (!rowWritten[R]) continue;
        if (!written.empty() && written.back().end == R)
            ++written.back().end;
        else
            written.emplace_back(R, R + 1);
    }
    return written;
}

CBlockProcNXP::CBlockProcNXP() : m_numPlane(0) {}

CBlockProcNXP::~CBlockProcNXP() = default;

void CBlockProcNXP::init(NXPImage* in_p, NXPImage* mask_p, NXPImage* out_p, int blockW, int blockH,
                         bool align16, int overlap, int border, int mode) {
    if (!in_p || !out_p) throw "CBlockProcNXP::init - in_p or out_p is null";
    if (in_p->type != out_p->type || in_p->type != IMTYPE_16S)
        throw "CBlockProcNXP::init - in_p->type != out_p->type || in_p->type != IMTYPE_16S";
    if (in_p->numPlane != out_p->numPlane || (in_p->numPlane != 1 && in_p->numPlane != 3))
        throw "CBlockProcNXP::init - in_p->numPlane != out_p->numPlane || in_p->numPlane != 1";
    if (mask_p && (mask_p->type != IMTYPE_8U || mask_p->numPlane != 1))
        throw "CBlockProcNXP::init - mask_p->type != IMTYPE_8U || mask_p->numPlane != 1";
    // Headers over missing planes or a mask of another size would walk memory that is not there.
    if (in_p->width < 0 || in_p->height < 0) throw "CBlockProcNXP::init - negative size";
    for (int i = 0; i < in_p->numPlane; ++i)
        if (!in_p->plane[i] || !out_p->plane[i]) throw "CBlockProcNXP::init - plane is null";
    if (mask_p && (mask_p->width != in_p->width || mask_p->height != in_p->height || !mask_p->plane[0]))
        throw "CBlockProcNXP::init - mask size differs from in_p";

    const int n = in_p->numPlane;
    for (int i = 0; i < n; ++i) {
        const auto inStep = static_cast<std::size_t>(NXPImRowStep(in_p));
        const auto outStep = static_cast<std::size_t>(NXPImRowStep(out_p));
        const cv::Mat in(in_p->height, in_p->width, CV_16SC1, in_p->plane[i], inStep);
        cv::Mat out(out_p->height, out_p->width, CV_16SC1, out_p->plane[i], outStep);
        m_proc[i].init(in, out, blockW, blockH, align16, overlap, border, mode);
    }
    if (mask_p) {
        const auto step = static_cast<std::size_t>(NXPImRowStep(mask_p));
        const cv::Mat mask(mask_p->height, mask_p->width, CV_8UC1, mask_p->plane[0], step);
        cv::Mat none;
        m_proc[n].init(mask, none, blockW, blockH, align16, overlap, border, mode);
    }
    m_numPlane = n;
}
