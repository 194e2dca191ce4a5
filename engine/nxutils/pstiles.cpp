/*
 * Moves rectangles between host images and float buffers. A type code is first turned into a
 * Layout for the host side, and the float side is wrapped in a FloatView, so one read and one
 * write routine serve packed, planar and grey targets. Tile readers clip against the image, read
 * the valid part and then replicate its edges, in that order; region readers and the writers do no
 * clipping. Writing changes the float source, so a buffer must be refilled before it is written
 * again.
 */
#include "pstiles.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "nxborder.h"
#include "psimage.h"

namespace {

// Float side of a transfer: colour k at (x, y) is base[k] + y*step[k] bytes + x*stride floats.
struct FloatView {
    float* base[3];
    int step[3];
    int stride;
    int nch;
    // The row offset is applied in bytes and the column offset in floats, so the order of the
    // casts matters.
    float* at(int k, int x, int y) const {
        return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(base[k]) +
                                        static_cast<std::ptrdiff_t>(y) * step[k]) +
               static_cast<std::ptrdiff_t>(x) * stride;
    }
};

// The three bases lie one float apart in the same buffer, and a stride of 3 steps from one pixel
// to the next.
FloatView viewC3(IMG3<float>* b) {
    return {{b->data, b->data + 1, b->data + 2}, {b->step, b->step, b->step}, 3, 3};
}
FloatView viewP3(GIMG<float>* const p[3]) {
    return {{p[0]->data, p[1]->data, p[2]->data}, {p[0]->step, p[1]->step, p[2]->step}, 1, 3};
}
// The single plane fills all three slots, but nch = 1 keeps the loops on the first.
FloatView viewC1(GIMG<float>* p) { return {{p->data, p->data, p->data}, {p->step, p->step, p->step}, 1, 1}; }

struct Layout {
    bool is16;
    int spp, first;  // samples per pixel, sample of colour 0
};
// On false l is left unset, so callers must return before using it.
bool colourLayout(int type, Layout& l) {
    switch (type) {
        case PS_RGB8:
            l = {false, 3, 0};
            return true;
        case PS_RGB16:
            l = {true, 3, 0};
            return true;
        case PS_XRGB8:
            l = {false, 4, 1};
            return true;
        case PS_XRGB16:
            l = {true, 4, 1};
            return true;
        default:
            return false;
    }
}
bool greyLayout(int type, Layout& l) {
    switch (type) {
        case PS_GRAY8:
            l = {false, 1, 0};
            return true;
        case PS_GRAY16:
            l = {true, 1, 0};
            return true;
        default:
            return false;
    }
}
// The 16-bit scale maps 32768, not 65535, to 1.0.
inline float sampleScale(const Layout& l) { return l.is16 ? 1.0f / 32768.0f : 1.0f / 256.0f; }

template <typename T>
void readRect(const unsigned char* start, int step, const Layout& l, int w, int h, const FloatView& v,
              float s, float bias) {
    for (int y = 0; y < h; ++y) {
        // Adding first here skips the leading sample of the four-sample codes, so k = 0 is red in
        // every colour layout.
        const T* src = reinterpret_cast<const T*>(start + static_cast<std::ptrdiff_t>(y) * step) + l.first;
        for (int k = 0; k < v.nch; ++k) {
            float* d = v.at(k, 0, y);
            for (int x = 0; x < w; ++x) {
                float f = static_cast<float>(src[static_cast<std::ptrdiff_t>(x) * l.spp + k]) * s;
                if (bias != 0.0f) f = f + bias;
                d[static_cast<std::ptrdiff_t>(x) * v.stride] = f;
            }
        }
    }
}

void read(const unsigned char* start, int step, const Layout& l, int w, int h, const FloatView& v,
          bool biased) {
    const float s = sampleScale(l);
    // The bias stays below half a step, so rounding takes it off again: an 8-bit 100 is stored as
    // 100.49 / 256, scales back to 100.49 and is written as 100.
    const float bias = biased ? 0.49f * s : 0.0f;
    if (l.is16)
        readRect<std::uint16_t>(start, step, l, w, h, v, s, bias);
    else
        readRect<std::uint8_t>(start, step, l, w, h, v, s, bias);
}

