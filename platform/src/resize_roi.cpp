/*
 * Resamples single-channel 8-bit and 16-bit images with independent x and y factors and shifts, by
 * area averaging or a four-tap cubic. The public entry points forward to the resize template,
 * which checks arguments and clips the source rectangle to the image. Area averaging tries
 * blockMeans first; if that declines, and for cubic, tap tables are built once per axis and then
 * only read by the threads filtering destination rows. Coordinates are absolute: src and dst point
 * at image origins, and destination position d maps to source (d - shift) / factor. Pixels mapping
 * outside the clipped source keep their old contents.
 */
#include "nxp/resize_roi.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "rows.h"

using nxp_detail::manyPixels;
using nxp_detail::rowAt;

namespace {

// Source taps of every destination index along one axis: explicit indices (edges repeated
// for cubic), weights and their sum; a count of 0 marks an index that is not written.
struct AxisTaps {
    // Stride of index and weight: tap q of destination i sits at i * maxTaps + q, and only the
    // first count[i] slots are meaningful.
    int maxTaps = 0;
    std::vector<int> count;
    std::vector<int> index;
    std::vector<double> weight;
    std::vector<double> sum;
};

// Edges that land within rounding noise of a whole source pixel are snapped onto it, so
// that integer reductions with factors such as 1/3 or 1/6 average exact blocks.
double snap(double v) {
    const double r = std::nearbyint(v);
    return std::fabs(v - r) < 1e-9 ? r : v;
}

// Area weights: destination pixel i covers a source interval, and each source pixel weighs as much
// as its overlap with it. With factor 0.4, shift 0 and d0 + i = 1 the interval is [2.5, 5), so
// pixels 2, 3 and 4 get 0.5, 1 and 1, and sum is 2.5.
void superTaps(int d0, int n, int s0, int s1, double factor, double shift, AxisTaps& t) {
    const double span = 1.0 / factor;
    // An interval of length 2.5 can touch four pixels, one more than its ceiling, so the bound
    // leaves room for partial pixels at both ends. Taking the minimum in double keeps a tiny
    // factor from overflowing the cast to int.
    t.maxTaps = static_cast<int>(std::min<double>(std::ceil(span) + 2.0, static_cast<double>(s1 - s0) + 1.0));
    t.count.assign(n, 0);
    t.index.assign(static_cast<std::size_t>(n) * t.maxTaps, s0);
    t.weight.assign(static_cast<std::size_t>(n) * t.maxTaps, 0.0);
    t.sum.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        // Clipping to [s0, s1) shortens intervals at the border; sum then holds only the covered
        // length, so dividing by it keeps border pixels at full brightness.
        const double b = std::max(snap((d0 + i - shift) / factor), static_cast<double>(s0));
        const double e = std::min(snap((d0 + i + 1 - shift) / factor), static_cast<double>(s1));
        if (!(e > b)) continue;
        const int first = static_cast<int>(std::floor(b));
        // The end is exclusive: e = 5 makes pixel 4 the last one, while e = 5.2 still includes
        // pixel 5.
        const int last = std::min(static_cast<int>(std::ceil(e)) - 1, s1 - 1);
        int c = 0;
        for (int s = first; s <= last && c < t.maxTaps; ++s) {
            const double w = std::min(s + 1.0, e) - std::max(static_cast<double>(s), b);
            if (w <= 0.0) continue;
            t.index[static_cast<std::size_t>(i) * t.maxTaps + c] = s;
            t.weight[static_cast<std::size_t>(i) * t.maxTaps + c] = w;
            t.sum[i] += w;
            ++c;
        }
        t.count[i] = c;
    }
}

