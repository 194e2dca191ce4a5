// Separable filters, medians and 3 x 3 morphology of the stand-in layer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "nxp/filter.h"
#include "rows.h"

using nxp_detail::rowAt;

namespace {

// Shared by the filters that take an anchor. Null pointers are reported first, then sizes, then
// the anchor, whose valid range 0 .. len - 1 only makes sense once len is known to be positive.
NxpStatus checkKernel(const void* src, const void* dst, const void* kernel, NxpSize roi, int len,
                      int anchor) {
    if (!src || !dst || !kernel) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1 || len < 1) return nxpStsSizeErr;
    if (anchor < 0 || anchor >= len) return nxpStsBadArgErr;
    return nxpStsNoErr;
}

// Divides by a positive divisor, rounding halves away from zero, then saturates to 16 bits. The
// negative branch works on the magnitude because integer division truncates toward zero: 7 / 2
// gives 16 / 4 = 4, and -7 / 2 gives -4.
inline std::int16_t divRound(long long sum, int divisor) {
    const long long q =
        sum >= 0 ? (2 * sum + divisor) / (2 * divisor) : -((-2 * sum + divisor) / (2 * divisor));
    return static_cast<std::int16_t>(std::min<long long>(32767, std::max<long long>(-32768, q)));
}

// Index of the sample read for position i of a row of n samples under a border type; -1 for
// the constant border.
inline int borderIndex(int i, int n, NxpBorderType b) {
    if (i >= 0 && i < n) return i;
    switch (b) {
        case nxpBorderRepl:
            return i < 0 ? 0 : n - 1;
        case nxpBorderWrap:
            // The remainder of a negative i is zero or negative in C++, hence the second step: i =
            // -1 with n = 5 gives -1, then 4.
            return ((i % n) + n) % n;
        // Mirrors with the edge sample repeated. For n = 4 the period is 8: i = -1 becomes 7 and
        // maps to 0, i = 4 maps to 3. The modulo keeps this valid for kernels much longer than the
        // row.
        case nxpBorderMirrorR: {
            const int period = 2 * n;
            int k = ((i % period) + period) % period;
            return k < n ? k : period - 1 - k;
        }
        default:
            return -1;
    }
}

// Convolves each row after extending it by the border rule, so the inner loop needs no edge tests.
// Acc is the type the products are summed in, and finish turns that sum into an output sample.
// Output rows are reached through the pointer table dstRows, which must hold roi.height valid
// pointers.
template <typename T, typename Acc, typename Finish>
NxpStatus rowBorder(const T* src, int srcStep, T** dstRows, NxpSize roi, const T* kernel, int len, int anchor,
                    NxpBorderType border, T value, Finish finish) {
    const NxpStatus st = checkKernel(src, dstRows, kernel, roi, len, anchor);
    if (st != nxpStsNoErr) return st;
    const int w = roi.width;
#pragma omp parallel for schedule(static) if (nxp_detail::manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        const T* s = rowAt(src, srcStep, y);
        // Declared inside the loop so that each row has its own copy and threads share nothing.
        std::vector<T> ext(static_cast<std::size_t>(w + len - 1));
        for (int i = 0; i < w + len - 1; ++i) {
            // The left extension is len - 1 - anchor samples and the right one is anchor: len = 5
            // with anchor 1 adds 3 on the left and 1 on the right.
            const int k = borderIndex(i - (len - 1 - anchor), w, border);
            ext[i] = k < 0 ? value : s[k];
        }
        T* d = dstRows[y];
        for (int x = 0; x < w; ++x) {
            Acc acc = 0;
            // dst(x) = sum_i kernel[i] * src(x + anchor - i); ext[j] = src(j - (len - 1 - anchor)).
            for (int i = 0; i < len; ++i)
                acc += static_cast<Acc>(kernel[i]) * static_cast<Acc>(ext[x + len - 1 - i]);
            d[x] = finish(acc);
        }
    }
    return nxpStsNoErr;
}

// Vertical counterpart of rowBorder, fed by a table of row pointers that must hold roi.height +
// len - 1 entries. There is no anchor or border type: the caller sets both by which rows it lists,
// and may list the same row more than once.
template <typename T, typename Acc, typename Finish>
NxpStatus column(const T* const* rows, T* dst, int dstStep, NxpSize roi, const T* kernel, int len,
                 Finish finish) {
    if (!rows || !dst || !kernel) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1 || len < 1) return nxpStsSizeErr;
