/*
 * Turns the highlights of three 16-bit colour planes into a list of star points. detectStarPoints
 * walks the planes twice in tiles: the first walk finds the largest distance to a highlight's
 * edge, and the second writes peaks scaled by it into the star map. collectStarPoints then reads
 * that finished map beside the same planes, so detection has to run first. The walks work in
 * place, with tiles twisted to luma and chroma for the measuring and twisted back before they are
 * returned.
 */
#include "starpoints.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "BlockProcP1.h"
#include "aperture.h"
#include "nxlibutils.h"

namespace {

// Rows: three weights and an offset.
using Twist = float[3][4];
const Twist kForwardZero = {
    {0.299f, 0.587f, 0.114f, 0}, {-0.1306f, -0.2564f, 0.3871f, 0}, {0.3729f, -0.3122f, -0.0606f, 0}};
const Twist kInverseZero = {{1, 0, 1.88f, 0}, {1, -0.4446f, -0.9576f, 0}, {1, 2.289f, 0, 0}};
const Twist kForwardShifted = {{0.299f, 0.587f, 0.114f, 0},
                               {-0.13062f, -0.25644f, 0.38706f, 0.61176f},
                               {0.37288f, -0.31224f, -0.060639f, 0.53725f}};
// The offsets undo those of kForwardShifted: 1.88 · 0.53725 = 1.01003 and 2.289 · 0.61176 =
// 1.40032. A change to a forward offset has to be carried over here, or the round trip shifts the
// colours.
const Twist kInverseShifted = {
    {1, 0, 1.88f, -1.01003f}, {1, -0.4446f, -0.9576f, 0.7864285f}, {1, 2.289f, 0, -1.400319f}};

// Plane 0 sets the area that is converted; planes 1 and 2 may be larger, and their excess stays as
// it was.
void twist(std::vector<cv::Mat>& p, const Twist& m) {
    CV_Assert(p.size() >= 3);
    const int rows = p[0].rows, cols = p[0].cols;
    for (int k = 1; k < 3; ++k) CV_Assert(p[k].type() == CV_32FC1 && p[k].rows >= rows && p[k].cols >= cols);
    for (int y = 0; y < rows; ++y) {
        float* a = p[0].ptr<float>(y);
        float* b = p[1].ptr<float>(y);
        float* c = p[2].ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            // The three inputs are read before the first write because the results replace them in
            // the same planes.
            const float i0 = a[x], i1 = b[x], i2 = c[x];
            a[x] = m[0][0] * i0 + m[0][1] * i1 + m[0][2] * i2 + m[0][3];
            b[x] = m[1][0] * i0 + m[1][1] * i1 + m[1][2] * i2 + m[1][3];
            c[x] = m[2][0] * i0 + m[2][1] * i1 + m[2][2] * i2 + m[2][3];
        }
    }
}

// Highlight mask of a luma block (255 where Y > 0.8) and its distance transform.
void highlightDistance(const cv::Mat& luma, cv::Mat& inside, cv::Mat& dist) {
    cv::Mat t;
    // The comparison is strict, so a luma of exactly 0.8 lies outside. The distance is then
    // measured in pixels to the nearest sample outside the highlight, within this block.
    cv::threshold(luma, t, 0.8, 1.0, cv::THRESH_BINARY);
    t.convertTo(inside, CV_8UC1, 255.0);
    cv::distanceTransform(inside, dist, cv::DIST_L2, cv::DIST_MASK_5, CV_32F);
}

}  // namespace

int rgbToYuv_32fP3(std::vector<cv::Mat>& planes, bool zeroCentred) {
    twist(planes, zeroCentred ? kForwardZero : kForwardShifted);
    return 1;
}

int yuvToRgb_32fP3(std::vector<cv::Mat>& planes, bool zeroCentred) {
    twist(planes, zeroCentred ? kInverseZero : kInverseShifted);
    return 1;
}

int rgbToYuvShifted_32fP3(std::vector<cv::Mat>& planes) {
    twist(planes, kForwardShifted);
    return 0;
}

void maxFilter_32f(const cv::Mat& src, cv::Mat& dst, int a) {
    const cv::Mat box = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(a, a));
    // The anchor a / 2 centres an odd window. An even one leans to the left and top: a = 4 covers
    // offsets -2 to +1.
    cv::dilate(src, dst, box, cv::Point(a / 2, a / 2), 1, cv::BORDER_REPLICATE);
}

void minFilter_32f(const cv::Mat& src, cv::Mat& dst, int a) {
    if (a < 1) throw "minFilter_32f - the window is empty";
    const cv::Mat box = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(a, a));
    cv::erode(src, dst, box, cv::Point(a / 2, a / 2), 1, cv::BORDER_REPLICATE);
}

