// Auto levels on 8-bit interleaved RGB buffers: brighten so that the brightest channel mean
// reaches a target, optionally after a grey or chroma rendition of the image.
#include <algorithm>
#include <cmath>

#include "exportframe.h"
#include "img.h"
#include "nxeffects.h"

namespace {

// A view of the caller's pixels, three bytes each in the order red, green, blue. It owns nothing,
// and its row offsets are computed in ptrdiff_t, as y * stride can exceed an int.
struct Buffer {
    unsigned char* buf;
    int stride, width, height;
    unsigned char* row(int y) const { return buf + static_cast<std::ptrdiff_t>(y) * stride; }
};

// In 64 bits: 3 x width must not wrap round and let a short stride through.
bool valid(const Buffer& b) {
    // As the width is positive, this also refuses zero and negative strides.
    return b.buf && b.width > 0 && b.height > 0 && static_cast<long long>(b.stride) >= 3LL * b.width;
}

// v * mul / 8 rounded to nearest (halves to even), at most 255.
inline unsigned char scaled8(int v, int mul) {
    // v must not be negative; callers pass a byte or a value already cut at 0.
    const int p = v * mul;
    int r = p >> 3;
    const int rem = p & 7;
    // 100 * 13 / 8 is 162.5 and stays at the even 162, while 100 * 15 / 8 is 187.5 and goes up to
    // 188.
    if (rem > 4 || (rem == 4 && (r & 1))) ++r;
    return static_cast<unsigned char>(std::min(255, r));
}

// Multiplies all channels by one gain, so their proportions hold until rounding or clipping at
// 255. It never darkens: a gain of 1 or less leaves the buffer alone.
void meanGainLevel(const Buffer& b, float target) {
    // A NaN would pass both comparisons of g below and reach the conversion to int, which is
    // undefined for it.
    if (!std::isfinite(target)) throw "nxPreviewAutoLevel - target is not a finite number";
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < b.height; ++y) {
        const unsigned char* r = b.row(y);
        for (int x = 0; x < b.width; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += r[3 * x + c];
    }
    const double n = static_cast<double>(b.width) * b.height;
    // The small addend keeps the division below possible for a black image.
    const double M = std::max(sum[0], std::max(sum[1], sum[2])) / n + 0.0001;
    double g = static_cast<double>(target) / M;
    int lift = 0;
    if (g > 4.0) {
        // Gain beyond 4 is turned into an offset added to each value: a mean of 20 and a target of
        // 110 give 5.5, so the gain is 4 and the lift 1.5 * 10.5, cut to 15.
        lift = std::min(42, static_cast<int>((g - 4.0) * 10.5));
        g = 4.0;
    }
    if (g <= 1.0) return;  // already bright enough
    // The gain in eighths, rounded down: 1.6 becomes 12 / 8 = 1.5. As g is at most 4 here, mul is
    // at most 32.
    const int mul = std::min(250, static_cast<int>(g * 8.0));
#pragma omp parallel for schedule(static)
    for (int y = 0; y < b.height; ++y) {
        unsigned char* r = b.row(y);
        for (int x = 0; x < 3 * b.width; ++x) {
            int v = scaled8(r[x], mul);
            if (lift > 0) v = std::min(255, v + lift);
            r[x] = static_cast<unsigned char>(v);
        }
    }
}

using Plane = GIMG<unsigned char>;

inline unsigned char* prow(Plane& p, int y) { return p.data + static_cast<std::ptrdiff_t>(y) * p.step; }

// Averages f over all pixels of the plane, so pixels for which f gives 0 still count and pull the
// mean down.
double meanOf(Plane& p, int (*f)(int)) {
    double s = 0.0;
    for (int y = 0; y < p.height; ++y) {
        const unsigned char* r = prow(p, y);
        for (int x = 0; x < p.width; ++x) s += f(r[x]);
    }
    return s / (static_cast<double>(p.width) * p.height);
}

// Contrast stretch about 128: about 128 + (P - 128) mul / 8.
void shiftScale(Plane& p, int mul) {
    // The offset that keeps 128 about where it is: for mul 16, t is 64, so 128 gives 64 * 2 = 128
    // and 160 gives 192.
    const int t = 128 - 1024 / mul;
    for (int y = 0; y < p.height; ++y) {
        unsigned char* r = prow(p, y);
        // Values below t are cut to 0 first, because scaled8 must not get a negative number.
        for (int x = 0; x < p.width; ++x) r[x] = scaled8(std::max(0, r[x] - t), mul);
    }
}

// The two sides of 128 are measured apart; a plain mean would let them cancel out.
int posExcursion(int v) { return std::max(0, v - 128); }
int negExcursion(int v) { return std::max(0, 128 - v); }

// The work plane of the mean measurements (its guard row is checked when it goes).
double measured(Plane& p, int (*f)(int)) {
    Plane work(p.width, p.height);
    for (int y = 0; y < p.height; ++y) std::copy(prow(p, y), prow(p, y) + p.width, prow(work, y));
    return meanOf(work, f);
}

// The side with the larger mean sets the gain. With means 7 and 3 and a target of 20 it is 20 / 8
// = 2.5, so mul is 20. The added 1 allows for a flat plane, and gains up to 1.12 are skipped.
void stretchChromaPlane(Plane& p, int target) {
    const double a = measured(p, posExcursion), b = measured(p, negExcursion);
    const double g = std::min(4.0, target / (std::max(a, b) + 1.0));
    if (g > 1.12) shiftScale(p, std::min(120, static_cast<int>(g * 8.0)));
}

// Both planes get the same multiplier, taken from the stronger one, so the balance between them is
// kept apart from rounding and clipping.
void boostChromaPair(Plane& pa, Plane& pb, int target) {
    const double a = measured(pa, posExcursion), b = measured(pb, posExcursion);
    const double g = std::min(4.0, target / (std::max(a, b) + 1.0));
    if (g > 1.12) {
        const int mul = std::min(120, static_cast<int>(g * 8.0));
        shiftScale(pa, mul);
        shiftScale(pb, mul);
    }
}

inline unsigned char sat8(double v) {
    return static_cast<unsigned char>(std::min(255.0, std::max(0.0, std::nearbyint(v))));
}

// Fills the planes in the order luma, Cb, Cr. Luma runs from 16 for black to 235 for white, and a
// grey pixel gives 128 in the other two.
void splitYCbCr(const Buffer& b, Plane* const* p) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < b.height; ++y) {
        const unsigned char* s = b.row(y);
        unsigned char *p0 = prow(*p[0], y), *p1 = prow(*p[1], y), *p2 = prow(*p[2], y);
        for (int x = 0; x < b.width; ++x) {
            const double R = s[3 * x], G = s[3 * x + 1], B = s[3 * x + 2];
            p0[x] = sat8(0.257 * R + 0.504 * G + 0.098 * B + 16.0);
            p1[x] = sat8(-0.148 * R - 0.291 * G + 0.439 * B + 128.0);
            p2[x] = sat8(0.439 * R - 0.368 * G - 0.071 * B + 128.0);
        }
    }
}

