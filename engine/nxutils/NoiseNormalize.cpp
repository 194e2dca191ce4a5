/*
 * Builds a tone curve and its inverse as lookup tables and uses them to move interleaved RGB
 * images into three 16-bit planes and back. setup() has to run before a conversion, since the
 * tables start as zeros and the conversions only read them. Each conversion first works out where
 * the image sits in the planes, then handles rows in parallel; the forward ones finish by filling
 * the margins. A way back finds the same pixels only when it gets the same width and height as the
 * way in.
 */
#include "NoiseNormalize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "nxborder.h"

namespace {

constexpr int kN = 32768;
// The model's middle level belongs to t = 0.5, which lies at 0.7071 on a square-root axis; these
// are the lengths of the two parts of that axis.
constexpr double kSqrtHalf = 0.7071067811865476, kOneMinusSqrtHalf = 0.2928932188134524;

struct Model {
    float dark, mid, bright, gain, qLow, qHigh;
    float s(float t) const {
        const float r = std::sqrt(t);
        float sigma;
        if (t < 0.5f)
            sigma = static_cast<float>(static_cast<double>(dark) + static_cast<double>(r) * qLow);
        else
            sigma =
                static_cast<float>(static_cast<double>(mid) + (static_cast<double>(r) - kSqrtHalf) * qHigh);
        // The tiny floor keeps the divisions by gain * w below from dividing by zero when the
        // levels are 0 and the gain is positive.
        float w = std::max(1e-11f, sigma);
        // Closer to black than gain * w, the value becomes sqrt(t * gain * w), falling towards 0.
        // With gain 2 and w 0.05 the limit is 0.1, and t = 0.025 gives 0.1 * sqrt(0.25) = 0.05.
        // The next line does the same towards white, starting from this result.
        if (t / (gain * w) < 1.0f) w = gain * w * std::sqrt(t / (gain * w));
        if ((1.0f - t) / (gain * w) < 1.0f) w = gain * w * std::sqrt((1.0f - t) / (gain * w));
        // At t = 1 the white limit can yield 0, so the lower bound keeps 1 / s finite. The range
        // also holds the steepest and flattest parts of the curve within a factor of 10.
        return std::min(0.1f, std::max(0.01f, w));
    }
};

// 255 becomes 32640, so 8-bit white never reaches the last table entry; shifting right by 7 on the
// way back gives 255 again.
inline int index8(unsigned char v) { return v * 128; }
inline int index16(std::uint16_t v) { return std::min<int>(v, 32767); }

template <typename T>
inline const T* hostRow(const void* base, int step, int y) {
    // Steps count bytes, not samples, hence the byte pointer. The row number is widened before the
    // multiplication so that a large image does not overflow int.
    return reinterpret_cast<const T*>(static_cast<const unsigned char*>(base) +
                                      static_cast<std::ptrdiff_t>(y) * step);
}
inline short* planeRow(GIMG<short>* p, int y) {
    return reinterpret_cast<short*>(reinterpret_cast<unsigned char*>(p->data) +
                                    static_cast<std::ptrdiff_t>(y) * p->step);
}

struct Placement {
    int w, h, ox, oy;
};
// The first plane's region decides for all three. A smaller image is centred with the odd sample
// going right or below: 96 columns in 101 get ox = 2 and a right margin of 3. A larger image is
// cropped to its top left part.
Placement place(GIMG<short>* const planes[3], int width, int height) {
    Placement p;
    p.w = std::min(width, planes[0]->roiWidth);
    p.h = std::min(height, planes[0]->roiHeight);
    p.ox = (planes[0]->roiWidth - p.w) / 2;
    p.oy = (planes[0]->roiHeight - p.h) / 2;
    return p;
}
void fillMargins(GIMG<short>* const planes[3], const Placement& p) {
    // An empty image has no edge sample to replicate.
    if (p.w < 1 || p.h < 1) return;
    for (int k = 0; k < 3; ++k)
        replicateBorder_16s(planes[k], p.ox, p.oy, planes[k]->roiWidth - p.w - p.ox,
                            planes[k]->roiHeight - p.h - p.oy);
}

template <typename T, typename Index>
void toYUV(const void* src, int srcStep, const Placement& pl, GIMG<short>* planes[3],
           CNoiseNormalize* norm[3], Index idx) {
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = 0; y < pl.h; ++y) {
        const T* s = hostRow<T>(src, srcStep, y);
        short *Y = planeRow(planes[0], pl.oy + y) + pl.ox, *U = planeRow(planes[1], pl.oy + y) + pl.ox,
              *V = planeRow(planes[2], pl.oy + y) + pl.ox;
        for (int x = 0; x < pl.w; ++x) {
            const float R = norm[0]->m_fwdLut[idx(s[3 * x])], G = norm[1]->m_fwdLut[idx(s[3 * x + 1])],
                        B = norm[2]->m_fwdLut[idx(s[3 * x + 2])];
            const float Yf = (0.299f * R + 0.587f * G) + 0.114f * B;
            // The casts drop the fraction towards zero. The weights of Y add up to 1, so it stays
            // in 0..32767; U stays within about 14284 and V within about 20145 of zero, so all fit
            // a short.
            Y[x] = static_cast<short>(static_cast<int>(Yf));
            U[x] = static_cast<short>(static_cast<int>((B - Yf) * 0.492f));
            V[x] = static_cast<short>(static_cast<int>((R - Yf) * 0.877f));
        }
    }
    // Margins copy the image's edge samples, so this has to follow the row loop.
    fillMargins(planes, pl);
}