int detectStarPoints(NXProgress* progress, std::vector<cv::Mat>& planes, cv::Mat& starMap) {
    CV_Assert(planes.size() >= 3 && starMap.type() == CV_16SC1 && starMap.size() == planes[0].size());
    starMap.setTo(0);  // a stopped walk leaves zeros, not stale samples
    CProgMsg prog(progress);
    CBlockProcP1 proc[4];
    // Restarts the tile walks, since the first pass uses them up. The map gets the same tile
    // layout as the planes, so block n of the map covers the same pixels as block n of the planes.
    auto start = [&](bool withMap) {
        for (int k = 0; k < 3; ++k) proc[k].init(planes[k], planes[k], 1024, 1024, true, 16, 0, 0);
        if (withMap) proc[3].init(starMap, starMap, 1024, 1024, true, 16, 0, 0);
        prog.set(proc[0].m_numX * proc[0].m_numY, 1.0f);
    };

    // Pass 1: the largest distance to a highlight's edge over all tiles.
    double dmax = 0;
    start(false);
    for (;;) {
        std::vector<cv::Mat> blk;
        if (!getBlocks(proc, 3, blk)) break;
        rgbToYuv_32fP3(blk, true);
        cv::Mat inside, dist;
        highlightDistance(blk[0], inside, dist);
        double m = 0;
        cv::minMaxLoc(dist, nullptr, &m);
        dmax = std::max(dmax, m);
        // Input and output of the walk are the same planes, so the block has to be R, G, B again
        // before it is handed back.
        yuvToRgb_32fP3(blk, true);
        for (int k = 0; k < 3; ++k) proc[k].doneABlock();
        if (!prog.proggress()) return 0;
    }

    // Pass 2: the peaks of distance times luma inside highlights, scaled by 1 / Dmax.
    const double s = dmax > 0 ? 1.0 / dmax : 0.0;  // no highlight: nothing is copied anyway
    start(true);
    for (;;) {
        std::vector<cv::Mat> blk;
        const bool last = !getBlocks(proc, 3, blk);
        cv::Mat* t = nullptr;
        // The map's walk is advanced even when the planes have run out, which keeps the four walks
        // in step.
        t = proc[3].getABlock();
        if (last || !t) break;
        rgbToYuv_32fP3(blk, true);
        cv::Mat inside, d, mx, peaks;
        highlightDistance(blk[0], inside, d);
        cv::multiply(d, blk[0], d);
        maxFilter_32f(d, mx, 5);
        // A peak equals the maximum of its 5 x 5 neighbourhood. Equal neighbours pass together, so
        // a flat top yields several peaks.
        cv::compare(d, mx, peaks, cv::CMP_GE);
        // Outside highlights the product is 0 and flat areas equal their own maximum, so the
        // comparison marks them too; they are dropped here.
        peaks.setTo(0, ~inside);
        // The masked copy below writes peaks alone, so the rest of the block has to be zero
        // beforehand.
        t->setTo(0);
        // With Dmax = 10, a peak at distance 5 and luma 0.9 becomes 4.5 / 10 = 0.45, which is
        // about 14745 in the 16-bit map.
        d.convertTo(d, CV_32F, s);
        d.copyTo(*t, peaks);
        yuvToRgb_32fP3(blk, true);
        for (auto& p : proc) p.doneABlock();
        if (!prog.proggress()) return 0;
    }
    return 1;
}

int collectStarPoints(const std::vector<cv::Mat>& planes, std::vector<StarPoint>& points,
                      const cv::Mat& starMap, const cv::Mat& mask, int x0, int y0, int f) {
    CV_Assert(planes.size() >= 3 && f >= 1);
    const int rows = starMap.rows, cols = starMap.cols;
    CV_Assert(mask.type() == CV_8UC1 && mask.rows >= rows && mask.cols >= cols);
    // Ring of the last n pixels scanned {Y, U, V, U² + V²}; beyond a factor of 20 it still holds
    // the pixel itself.
    const int n = std::max(1, 20 / f);
    // f = 1 gives 20 slots, f = 4 gives 5 and f = 25 gives 1. Slots not filled yet hold zero
    // saturation, so they cannot beat a coloured pixel at the start of the scan.
    std::vector<float> ring(4 * n, 0.0f);
    // Counts pixels across rows without a reset, so at the start of a row the ring still holds the
    // end of the row before.
    long c = 0;
    for (int i = 0; i < rows; ++i) {
        const short* R = planes[0].ptr<short>(i);
        const short* G = planes[1].ptr<short>(i);
        const short* B = planes[2].ptr<short>(i);
        const short* S = starMap.ptr<short>(i);
        const unsigned char* M = mask.ptr<unsigned char>(i);
        for (int j = 0; j < cols; ++j) {
            const double r = R[j], g = G[j], b = B[j];
            const float Y = static_cast<float>((0.299 * r + 0.587 * g + 0.114 * b) / 32767);
            const double gu = -0.28886f * static_cast<float>(G[j]), bv = -0.10001f * static_cast<float>(B[j]);
            const float U = clampValue(static_cast<float>((-0.14713 * r + gu + 0.436 * b) / 32767), -1, 1);
            const float V = clampValue(static_cast<float>((0.615 * r - 0.51499 * g + bv) / 32767), -1, 1);
            // Stored before the star test below, so that pixels without a star still feed the ring
            // and a star pixel is among its own candidates.
            float* e = &ring[4 * (c % n)];
            e[0] = Y, e[1] = U, e[2] = V, e[3] = U * U + V * V;
            ++c;
            if (S[j] <= 0) continue;
            // The strict comparison lets the lowest slot win a tie, which need not be the most
            // recent pixel.
            int best = 0;
            for (int k = 1; k < n; ++k)
                if (ring[4 * k + 3] > ring[4 * best + 3]) best = k;
            // The map sample already contains the luma, so luma counts twice: a sample of 14745
            // (0.45) with Y = 0.9 gives 0.405.
            const float brightness = (S[j] * (1.0f / 32767.0f)) * Y;
            const int flag = M[j] > 127 ? 1 : M[j] == 127 ? 0 : -1;
            points.push_back(
                {x0 + f * j, y0 + f * i, brightness, Y, ring[4 * best + 1], ring[4 * best + 2], flag});
        }
    }
    return 0;
}