// Cubic convolution kernel, 1 at zero and 0 at the other integers, so a sample hit exactly is
// reproduced. Halfway between samples the four weights are -0.0625, 0.5625, 0.5625 and -0.0625;
// the negative ones can push results past the range of the pixel type.
double catmullRom(double x) {
    const double a = -0.5;
    x = std::fabs(x);
    if (x <= 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
    return 0.0;
}

// The kernel is not widened for reductions: four taps per axis are used whatever the factor.
void cubicTaps(int d0, int n, int s0, int s1, double factor, double shift, AxisTaps& t) {
    t.maxTaps = 4;
    t.count.assign(n, 0);
    t.index.assign(static_cast<std::size_t>(n) * 4, s0);
    t.weight.assign(static_cast<std::size_t>(n) * 4, 0.0);
    t.sum.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        const double centre = (d0 + i + 0.5 - shift) / factor;
        // Whether a pixel is written depends on its centre alone; taps may still reach beyond the
        // rectangle and are clamped below.
        if (centre < s0 || centre >= s1) continue;
        // Pixel s has its centre at s + 0.5, so subtracting 0.5 gives a position in sample
        // indices. For factor 2, shift 0 and destination 0, centre is 0.25, sx is -0.25, and the
        // taps are -2 to 1.
        const double sx = centre - 0.5;
        const int f = static_cast<int>(std::floor(sx));
        for (int k = 0; k < 4; ++k) {
            const int s = f - 1 + k;
            const double w = catmullRom(sx - s);
            // Only the index is clamped; the weight above comes from the unclamped position. With
            // s0 = 0, taps -2, -1, 0 and 1 read pixels 0, 0, 0 and 1.
            t.index[static_cast<std::size_t>(i) * 4 + k] = std::clamp(s, s0, s1 - 1);
            t.weight[static_cast<std::size_t>(i) * 4 + k] = w;
            t.sum[i] += w;
        }
        t.count[i] = 4;
    }
}

// Whole source pixels per destination pixel when factor is 1/k and the shift puts every
// destination edge on a source edge: k and the source column of destination 0, else k = 0.
struct Block {
    int k = 0;
    long long origin = 0;
};
// Factor 0.25 with shift -0.5 gives k = 4 and origin 2; shift 0.3 would put edge 0 at -1.2 and is
// refused. Enlargements are refused too, as 1 / factor falls below 1, whereas factor 1 passes with
// k = 1.
Block exactBlock(double factor, double shift) {
    const double k = std::nearbyint(1.0 / factor);
    if (k < 1.0 || k > 4096.0 || std::fabs(1.0 / factor - k) > 1e-9) return {};
    const double o = -shift * k;  // source coordinate of destination edge 0
    const double oi = std::nearbyint(o);
    // The tolerance grows with the offset, because rounding error in the product does as well.
    if (std::fabs(o - oi) > 1e-9 * std::max(1.0, std::fabs(o))) return {};
    return {static_cast<int>(k), static_cast<long long>(oi)};
}

// Integer reductions whose blocks all lie inside the source rectangle: exact block sums in
// Acc (int when a block of up to 256 x 256 samples cannot overflow it).
template <typename T, typename Acc>
bool blockMeans(const T* src, int srcStep, long long sx0, long long sy0, long long sx1, long long sy1, T* dst,
                int dstStep, NxpRect dstRoi, Block bx, Block by) {
    // Destination column X averages source columns from origin + X * k up to, but excluding,
    // origin + (X + 1) * k. With k = 4, origin 2 and dstRoi.x = 3, reading starts at column 14.
    const long long x0 = bx.origin + static_cast<long long>(dstRoi.x) * bx.k;
    const long long y0 = by.origin + static_cast<long long>(dstRoi.y) * by.k;
    // This must be decided before anything is written, since on false the caller computes the
    // whole region again through superTaps.
    if (x0 < sx0 || y0 < sy0 || x0 + static_cast<long long>(dstRoi.width) * bx.k > sx1 ||
        y0 + static_cast<long long>(dstRoi.height) * by.k > sy1)
        return false;
    const int kx = bx.k, ky = by.k, w = dstRoi.width;
    const double area = static_cast<double>(kx) * ky;
#pragma omp parallel if (manyPixels(NxpSize{dstRoi.width, dstRoi.height}))
    {
        // Declared inside the parallel region, so each thread sums into its own row and no locking
        // is needed.
        std::vector<Acc> acc(w);
#pragma omp for schedule(static)
        for (int j = 0; j < dstRoi.height; ++j) {
            std::fill(acc.begin(), acc.end(), Acc(0));
            for (int r = 0; r < ky; ++r) {
                const T* s =
                    rowAt(src, srcStep, static_cast<int>(y0 + static_cast<long long>(j) * ky + r)) + x0;
                // The cases for 1 and 2 give the same sums as the general loop, without an inner
                // loop per pixel.
                if (kx == 1) {
                    for (int i = 0; i < w; ++i) acc[i] += s[i];
                } else if (kx == 2) {
                    for (int i = 0; i < w; ++i) acc[i] += s[2 * i] + s[2 * i + 1];
                } else {
                    for (int i = 0; i < w; ++i) {
                        Acc v = 0;
                        for (int q = 0; q < kx; ++q) v += s[i * kx + q];
                        acc[i] += v;
                    }
                }
            }
            T* d = rowAt(dst, dstStep, dstRoi.y + j) + dstRoi.x;
            // The exact mean k + 1/2 is representable, so the division rounds it exactly.
            for (int i = 0; i < w; ++i) d[i] = cv::saturate_cast<T>(static_cast<double>(acc[i]) / area);
        }
    }
    return true;
}

