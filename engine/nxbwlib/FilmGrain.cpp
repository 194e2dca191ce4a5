/*
 * Builds film grain tiles from scanned samples and lays them over an image with a strength that
 * depends on brightness. generateFilmGrain seeds the shared random generator and walks the output
 * in blocks; for each one loadGrainSample reads the sample, and tileGrainSample assembles random
 * windows of it into larger canvases that are shrunk to make the grain finer. The two apply
 * functions are a separate step: they look up a response curve for the image brightness and add
 * the grain weighted by it. Since the random numbers come from one sequence, the order of the
 * calls decides the pattern.
 */
#include "FilmGrain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BlockProcP1.h"
#include "LUTMapping.h"
#include "nxlibutils.h"
#include "nxrandom.h"

namespace {

constexpr int kN = kGrainSampleSide;

// Anchor points of the response curves: (i, value) at 0, 64, 128, 192, the peak, 255 and 256.
struct CurveAnchors {
    int v0, v64, v128, v192, v255, v256, peak, peakAt;
};
// A row is one curve, in the field order above: the first peaks with 16394 at index 103. peakAt
// must differ from the fixed positions, since two points at one index would make buildCurve divide
// by zero. Row 5 agrees with the fixed curve in DetailEnhance.cpp at its anchors, for example
// 14071 at 64 and 16398 at 173.
const CurveAnchors kAnchors[12] = {
    {0, 13283, 16088, 13371, 5085, 5085, 16394, 103},    {1905, 11620, 14287, 15743, 3620, 3620, 16392, 179},
    {192, 13193, 13410, 16218, 4024, 4024, 16392, 180},  {90, 15736, 13506, 10091, 2071, 2071, 16390, 75},
    {0, 8083, 15689, 14835, 8569, 8569, 16394, 156},     {0, 14071, 16285, 16385, 5660, 5660, 16398, 173},
    {0, 13840, 15907, 12531, 9203, 9203, 16394, 106},    {98, 13118, 15604, 16187, 3023, 3023, 16392, 163},
    {0, 4911, 7394, 15461, 3855, 0, 16390, 178},         {0, 7005, 16099, 13799, 4819, 4819, 16395, 142},
    {4858, 11629, 14856, 15628, 10002, 10002, 16330, 171}, {2381, 10715, 14769, 15812, 9811, 9811, 16394, 207},
};

// Monotone cubic (Fritsch-Carlson) through the anchors: no overshoot, so the peak stays the
// largest entry and every named entry is met exactly.
void buildCurve(const CurveAnchors& a, short* out) {
    std::vector<std::pair<int, double>> p = {{0, a.v0},     {64, a.v64},   {128, a.v128}, {192, a.v192},
                                             {a.peakAt, a.peak}, {255, a.v255}, {256, a.v256}};
    // The peak lies between different anchors from curve to curve, so the points must be sorted
    // before slopes are taken.
    std::sort(p.begin(), p.end());
    const int n = static_cast<int>(p.size());
    std::vector<double> d(n - 1), m(n);
    for (int k = 0; k + 1 < n; ++k) d[k] = (p[k + 1].second - p[k].second) / (p[k + 1].first - p[k].first);
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    // Where the slope changes sign or is flat the tangent becomes 0, so the curve turns exactly at
    // the anchor. In the first curve the slope is about 79.8 before the peak and -12.2 after it,
    // giving 0 there.
    for (int k = 1; k + 1 < n; ++k) m[k] = (d[k - 1] * d[k] <= 0.0) ? 0.0 : (d[k - 1] + d[k]) / 2.0;
    for (int k = 0; k + 1 < n; ++k) {
        if (d[k] == 0.0) {
            m[k] = m[k + 1] = 0.0;
            continue;
        }
        const double al = m[k] / d[k], be = m[k + 1] / d[k], s = al * al + be * be;
        // Limits the two tangents, measured in units of the segment's slope, to a circle of radius
        // 3. Ratios 4 and 3 give s = 25 and t = 0.6, so they become 2.4 and 1.8. A later step can
        // only shrink a shared tangent further, which keeps the earlier segment within the limit.
        if (s > 9.0) {
            const double t = 3.0 / std::sqrt(s);
            m[k] = t * al * d[k];
            m[k + 1] = t * be * d[k];
        }
    }
    for (int k = 0; k + 1 < n; ++k) {
        const int x0 = p[k].first, x1 = p[k + 1].first;
        const double h = x1 - x0;
        // Both ends are included, so inner anchors are written twice with the same value; index
        // 256 is filled by the last segment.
        for (int i = x0; i <= x1; ++i) {
            const double t = (i - x0) / h, t2 = t * t, t3 = t2 * t;
            const double v = (2 * t3 - 3 * t2 + 1) * p[k].second + (t3 - 2 * t2 + t) * h * m[k] +
                             (-2 * t3 + 3 * t2) * p[k + 1].second + (t3 - t2) * h * m[k + 1];
            out[i] = static_cast<short>(std::lround(std::clamp(v, 0.0, 32767.0)));
        }
    }
}

struct CurveTable {
    short c[13][257];
    CurveTable() {
        for (int k = 0; k < 12; ++k) buildCurve(kAnchors[k], c[k]);
        // Curve 12 is a copy of curve 5.
        std::copy(c[5], c[5] + 257, c[12]);
    }
};

const CurveTable& curves() {
    // Built once on the first call and kept until the program ends, so pointers from
    // grainResponseCurve stay valid and must not be freed.
    static const CurveTable t;
    return t;
}

}  // namespace

