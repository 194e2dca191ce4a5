// Colour-aware soft brush for 8-bit masks: one dab at a time, each pulling the mask towards
// the stroke's target level where the colour resembles the colour under the brush centre.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "maskperi.h"
#include "nuvexcom.h"

namespace {
// Samples of exp(-x) for x from 0 to 8 in steps of 0.01, rounded to six decimals.
struct FalloffTable {
    float v[801];
    FalloffTable() {
        for (int i = 0; i <= 800; ++i) v[i] = static_cast<float>(std::round(std::exp(-i / 100.0) * 1e6) / 1e6);
    }
};

float falloff(float x) {
    static const FalloffTable t;
    // The negated comparison also sends NaN to 0. The cut at 7.8 keeps the index at 780 or less,
    // inside the 801 entries. An x of 1 reads entry 100, which is 0.367879.
    if (!(x >= 0.f) || x >= 7.8f) return 0.f;
    return t.v[static_cast<int>(x * 100.f + 0.5f)];
}

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// Colour weight of one pixel against the reference at footprint weight k.
float colourWeight(const unsigned char* bgr, const float* ref, float k, float sigma) {
    const float c = 1.0f / 130050.0f;
    const float db = bgr[0] - ref[0], dg = bgr[1] - ref[1], dr = bgr[2] - ref[2];
    // Tolerance grows with the footprint weight, so the brush is pickier about colour towards its
    // rim; the 0.2 keeps q above zero where k is 0. With sigma 0.5 and one channel off by 255, the
    // centre (k = 1) has q = 0.6 and x = 1.39, a weight of about 0.25. At k = 0, x is 50 and the
    // weight is 0.
    const float q = static_cast<float>((static_cast<double>(k) + 0.2) * sigma);
    const float x = (db * db + dg * dg + dr * dr) * c / (q * q);
    return falloff(x);
}
}  // namespace

const float* paintFalloffTable() {
    static const FalloffTable t;
    return t.v;
}

// Higher sensitivity narrows the colour tolerance: 0.5 gives 0.5, and 0.9 or more gives the floor
// of 0.1. Zero or less jumps to 10, at which colour hardly matters near the brush centre.
float paintSigma(float sensitivity) {
    const float s = std::max(0.1f, 1.0f - sensitivity);
    return s >= 1.0f ? 10.0f : s;
}

// Fills a footprint that must already be 8-bit and 2 * radius + 1 on each side. Weight is full up
// to inner and falls to 0 at radius along an S curve, rescaled by l0 and l1 so that it meets both
// ends exactly. With radius 10 and inner 4, a distance of 7 gives c = 0.5 and half weight.
int makeBrushKernel(cv::Mat& footprint, int radius, int inner) {
    const int a = radius, b = inner, n = 2 * a + 1;
    const double l0 = logistic(-2.0), l1 = logistic(2.0);
    for (int y = 0; y < n; ++y) {
        unsigned char* r = footprint.ptr<unsigned char>(y);
        for (int x = 0; x < n; ++x) {
            const float fx = static_cast<float>(std::abs(x - a)), fy = static_cast<float>(std::abs(y - a));
            const float d = std::sqrt(fx * fx + fy * fy);
            float c;
            // An inner radius equal to or above the outer one makes a hard disc and avoids
            // dividing by zero.
            if (b < a)
                c = (a - std::clamp(d, static_cast<float>(b), static_cast<float>(a))) / static_cast<float>(a - b);
            else
                c = d <= a ? 1.f : 0.f;
            const float shaped = static_cast<float>((logistic(4.0 * c - 2.0) - l0) / (l1 - l0));
            r[x] = cv::saturate_cast<unsigned char>(shaped * 255.f);
        }
    }
    return 1;
}

// Moves each mask pixel towards its target by footprint weight times colour weight. All patches
// must have the size of weights, with four bytes per colour pixel.
int callPaintFunction(const cv::Mat& colour, const cv::Mat& target, cv::Mat& mask, const cv::Mat& weights,
                      const float* ref, float sigma) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < weights.rows; ++y) {
        const unsigned char* c = colour.ptr<unsigned char>(y);
        const unsigned char* t = target.ptr<unsigned char>(y);
        unsigned char* d = mask.ptr<unsigned char>(y);
        const float* k = weights.ptr<float>(y);
        for (int x = 0; x < weights.cols; ++x) {
            const float kw = k[x] * colourWeight(c + 4 * x, ref, k[x], sigma);
            const float P = t[x];
            const float v = kw * P + (1.f - kw) * d[x];
            // The target is a ceiling: from 100 towards 200 at weight 0.25 the result is 125. A
            // mask value already above its target drops to the target whatever the weight.
            d[x] = P < v ? t[x] : static_cast<unsigned char>(v);
        }
    }
    return 1;
}

int callEraseFunction(const cv::Mat& colour, cv::Mat& target, cv::Mat& mask, const cv::Mat& weights,
                      const float* ref, float sigma) {
    // The target patch is a view into the stroke's plane, so these zeros remain there for later
    // dabs.
    target.setTo(0);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < weights.rows; ++y) {
        const unsigned char* c = colour.ptr<unsigned char>(y);
        unsigned char* d = mask.ptr<unsigned char>(y);
        const float* k = weights.ptr<float>(y);
        for (int x = 0; x < weights.cols; ++x) {
            const float kw = k[x] * colourWeight(c + 4 * x, ref, k[x], sigma);
            // This is the paint blend with a target of 0: 100 at weight 0.25 becomes 75, with
            // fractions cut off.
            d[x] = static_cast<unsigned char>((1.f - kw) * d[x]);
        }
    }
    return 1;
}

