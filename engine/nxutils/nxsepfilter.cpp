/*
 * Runs separable filters in two passes over planes whose steps are in bytes. The Gaussian goes
 * down the columns into a work plane and then along the rows back into the caller's plane, so the
 * work plane must be complete before the second pass. The bordered filters share one template: a
 * row stage fills a work buffer, and a column stage reads it through a table of row pointers. Rows
 * beyond the top and bottom exist just as entries of that table, which is why kernel height needs
 * no special case.
 */
#include "nxsepfilter.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "nxgausskernels.h"
#include "nxp/convert.h"
#include "nxp/filter.h"

namespace {

// Gaussian pass kernel: size k (5..17 clamped), taps normalised to sum 1.
std::vector<float> passTaps(int k, float sigma) {
    k = std::min(17, std::max(5, k));
    std::vector<float> t(static_cast<std::size_t>(k));
    computeGaussFilter(t.data(), k, sigma);
    return t;
}

// The offset is taken in bytes and in ptrdiff_t, because a step need not be a multiple of the
// sample size and a large plane's offset may not fit in int.
inline float* rowPtr(float* base, int step, int r) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(base) +
                                    static_cast<std::ptrdiff_t>(r) * step);
}

// Row of the filtered image that a virtual row index (possibly outside 0..h-1) reads.
int borderRow(int r, int h, int mode) {
    if (r >= 0 && r < h) return r;
    if (mode == 1) return r < 0 ? 0 : h - 1;
    if (mode == 2) {
        const int period = 2 * h;
        // The double modulo brings negative rows into 0..period - 1. With h = 4, row -1 gives k =
        // 7 and reads row 0, row -2 gives 6 and reads row 1, and row 4 reads row 3.
        const int k = ((r % period) + period) % period;
        return k < h ? k : period - 1 - k;
    }
    return ((r % h) + h) % h;  // wrap
}

// Shared body of the float and 16-bit filters; the stages are passed in as callables that carry
// the kernels. A negative status from the row stage ends the call before dst is written by the
// column stage, and positive statuses are returned as 0.
template <typename T, typename RowStage, typename ColStage>
int separable(const T* src, int srcStep, T* dst, int dstStep, NxpSize size, int lenY, int borderMode,
              T borderValue, RowStage rowStage, ColStage colStage) {
    if (size.width < 1 || size.height < 1 || lenY < 1) return nxpStsSizeErr;
    if (borderMode < 0 || borderMode > 3) return -121;
    // T0 rows are needed above the image and lenY / 2 below, together lenY - 1. An even kernel is
    // lopsided: lenY = 4 takes 1 above and 2 below.
    const int T0 = (lenY - 1) / 2, h = size.height, w = size.width;
    std::vector<T> work;
    std::vector<T*> rowTable, colTable;
    try {
        work.assign(static_cast<std::size_t>(w) * (h + lenY - 1), T(0));
        rowTable.resize(h);
        colTable.resize(h + lenY - 1);
    } catch (const std::bad_alloc&) {
        return nxpStsMemAllocErr;
    }
    auto workRow = [&](int r) { return work.data() + static_cast<std::size_t>(r) * w; };
    // The row stage writes through rowTable into the same rows that the column stage later reads
    // through colTable, shifted down by T0.
    for (int i = 0; i < h; ++i) rowTable[i] = colTable[T0 + i] = workRow(T0 + i);
    for (int k = 0; k < T0; ++k) {
        if (borderMode == 0) {
            // These rows hold borderValue itself; the row stage gets no pointer to them, so the
            // horizontal kernel is not applied to them.
            std::fill_n(workRow(k), w, borderValue);
            colTable[k] = workRow(k);
        } else {
            // Only a pointer is stored, so the entry can be set before the row stage has filled
            // the row it refers to.
            colTable[k] = workRow(T0 + borderRow(k - T0, h, borderMode));
        }
    }
    for (int m = 0; m < lenY / 2; ++m) {
        const int e = T0 + h + m;
        if (borderMode == 0) {
            std::fill_n(workRow(e), w, borderValue);
            colTable[e] = workRow(e);
        } else {
            colTable[e] = workRow(T0 + borderRow(h + m, h, borderMode));
        }
    }
    // Indexed by borderMode, which was checked to be 0..3 above. The row stage uses the type for
    // the left and right ends; top and bottom are already settled by colTable.
    static const NxpBorderType types[4] = {nxpBorderConst, nxpBorderRepl, nxpBorderMirrorR, nxpBorderWrap};
    int st = rowStage(src, srcStep, rowTable.data(), size, types[borderMode], borderValue);
    if (st < 0) return st;
    st = colStage(colTable.data(), dst, dstStep, size);
    return st < 0 ? st : 0;
}

}  // namespace