const short* grainResponseCurve(int curve) { return curves().c[curve]; }

int grainCanvasSide(int fineness, int* quadPasses) {
    float c = std::sqrt(static_cast<float>(fineness));
    int passes = 0;
    // A pass stands for a fourfold reduction. Fineness 100 gives c = 10, then 2.5 after one pass,
    // so the side is 1280. For fineness 1 and up the side stays within 512..2048, so the final
    // resize never enlarges.
    while (c > 4.0f) {
        ++passes;
        c *= 0.25f;
    }
    if (quadPasses) *quadPasses = passes;
    return static_cast<int>(kN * c);
}

void tileGrainSample(const cv::Mat& sample, cv::Mat& canvas, int window, int overlap) {
    const cv::Mat src = canvas.clone();
    CBlockProcP1 bp;
    bp.init(src, canvas, window, window, false, overlap, overlap, 1);
    int e = nx::rand();
    // The sample must be larger than the window in both directions, or the remainders below divide
    // by zero.
    const int rr = sample.rows - window, cr = sample.cols - window;
    cv::Mat win, flipped;
    while (cv::Mat* blk = bp.getABlock()) {
        const int r0 = nx::rand() % rr;
        const int c0 = nx::rand() % cr;
        sample(cv::Rect(c0, r0, window, window)).convertTo(win, CV_32F, 1.0 / 32767.0);
        // The flip code cycles through -1, 0 and 1, that is both axes, vertical and horizontal, so
        // neighbouring blocks in the walk get different flips and none stays unflipped.
        cv::flip(win, flipped, (e % 3) - 1);
        // Blocks smaller than the window take only its top-left part.
        const cv::Rect part(0, 0, std::min(blk->cols, window), std::min(blk->rows, window));
        flipped(part).copyTo((*blk)(part));
        bp.doneABlock();
        ++e;
    }
}

int loadGrainSample(cv::Mat& tile, int grainType, int fineness, const char* folder) {
    const char* name = grainSampleName(grainType);
    if (!name) throw "Wrong grain type";
    if (!folder) throw "loadGrainSample - folder is null";
    if (fineness < 1) throw "loadGrainSample - fineness < 1";
    const std::string path = std::string(folder) + name;
    cv::Mat raw = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (raw.empty()) throw "loadGrainSample - cannot read the grain sample";
    if (raw.rows < kN || raw.cols < kN) throw "loadGrainSample - grain sample smaller than 512x512";
    // The byte stream runs row by row over this 512 x 512 area, not over the whole picture, so the
    // crop has to come before the exclusive-or.
    cv::Mat s8 = raw(cv::Rect(0, 0, kN, kN)).clone();
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(kN) * kN);
    grainScrambleStream(stream.data(), stream.size());
    for (int y = 0; y < kN; ++y) {
        std::uint8_t* r = s8.ptr<std::uint8_t>(y);
        const std::uint8_t* k = &stream[static_cast<std::size_t>(y) * kN];
        for (int x = 0; x < kN; ++x) r[x] ^= k[x];
    }
    cv::Mat S;
    // Centres the grain on zero: 0 becomes -16384, 128 becomes 0 and 255 becomes 16256.
    s8.convertTo(S, CV_16S, 128.0, -16384.0);
    int passes = 0;
    const int m = grainCanvasSide(fineness, &passes);
    // Each pass shrinks a 2048 canvas to 512, making the grain four times finer; the last canvas
    // adds the remaining factor c. Together they give sqrt(fineness), for fineness 100 that is 4 *
    // 2.5 = 10.
    for (int i = 0; i < passes; ++i) {
        cv::Mat canvas(4 * kN, 4 * kN, CV_16S, cv::Scalar(0));
        tileGrainSample(S, canvas, 256, 16);
        cv::resize(canvas, S, cv::Size(kN, kN), 0, 0, cv::INTER_AREA);
    }
    cv::Mat canvas(m, m, CV_16S, cv::Scalar(0));
    tileGrainSample(S, canvas, 256, 16);
    cv::resize(canvas, tile, cv::Size(kN, kN), 0, 0, cv::INTER_AREA);
    return 0;
}

