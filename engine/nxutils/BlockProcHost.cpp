/*
 * Carries float tiles between 8- or 16-bit images and a strip that holds one row of tiles.
 * fillBlocks scales a source rectangle into the blocks and has extendBorder pad them; after
 * processing, storeTile scales them back and merges them into the strip, and writeBand merges the
 * strip into the output. Both merges blend with results already stored, so tiles must come left to
 * right and bands top to bottom. No state is kept between calls except in the strip and the
 * output.
 */
#include "BlockProcHost.h"

#include <algorithm>
#include <cstring>

namespace nxhost {

namespace {
constexpr long kParallelMin = 1L << 16;

// The blend is written into the float block, not the strip, so samples are rounded once, when
// storeTile converts the whole interior. With W[k] = 0.25, an old sample of 200 and a new one of
// 100 give 175.
template <typename T>
void blendLeft(cv::Mat* blocks, bool planar, int ch, const cv::Mat& strip, int b, int x, int ovlpX,
               const float* W, int hEff) {
    const bool par = static_cast<long>(hEff) * ovlpX * ch >= kParallelMin;
#pragma omp parallel for schedule(static) if (par)
    for (int r = 0; r < hEff; ++r) {
        const T* s = strip.ptr<T>(r) + ch * x;
        if (planar) {
            for (int c = 0; c < ch; ++c) {
                float* d = blocks[c].ptr<float>(b + r) + b;
                for (int k = 0; k < ovlpX; ++k)
                    d[k] = static_cast<float>(s[ch * k + c]) * (1.0f - W[k]) + d[k] * W[k];
            }
        } else {
            float* d = blocks[0].ptr<float>(b + r) + ch * b;
            for (int k = 0; k < ovlpX; ++k)
                for (int c = 0; c < ch; ++c)
                    d[ch * k + c] = static_cast<float>(s[ch * k + c]) * (1.0f - W[k]) + d[ch * k + c] * W[k];
        }
    }
}

// Blends directly into the image, so the first ovlpY rows of out must already hold the band above.
// With W[i] = 0.25, strip 100 and out 201 give 175.75, stored as 175.
template <typename T>
void bandRows(const cv::Mat& strip, cv::Mat& out, int y, int ovlpY, const float* W, int rows) {
    const int n = out.cols * out.channels();
    const bool par = static_cast<long>(rows) * n >= kParallelMin;
#pragma omp parallel for schedule(static) if (par)
    for (int i = 0; i < rows; ++i) {
        const T* s = strip.ptr<T>(i);
        T* o = out.ptr<T>(y + i);
        if (i < ovlpY) {
            const float a = W[i], na = 1.0f - W[i];
            for (int c = 0; c < n; ++c)
                o[c] = static_cast<T>(
                    static_cast<int>(static_cast<float>(s[c]) * a + static_cast<float>(o[c]) * na));
        } else {
            // Copies raw bytes, so strip and out must share sample type and channel count.
            std::memcpy(o, s, static_cast<std::size_t>(n) * sizeof(T));
        }
    }
}
}  // namespace

void checkPlan(int innerW, int innerH, float fW, float fH, bool align16, const char* what) {
    // A step of 0 or less (overlap at least the inner block, or align16 with an inner block of
    // 32 or less in the many-tile case) would keep the walk on one tile for ever.
    if (innerW < 1 || innerH < 1 || !(fW > 0.0f) || !(fH > 0.0f) || fW > 1.0f || fH > 1.0f) throw what;
    if (align16 && (innerW <= 32 || innerH <= 32)) throw what;
}

void checkBorderedPlan(int blockW, int blockH, int overlap, int border, bool align16, const char* what) {
    const int iw = blockW - 2 * border, ih = blockH - 2 * border;
    // Tested before the inner size becomes a divisor. A block of 64 with border 8 leaves 48;
    // overlap 12 then gives a share of 0.75, while overlap 48 gives 0 and throws.
    if (border < 0 || overlap < 0 || iw < 1 || ih < 1) throw what;
    checkPlan(iw, ih, 1.0f - static_cast<float>(overlap) / iw, 1.0f - static_cast<float>(overlap) / ih,
              align16, what);
}

int extendBorder(cv::Mat& m, int left, int top, int right, int bottom) {
    if (m.type() != CV_32FC1 && m.type() != CV_32FC3) return 0;
    const int R = m.rows, K = m.cols, ch = m.channels();
    const std::size_t rowBytes = static_cast<std::size_t>(K) * ch * sizeof(float);
    // Whole rows are copied while their side cells are still unset; the column pass below then
    // covers all R rows and so fills the corners. The margins must leave at least one filled row
    // and column to copy from.
    for (int r = 0; r < top; ++r) std::memcpy(m.ptr<float>(r), m.ptr<float>(top), rowBytes);
    for (int r = R - bottom; r < R; ++r) std::memcpy(m.ptr<float>(r), m.ptr<float>(R - bottom - 1), rowBytes);
    if (left > 0 || right > 0) {
        for (int r = 0; r < R; ++r) {
            float* p = m.ptr<float>(r);
            for (int c = 0; c < left; ++c) std::memcpy(p + c * ch, p + left * ch, ch * sizeof(float));
            for (int c = K - right; c < K; ++c)
                std::memcpy(p + c * ch, p + (K - right - 1) * ch, ch * sizeof(float));
        }
    }
    return 1;
}

int fillBlocks(const cv::Mat& src, cv::Mat* blocks, bool planar, int c0, int r0) {
    float s;
    if (src.type() == CV_8UC3)
        s = 1.0f / 256.0f;
    else if (src.type() == CV_16UC3)
        s = 1.0f / 32768.0f;
    else
        return 0;
    const cv::Rect at(c0, r0, src.cols, src.rows);
    if (planar) {
        cv::Mat tmp;
        for (int c = 0; c < 3; ++c) {
            cv::extractChannel(src, tmp, c);
            // A view into the block: size and type already match, so convertTo writes through it
            // instead of allocating.
            cv::Mat dst = blocks[c](at);
            tmp.convertTo(dst, CV_32F, s);  // a power of two: scaling before replicating is exact
        }
        for (int c = 0; c < 3; ++c)
            extendBorder(blocks[c], c0, r0, blocks[c].cols - c0 - src.cols, blocks[c].rows - r0 - src.rows);
    } else {
        cv::Mat dst = blocks[0](at);
        src.convertTo(dst, CV_32F, s);
        // Whatever the rectangle leaves uncovered becomes padding: a block 64 wide, filled with 40
        // columns from c0 = 8, gets 16 on the right.
        extendBorder(blocks[0], c0, r0, blocks[0].cols - c0 - src.cols, blocks[0].rows - r0 - src.rows);
    }
    return 1;
}

void storeTile(cv::Mat* blocks, cv::Mat& strip, int b, int x, int ovlpX, const float* W, int wEff, int hEff) {
    const int ch = strip.channels();
    const bool planar = blocks[0].channels() != ch;
    const bool is16 = strip.depth() == CV_16U;  // host samples: full intensity 32768
    const float scale = strip.depth() == CV_8U ? 256.0f : 32768.0f;
    // Scales in place, so a filled block can be stored only once. It must precede the blend, which
    // mixes in strip samples in integer units.
    for (int c = 0; c < (planar ? ch : 1); ++c) blocks[c] *= scale;
    if (ovlpX > 0) {
        if (strip.depth() == CV_16U)
            blendLeft<unsigned short>(blocks, planar, ch, strip, b, x, ovlpX, W, hEff);
        else if (strip.depth() == CV_16S)
            blendLeft<short>(blocks, planar, ch, strip, b, x, ovlpX, W, hEff);
        else
            blendLeft<unsigned char>(blocks, planar, ch, strip, b, x, ovlpX, W, hEff);
    }
    cv::Mat dst = strip(cv::Rect(x, 0, wEff, hEff));
    const cv::Rect interior(b, b, wEff, hEff);
    if (planar) {
        cv::Mat tmp;
        for (int c = 0; c < ch; ++c) {
            blocks[c](interior).convertTo(tmp, strip.depth());  // nearest, ties to even, saturating
            // Saturation alone would stop at 65535: a block value of 1.5 becomes 49152 and is cut
            // to 32768 here.
            if (is16) tmp = cv::min(tmp, 32768);
            cv::insertChannel(tmp, dst, c);
        }
    } else {
        blocks[0](interior).convertTo(dst, strip.type());
        if (is16) cv::min(dst, cv::Scalar::all(32768), dst);
    }
}

void writeBand(const cv::Mat& strip, cv::Mat& out, int y, int ovlpY, const float* W, int rows) {
    if (strip.depth() == CV_16U)
        bandRows<unsigned short>(strip, out, y, ovlpY, W, rows);
    else if (strip.depth() == CV_16S)
        bandRows<short>(strip, out, y, ovlpY, W, rows);
    else
        bandRows<unsigned char>(strip, out, y, ovlpY, W, rows);
}

}  // namespace nxhost
