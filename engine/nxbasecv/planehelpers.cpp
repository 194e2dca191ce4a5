/*
 * Converts, splits, joins and blends image planes held in cv::Mat. The colour twists share four 3
 * x 4 matrices: each public twist picks one, and a float or a 16-bit worker applies it in place to
 * three planes. Splitting hands out two overlapping views of a plane, and merging fades processed
 * halves together inside that overlap. The remaining functions work on their own, and bad sizes or
 * types are reported by throwing string literals.
 */
#include "planehelpers.h"

#include <algorithm>
#include <cstring>

namespace {

// Rows = output plane; columns = weights of planes 0, 1, 2, then the offset.
const float kForward[3][4] = {{0.299f, 0.587f, 0.114f, 0.0f},
                              {-0.13062f, -0.25644f, 0.38706f, 0.61176f},
                              {0.37288f, -0.31224f, -0.060639f, 0.53725f}};
// The forward weights rounded to four decimals, so results differ slightly from kForward even
// apart from the offsets.
const float kForwardFree[3][4] = {
    {0.299f, 0.587f, 0.114f, 0.0f}, {-0.1306f, -0.2564f, 0.3871f, 0.0f}, {0.3729f, -0.3122f, -0.0606f, 0.0f}};
// The last column cancels what the forward offsets add: in row 0, 1.88 * 0.53725 is about 1.01003,
// which -1.0100299 takes away again. Change the offsets of both matrices together.
const float kInverse[3][4] = {{1.0f, 0.0f, 1.88f, -1.0100299f},
                              {1.0f, -0.4446f, -0.9576f, 0.7864285f},
                              {1.0f, 2.289f, 0.0f, -1.4003187f}};
const float kInverseFree[3][4] = {
    {1.0f, 0.0f, 1.88f, 0.0f}, {1.0f, -0.4446f, -0.9576f, 0.0f}, {1.0f, 2.289f, 0.0f, 0.0f}};

// Compares each plane with plane 0 in size and with the given type; p must point to at least three
// matrices.
void checkTriple(const cv::Mat* p, int type, const char* what) {
    for (int i = 0; i < 3; ++i)
        if (p[i].type() != type || p[i].size() != p[0].size()) throw what;
}

void twistFloat(cv::Mat* p, const float (*m)[4]) {
    checkTriple(p, CV_32FC1, "colorTwistPlanes - planes not three CV_32FC1 of one size");
#pragma omp parallel for schedule(static)
    for (int y = 0; y < p[0].rows; ++y) {
        float* a = p[0].ptr<float>(y);
        float* b = p[1].ptr<float>(y);
        float* c = p[2].ptr<float>(y);
        for (int x = 0; x < p[0].cols; ++x) {
            // All three inputs are read before the first store, because the outputs overwrite
            // them.
            const float v0 = a[x], v1 = b[x], v2 = c[x];
            a[x] = m[0][0] * v0 + m[0][1] * v1 + m[0][2] * v2 + m[0][3];
            b[x] = m[1][0] * v0 + m[1][1] * v1 + m[1][2] * v2 + m[1][3];
            c[x] = m[2][0] * v0 + m[2][1] * v1 + m[2][2] * v2 + m[2][3];
        }
    }
}

// One worker for both directions on 16-bit planes. Inputs within 0..32767 cannot leave the 16-bit
// range in the forward twist, whose largest colour-difference value is about 32728, whereas the
// inverse can overshoot and uses Clamp.
template <bool Clamp>
void twist16(std::vector<cv::Mat>& p, const float (*m)[4]) {
    if (p.size() < 3) throw "colorTwist16S - fewer than three planes";
    checkTriple(p.data(), CV_16SC1, "colorTwist16S - planes not three CV_16SC1 of one size");
    auto store = [](double v) {
        if (Clamp) v = std::min(std::max(v, 0.0), 32767.0);
        return static_cast<short>(static_cast<int>(v));  // truncation; wraps like a plain store
    };
#pragma omp parallel for schedule(static)
    for (int y = 0; y < p[0].rows; ++y) {
        short* a = p[0].ptr<short>(y);
        short* b = p[1].ptr<short>(y);
        short* c = p[2].ptr<short>(y);
        for (int x = 0; x < p[0].cols; ++x) {
            const float v0 = a[x], v1 = b[x], v2 = c[x];
            // Offsets are stored for a 0..1 scale and grow with the planes: black gets 0.61176 *
            // 32767 = 20045.5 in plane 1, stored as 20045.
            a[x] = store(m[0][0] * v0 + m[0][1] * v1 + m[0][2] * v2 + m[0][3] * 32767.0);
            b[x] = store(m[1][0] * v0 + m[1][1] * v1 + m[1][2] * v2 + m[1][3] * 32767.0);
            c[x] = store(m[2][0] * v0 + m[2][1] * v1 + m[2][2] * v2 + m[2][3] * 32767.0);
        }
    }
}

}  // namespace