template <typename T>
NxpStatus resize(const T* src, NxpSize srcSize, int srcStep, NxpRect srcRoi, T* dst, int dstStep,
                 NxpRect dstRoi, double xFactor, double yFactor, double xShift, double yShift,
                 int interpolation, const std::uint8_t* buffer) {
    if (!src || !dst || !buffer) return nxpStsNullPtrErr;
    if (interpolation != nxpInterCubic && interpolation != nxpInterSuper) return nxpStsBadArgErr;
    // The negated comparisons also reject NaN, which would pass a plain test for <= 0.
    if (!(xFactor > 0.0) || !(yFactor > 0.0) || !std::isfinite(xFactor) || !std::isfinite(yFactor) ||
        !std::isfinite(xShift) || !std::isfinite(yShift))
        return nxpStsBadArgErr;
    if (srcSize.width < 1 || srcSize.height < 1 || dstRoi.width < 1 || dstRoi.height < 1 || dstRoi.x < 0 ||
        dstRoi.y < 0)
        return nxpStsSizeErr;
    // A source rectangle may stick out of the image: x = -2 with width 10 on an image 6 wide
    // becomes [0, 6). The long long arithmetic keeps x + width from overflowing.
    const long long sx0 = std::max(0, srcRoi.x), sy0 = std::max(0, srcRoi.y);
    const long long sx1 = std::min<long long>(static_cast<long long>(srcRoi.x) + srcRoi.width, srcSize.width);
    const long long sy1 =
        std::min<long long>(static_cast<long long>(srcRoi.y) + srcRoi.height, srcSize.height);
    if (sx1 <= sx0 || sy1 <= sy0) return nxpStsSizeErr;
    // Steps are in bytes. The destination row must reach dstRoi.x + dstRoi.width, not just the
    // width, because dst is the image origin.
    if (static_cast<long long>(srcStep) <
            static_cast<long long>(srcSize.width) * static_cast<long long>(sizeof(T)) ||
        static_cast<long long>(dstStep) <
            (static_cast<long long>(dstRoi.x) + dstRoi.width) * static_cast<long long>(sizeof(T)))
        return nxpStsStepErr;

    if (interpolation == nxpInterSuper) {
        const Block bx = exactBlock(xFactor, xShift), by = exactBlock(yFactor, yShift);
        if (bx.k && by.k) {
            // 65536 samples of -32768 sum to exactly -2^31, the lowest 32-bit int, so 256 per side
            // is the limit for int sums with 16-bit pixels.
            const bool small = bx.k <= 256 && by.k <= 256;
            if (small ? blockMeans<T, int>(src, srcStep, sx0, sy0, sx1, sy1, dst, dstStep, dstRoi, bx, by)
                      : blockMeans<T, long long>(src, srcStep, sx0, sy0, sx1, sy1, dst, dstStep, dstRoi, bx,
                                                 by))
                return nxpStsNoErr;
        }
    }
    AxisTaps tx, ty;
    if (interpolation == nxpInterSuper) {
        superTaps(dstRoi.x, dstRoi.width, static_cast<int>(sx0), static_cast<int>(sx1), xFactor, xShift, tx);
        superTaps(dstRoi.y, dstRoi.height, static_cast<int>(sy0), static_cast<int>(sy1), yFactor, yShift, ty);
    } else {
        cubicTaps(dstRoi.x, dstRoi.width, static_cast<int>(sx0), static_cast<int>(sx1), xFactor, xShift, tx);
        cubicTaps(dstRoi.y, dstRoi.height, static_cast<int>(sy0), static_cast<int>(sy1), yFactor, yShift, ty);
    }
    const int w = dstRoi.width;
#pragma omp parallel if (manyPixels(NxpSize{dstRoi.width, dstRoi.height}))
    {
        std::vector<double> acc(w);
#pragma omp for schedule(static)
        for (int j = 0; j < dstRoi.height; ++j) {
            const int cy = ty.count[j];
            // A row without vertical taps is left untouched, as are single columns without
            // horizontal taps further down.
            if (cy == 0) continue;
            std::fill(acc.begin(), acc.end(), 0.0);
            for (int k = 0; k < cy; ++k) {
                const std::size_t ky = static_cast<std::size_t>(j) * ty.maxTaps + k;
                const T* s = rowAt(src, srcStep, ty.index[ky]);
                const double wy = ty.weight[ky];
                for (int i = 0; i < w; ++i) {
                    const int cx = tx.count[i];
                    const int* xi = &tx.index[static_cast<std::size_t>(i) * tx.maxTaps];
                    const double* xw = &tx.weight[static_cast<std::size_t>(i) * tx.maxTaps];
                    double h = 0.0;
                    // Horizontal filtering is repeated for every source row a destination row
                    // uses, so no intermediate image is stored and destination rows stay
                    // independent of each other.
                    for (int q = 0; q < cx; ++q) h += xw[q] * s[xi[q]];
                    acc[i] += wy * h;
                }
            }
            T* d = rowAt(dst, dstStep, dstRoi.y + j) + dstRoi.x;
            for (int i = 0; i < w; ++i) {
                if (tx.count[i] == 0) continue;
                // saturate_cast rounds a double to nearest, ties to even.
                d[i] = cv::saturate_cast<T>(acc[i] / (tx.sum[i] * ty.sum[j]));
            }
        }
    }
    return nxpStsNoErr;
}

}  // namespace