// Filtered planes can combine to values outside the table, so each index is clamped before it is
// used.
inline int lut15(float v) { return static_cast<int>(std::min(32767.0f, std::max(0.0f, v))); }

template <typename T>
void fromYUV(GIMG<short>* planes[3], void* dst, int dstStep, const Placement& pl, CNoiseNormalize* norm[3],
             int shift) {
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = 0; y < pl.h; ++y) {
        T* d = const_cast<T*>(hostRow<T>(dst, dstStep, y));
        const short *Y = planeRow(planes[0], pl.oy + y) + pl.ox, *U = planeRow(planes[1], pl.oy + y) + pl.ox,
                    *V = planeRow(planes[2], pl.oy + y) + pl.ox;
        for (int x = 0; x < pl.w; ++x) {
            const float Yv = Y[x], Uv = U[x], Vv = V[x];
            // The factors undo those of toYUV up to rounding: 1.14 is about 1 / 0.877 and 2.032
            // about 1 / 0.492.
            const float R = Yv + 1.14f * Vv, G = (Yv - 0.581f * Vv) - 0.394f * Uv, B = Yv + 2.032f * Uv;
            d[3 * x] = static_cast<T>(norm[0]->m_invLut[lut15(R)] >> shift);
            d[3 * x + 1] = static_cast<T>(norm[1]->m_invLut[lut15(G)] >> shift);
            d[3 * x + 2] = static_cast<T>(norm[2]->m_invLut[lut15(B)] >> shift);
        }
    }
}

template <typename T, typename Index>
void toGDbDr(const void* src, int srcStep, const Placement& pl, GIMG<short>* planes[3],
             const CNoiseNormalize* n, Index idx) {
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = 0; y < pl.h; ++y) {
        const T* s = hostRow<T>(src, srcStep, y);
        short *G = planeRow(planes[0], pl.oy + y) + pl.ox, *Db = planeRow(planes[1], pl.oy + y) + pl.ox,
              *Dr = planeRow(planes[2], pl.oy + y) + pl.ox;
        for (int x = 0; x < pl.w; ++x) {
            const int r = n->m_fwdLut[idx(s[3 * x])], g = n->m_fwdLut[idx(s[3 * x + 1])],
                      b = n->m_fwdLut[idx(s[3 * x + 2])];
            G[x] = static_cast<short>(g);
            // Table values lie in 0..32767, so a difference lies in -32767..32767 and fits a short
            // without loss.
            Db[x] = static_cast<short>(b - g);
            Dr[x] = static_cast<short>(r - g);
        }
    }
    fillMargins(planes, pl);
}