int guassFilter(GIMG<float>* plane, float sigmaX, float sigmaY) {
    if (static_cast<double>(sigmaX) <= 0.4 && static_cast<double>(sigmaY) <= 0.4) return 0;
    const int W = plane->width, H = plane->height;
    GIMG<float> work(W, H);
    int R = 0;
    auto copyRows = [&](float* from, int fromStep, float* to, int toStep, int r0, int n, int width) {
        for (int r = r0; r < r0 + n; ++r)
            std::copy_n(rowPtr(from, fromStep, r), width, rowPtr(to, toStep, r));
    };
    // The two directions size their kernels differently: a sigma of 1.5 gives 6 / 2 * 2 + 3 = 9
    // taps here but 6 | 1 = 7 taps in the horizontal pass.
    int ky = (static_cast<int>(4.0 * sigmaY) / 2) * 2 + 3;
    ky = std::min(17, std::max(5, ky));
    if (static_cast<double>(sigmaY) > 0.4 && H >= ky) {
        const int r = ky / 2;
        R = r;
        const std::vector<float> taps = passTaps(ky, sigmaY);
        // Starting r rows down and filtering H - 2r rows keeps the window inside the plane.
        nxpiFilterColumn_32f_C1R(rowPtr(plane->buffer, plane->step, r), plane->step,
                                 rowPtr(work.buffer, work.step, r), work.step, {W, H - 2 * r}, taps.data(),
                                 ky, r);
        // The horizontal pass reads all H rows of the work plane, so the unfiltered top and bottom
        // rows have to be carried over too.
        copyRows(plane->buffer, plane->step, work.buffer, work.step, 0, r, W);
        copyRows(plane->buffer, plane->step, work.buffer, work.step, H - r, r, W);
    } else {
        copyRows(plane->buffer, plane->step, work.buffer, work.step, 0, H, W);
        work.status = 0;
    }
    const int kx = std::min(17, std::max(5, static_cast<int>(4.0 * sigmaX) | 1));
    if (static_cast<double>(sigmaX) > 0.4 && W >= kx) {
        const int r = kx / 2;
        R = std::max(R, r);
        const std::vector<float> taps = passTaps(kx, sigmaX);
        nxpiFilterRow_32f_C1R(work.buffer + r, work.step, plane->buffer + r, plane->step, {W - 2 * r, H},
                              taps.data(), kx, r);
        // The side columns are taken from the work plane, so they keep the vertical smoothing and
        // miss only the horizontal one.
        for (int y = 0; y < H; ++y) {
            const float* s = rowPtr(work.buffer, work.step, y);
            float* d = rowPtr(plane->buffer, plane->step, y);
            std::copy_n(s, r, d);
            std::copy_n(s + W - r, r, d + W - r);
        }
    } else {
        // The vertical result lies in the work plane and must be copied back even when no
        // horizontal pass runs.
        copyRows(work.buffer, work.step, plane->buffer, plane->step, 0, plane->roiHeight, plane->roiWidth);
        plane->status = 0;
    }
    return R;
}

int filterSeparableBorder_32f(const float* src, int srcStep, float* dst, int dstStep, NxpSize size,
                              const float* kernelY, int lenY, const float* kernelX, int lenX, int borderMode,
                              float borderValue) {
    return separable<float>(
        src, srcStep, dst, dstStep, size, lenY, borderMode, borderValue,
        [&](const float* s, int ss, float** rows, NxpSize sz, NxpBorderType bt, float bv) {
            return static_cast<int>(
                nxpiFilterRowBorderPipeline_32f_C1R(s, ss, rows, sz, kernelX, lenX, (lenX - 1) / 2, bt, bv));
        },
        [&](float** rows, float* d, int ds, NxpSize sz) {
            return static_cast<int>(nxpiFilterColumnPipeline_32f_C1R(rows, d, ds, sz, kernelY, lenY));
        });
}

int filterSeparableBorder_16s(const std::int16_t* src, int srcStep, std::int16_t* dst, int dstStep,
                              NxpSize size, const std::int16_t* kernelY, int lenY,
                              const std::int16_t* kernelX, int lenX, int borderMode, std::int16_t borderValue,
                              int divisor) {
    return separable<std::int16_t>(
        src, srcStep, dst, dstStep, size, lenY, borderMode, borderValue,
        [&](const std::int16_t* s, int ss, std::int16_t** rows, NxpSize sz, NxpBorderType bt,
            std::int16_t bv) {
            // The divisor is handed to both stages, so a flat area keeps its level when the taps
            // of each kernel sum to the divisor.
            return static_cast<int>(nxpiFilterRowBorderPipeline_16s_C1R(s, ss, rows, sz, kernelX, lenX,
                                                                        (lenX - 1) / 2, bt, bv, divisor));
        },
        [&](std::int16_t** rows, std::int16_t* d, int ds, NxpSize sz) {
            return static_cast<int>(
                nxpiFilterColumnPipeline_16s_C1R(rows, d, ds, sz, kernelY, lenY, divisor));
        });
}