void colorTwistPlanesA(cv::Mat planes[3], bool offsetFree) {
    twistFloat(planes, offsetFree ? kForwardFree : kForward);
}
void colorTwistPlanesB(cv::Mat planes[3], bool offsetFree) {
    twistFloat(planes, offsetFree ? kInverseFree : kInverse);
}

void RGB2YCbCr16S(std::vector<cv::Mat>& rgb, bool offsetFree) {
    if (rgb.empty() || rgb[0].type() != CV_16SC1) throw "RGB2YCbCr16S - rgb[0].type() != CV_16SC1";
    twist16<false>(rgb, offsetFree ? kForwardFree : kForward);
}

void YCbCr2RGB16S(std::vector<cv::Mat>& yuv, bool offsetFree) {
    if (yuv.empty() || yuv[0].type() != CV_16SC1) throw "YCbCr2RGB16S - yuv[0].type() != CV_16SC1";
    twist16<true>(yuv, offsetFree ? kInverseFree : kInverse);
}

// With 100 rows and an overlap of 10, a is 60: the top covers rows 0 to 59, the bottom rows 40 to
// 99, and they share 20. An odd row count shares one row less, so 101 rows share 19. Both results
// refer to the pixels of src, so writing to one changes the other within the shared rows.
int TBSplit(const cv::Mat& src, cv::Mat& top, cv::Mat& bottom, int overlap) {
    const int a = overlap + src.rows / 2;
    if (a < 0 || a > src.rows) throw "TBSplit - overlap outside the plane";
    top = src.rowRange(0, a);
    bottom = src.rowRange(src.rows - a, src.rows);
    return a;
}

// For g = 100 and two halves of 60 rows, o = 20, h = 6 and i = 46. Rows 0 to 45 come from the top,
// 46 to 53 are faded, and 54 to 99 come from the bottom.
void TBMerge(const cv::Mat& top, const cv::Mat& bottom, cv::Mat& dst) {
    const int ft = top.rows, fb = bottom.rows, g = dst.rows;
    const int o = ft + fb - g;
    const int h = o / 3;
    const int i = (g - fb) + h;
    if (!(h > 0 && i + 2 < ft - h) || fb > g || ft > g) throw "TBMerge: not enough overlap";
    if (top.type() != dst.type() || bottom.type() != dst.type() || top.cols != dst.cols ||
        bottom.cols != dst.cols)
        throw "TBMerge - halves and destination differ in type or width";
    const int off = g - fb;
    // The bottom half goes in first, so the top half then replaces its rows in the upper part of
    // the overlap.
    bottom.copyTo(dst.rowRange(off, g));
    top.rowRange(0, i + 1).copyTo(dst.rowRange(0, i + 1));
    const float x = 1.0f / static_cast<float>(ft - h - i);
    for (int r = i; r < ft - h; ++r) {
        // The weight of the bottom half rises from 1/8 at row 46 to 1 at row 53 in the example, so
        // the fade meets the pure bottom rows without a step.
        const float w = x * static_cast<float>(r - i + 1);
        cv::Mat d = dst.row(r);
        cv::addWeighted(top.row(r), 1.0 - w, bottom.row(r - off), w, 0.0, d);
    }
}

