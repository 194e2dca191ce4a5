/*
 * Fills, copies or sets the frame of an image buffer, with two template cores behind the typed
 * entry points. One overwrites a frame in place with the nearest inner row and column; the other
 * cuts the frame into up to four rectangles and hands each to a copy or a fill. The typed wrappers
 * choose the sample type, the extent and the order of the widths. Nothing is kept between calls,
 * and null or empty buffers are left alone. The last function works by itself: it copies the part
 * both images share and stretches its edges over a larger destination.
 */
#include "nxborder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "nxp/convert.h"

namespace {

// Steps count bytes and may include row padding, so a row is reached through a byte pointer. The
// row number is widened before the product so that a tall image with a long step does not overflow
// an int.
template <typename T>
T* rowOf(T* base, int step, int y) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(base) +
                                static_cast<std::ptrdiff_t>(y) * step);
}
template <typename T>
const T* rowOf(const T* base, int step, int y) {
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(base) +
                                      static_cast<std::ptrdiff_t>(y) * step);
}

// In place on w x h pixels of N samples of T.
template <typename T, int N>
void replicate(T* data, int step, int w, int h, int top, int bottom, int left, int right) {
    if (!data || w < 1 || h < 1) return;
    // With h = 4, a top of 6 becomes 3, and rows 0 to 2 take row 3. Negative widths pass through
    // and leave their loops empty.
    top = std::min(top, h - 1);
    bottom = std::min(bottom, h - 1);
    left = std::min(left, w - 1);
    right = std::min(right, w - 1);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * N * sizeof(T);
    for (int y = 0; y < top; ++y) std::memcpy(rowOf(data, step, y), rowOf(data, step, top), rowBytes);
    // Runs after the top rows are filled, so frames that meet read a row just written: with h = 4
    // and top = bottom = 3, row 3 goes to rows 0 to 2, then row 0, now equal to row 3, goes to
    // rows 1 to 3. The source row lies just above the rows written, so memcpy never gets
    // overlapping memory.
    for (int y = h - std::max(bottom, 0); y < h; ++y)
        std::memcpy(rowOf(data, step, y), rowOf(data, step, h - bottom - 1), rowBytes);
    if (left <= 0 && right <= 0) return;
    // Columns must follow the rows and cover the replicated rows too, or the corners would keep
    // samples from the frame. With w = 6, left = 2 and right = 1, pixels 0 and 1 take pixel 2 and
    // pixel 5 takes pixel 4.
    for (int y = 0; y < h; ++y) {
        T* r = rowOf(data, step, y);
        for (int x = 0; x < left; ++x)
            for (int c = 0; c < N; ++c) r[x * N + c] = r[left * N + c];
        for (int x = w - std::max(right, 0); x < w; ++x)
            for (int c = 0; c < N; ++c) r[x * N + c] = r[(w - right - 1) * N + c];
    }
}

// These overloads let copyBands pick the nxp copy by sample type at compile time; a further sample
// type needs its own overload.
NxpStatus copyRect(const float* s, int ss, float* d, int ds, NxpSize z) {
    return nxpiCopy_32f_C1R(s, ss, d, ds, z);
}
NxpStatus copyRect(const short* s, int ss, short* d, int ds, NxpSize z) {
    return nxpiCopy_16s_C1R(reinterpret_cast<const std::int16_t*>(s), ss, reinterpret_cast<std::int16_t*>(d),
                            ds, z);
}
NxpStatus copyRect(const unsigned short* s, int ss, unsigned short* d, int ds, NxpSize z) {
    return nxpiCopy_16u_C1R(s, ss, d, ds, z);
}
NxpStatus copyRect(const unsigned char* s, int ss, unsigned char* d, int ds, NxpSize z) {
    return nxpiCopy_8u_C1R(s, ss, d, ds, z);
}

// Calls band(x, y, width, height) for the four bands that lie inside w x h.
template <typename F>
void forBands(int w, int h, int top, int bottom, int left, int right, F band) {
    top = std::min(top, h);
    bottom = std::min(bottom, h);
    left = std::min(left, w);
    right = std::min(right, w);
    // Bands overlap at the corners: 10 x 8 with top 2, bottom 1 and left 3 gives (0, 0, 10, 2),
    // (0, 7, 10, 1) and (0, 0, 3, 8). The callback therefore has to tolerate handling a pixel
    // twice, as a plain copy or set does.
    if (top > 0) band(0, 0, w, top);
    if (bottom > 0) band(0, h - bottom, w, bottom);
    if (left > 0) band(0, 0, left, h);
    if (right > 0) band(w - right, 0, right, h);
}

template <typename T>
void copyBands(const T* src, int srcStep, T* dst, int dstStep, int w, int h, int top, int bottom, int left,
               int right) {
    if (!src || !dst || w < 1 || h < 1) return;
    forBands(w, h, top, bottom, left, right, [&](int x, int y, int bw, int bh) {
        copyRect(rowOf(src, srcStep, y) + x, srcStep, rowOf(dst, dstStep, y) + x, dstStep, NxpSize{bw, bh});
    });
}