// The first plane is green itself. The halved differences lie between -127 and 127, so adding 128
// gives 1 to 255 and needs no clipping.
void splitGDbDr(const Buffer& b, Plane* const* p) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < b.height; ++y) {
        const unsigned char* s = b.row(y);
        unsigned char *p0 = prow(*p[0], y), *p1 = prow(*p[1], y), *p2 = prow(*p[2], y);
        for (int x = 0; x < b.width; ++x) {
            const int R = s[3 * x], G = s[3 * x + 1], B = s[3 * x + 2];
            p0[x] = static_cast<unsigned char>(G);
            p1[x] = static_cast<unsigned char>((B - G) / 2 + 128);
            p2[x] = static_cast<unsigned char>((R - G) / 2 + 128);
        }
    }
}

// Undoes splitYCbCr up to rounding: luma 235 with neutral chroma gives 1.164 * 219 = 254.9, so
// 255. Altered planes can describe colours outside the byte range, which sat8 cuts.
void mergeYCbCr(Plane* const* p, const Buffer& b) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < b.height; ++y) {
        unsigned char* d = b.row(y);
        const unsigned char *p0 = prow(*p[0], y), *p1 = prow(*p[1], y), *p2 = prow(*p[2], y);
        for (int x = 0; x < b.width; ++x) {
            const double Y = 1.164 * (p0[x] - 16.0), Cb = p1[x] - 128.0, Cr = p2[x] - 128.0;
            d[3 * x] = sat8(Y + 1.596 * Cr);
            d[3 * x + 1] = sat8(Y - 0.813 * Cr - 0.392 * Cb);
            d[3 * x + 2] = sat8(Y + 2.017 * Cb);
        }
    }
}