template <typename T>
void writeRect(const FloatView& v, int w, int h, const Layout& l, unsigned char* dst, int dstStep) {
    for (int y = 0; y < h; ++y) {
        T* d = reinterpret_cast<T*>(dst + static_cast<std::ptrdiff_t>(y) * dstStep) + l.first;
        for (int k = 0; k < v.nch; ++k) {
            const float* s = v.at(k, 0, y);
            for (int x = 0; x < w; ++x) {
                // Negative values saturate to 0, and a float of 1.0 in an 8-bit target scales to
                // 256 and saturates to 255.
                T o = cv::saturate_cast<T>(
                    s[static_cast<std::ptrdiff_t>(x) * v.stride]);  // nearest, ties to even
                // Saturation alone would let 16-bit samples run up to 65535; this limits them to
                // 32768, the host value of 1.0. The test is made at compile time, as the limit
                // does not fit a byte.
                if constexpr (sizeof(T) == 2) o = std::min<T>(o, 32768);
                d[static_cast<std::ptrdiff_t>(x) * l.spp + k] = o;
            }
        }
    }
}

void write(const FloatView& v, int w, int h, const Layout& l, unsigned char* dst, int dstStep) {
    const float f = 1.0f / sampleScale(l);
    // The whole rectangle is scaled before any sample is stored, and the factor is not undone.
    // Writing the same buffer twice scales it twice: 0.5 becomes 128 for the first 8-bit write and
    // 32768 for the second.
    for (int k = 0; k < v.nch; ++k)  // in place, as callers see it afterwards
        for (int y = 0; y < h; ++y) {
            float* s = v.at(k, 0, y);
            for (int x = 0; x < w; ++x) s[static_cast<std::ptrdiff_t>(x) * v.stride] *= f;
        }
    if (l.is16)
        writeRect<std::uint16_t>(v, w, h, l, dst, dstStep);
    else
        writeRect<std::uint8_t>(v, w, h, l, dst, dstStep);
}

// Valid part of a tile of tileW x tileH at (x, y) of a width x height image.
struct Clip {
    int right, bottom, vw, vh;
};
// Only overhang on the right and bottom is worked out, so x and y must not be negative. With width
// 100, x = 80 and tileW = 32, right is 12 and vw is 20. A tile starting beyond the image gets a vw
// or vh of 0 or less, which callers must test before reading.
Clip clipTile(int width, int height, int x, int y, int tileW, int tileH) {
    Clip c;
    c.right = std::max(0, x + tileW - width);
    c.bottom = std::max(0, y + tileH - height);
    c.vw = tileW - c.right;
    c.vh = tileH - c.bottom;
    return c;
}

// x is scaled by samples per pixel and bytes per sample to give the start of the whole pixel; the
// leading sample is skipped later, in readRect.
const unsigned char* pixel(const unsigned char* data, int step, int x, int y, const Layout& l) {
    return data + static_cast<std::ptrdiff_t>(y) * step +
           static_cast<std::ptrdiff_t>(x) * l.spp * (l.is16 ? 2 : 1);
}

// ext switches two things together: it admits the four-sample codes and turns the bias off. The
// first plane's size decides the tile for all three, so the planes must be equally large.
int tileToPlanes(int type, const unsigned char* data, int step, int width, int height, int x, int y,
                 GIMG<float>* const planes[3], bool ext) {
    Layout l;
    if (!colourLayout(type, l) || (!ext && l.spp == 4)) return 0;
    const Clip c = clipTile(width, height, x, y, planes[0]->width, planes[0]->height);
    if (c.vw > 0 && c.vh > 0) read(pixel(data, step, x, y, l), step, l, c.vw, c.vh, viewP3(planes), !ext);
    // This has to follow the read, since the border is copied from pixels just stored. Both
    // amounts are 0 for a tile wholly inside the image.
    for (int k = 0; k < 3; ++k) replicateBorder_32f(planes[k], 0, 0, c.right, c.bottom);
    return 1;
}

}  // namespace

int psTileToFloatC3(int type, const unsigned char* data, int step, int width, int height, int x, int y,
                    IMG3<float>* block) {
    Layout l;
    // Four-sample codes are refused here although colourLayout knows them; psRegionToFloatC3
    // accepts them.
    if (!colourLayout(type, l) || l.spp == 4) return 0;
    const Clip c = clipTile(width, height, x, y, block->width, block->height);
    if (c.vw > 0 && c.vh > 0) read(pixel(data, step, x, y, l), step, l, c.vw, c.vh, viewC3(block), true);
    replicateBorder_32fC3(block, 0, 0, c.right, c.bottom);
    return 1;
}

int psTileToFloatP3(int type, const unsigned char* data, int step, int width, int height, int x, int y,
                    GIMG<float>* const planes[3]) {
    return tileToPlanes(type, data, step, width, height, x, y, planes, false);
}

int psTileToFloatP3Ext(int type, const unsigned char* data, int step, int width, int height, int x, int y,
                       GIMG<float>* const planes[3]) {
    return tileToPlanes(type, data, step, width, height, x, y, planes, true);
}