template <typename T>
void fromGDbDr(GIMG<short>* planes[3], void* data, int step, const Placement& pl, float strength,
               const CNoiseNormalize* n, GIMG<unsigned char>* mask, bool is16) {
    const float hi = is16 ? 32767.0f : 255.0f;
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = 0; y < pl.h; ++y) {
        T* d = const_cast<T*>(hostRow<T>(data, step, y));
        const short *G = planeRow(planes[0], pl.oy + y) + pl.ox, *Db = planeRow(planes[1], pl.oy + y) + pl.ox,
                    *Dr = planeRow(planes[2], pl.oy + y) + pl.ox;
        // The mask is addressed with the planes' offsets, so it must have the planes' layout
        // rather than the host image's.
        const unsigned char* m = mask ? reinterpret_cast<const unsigned char*>(mask->data) +
                                            static_cast<std::ptrdiff_t>(pl.oy + y) * mask->step + pl.ox
                                      : nullptr;
        for (int x = 0; x < pl.w; ++x) {
            const int g = G[x], b = Db[x], r = Dr[x];
            if (!m) {
                // No upper clamp is needed for green alone, because a short cannot exceed 32767;
                // the sums can.
                const int Gp = n->m_invLut[std::max(0, g)];
                const int Bp = n->m_invLut[std::min(32767, std::max(0, g + b))];
                const int Rp = n->m_invLut[std::min(32767, std::max(0, g + r))];
                const int sh = is16 ? 0 : 7;
                d[3 * x] = static_cast<T>(Rp >> sh);
                d[3 * x + 1] = static_cast<T>(Gp >> sh);
                d[3 * x + 2] = static_cast<T>(Bp >> sh);
                continue;
            }
            // Dividing by 128 in float brings 8-bit results to host scale without losing the
            // fraction before the blend.
            const float div = is16 ? 1.0f : 128.0f;
            const float Gp = n->m_invLut[lut15(static_cast<float>(g))] / div;
            const float Bp = n->m_invLut[lut15(static_cast<float>(g) + static_cast<float>(b))] / div;
            const float Rp = n->m_invLut[lut15(static_cast<float>(g) + static_cast<float>(r))] / div;
            const float mm = m[x] / 255.0f, k = strength * mm;
            // The host pixel is an input here, so data must still hold the original image when a
            // mask is given. All three channels are read before one is overwritten.
            const float Ro = d[3 * x], Go = d[3 * x + 1], Bo = d[3 * x + 2];
            const float Gout = Go * mm + (1.0f - mm) * Gp;
            // Green and the colour differences are blended separately. With mask 255, strength
            // 0.5, host R 200 and G 100, processed R 160 and G 90, green stays 100 and red is 50 +
            // 100 + 35 = 185. With mask 0 the processed pixel results.
            const float Rout = (Ro - Go) * k + Gout + (Rp - Gp) * (1.0f - k);
            const float Bout = Gout + k * (Bo - Go) + (1.0f - k) * (Bp - Gp);
            d[3 * x] = static_cast<T>(static_cast<int>(std::min(hi, std::max(0.0f, Rout))));
            d[3 * x + 1] = static_cast<T>(static_cast<int>(std::min(hi, std::max(0.0f, Gout))));
            d[3 * x + 2] = static_cast<T>(static_cast<int>(std::min(hi, std::max(0.0f, Bout))));
        }
    }
}

}  // namespace

CNoiseNormalize::CNoiseNormalize()
    : m_fwdLut(new std::int16_t[kN]()),
      m_invLut(new std::int16_t[kN]()),
      m_noiseDark(0),
      m_noiseMid(0),
      m_noiseBright(0),
      m_gain(0),
      m_normNoise(0) {}

CNoiseNormalize::~CNoiseNormalize() {
    delete[] m_fwdLut;
    delete[] m_invLut;
}

