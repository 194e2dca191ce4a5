/*
 * Colour conversions for interleaved 8-bit and 16-bit images, computed in double precision. Every
 * entry point passes a lambda to forEachPixel, which validates the arguments, loads three samples
 * as doubles and lets the lambda write the output pixel. Results that need rounding or clipping go
 * through sat16 or sat8. Forward and inverse conversions share their scale factors, white point
 * and matrix, so a change to one side must be matched on the other.
 */
#include "nxp/color16.h"

#include <algorithm>
#include <cmath>

namespace {

// Steps are in bytes and must cover a whole row: 100 pixels of three 16-bit channels need at least
// 600.
template <typename S, typename D>
int checkArgs(const S* src, int srcStep, const D* dst, int dstStep, NxpSize roi, int srcCh, int dstCh) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0) return nxpStsSizeErr;
    if (srcStep < roi.width * srcCh * static_cast<int>(sizeof(S)) ||
        dstStep < roi.width * dstCh * static_cast<int>(sizeof(D)))
        return nxpStsStepErr;
    return nxpStsNoErr;
}

// Adding 0.5 before truncation rounds halves up, so 12.5 becomes 13. The range tests come first
// because casting an out-of-range double is undefined.
inline std::uint16_t sat16(double v) {
    if (!(v > 0.0)) return 0;  // also NaN
    if (v >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(v + 0.5);
}

inline std::uint8_t sat8(double v) {
    // Written as a negation so that NaN also becomes 0, as in sat16.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<std::uint8_t>(v + 0.5);
}

// Runs `px(in, out)` for every pixel, rows in parallel. The pixel is read completely before
// it is written, so in-place calls are safe.
template <int SC, int DC, typename S, typename D, typename F>
int forEachPixel(const S* src, int srcStep, D* dst, int dstStep, NxpSize roi, F px) {
    const int st = checkArgs(src, srcStep, dst, dstStep, roi, SC, DC);
    if (st != nxpStsNoErr) return st;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
        const S* s = reinterpret_cast<const S*>(reinterpret_cast<const unsigned char*>(src) +
                                                static_cast<std::ptrdiff_t>(y) * srcStep);
        D* d = reinterpret_cast<D*>(reinterpret_cast<unsigned char*>(dst) +
                                    static_cast<std::ptrdiff_t>(y) * dstStep);
        for (int x = 0; x < roi.width; ++x) {
            // Three samples are read whatever SC is, so SC must be at least 3. A double holds each
            // 8-bit or 16-bit value exactly.
            double in[3] = {double(s[SC * x]), double(s[SC * x + 1]), double(s[SC * x + 2])};
            px(in, d + DC * x);
        }
    }
    return nxpStsNoErr;
}

// Hue of a pixel in sixths of a turn, 0..6.
inline double hueSixths(double r, double g, double b, double mx, double mn) {
    const double c = mx - mn;
    // Grey pixels get hue 0, which also avoids dividing by zero.
    if (c <= 0.0) return 0.0;
    double h;
    // The tests run in order, so when two channels tie for the maximum the earlier one decides the
    // branch.
    if (r == mx)
        h = (g - b) / c;
    else if (g == mx)
        h = 2.0 + (b - r) / c;
    else
        h = 4.0 + (r - g) / c;
    // Only the red branch can go below zero: -0.1 becomes 5.9.
    if (h < 0.0) h += 6.0;
    return h;
}

// Spreads a full turn over the 16-bit range: pure green, at 2 sixths, is stored as 21845.
constexpr double kHueScale = 10922.5;  // 65535 / 6

// Value of one channel of an HLS colour; hh is the channel's hue in sixths.
inline double hlsChannel(double m1, double m2, double hh) {
    // Callers pass a hue of 0..6 shifted by at most 2, so the value lies in -2..8 and a single
    // wrap is enough.
    if (hh < 0.0) hh += 6.0;
    if (hh >= 6.0) hh -= 6.0;
    // Going round the circle, the channel rises for one sixth, stays at m2 for two, falls for one
    // and stays at m1 for the last two.
    if (hh < 1.0) return m1 + (m2 - m1) * hh;
    if (hh < 3.0) return m2;
    if (hh < 4.0) return m1 + (m2 - m1) * (4.0 - hh);
    return m1;
}