void freePaintState(PaintState** state) {
    if (!state || !*state) return;
    delete *state;
    *state = nullptr;
}

namespace {
int paintDab(PaintState** state, int width, int height, unsigned char* mask, int maskStep, unsigned char* image,
             int imageStep, int x, int y, int radius, int inner, unsigned char level, int kind, float sensitivity,
             float opacity) {
    if (!*state) {
        // The unique_ptr frees the half-built state if a plane cannot be allocated. After release
        // the caller owns it, even if this dab then fails, and ends it with freePaintState.
        std::unique_ptr<PaintState> s(new PaintState());
        s->target = cv::Mat(height, width, CV_8U, cv::Scalar(0));
        s->footprint = cv::Mat(2 * radius + 1, 2 * radius + 1, CV_8U, cv::Scalar(0));
        s->width = width;
        s->height = height;
        *state = s.release();
    }
    if (kind < 0 || kind > 2) return 0;
    PaintState& st = **state;
    // The target plane belongs to the image the stroke began on.
    if (!mask || !image || width != st.width || height != st.height || x < 0 || y < 0 || x >= width ||
        y >= height || radius < 0)
        throw "nxPaintADotTransp: dab outside its image\n";
    // Both Mats wrap the caller's memory, so painting into a patch of M changes the mask itself.
    cv::Mat M(height, width, CV_8U, mask, maskStep);
    cv::Mat C(height, width, CV_8UC4, image, imageStep);
    // Kind 0 fixes the target for the whole image from the mask as it is now; kinds 1 and 2 reuse
    // it. Overlapping dabs thus approach one ceiling instead of adding up. Level 200 at opacity
    // 0.5 adds 100, so 50 aims at 150 and 200 at 255.
    if (kind == 0) {
        const int add = std::clamp(static_cast<int>(level * opacity), 0, 255);
        for (int r = 0; r < height; ++r) {
            const unsigned char* m = M.ptr<unsigned char>(r);
            unsigned char* t = st.target.ptr<unsigned char>(r);
            for (int i = 0; i < width; ++i) t[i] = static_cast<unsigned char>(std::min(m[i] + add, 255));
        }
    }
    const float sigma = paintSigma(sensitivity);
    // The footprint is recomputed only when its shape changes, as dabs of one stroke usually share
    // it.
    if (radius != st.radius || inner != st.inner) {
        st.footprint = cv::Mat(2 * radius + 1, 2 * radius + 1, CV_8U);
        makeBrushKernel(st.footprint, radius, inner);
        st.radius = radius;
        st.inner = inner;
    }
    cv::Mat weights;
    st.footprint.convertTo(weights, CV_32F, 1.0 / 255.0);

    const int side = weights.cols, half = side / 2;
    // Clips the footprint to the image and shifts into the weights by the same amount. With x = 2
    // and radius 5, columns 0 to 7 are painted with weights from column 3 on.
    const int x0 = std::max(x - half, 0), y0 = std::max(y - half, 0);
    const int x1 = std::min(x - half + side, width), y1 = std::min(y - half + side, height);
    if (x1 <= x0 || y1 <= y0) return 1;
    const cv::Rect box(x0, y0, x1 - x0, y1 - y0);
    cv::Mat wPatch = weights(cv::Rect(x0 - (x - half), y0 - (y - half), box.width, box.height));
    cv::Mat cPatch = C(box), tPatch = st.target(box), mPatch = M(box);

    // The reference colour is a per-channel median, so a stray pixel under the centre does not
    // steer the dab. Radius 12 gives s = 2 and 25 samples; near the image edge the centre pixel is
    // used alone.
    int s = std::clamp(radius / 5, 1, 3);
    if (x - s < 0 || y - s < 0 || x + s >= width || y + s >= height) s = 0;
    const int n = (2 * s + 1) * (2 * s + 1);
    float ref[3];
    for (int ch = 0; ch < 3; ++ch) {
        int hist[256] = {0};
        for (int j = -s; j <= s; ++j)
            for (int i = -s; i <= s; ++i) ++hist[C.ptr<unsigned char>(y + j)[4 * (x + i) + ch]];
        int run = 0, bin = 0;
        for (; bin < 256; ++bin) {
            run += hist[bin];
            // The first bin whose running count passes n / 2 is the median: the 13th of 25
            // samples, or the only one when n is 1.
            if (run > n / 2) break;
        }
        ref[ch] = static_cast<float>(bin);
    }
    if (level != 0)
        callPaintFunction(cPatch, tPatch, mPatch, wPatch, ref, sigma);
    else
        callEraseFunction(cPatch, tPatch, mPatch, wPatch, ref, sigma);
    return 1;
}
}  // namespace

// Turns every exception into a trace entry and -6. Otherwise it returns 1 for a dab and 0 for a
// kind outside 0 to 2, in which case a new state may still have been created.
int nxPaintADotTransp(PaintState** state, int width, int height, unsigned char* mask, int maskStep,
                      unsigned char* image, int imageStep, int x, int y, int, int radius, int inner,
                      unsigned char level, int kind, float, float sensitivity, float opacity) {
    try {
        if (!state) throw "nxPaintADotTransp: no state\n";
        const int rc = paintDab(state, width, height, mask, maskStep, image, imageStep, x, y, radius, inner,
                                level, kind, sensitivity, opacity);
        nx::reportImgGuardDamage();
        return rc;
    } catch (const char* t) {
        nx::traceAppend(t);
    } catch (int e) {
        nx::traceAppendf("nxPaintADotTransp Error Code-i %d\n", e);
    } catch (...) {
        nx::traceAppend("nxPaintADotTransp Error Code-u");
    }
    nx::imgGuardDamage().store(0);  // the failure caught is the one reported
    return -6;
}
