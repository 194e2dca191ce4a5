/*
 * Builds tone effects for 16-bit planes, most of them by turning a few parameters into lookup
 * knots. Posterizing and both colour mappings assemble arrays of levels and values and pass them
 * to applyLUTMapping. Edge burning takes two calls, one that computes a gradient plane and one
 * that subtracts it. The mask blends and the colour median need no tables. Apart from the blur,
 * results go into destination planes that the caller has already allocated.
 */
#include "BWTone.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "LUTMapping.h"
#include "nxp/vecmedian.h"

namespace {

// Clamps and then drops the fraction towards zero; callers that need rounding use round16.
inline short sat16(double v) { return static_cast<short>(std::clamp(v, -32768.0, 32767.0)); }
// Nearest integer, halves to even, then the 16-bit range.
inline short round16(double v) { return sat16(std::nearbyint(v)); }

// Returns indices in rising position. The sort is stable, so control colours at equal positions
// keep the caller's order.
std::vector<int> sortedOrder(const float* position, int n) {
    std::vector<int> idx(n);
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return position[a] < position[b]; });
    return idx;
}

void clampTop(cv::Mat& plane) { cv::min(plane, 32766, plane); }

}  // namespace

// Each active edge adds amount * exp(-(d / extent) / (falloff + extent)), where d is the distance
// as a fraction of the picture. With amount, extent and falloff all 0.5, the gradient is 16384 on
// the edge itself and about 6027 at d = 0.5.
int burnEdgeGradient(cv::Mat& gradient, const float amount[4], const float extent[4], const float falloff[4],
                     int dec, int x, int y, int height, int width) {
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    bool on[4];
    double denom[4];
    for (int k = 0; k < 4; ++k) {
        // An edge with a tiny extent is switched off here, which also keeps d / extent from
        // dividing by zero.
        on[k] = extent[k] > 0.01f && std::fabs(amount[k]) > 0.01f;
        denom[k] = static_cast<double>(falloff[k] + extent[k]) + 0.000001;
    }
#pragma omp parallel for schedule(static)
    for (int i = 0; i < gradient.rows; ++i) {
        short* g = gradient.ptr<short>(i);
        for (int j = 0; j < gradient.cols; ++j) {
            // Plane pixels are taken back to picture coordinates: with dec = 4, x = 100 and width
            // = 1000, column 10 is picture column 140, so left is 0.14 and right 0.86.
            const float d[4] = {static_cast<float>(j * dec + x) / fw, static_cast<float>(i * dec + y) / fh,
                                static_cast<float>(width - x - j * dec) / fw,
                                static_cast<float>(height - y - i * dec) / fh};
            int G = 0;
            for (int k = 0; k < 4; ++k) {
                if (!on[k]) continue;
                const double e = std::exp(-static_cast<double>(d[k] / extent[k]) / denom[k]);
                const short E = round16(e * 32767.0);
                // The sum is rounded and saturated after every edge, so with amounts of mixed sign
                // the order of the edges can affect the result.
                G = round16(static_cast<float>(G) + amount[k] * static_cast<float>(E));
            }
            g[j] = static_cast<short>(G);
        }
    }
    return 0;
}

int burnEdge(const cv::Mat& src, cv::Mat& dst, const cv::Mat& gradient) {
#pragma omp parallel for schedule(static)
    for (int i = 0; i < gradient.rows; ++i) {
        const short* s = src.ptr<short>(i);
        const short* g = gradient.ptr<short>(i);
        short* d = dst.ptr<short>(i);
        // Each output depends on the same pixel of src alone, so dst may be src.
        for (int j = 0; j < gradient.cols; ++j) d[j] = sat16(static_cast<double>(s[j]) - g[j]);
    }
    return 0;
}

int posterizePlane(const cv::Mat& src, cv::Mat& dst, int levels, int dec, float smooth) {
    if (levels < 1) throw "posterizePlane - levels < 1";
    if (dec < 1) throw "posterizePlane - dec < 1";
    const int n = levels;
    std::vector<short> lv(n + 1), va(n + 1);
    // For 4 levels, lv is 0, 8191, 16383, 24575 and va is 6553, 13106, 19660, 26213, so the
    // darkest band lies above black and the lightest below white.
    for (int i = 0; i < n; ++i) {
        lv[i] = static_cast<short>(i * 32767 / n);
        va[i] = static_cast<short>((i + 1) * 32767 / (n + 1));
    }
    lv[n] = 32767;
    va[n] = va[n - 1];  // full white stays in the top band
    // Dividing by dec keeps the blur equal in picture terms: smooth 1 gives sigma 15 at full size
    // and 3.75 at dec 4, where the radius is 15 and the window 31 wide.
    const float sigma = smooth * 15.0f / static_cast<float>(dec);
    if (sigma > 0.1f) {
        const int r = std::max(1, static_cast<int>(std::lround(4.0f * sigma)));
        cv::GaussianBlur(src, dst, cv::Size(2 * r + 1, 2 * r + 1), sigma, sigma, cv::BORDER_CONSTANT);
        applyLUTMapping(dst, dst, lv, va, 0);
    } else {
        applyLUTMapping(src, dst, lv, va, 0);
    }
    return 0;
}