// Rows produce X, Y and Z from R, G and B, which are used as they are, with no gamma step. The
// middle row sums to 1, so full white has Y = 1.
const double kXyz[3][3] = {
    {0.412453, 0.357580, 0.180423}, {0.212671, 0.715160, 0.072169}, {0.019334, 0.119193, 0.950227}};

// Inverts kXyz by cofactors over the determinant. Deriving it in code means an edit to kXyz
// carries over to the inverse.
struct InverseXyz {
    double m[3][3];
    InverseXyz() {
        const double(&a)[3][3] = kXyz;
        const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        m[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
        m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
        m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
        m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
        m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
        m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
        m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
        m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
        m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    }
};
// Filled once during static initialisation and only read afterwards, so the row threads share it
// without locking.
const InverseXyz kXyzInv;

// Chromaticity of the white that kXyz yields, with X, Y, Z the sums of its rows: 4 * 0.950456 /
// 19.216718 = 0.197839. They must follow any change to the matrix, or greys would no longer get U
// = V = 0.
constexpr double kUn = 0.197839, kVn = 0.468342;

// Maps Y in 0..1 to lightness in 0..100. The linear part replaces the steep cube root near black,
// and both parts give about 8 at the threshold.
inline double cieL(double y) { return y > 0.008856 ? 116.0 * std::cbrt(y) - 16.0 : 903.3 * y; }

}  // namespace

// Value is the largest channel, stored unscaled; saturation is the spread relative to it, and
// black gets 0 to avoid a zero division. For (40000, 20000, 20000) the ratio is 0.5, stored as
// 32768.
int nxpRGBToHSV_16u_C3R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi) {
    return forEachPixel<3, 3>(src, srcStep, dst, dstStep, roi, [](const double* p, std::uint16_t* o) {
        const double mx = std::max(p[0], std::max(p[1], p[2]));
        const double mn = std::min(p[0], std::min(p[1], p[2]));
        o[0] = sat16(hueSixths(p[0], p[1], p[2], mx, mn) * kHueScale);
        o[1] = mx > 0.0 ? sat16((mx - mn) / mx * 65535.0) : 0;
        o[2] = static_cast<std::uint16_t>(mx);
    });
}

int nxpHSVToRGB_16u_C3R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi) {
    return forEachPixel<3, 3>(src, srcStep, dst, dstStep, roi, [](const double* p, std::uint16_t* o) {
        const double v = p[2], s = p[1] / 65535.0;
        // Without saturation the hue has no effect, so all channels take the value directly.
        if (s <= 0.0) {
            o[0] = o[1] = o[2] = static_cast<std::uint16_t>(v);
            return;
        }
        const double h = p[0] / kHueScale;
        int i = static_cast<int>(h);
        const double f = h - i;
        // A stored hue of 65535 gives exactly 6, a full turn. The fraction was taken before this
        // reset, so it is 0 and the result matches hue 0.
        if (i >= 6) i = 0;
        // pp is the floor, q falls and t rises through the sector. At full saturation and f = 0.25
        // they are 0, 0.75 v and 0.25 v.
        const double pp = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
        double r, g, b;
        switch (i) {
            case 0:
                r = v, g = t, b = pp;
                break;
            case 1:
                r = q, g = v, b = pp;
                break;
            case 2:
                r = pp, g = v, b = t;
                break;
            case 3:
                r = pp, g = q, b = v;
                break;
            case 4:
                r = t, g = pp, b = v;
                break;
            default:
                r = v, g = pp, b = q;
                break;
        }
        o[0] = sat16(r);
        o[1] = sat16(g);
        o[2] = sat16(b);
    });
}