#pragma omp parallel for schedule(static) if (nxp_detail::manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        T* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            Acc acc = 0;
            // The kernel runs backwards over the rows, as in a convolution: for len = 3, output
            // row 0 uses rows[2], rows[1] and rows[0] with kernel[0], kernel[1] and kernel[2].
            for (int k = 0; k < len; ++k)
                acc += static_cast<Acc>(kernel[k]) * static_cast<Acc>(rows[y + len - 1 - k][x]);
            d[x] = finish(acc);
        }
    }
    return nxpStsNoErr;
}

// In-place 3 x 3 filter where pick chooses between two values. It runs serially because each row
// depends on the saved, unfiltered copies of its neighbours. A one-pixel rim around the region is
// read but never written, so it must be valid memory.
template <typename Pick>
NxpStatus morph3x3(float* p, int step, NxpSize roi, Pick pick) {
    if (!p) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1) return nxpStsSizeErr;
    // Rows are read before they are overwritten: keep the unfiltered row above and the current one.
    const int w = roi.width;
    // The row copies start at column -1, so index x + 1 is the centre pixel and x .. x + 2 its
    // three columns.
    std::vector<float> above(w + 2), cur(w + 2), out(w);
    auto load = [&](std::vector<float>& v, int y) {
        const float* r = rowAt(p, step, y) - 1;
        std::copy(r, r + w + 2, v.begin());
    };
    load(above, -1);
    load(cur, 0);
    std::vector<float> below(w + 2);
    for (int y = 0; y < roi.height; ++y) {
        load(below, y + 1);
        for (int x = 0; x < w; ++x) {
            float m = cur[x + 1];
            // The running value is the first argument of each pick. With std::max and std::min a
            // NaN neighbour is therefore skipped, while a NaN centre stays NaN.
            for (int k = 0; k < 3; ++k) m = pick(pick(pick(m, above[x + k]), cur[x + k]), below[x + k]);
            out[x] = m;
        }
        std::copy(out.begin(), out.end(), rowAt(p, step, y));
        // Rotates the buffers without copying: the current row becomes the one above, the row
        // below becomes current, and the oldest buffer is left to be overwritten by the next load.
        std::swap(above, cur);
        std::swap(cur, below);
    }
    return nxpStsNoErr;
}

}  // namespace

// Convolution along rows without border handling: source columns from len - 1 - anchor left of the
// region to anchor right of it must be readable. The destination must not overlap the source,
// since later pixels still read samples to their left.
NxpStatus nxpiFilterRow_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi,
                                const float* kernel, int len, int anchor) {
    const NxpStatus st = checkKernel(src, dst, kernel, roi, len, anchor);
    if (st != nxpStsNoErr) return st;
#pragma omp parallel for schedule(static) if (nxp_detail::manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        const float* s = rowAt(src, srcStep, y);
        float* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            float acc = 0.0f;
            // The kernel is applied reversed: with len = 3 and anchor 1, kernel[0] weighs the
            // right neighbour and kernel[2] the left one.
            for (int i = 0; i < len; ++i) acc += kernel[i] * s[x + anchor - i];
            d[x] = acc;
        }
    }
    return nxpStsNoErr;
}

// Same convolution down the columns, so the readable margin is len - 1 - anchor rows above the
// region and anchor rows below it.
NxpStatus nxpiFilterColumn_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi,
                                   const float* kernel, int len, int anchor) {
    const NxpStatus st = checkKernel(src, dst, kernel, roi, len, anchor);
    if (st != nxpStsNoErr) return st;
#pragma omp parallel for schedule(static) if (nxp_detail::manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        float* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            float acc = 0.0f;
            for (int i = 0; i < len; ++i) acc += kernel[i] * rowAt(src, srcStep, y + anchor - i)[x];
            d[x] = acc;
        }
    }
    return nxpStsNoErr;
}

NxpStatus nxpiFilterRowBorderPipeline_32f_C1R(const float* src, int srcStep, float** dstRows, NxpSize roi,
                                              const float* kernel, int len, int anchor, NxpBorderType border,
                                              float borderValue) {
    return rowBorder<float, float>(src, srcStep, dstRows, roi, kernel, len, anchor, border, borderValue,
                                   [](float a) { return a; });
}