int generateFilmGrain(const cv::Mat& in, cv::Mat& out, int size, int grainType, const char* folder,
                      NXProgress* progress, float scale) {
    CProgMsg prog(progress);
    // A fixed seed makes the same arguments give the same grain on each run.
    nx::srand(0);
    CBlockProcP1 bp;
    bp.init(in, out, kN, kN, false, 16, 4, 1);
    prog.set(bp.m_numX * bp.m_numY, 1.0f);
    // Truncated, so size 10 with scale 0.25 gives 2. A product below 1 makes loadGrainSample throw
    // at the first block.
    const int n = static_cast<int>(static_cast<float>(size) * scale);
    cv::Mat t, tf;
    while (cv::Mat* blk = bp.getABlock()) {
        // The sample is read and assembled anew for each block; as the generator has moved on, the
        // tiles differ.
        loadGrainSample(t, grainType, n, folder);
        t.convertTo(tf, CV_32F, 1.0 / 32767.0);
        const cv::Rect part(0, 0, std::min(blk->cols, kN), std::min(blk->rows, kN));
        tf(part).copyTo((*blk)(part));
        bp.doneABlock();
        if (!prog.proggress()) {
            prog.done();
            return -1;
        }
    }
    return 0;
}

int applyGrain16S(const cv::Mat& image, const cv::Mat& grain, cv::Mat& out, int grainType, float strength) {
    if (grainType < 0 || grainType >= kGrainTypes) throw "Wrong grain type";
    // Types 12 to 20 share curve 12.
    const short* curve = grainResponseCurve(grainType <= 11 ? grainType : 12);
    std::vector<short> levels(257), values(curve, curve + 257);
    for (int i = 0; i < 256; ++i) levels[i] = static_cast<short>(128 * i);
    levels[256] = 32767;
    cv::Mat b;
    cv::subtract(image, cv::Scalar(1), b, cv::noArray(), CV_16S);
    cv::Mat w(b.size(), CV_16S);
    applyLUTMapping(b, w, levels, values, 0);
    // Curve value 16384 counts as weight 1: grain 2000 at strength 0.5 adds 1000. The product and
    // the sum both saturate to 16 bits.
    const double f = strength / 16384.0;
    cv::Mat wg;
    cv::multiply(w, grain, wg, f, CV_16S);
    cv::add(b, wg, out, cv::noArray(), CV_16S);
    return 0;
}

int applyGrain32F(const cv::Mat& image, const cv::Mat& grain, cv::Mat& out, int grainType, float strength) {
    if (grainType < 0 || grainType > 12) throw "Wrong grain type";
    // Types 2 to 4 use curve 2 here, while applyGrain16S gives each its own.
    const int c = (grainType >= 2 && grainType <= 4) ? 2 : grainType;
    const short* curve = grainResponseCurve(c);
    std::vector<float> levels(256), values(256);
    for (int i = 0; i < 256; ++i) {
        levels[i] = static_cast<float>(i) / 255.0f;
        // Only the first 256 entries are used. Dividing by 32767 makes curve value 16384 a weight
        // of about 0.5, against 1 in applyGrain16S. The sum is not clamped, so it can leave the
        // range of the input.
        values[i] = static_cast<float>(curve[i]) / 32767.0f;
    }
    cv::Mat w(image.size(), CV_32F);
    applyLUTMapping32f(image, w, levels, values, 1);
    w *= strength;
    cv::Mat prod;
    cv::multiply(w, grain, prod);
    cv::add(prod, image, out);
    return 0;
}

void cropGrainWindow(const cv::Mat& tile, cv::Mat& out, int size) {
    // size must be smaller than both sides of the tile, or the remainder divides by zero. The row
    // is drawn before the column, and both numbers come from the shared generator.
    const int r = nx::rand() % (tile.rows - size);
    const int c = nx::rand() % (tile.cols - size);
    tile(cv::Rect(c, r, size, size)).convertTo(out, CV_32F, 1.0 / 32767.0);
}