void planeToChannels(Plane& p, const Buffer& b) {
    for (int y = 0; y < b.height; ++y) {
        unsigned char* d = b.row(y);
        const unsigned char* s = prow(p, y);
        for (int x = 0; x < b.width; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
    }
}

// The shared body of the YCbCr and G/Db/Dr operations.
int chromaAutoLevel(const Buffer& b, int type, int target, void (*split)(const Buffer&, Plane* const*)) {
    // An unknown type returns 0 before anything is written.
    if (type < 0 || type > 4) return 0;
    if (type == 0) {
        // A target of 1 or less asks for no levelling; the call still succeeds.
        if (target > 1) meanGainLevel(b, static_cast<float>(target));
        return 1;
    }
    Plane p0(b.width, b.height), p1(b.width, b.height), p2(b.width, b.height);
    Plane* const p[3] = {&p0, &p1, &p2};
    split(b, p);
    switch (type) {
        case 1:
            // The grey picture is written first, because meanGainLevel works on the buffer and not
            // on the planes.
            planeToChannels(p0, b);
            if (target > 1) meanGainLevel(b, static_cast<float>(target));
            break;
        case 2:
            // A constant first plane removes the brightness detail, so the result shows the chroma
            // alone.
            for (int y = 0; y < b.height; ++y) std::fill(prow(p0, y), prow(p0, y) + b.width, 128);
            if (target > 1) boostChromaPair(p1, p2, target);
            mergeYCbCr(p, b);
            break;
        default: {
            // Type 3 picks the second plane and type 4 the third; it is stretched about 128 and
            // shown as grey.
            Plane& c = *p[type - 2];
            if (target > 1) stretchChromaPlane(c, target);
            planeToChannels(c, b);
            break;
        }
    }
    return 1;
}

}  // namespace

extern "C" {

NX_EXPORT int nxPreviewAutoLevel(unsigned char* buf, int stride, int width, int height, float target) {
    return nx::runPlainExport(0, [&] {
        const Buffer b{buf, stride, width, height};
        if (!valid(b)) return 0;
        meanGainLevel(b, target);
        return 1;
    });
}

NX_EXPORT int nxRGBAutoLevel(unsigned char* buf, int stride, int width, int height, int mode, int target) {
    return nx::runPlainExport(0, [&] {
        const Buffer b{buf, stride, width, height};
        if (mode < 0 || mode > 3 || !valid(b)) return 0;
        if (mode > 0) {
            // Modes 1, 2 and 3 show red, green or blue as grey; mode 0 keeps the colours.
            const int src = mode - 1;
#pragma omp parallel for schedule(static)
            for (int y = 0; y < b.height; ++y) {
                unsigned char* r = b.row(y);
                // The source value is read before the three writes, so it does not matter that one
                // of them goes to the same byte.
                for (int x = 0; x < b.width; ++x) r[3 * x] = r[3 * x + 1] = r[3 * x + 2] = r[3 * x + src];
            }
        }
        if (target > 1) meanGainLevel(b, static_cast<float>(target));
        return 1;
    });
}

NX_EXPORT int nxRGB2YCbCrAutoLevel(unsigned char* buf, int stride, int width, int height, int type,
                                   int target) {
    return nx::runPlainExport(0, [&] {
        const Buffer b{buf, stride, width, height};
        // The buffer is checked before the work planes take their size from it; an invalid one
        // returns 0.
        return valid(b) ? chromaAutoLevel(b, type, target, splitYCbCr) : 0;
    });
}

NX_EXPORT int nxRGB2GDbDrAutoLevel(unsigned char* buf, int stride, int width, int height, int type,
                                   int target) {
    return nx::runPlainExport(0, [&] {
        const Buffer b{buf, stride, width, height};
        // Differs from the YCbCr export only in the split function handed to the shared body.
        return valid(b) ? chromaAutoLevel(b, type, target, splitGDbDr) : 0;
    });
}

}  // extern "C"