// Accepted requests get the same size whatever the regions, because resize allocates its own
// working storage.
NxpStatus nxpiResizeGetBufSize(NxpRect srcRoi, NxpRect dstRoi, int nChannel, int interpolation, int* size_p) {
    if (!size_p) return nxpStsNullPtrErr;
    if (interpolation != nxpInterCubic && interpolation != nxpInterSuper) return nxpStsBadArgErr;
    if (nChannel != 1 || srcRoi.width < 1 || srcRoi.height < 1 || dstRoi.width < 1 || dstRoi.height < 1)
        return nxpStsSizeErr;
    *size_p = 64;
    return nxpStsNoErr;
}

// The pixel type is deduced from the image pointers; here results saturate to 0..255, in the
// 16-bit variant to -32768..32767.
NxpStatus nxpiResizeSqrPixel_8u_C1R(const std::uint8_t* src, NxpSize srcSize, int srcStep, NxpRect srcRoi,
                                    std::uint8_t* dst, int dstStep, NxpRect dstRoi, double xFactor,
                                    double yFactor, double xShift, double yShift, int interpolation,
                                    std::uint8_t* buffer) {
    return resize(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, xFactor, yFactor, xShift, yShift,
                  interpolation, buffer);
}

NxpStatus nxpiResizeSqrPixel_16s_C1R(const std::int16_t* src, NxpSize srcSize, int srcStep, NxpRect srcRoi,
                                     std::int16_t* dst, int dstStep, NxpRect dstRoi, double xFactor,
                                     double yFactor, double xShift, double yShift, int interpolation,
                                     std::uint8_t* buffer) {
    return resize(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, xFactor, yFactor, xShift, yShift,
                  interpolation, buffer);
}