int nxpRGBToHLS_16u_C3R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi) {
    return forEachPixel<3, 3>(src, srcStep, dst, dstStep, roi, [](const double* p, std::uint16_t* o) {
        const double mx = std::max(p[0], std::max(p[1], p[2]));
        const double mn = std::min(p[0], std::min(p[1], p[2]));
        const double sum = mx + mn, c = mx - mn;
        o[0] = sat16(hueSixths(p[0], p[1], p[2], mx, mn) * kHueScale);
        o[1] = sat16(sum * 0.5);
        double s = 0.0;
        // A sum of 65535 marks half lightness and 131070 is the largest possible sum. A positive
        // spread rules out both ends, so neither divisor can be zero. Extremes of 60000 and 40000
        // give 20000 / 31070, about 0.64.
        if (c > 0.0) s = sum <= 65535.0 ? c / sum : c / (131070.0 - sum);
        o[2] = sat16(s * 65535.0);
    });
}

int nxpHLSToRGB_16u_C3R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi) {
    return forEachPixel<3, 3>(src, srcStep, dst, dstStep, roi, [](const double* p, std::uint16_t* o) {
        const double l = p[1] / 65535.0, s = p[2] / 65535.0;
        // Grey returns the stored lightness exactly, without a trip through the scaled formulas.
        if (s <= 0.0) {
            o[0] = o[1] = o[2] = static_cast<std::uint16_t>(p[1]);
            return;
        }
        const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
        const double m1 = 2.0 * l - m2;
        const double h = p[0] / kHueScale;
        // Two sixths are a third of a turn: red is read ahead of the hue and blue behind it.
        o[0] = sat16(hlsChannel(m1, m2, h + 2.0) * 65535.0);
        o[1] = sat16(hlsChannel(m1, m2, h) * 65535.0);
        o[2] = sat16(hlsChannel(m1, m2, h - 2.0) * 65535.0);
    });
}

int nxpRGBToLUV_16u_C3R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi) {
    return forEachPixel<3, 3>(src, srcStep, dst, dstStep, roi, [](const double* p, std::uint16_t* o) {
        const double r = p[0] / 65535.0, g = p[1] / 65535.0, b = p[2] / 65535.0;
        const double X = kXyz[0][0] * r + kXyz[0][1] * g + kXyz[0][2] * b;
        const double Y = kXyz[1][0] * r + kXyz[1][1] * g + kXyz[1][2] * b;
        const double Z = kXyz[2][0] * r + kXyz[2][1] * g + kXyz[2][2] * b;
        const double L = cieL(Y);
        const double den = X + 15.0 * Y + 3.0 * Z;
        double U = 0.0, V = 0.0;
        // Black makes the denominator zero, so U and V keep their neutral value of 0.
        if (den > 0.0) {
            U = 13.0 * L * (4.0 * X / den - kUn);
            V = 13.0 * L * (9.0 * Y / den - kVn);
        }
        // L of 0..100 fills the 16-bit range. U is stored as -134..220 and V as -140..122, so a
        // neutral pixel has about 24807 and 35019 in those channels. nxpLUVToRGB_16u_C3R undoes
        // the same offsets and spans.
        o[0] = sat16(L * 655.35);
        o[1] = sat16((U + 134.0) * 65535.0 / 354.0);
        o[2] = sat16((V + 140.0) * 65535.0 / 262.0);
    });
}