int bwToneMap(std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, const float* hue, const float* sat,
              const float* bright, const float* position, int n) {
    if (n < 1) throw "bwToneMap - n < 1";
    // This changes the caller's src[2], not a copy.
    clampTop(src[2]);
    const std::vector<int> idx = sortedOrder(position, n);
    std::vector<float> H, S, B, P;
    auto push = [&](float h, float s, float b, float p) {
        H.push_back(h);
        S.push_back(s);
        B.push_back(b);
        P.push_back(p);
    };
    // Positions that do not reach the ends are completed with black at 0 and, below, white at 1.
    if (position[idx.front()] > 0.0f) push(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i : idx) push(hue[i], sat[i], bright[i], position[i]);
    if (position[idx.back()] < 1.0f) push(0.0f, 0.0f, 1.0f, 1.0f);

    std::vector<short> hl, hv;
    for (std::size_t j = 0; j < P.size(); ++j) {
        if (j > 0) {
            const short delta = static_cast<short>(static_cast<int>((H[j] - H[j - 1]) * 32767.0f));
            const int a = std::abs(static_cast<int>(delta));
            // Hue is circular, with 0 and 32767 the same colour, so a step above half the range is
            // shorter the other way. Two adjacent knots then cut the ramp at K, where it reaches
            // one end and resumes at the other. From hue 0.9 at position 0 to 0.1 at position 1, D
            // is 6555 and K about 16380: hue climbs to 32767 there and restarts at 0.
            if (a > 16384) {
                const double D = 32768 - a;
                const double dp = P[j] - P[j - 1];
                if (delta > 0) {
                    const double K = (P[j - 1] + H[j - 1] * 32767.0 / D * dp) * 32767.0;
                    hl.push_back(round16(K));
                    hv.push_back(0);
                    hl.push_back(round16(K + 1.0));
                    hv.push_back(32767);
                } else {
                    const double K = (P[j - 1] + (1.0 - H[j - 1]) * 32767.0 / D * dp) * 32767.0;
                    hl.push_back(round16(K));
                    hv.push_back(32767);
                    hl.push_back(round16(K + 1.0));
                    hv.push_back(0);
                }
            }
        }
        hl.push_back(round16(P[j] * 32767.0));
        hv.push_back(round16(H[j] * 32767.0));
    }
    // Saturation and brightness do not wrap, so they use their own level list without the extra
    // hue knots.
    std::vector<short> pl(P.size()), sv(P.size()), bv(P.size());
    for (std::size_t j = 0; j < P.size(); ++j) {
        pl[j] = round16(P[j] * 32767.0);
        sv[j] = round16(S[j] * 32767.0);
        bv[j] = round16(B[j] * 32767.0);
    }
    // src[2] feeds all three mappings, so dst[0] and dst[1] must not share its pixels; dst[2] is
    // written last.
    applyLUTMapping(src[2], dst[0], hl, hv, 1);
    applyLUTMapping(src[2], dst[1], pl, sv, 1);
    applyLUTMapping(src[2], dst[2], pl, bv, 1);
    return 0;
}

int quadTone(std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, const float* c0, const float* c1,
             const float* c2, const float* position, int n) {
    if (n < 1) throw "quadTone - n < 1";
    const std::vector<int> idx = sortedOrder(position, n);
    std::vector<short> L, V0, V1, V2;
    auto push = [&](float a, float b, float c, float p) {
        L.push_back(round16(p * 32767.0));
        V0.push_back(round16(a * 32767.0));
        V1.push_back(round16(b * 32767.0));
        V2.push_back(round16(c * 32767.0));
    };
    if (position[idx.front()] > 0.0f) push(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i : idx) push(c0[i], c1[i], c2[i], position[i]);
    const int last = idx.back();
    // Unlike bwToneMap, the last colour is held up to position 1 instead of running to white.
    if (position[last] < 1.0f) push(c0[last], c1[last], c2[last], 1.0f);
    applyLUTMapping(src[0], dst[1], L, V1, 1);
    applyLUTMapping(src[0], dst[2], L, V2, 1);
    // Plane 0 goes last because it may be the source of the other two mappings.
    applyLUTMapping(src[0], dst[0], L, V0, 1);
    return 0;
}

// With fg 1000, bg 2000 and a mask of 51, the result is (51000 + 408000) / 255 = 1800.
void maskBlendSerial(const cv::Mat& fg, cv::Mat& bg, const cv::Mat& mask) {
    const float k = 1.0f / 255.0f;
    for (int i = 0; i < fg.rows; ++i) {
        const short* f = fg.ptr<short>(i);
        short* b = bg.ptr<short>(i);
        const unsigned char* m = mask.ptr<unsigned char>(i);
        for (int j = 0; j < fg.cols; ++j)
            b[j] = round16((static_cast<float>(f[j]) * m[j] + static_cast<float>(b[j]) * (255 - m[j])) * k);
    }
}

// The mask protects the plane: 255 keeps its pixel and 0 replaces it with value.
void maskBlendConstant(cv::Mat& plane, short value, const cv::Mat& mask) {
    const float k = 1.0f / 255.0f;
    for (int i = 0; i < plane.rows; ++i) {
        short* p = plane.ptr<short>(i);
        const unsigned char* m = mask.ptr<unsigned char>(i);
        for (int j = 0; j < plane.cols; ++j)
            p[j] = round16((static_cast<float>(p[j]) * m[j] + static_cast<float>(value) * (255 - m[j])) * k);
    }
}

int vectorMedian5x5(const cv::Mat& src, cv::Mat& dst) {
    if (src.type() != CV_32FC3) throw "vectorMedian5x5 - src.type() != CV_32FC3";
    cv::Mat b;
    cv::copyMakeBorder(src, b, 2, 2, 2, 2, cv::BORDER_REPLICATE);
    // Row 2 plus 6 floats, two pixels of three channels, is the first source pixel inside the
    // border; the 5 x 5 window reaches two pixels beyond it. The size comes from dst, which must
    // be allocated and no larger than src.
    nxpFilterMedianColor5x5_32f_C3R(b.ptr<float>(2) + 6, static_cast<int>(b.step), dst.ptr<float>(),
                                    static_cast<int>(dst.step), {dst.cols, dst.rows});
    return 0;
}