// The source's size alone places the bands, so the right and bottom ones land at the source's
// edges even in a larger destination.
template <typename T>
void copyBorderImg(GIMG<T>* src, GIMG<T>* dst, int top, int bottom, int left, int right) {
    if (!src || !dst) return;
    copyBands<T>(src->data, src->step, dst->data, dst->step, src->width, src->height, top, bottom, left,
                 right);
}

}  // namespace

void replicateBorderRaw_32f(float* data, int step, NxpSize size, int top, int bottom, int left, int right) {
    replicate<float, 1>(data, step, size.width, size.height, top, bottom, left, right);
}
void replicateBorderRaw_8u(unsigned char* data, int step, NxpSize size, int top, int bottom, int left,
                           int right) {
    replicate<unsigned char, 1>(data, step, size.width, size.height, top, bottom, left, right);
}
void replicateBorderRaw_8uC3(unsigned char* data, int step, NxpSize size, int top, int bottom, int left,
                             int right) {
    replicate<unsigned char, 3>(data, step, size.width, size.height, top, bottom, left, right);
}
// The IMG versions take left, top, right, bottom, while the raw ones and replicate take top,
// bottom, left, right. All are ints, so the compiler does not notice a swapped pair.
void replicateBorder_32f(GIMG<float>* img, int left, int top, int right, int bottom) {
    if (img)
        replicate<float, 1>(img->data, img->step, img->roiWidth, img->roiHeight, top, bottom, left, right);
}
void replicateBorder_32fC3(IMG3<float>* img, int left, int top, int right, int bottom) {
    if (img)
        replicate<float, 3>(img->data, img->step, img->roiWidth, img->roiHeight, top, bottom, left, right);
}
void replicateBorder_16s(GIMG<short>* img, int left, int top, int right, int bottom) {
    if (img)
        replicate<short, 1>(img->data, img->step, img->roiWidth, img->roiHeight, top, bottom, left, right);
}
void replicateBorder_16u(GIMG<unsigned short>* img, int left, int top, int right, int bottom) {
    if (img)
        replicate<unsigned short, 1>(img->data, img->step, img->roiWidth, img->roiHeight, top, bottom, left,
                                     right);
}
void replicateBorder_8u(GIMG<unsigned char>* img, int left, int top, int right, int bottom) {
    if (img)
        replicate<unsigned char, 1>(img->data, img->step, img->roiWidth, img->roiHeight, top, bottom, left,
                                    right);
}

void copyBorder_32f(GIMG<float>* src, GIMG<float>* dst, int top, int bottom, int left, int right) {
    copyBorderImg(src, dst, top, bottom, left, right);
}
// Here the horizontal width comes first, unlike copyBorder_32f; the call below puts the pairs back
// in top, bottom, left, right order.
void copyBorder_16s(GIMG<short>* src, GIMG<short>* dst, int leftRight, int topBottom) {
    copyBorderImg(src, dst, topBottom, topBottom, leftRight, leftRight);
}
void copyBorder_16u(GIMG<unsigned short>* src, GIMG<unsigned short>* dst, int leftRight, int topBottom) {
    copyBorderImg(src, dst, topBottom, topBottom, leftRight, leftRight);
}
void copyBorder_8u(GIMG<unsigned char>* src, GIMG<unsigned char>* dst, int leftRight, int topBottom) {
    copyBorderImg(src, dst, topBottom, topBottom, leftRight, leftRight);
}
void copyBorderRaw_16s(const short* src, int srcStep, short* dst, int dstStep, NxpSize size, int leftRight,
                       int topBottom) {
    copyBands<short>(src, srcStep, dst, dstStep, size.width, size.height, topBottom, topBottom, leftRight,
                     leftRight);
}

void setBorder_8u(GIMG<unsigned char>* img, unsigned char value, int leftRight, int topBottom) {
    if (!img || !img->data || img->width < 1 || img->height < 1) return;
    forBands(img->width, img->height, topBottom, topBottom, leftRight, leftRight,
             [&](int x, int y, int bw, int bh) {
                 nxpiSet_8u_C1R(value, rowOf(img->data, img->step, y) + x, img->step, NxpSize{bw, bh});
             });
}

int copyExtendBorder_32f(GIMG<float>* src, GIMG<float>* dst) {
    // The result is 1 here as well, so it does not tell a caller whether anything was copied.
    if (!src || !dst || !src->data || !dst->data) return 1;
    const int ws = src->width, hs = src->height, wd = dst->width, hd = dst->height;
    const int w = std::min(ws, wd), h = std::min(hs, hd);
    if (w < 1 || h < 1) return 1;
    nxpiCopy_32f_C1R(src->data, src->step, dst->data, dst->step, NxpSize{w, h});
    // The rows below repeat the last copied row, whose width may still be short of wd: the
    // columns are filled afterwards over every destination row.
    for (int y = h; y < hd; ++y)
        std::memcpy(rowOf(dst->data, dst->step, y), rowOf(dst->data, dst->step, h - 1),
                    static_cast<std::size_t>(w) * sizeof(float));
    // For a 3 x 2 source and a 5 x 4 destination, rows 2 and 3 already hold row 1's three samples;
    // now columns 3 and 4 of all four rows take column 2.
    if (wd > w) {
        for (int y = 0; y < hd; ++y) {
            float* r = rowOf(dst->data, dst->step, y);
            std::fill(r + w, r + wd, r[w - 1]);
        }
    }
    return 1;
}