// The forward curve is the running sum of 1 / s, so it is steep where noise is low and flat where
// it is high; the inverse is then read off the finished forward table.
float CNoiseNormalize::setup(float noiseDark, float noiseMid, float noiseBright, float gain) {
    m_noiseDark = std::max(0.0f, noiseDark);
    m_noiseMid = std::max(0.0f, noiseMid);
    m_noiseBright = std::max(0.0f, noiseBright);
    m_gain = gain;
    if (m_noiseDark < 1e-6f && m_noiseMid < 1e-6f && m_noiseBright < 1e-6f) {
        for (int i = 0; i < kN; ++i) m_fwdLut[i] = m_invLut[i] = static_cast<std::int16_t>(i);
        m_normNoise = m_noiseMid;
        return m_normNoise;
    }
    Model md{m_noiseDark,
             m_noiseMid,
             m_noiseBright,
             gain,
             static_cast<float>(static_cast<double>(m_noiseMid - m_noiseDark) / kSqrtHalf),
             static_cast<float>(static_cast<double>(m_noiseBright - m_noiseMid) / kOneMinusSqrtHalf)};
    // The total is needed first so that the second loop can scale the curve to end at 32767. A
    // constant s would add about 1 per entry, close to identity.
    double d = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : d)
    for (int m = 1; m < kN; ++m) d += 1.0 / md.s(static_cast<float>(m) / 32767.0f);
    double acc = 0.0;
    for (int m = 1; m < kN; ++m) {
        const float t = static_cast<float>(m) / 32767.0f;
        acc += (32767.0 / d) / md.s(t);
        // Rounding could push the sum slightly past the top, which would no longer fit the 16-bit
        // entry.
        acc = std::min(acc, 32767.0);
        m_fwdLut[m] = static_cast<std::int16_t>(static_cast<int>(acc));
    }
    // Entry 0 is extrapolated from the next two, for example 3 and 5 give 1, and never drops below
    // 0.
    m_fwdLut[0] = static_cast<std::int16_t>(std::max(0, 2 * m_fwdLut[1] - m_fwdLut[2]));
    m_fwdLut[32767] = 32767;
    // The mean slope between intensities 0.4 and 0.6 times the middle noise level; an identity
    // curve would return about noiseMid itself.
    m_normNoise = static_cast<float>(m_fwdLut[19660] - m_fwdLut[13106]) * m_noiseMid / 6553.4f;
    int r = 1;
    // r is the first entry whose forward value exceeds n. The curve never falls, so r can carry on
    // from the previous n and both loops together take one pass.
    for (int n = 1; n < 32767; ++n) {
        while (r < 32767 && m_fwdLut[r] <= n) ++r;
        const float F0 = m_fwdLut[r - 1], F1 = m_fwdLut[r];
        // Interpolates between entries r - 1 and r and adds 0.5 to round: r = 10, F0 = 7, F1 = 11
        // and n = 9 give 9.5 + 0.5 = 10. The clamp covers an n below the first forward value.
        const float v = (static_cast<float>(r) - 0.5f) + (static_cast<float>(n) - F0) / ((1e-10f - F0) + F1);
        m_invLut[n] = static_cast<std::int16_t>(static_cast<int>(std::min(32767.0f, std::max(0.0f, v))));
    }
    m_invLut[0] = 0;
    m_invLut[32767] = m_fwdLut[32767];
    return m_normNoise;
}

int nxRGBToYUV(const unsigned char* src, int srcStep, int width, int height, GIMG<short>* planes[3],
               CNoiseNormalize* norm[3]) {
    toYUV<unsigned char>(src, srcStep, place(planes, width, height), planes, norm, index8);
    return 1;
}

int nxRGBToYUV(const std::uint16_t* src, int srcStep, int width, int height, GIMG<short>* planes[3],
               CNoiseNormalize* norm[3]) {
    toYUV<std::uint16_t>(src, srcStep, place(planes, width, height), planes, norm, index16);
    return 1;
}

int nxYUVToRGB(GIMG<short>* planes[3], unsigned char* dst, int dstStep, int width, int height,
               CNoiseNormalize* norm[3]) {
    // Shift 7 reverses the factor 128 of index8.
    fromYUV<unsigned char>(planes, dst, dstStep, place(planes, width, height), norm, 7);
    return 1;
}

int nxYUVToRGB(GIMG<short>* planes[3], std::uint16_t* dst, int dstStep, int width, int height,
               CNoiseNormalize* norm[3]) {
    // Results stay in 0..32767, so 16-bit samples clipped by index16 on the way in do not regain
    // their range.
    fromYUV<std::uint16_t>(planes, dst, dstStep, place(planes, width, height), norm, 0);
    return 1;
}

int nxPSRGBToGDbDr(bool is16, const void* src, int srcStep, int width, int height, GIMG<short>* planes[3],
                   CNoiseNormalize* norm) {
    const Placement pl = place(planes, width, height);
    if (is16)
        toGDbDr<std::uint16_t>(src, srcStep, pl, planes, norm, index16);
    else
        toGDbDr<unsigned char>(src, srcStep, pl, planes, norm, index8);
    return 1;
}

int nxGDbDrToPSRGB(GIMG<short>* planes[3], bool is16, void* data, int step, int width, int height,
                   float strength, CNoiseNormalize* norm, GIMG<unsigned char>* mask) {
    // Without a mask, strength has no effect and data is only written.
    const Placement pl = place(planes, width, height);
    if (is16)
        fromGDbDr<std::uint16_t>(planes, data, step, pl, strength, norm, mask, true);
    else
        fromGDbDr<unsigned char>(planes, data, step, pl, strength, norm, mask, false);
    return 1;
}