// Sums in 64 bits, since two products of -32768 by -32768 already exceed a 32-bit int. The divisor
// is tested before the pointers, so a zero divisor is the error reported even if a pointer is null
// too.
NxpStatus nxpiFilterRowBorderPipeline_16s_C1R(const std::int16_t* src, int srcStep, std::int16_t** dstRows,
                                              NxpSize roi, const std::int16_t* kernel, int len, int anchor,
                                              NxpBorderType border, std::int16_t borderValue, int divisor) {
    if (divisor == 0) return nxpStsDivisorErr;
    return rowBorder<std::int16_t, long long>(src, srcStep, dstRows, roi, kernel, len, anchor, border,
                                              borderValue,
                                              [divisor](long long a) { return divRound(a, divisor); });
}

NxpStatus nxpiFilterColumnPipeline_32f_C1R(const float* const* srcRows, float* dst, int dstStep, NxpSize roi,
                                           const float* kernel, int len) {
    return column<float, float>(srcRows, dst, dstStep, roi, kernel, len, [](float a) { return a; });
}

NxpStatus nxpiFilterColumnPipeline_16s_C1R(const std::int16_t* const* srcRows, std::int16_t* dst, int dstStep,
                                           NxpSize roi, const std::int16_t* kernel, int len, int divisor) {
    if (divisor == 0) return nxpStsDivisorErr;
    return column<std::int16_t, long long>(srcRows, dst, dstStep, roi, kernel, len,
                                           [divisor](long long a) { return divRound(a, divisor); });
}

// Median of the pixel and its r nearest neighbours in each of the four directions, diagonals
// excluded. The source needs a rim of r pixels on each side.
NxpStatus nxpiFilterMedianCross_16s_C1R(const std::int16_t* src, int srcStep, std::int16_t* dst, int dstStep,
                                        NxpSize roi, int mask) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1) return nxpStsSizeErr;
    if (mask != 3 && mask != 5) return nxpStsBadArgErr;
    const int r = mask / 2;
#pragma omp parallel for schedule(static) if (nxp_detail::manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        // Sized for the larger mask: 1 + 4 * 2 = 9 samples for mask 5, while mask 3 fills 5. Both
        // counts are odd, so the middle element is a true median.
        std::int16_t v[9];
        std::int16_t* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            int n = 0;
            v[n++] = rowAt(src, srcStep, y)[x];
            for (int k = 1; k <= r; ++k) {
                v[n++] = rowAt(src, srcStep, y)[x - k];
                v[n++] = rowAt(src, srcStep, y)[x + k];
                v[n++] = rowAt(src, srcStep, y - k)[x];
                v[n++] = rowAt(src, srcStep, y + k)[x];
            }
            std::nth_element(v, v + n / 2, v + n);
            d[x] = v[n / 2];
        }
    }
    return nxpStsNoErr;
}

// Median over a full rectangle, read without border handling around the anchor.
NxpStatus nxpiFilterMedian_16s_C1R(const std::int16_t* src, int srcStep, std::int16_t* dst, int dstStep,
                                   NxpSize roi, NxpSize mask, NxpPoint anchor) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1 || mask.width < 1 || mask.height < 1) return nxpStsSizeErr;
    if (anchor.x < 0 || anchor.y < 0 || anchor.x >= mask.width || anchor.y >= mask.height)
        return nxpStsBadArgErr;
    const int n = mask.width * mask.height;
#pragma omp parallel for schedule(static) if (nxp_detail::manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        std::vector<std::int16_t> v(static_cast<std::size_t>(n));
        std::int16_t* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            int k = 0;
            for (int j = 0; j < mask.height; ++j) {
                const std::int16_t* s = rowAt(src, srcStep, y - anchor.y + j) + x - anchor.x;
                for (int i = 0; i < mask.width; ++i) v[k++] = s[i];
            }
            // Only the middle element needs its sorted place, so a full sort is avoided. For an
            // even count this is the upper of the two middle values: 1, 3, 5, 9 gives 5. The
            // reordering is harmless because v is refilled for the next pixel.
            std::nth_element(v.begin(), v.begin() + n / 2, v.end());
            d[x] = v[n / 2];
        }
    }
    return nxpStsNoErr;
}

NxpStatus nxpiDilate3x3_32f_C1IR(float* srcDst, int step, NxpSize roi) {
    return morph3x3(srcDst, step, roi, [](float a, float b) { return std::max(a, b); });
}

NxpStatus nxpiErode3x3_32f_C1IR(float* srcDst, int step, NxpSize roi) {
    return morph3x3(srcDst, step, roi, [](float a, float b) { return std::min(a, b); });
}