int psTileToFloatC1(int type, const unsigned char* data, int step, int width, int height, int x, int y,
                    GIMG<float>* plane) {
    Layout l;
    if (!greyLayout(type, l)) return 0;
    const Clip c = clipTile(width, height, x, y, plane->width, plane->height);
    if (c.vw > 0 && c.vh > 0) read(pixel(data, step, x, y, l), step, l, c.vw, c.vh, viewC1(plane), false);
    replicateBorder_32f(plane, 0, 0, c.right, c.bottom);
    return 1;
}

int psRegionToFloatC3(int type, const unsigned char* data, int step, int x, int y, IMG3<float>* block) {
    Layout l;
    if (!colourLayout(type, l)) return 0;
    read(pixel(data, step, x, y, l), step, l, block->roiWidth, block->roiHeight, viewC3(block), true);
    return 1;
}

// start already points at the rectangle's first pixel, unlike psRegionToFloatC3, which takes the
// image origin and adds x and y itself.
int psRegionToFloatP3(int type, const unsigned char* start, int step, GIMG<float>* const planes[3]) {
    Layout l;
    if (!colourLayout(type, l)) return 0;
    read(start, step, l, planes[0]->roiWidth, planes[0]->roiHeight, viewP3(planes), true);
    return 1;
}

int psRegionToFloatC1(int type, const unsigned char* start, int step, GIMG<float>* plane) {
    Layout l;
    if (!greyLayout(type, l)) return 0;
    // Grey regions are read with the bias, whereas psTileToFloatC1 reads the same codes without
    // it, so the two give values 0.49 of a step apart.
    read(start, step, l, plane->roiWidth, plane->roiHeight, viewC1(plane), true);
    return 1;
}

// The image size is accepted but not used; the caller must keep the rectangle inside the image.
// Planes that already have the right size are kept and overwritten, so repeated calls with one
// size allocate only once.
int psRegionToFloatP3Alloc(int type, const unsigned char* data, int step, int, int, int x, int y, int w,
                           int h, GIMG<float>* planes[3]) {
    for (int k = 0; k < 3; ++k) {
        if (planes[k] && (planes[k]->width != w || planes[k]->height != h)) {
            GIMG<float>* old = planes[k];
            // The slot is cleared before the delete, so if the allocation below throws, the caller
            // finds null there and not a freed pointer.
            planes[k] = nullptr;
            delete old;  // its guard row is checked
        }
        if (!planes[k]) planes[k] = new GIMG<float>(w, h);
    }
    const unsigned char* start = psPixelAddress(type, const_cast<unsigned char*>(data), y, x, step);
    psRegionToFloatP3(type, start, step, planes);
    return 3;
}

int psFloatC3ToRegion(IMG3<float>* block, int type, unsigned char* dst, int dstStep) {
    Layout l;
    if (!colourLayout(type, l)) return 0;
    write(viewC3(block), block->roiWidth, block->roiHeight, l, dst, dstStep);
    return 1;
}

int psFloatP3ToRegion(GIMG<float>* const planes[3], int type, unsigned char* dst, int dstStep) {
    Layout l;
    if (!colourLayout(type, l)) return 0;
    // The extent is the planes' width and height, not the roi size used by psFloatC3ToRegion, so
    // dst must have room for all of it.
    write(viewP3(planes), planes[0]->width, planes[0]->height, l, dst, dstStep);
    return 1;
}

int psFloatP3ToRegionRaw(float* const planes[3], const int steps[3], const NxpSize* size, int type,
                         unsigned char* dst, int dstStep) {
    Layout l;
    if (!colourLayout(type, l)) return 0;
    // The steps are in bytes and may differ from plane to plane. The caller's planes are scaled in
    // place like any other source.
    const FloatView v{{planes[0], planes[1], planes[2]}, {steps[0], steps[1], steps[2]}, 1, 3};
    write(v, size->width, size->height, l, dst, dstStep);
    return 1;
}

int psFloatC1ToRegion(GIMG<float>* plane, int type, unsigned char* dst, int dstStep) {
    Layout l;
    if (!greyLayout(type, l)) return 0;
    write(viewC1(plane), plane->width, plane->height, l, dst, dstStep);
    return 1;
}

bool canAllocFloatC3(int width, int height, int count) {
    // Holding every buffer until the return makes the allocations add up instead of reusing the
    // same memory. All are freed on exit; a count of 20 tries 8, and a count below 1 tries none.
    std::vector<std::unique_ptr<IMG3<float>>> held;
    for (int i = 0; i < std::min(count, 8); ++i) held.emplace_back(new IMG3<float>(width, height));
    return true;
}