void alphaBlend(const cv::Mat& src, cv::Mat& dst, float alpha) {
    // Written as a negation so that a NaN alpha becomes 0 and leaves the weights finite.
    if (!(alpha > 0.0f)) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    // A larger dst is accepted; the blend covers its upper left part and leaves the rest as it
    // was.
    if (dst.rows < src.rows || dst.cols < src.cols) throw "alphaBlend - dst smaller than src";
    const float beta = 1.0f - alpha;
    if (src.type() == CV_8UC1 && dst.type() == CV_8UC1) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < src.rows; ++y) {
            const unsigned char* s = src.ptr<unsigned char>(y);
            unsigned char* d = dst.ptr<unsigned char>(y);
            for (int x = 0; x < src.cols; ++x)
                d[x] = static_cast<unsigned char>(static_cast<int>(s[x] * alpha + d[x] * beta));
        }
    } else if (src.type() == CV_32FC1 && dst.type() == CV_32FC1) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < src.rows; ++y) {
            const float* s = src.ptr<float>(y);
            float* d = dst.ptr<float>(y);
            for (int x = 0; x < src.cols; ++x) d[x] = s[x] * alpha + d[x] * beta;
        }
    } else {
        throw "alphaBlend - image type not supported";
    }
}

void replicateBorder(cv::Mat& m, int top, int bottom, int left, int right) {
    if (top < 0 || bottom < 0 || left < 0 || right < 0 || top + bottom >= m.rows || left + right >= m.cols)
        throw "replicateBorder - border bands leave no inner row or column";
    const std::size_t es = m.elemSize();
    const std::size_t rowBytes = es * static_cast<std::size_t>(m.cols);
    // Whole rows are copied, including their still unfilled side bands. The column pass below runs
    // over all rows afterwards and replaces those, which gives the corners the value of the
    // nearest inner corner pixel.
    for (int r = 0; r < top; ++r) std::memcpy(m.ptr(r), m.ptr(top), rowBytes);
    for (int r = m.rows - bottom; r < m.rows; ++r)
        std::memcpy(m.ptr(r), m.ptr(m.rows - bottom - 1), rowBytes);
    for (int r = 0; r < m.rows; ++r) {
        unsigned char* p = m.ptr(r);
        for (int c = 0; c < left; ++c) std::memcpy(p + c * es, p + left * es, es);
        for (int c = m.cols - right; c < m.cols; ++c)
            std::memcpy(p + c * es, p + (m.cols - right - 1) * es, es);
    }
}

void mergeBlockPlanes(const cv::Mat& block, const cv::Mat& existing, cv::Mat& dst, int feather) {
    if (block.size() != existing.size() || block.type() != existing.type() || dst.size() != block.size() ||
        dst.type() != block.type())
        throw "mergeBlockPlanes - block, existing and dst not of one size and type";
    // This copy is why existing must be separate from dst: the fades below still need its old
    // pixels.
    block.copyTo(dst);
    const int n = feather;
    if (n <= 1) return;
    // d is a header passed by value; because size and type already match, both calls write into
    // the pixels of dst instead of allocating new ones.
    auto fade = [&](const cv::Mat& b, const cv::Mat& e, cv::Mat d, float w) {
        b.convertTo(d, -1, w);
        cv::addWeighted(d, 1.0, e, 1.0 - w, 0.0, d);
    };
    for (int k = 0; k < n && k < dst.rows; ++k) {
        // A feather of 4 gives the block weights 0, 0.25, 0.5 and 0.75 from the edge inwards; a
        // feather of 1 or less returned above with the plain block.
        const float w = static_cast<float>(k) / static_cast<float>(n);
        fade(block.row(k), existing.row(k), dst.row(k), w);
        const int r = dst.rows - 1 - k;
        fade(block.row(r), existing.row(r), dst.row(r), w);
    }
    // The column pass reads this snapshot of the row pass, so a column reached from both sides in
    // a narrow plane is not faded twice. Row and column weights multiply in the corners: 0.25 and
    // 0.25 leave the block 0.0625.
    const cv::Mat s = dst.clone();
    for (int k = 0; k < n && k < dst.cols; ++k) {
        const float w = static_cast<float>(k) / static_cast<float>(n);
        fade(s.col(k), existing.col(k), dst.col(k), w);
        const int c = dst.cols - 1 - k;
        fade(s.col(c), existing.col(c), dst.col(c), w);
    }
}