int nxpLUVToRGB_16u_C3R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi) {
    return forEachPixel<3, 3>(src, srcStep, dst, dstStep, roi, [](const double* p, std::uint16_t* o) {
        const double L = p[0] / 655.35;
        const double U = p[1] * 354.0 / 65535.0 - 134.0;
        const double V = p[2] * 262.0 / 65535.0 - 140.0;
        // Zero lightness is black whatever U and V hold, and the divisions by 13 L below need L
        // above zero.
        if (L <= 0.0) {
            o[0] = o[1] = o[2] = 0;
            return;
        }
        // The limit, about 8, is the lightness at which cieL changes formula, so each part is
        // undone by its own inverse.
        const double Y = L > 903.3 * 0.008856 ? std::pow((L + 16.0) / 116.0, 3.0) : L / 903.3;
        const double u = U / (13.0 * L) + kUn, v = V / (13.0 * L) + kVn;
        double X = 0.0, Z = 0.0;
        // v is a divisor here; when it is not positive, X and Z stay 0.
        if (v > 0.0) {
            X = Y * 9.0 * u / (4.0 * v);
            Z = Y * (12.0 - 3.0 * u - 20.0 * v) / (4.0 * v);
        }
        const double(&m)[3][3] = kXyzInv.m;
        // Some LUV triples lie outside the RGB range and give values below 0 or above 1; sat16
        // clips them.
        o[0] = sat16((m[0][0] * X + m[0][1] * Y + m[0][2] * Z) * 65535.0);
        o[1] = sat16((m[1][0] * X + m[1][1] * Y + m[1][2] * Z) * 65535.0);
        o[2] = sat16((m[2][0] * X + m[2][1] * Y + m[2][2] * Z) * 65535.0);
    });
}

int nxpBGRToLab_8u16u_C3R(const std::uint8_t* src, int srcStep, std::uint16_t* dst, int dstStep,
                          NxpSize roi) {
    return forEachPixel<3, 3>(src, srcStep, dst, dstStep, roi, [](const double* p, std::uint16_t* o) {
        // The input stores blue first, so the channels are put in order before the matrix is
        // applied.
        const double b = p[0] / 255.0, g = p[1] / 255.0, r = p[2] / 255.0;
        // The divisors are the sums of the first and third rows of kXyz, so white gives X = Z = 1.
        // Y needs none because its row already sums to 1.
        const double X = (kXyz[0][0] * r + kXyz[0][1] * g + kXyz[0][2] * b) / 0.950456;
        const double Y = kXyz[1][0] * r + kXyz[1][1] * g + kXyz[1][2] * b;
        const double Z = (kXyz[2][0] * r + kXyz[2][1] * g + kXyz[2][2] * b) / 1.088754;
        // The linear part meets the cube root at about 0.207 at the threshold, which avoids a jump
        // in dark tones.
        auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
        const double L = cieL(Y);
        o[0] = sat16(L * 655.35);
        // The two colour channels are biased by 128 and scaled by 255, so a neutral pixel stores
        // 32640 in both.
        o[1] = sat16((500.0 * (f(X) - f(Y)) + 128.0) * 255.0);
        o[2] = sat16((200.0 * (f(Y) - f(Z)) + 128.0) * 255.0);
    });
}

int nxpRGBToGray_16u_C3C1R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep,
                           NxpSize roi) {
    return forEachPixel<3, 1>(src, srcStep, dst, dstStep, roi, [](const double* p, std::uint16_t* o) {
        // The weights sum to 1, so a grey pixel keeps its value and white stays at 65535.
        o[0] = sat16(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
    });
}

int nxpRGBToYUV_8u_C3R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi) {
    return forEachPixel<3, 3>(src, srcStep, dst, dstStep, roi, [](const double* p, std::uint8_t* o) {
        o[0] = sat8(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        // The weights in each colour row sum to zero, so grey lands on the bias of 128. Pure red
        // would reach about 285 in the third channel and is clipped to 255.
        o[1] = sat8(-0.147 * p[0] - 0.289 * p[1] + 0.436 * p[2] + 128.0);
        o[2] = sat8(0.615 * p[0] - 0.515 * p[1] - 0.100 * p[2] + 128.0);
    });
}

int nxpYUVToRGB_8u_C3R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi) {
    return forEachPixel<3, 3>(src, srcStep, dst, dstStep, roi, [](const double* p, std::uint8_t* o) {
        // The bias must come off before the weights apply. For (100, 128, 228) v is 100, giving
        // 214, 42 and 100.
        const double u = p[1] - 128.0, v = p[2] - 128.0;
        o[0] = sat8(p[0] + 1.140 * v);
        o[1] = sat8(p[0] - 0.394 * u - 0.581 * v);
        o[2] = sat8(p[0] + 2.032 * u);
    });
}
