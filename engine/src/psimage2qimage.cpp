// Host images (NXPSImage) to QImage BGRA buffers, resampled on request, optionally through the
// ICC display transform.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "iccconvert.h"
#include "img.h"
#include "nxeffects.h"
#include "nxp/resize.h"
#include "psimage.h"

namespace {

// Form decides how data is read: Interleaved and Grey take it as the samples themselves, Planar as
// an array of three plane pointers. The wrong value would make Reader::row use samples as
// addresses.
enum class Form { Interleaved, Grey, Planar };

inline unsigned char to8(std::uint8_t v) { return v; }
// The shift maps 0..32768 onto 0..256 and the clamp brings the top back to 255: 16384 gives 128,
// 32767 gives 255, and 32768 gives 256, which would wrap to 0 in a byte without the clamp.
inline unsigned char to8(std::uint16_t v) { return static_cast<unsigned char>(std::min(v >> 7, 255)); }

inline bool oneToOne(float scale) {
    const double s = scale;
    return !(s > 1.01 || s < 0.99);
}

// Reads sample `c` (0 red, 1 green, 2 blue) of pixel (x, y) in the record's form.
template <typename T>
struct Reader {
    const NXPSImage* ps;
    Form form;
    int stride, first;  // interleaved: samples per pixel and index of red
    const T* row(int c, int y) const {
        // The step counts bytes even for 16-bit samples, so the offset is added to a byte pointer
        // before the cast to T, and y is widened first so that y * step cannot overflow an int.
        // The channel c matters only for planar data.
        const void* base = form == Form::Planar ? static_cast<void* const*>(ps->data)[c] : ps->data;
        return reinterpret_cast<const T*>(static_cast<const unsigned char*>(base) +
                                          static_cast<std::ptrdiff_t>(y) * ps->step);
    }
};

// The caller must pass a size that fits both the record and the buffer, since nothing is checked
// here; convert passes the smaller of each. A zero or negative size runs no loop. Each iteration
// writes one output row, so the threads need no locking.
template <typename T>
void copyOneToOne(const Reader<T>& rd, unsigned char* bgra, int bpl, int w, int h) {
    // Small pictures stay on one thread: 128 x 128 is exactly 16384 pixels and still runs
    // serially.
    const bool many = static_cast<long long>(w) * h > (1 << 14);
#pragma omp parallel for schedule(static) if (many)
    for (int y = 0; y < h; ++y) {
        unsigned char* o = bgra + static_cast<std::ptrdiff_t>(y) * bpl;
        if (rd.form == Form::Planar) {
            const T *r = rd.row(0, y), *g = rd.row(1, y), *b = rd.row(2, y);
            for (int x = 0; x < w; ++x) {
                o[4 * x] = to8(b[x]);
                o[4 * x + 1] = to8(g[x]);
                o[4 * x + 2] = to8(r[x]);
                o[4 * x + 3] = 255;
            }
        } else if (rd.form == Form::Grey) {
            const T* s = rd.row(0, y);
            for (int x = 0; x < w; ++x) {
                o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = to8(s[x]);
                o[4 * x + 3] = 255;
            }
        } else {
            const T* s = rd.row(0, y) + rd.first;
            for (int x = 0; x < w; ++x) {
                const T* p = s + static_cast<std::ptrdiff_t>(x) * rd.stride;
                o[4 * x] = to8(p[2]);
                o[4 * x + 1] = to8(p[1]);
                o[4 * x + 2] = to8(p[0]);
                o[4 * x + 3] = 255;
            }
        }
    }
}

// The resize takes one 8-bit plane, so each channel is reduced to 8 bits in src, resized into dst
// and stored at byte 2 - c of the output pixel: red (c = 0) at 2, blue (c = 2) at 0. Both planes
// are reused from channel to channel.
template <typename T>
void resample(const Reader<T>& rd, unsigned char* bgra, int bpl, int width, int height, float scale) {
    const int W = rd.ps->width, H = rd.ps->height;
    GIMG<unsigned char> src(W, H), dst(width, height);
    const bool many = static_cast<long long>(W) * H > (1 << 14);
    for (int c = 0; c < 3; ++c) {
        // A grey record gives the same plane three times: extract and resize it once.
        if (rd.form == Form::Grey && c > 0) {
            for (int y = 0; y < height; ++y) {
                unsigned char* o = bgra + static_cast<std::ptrdiff_t>(y) * bpl;
                // Reads the byte that the c == 0 pass stored, so that pass has to come first.
                for (int x = 0; x < width; ++x) o[4 * x + 2 - c] = o[4 * x + 2];
            }
            continue;
        }
#pragma omp parallel for schedule(static) if (many)
        for (int y = 0; y < H; ++y) {
            unsigned char* d = src.row(y);
            if (rd.form == Form::Interleaved) {
                const T* s = rd.row(0, y) + rd.first + c;
                for (int x = 0; x < W; ++x) d[x] = to8(s[static_cast<std::ptrdiff_t>(x) * rd.stride]);
            } else {
                const T* s = rd.row(rd.form == Form::Planar ? c : 0, y);
                for (int x = 0; x < W; ++x) d[x] = to8(s[x]);
            }
        }
        // From the second channel on, dst still holds the previous one. Clearing it makes output
        // pixels that the resize does not write come out as 0 instead of as a stale sample.
        for (int y = 0; y < height; ++y) std::fill(dst.row(y), dst.row(y) + width, 0);
        nxpResizeSqrPixel_8u_C1R(src.data, src.step, {W, H}, dst.data, dst.step, {width, height}, scale,
                                 scale, 0.0, 0.0, NXP_INTER_LINEAR);
        for (int y = 0; y < height; ++y) {
            const unsigned char* s = dst.row(y);
            unsigned char* o = bgra + static_cast<std::ptrdiff_t>(y) * bpl;
            for (int x = 0; x < width; ++x) o[4 * x + 2 - c] = s[x];
        }
    }
    for (int y = 0; y < height; ++y) {
        unsigned char* o = bgra + static_cast<std::ptrdiff_t>(y) * bpl;
        for (int x = 0; x < width; ++x) o[4 * x + 3] = 255;
    }
}

// The one-to-one copy covers only the overlap of record and buffer and leaves buffer pixels
// outside it untouched, alpha included, while resample writes the full width x height.
template <typename T>
void convert(const Reader<T>& rd, unsigned char* bgra, int bpl, int width, int height, float scale) {
    if (oneToOne(scale))
        copyOneToOne(rd, bgra, bpl, std::min(width, rd.ps->width), std::min(height, rd.ps->height));
    else
        resample(rd, bgra, bpl, width, height, scale);
}

// A record, pixels and buffer that are there: a missing one fails the conversion before any
// row is touched.
bool buffersPresent(Form form, const NXPSImage* ps, const unsigned char* bgra) {
    if (!ps || !ps->data || !bgra) return false;
    if (form != Form::Planar) return true;
    void* const* planes = static_cast<void* const*>(ps->data);
    return planes[0] && planes[1] && planes[2];
}

// Answers 1 on success, -3 for a record with the wrong number of channels and -1001 for a missing
// buffer or an exception. The type is tested first, so a wrong type without pixels gives -3; a
// null record skips that test and gives -1001.
int toQImage(Form form, const NXPSImage* ps, unsigned char* bgra, int bpl, int width, int height,
             float scale) {
    try {
        if (ps && psChannels(ps->type) != (form == Form::Grey ? 1 : 3)) return -3;
        if (!buffersPresent(form, ps, bgra)) return -1001;
        // Interleaved codes 5 and 6 hold a leading extra sample: read samples 1..3 of 4.
        int stride = 3, first = 0;
        if (form == Form::Interleaved && (ps->type == PS_XRGB8 || ps->type == PS_XRGB16)) {
            stride = 4;
            first = 1;
        }
        if (psBytesPerChannel(ps->type) == 1)
            convert(Reader<std::uint8_t>{ps, form, stride, first}, bgra, bpl, width, height, scale);
        else
            convert(Reader<std::uint16_t>{ps, form, stride, first}, bgra, bpl, width, height, scale);
        nx::reportImgGuardDamage();
        return 1;
    } catch (...) {
        // Resets the guard state, so that what a failed call left there is not reported by a later
        // one.
        nx::imgGuardDamage().store(0);
        return -1001;
    }
}

// The display transform runs for a profile record that names at least one profile; no record
// at all means no transform, as for the preview conversion.
bool wantsTransform(const NXICCInfo* icc) { return icc && (icc->srcProfile || icc->dstProfile); }

// Works in place on pixels that are already converted, so after a failure the buffer still holds
// picture data. An exception becomes -500; otherwise the converter's own code is passed on.
int displayTransform(const NXICCInfo* icc, unsigned char* bgra, int bpl, int width, int height) {
    try {
        return iccConvertQImage(icc->srcProfile, icc->srcProfileSize, icc->dstProfile, icc->dstProfileSize,
                                bgra, bpl, width, height);
    } catch (...) {
        return -500;
    }
}

}  // namespace

int GrayPSImage2QImage(const NXPSImage* ps, unsigned char* bgra, int bytesPerLine, int width, int height,
                       float scale) {
    return toQImage(Form::Grey, ps, bgra, bytesPerLine, width, height, scale);
}

extern "C" {

NX_EXPORT int PSImage2QImage(const NXPSImage* ps, unsigned char* bgra, int bytesPerLine, int width,
                             int height, float scale) {
    return toQImage(Form::Interleaved, ps, bgra, bytesPerLine, width, height, scale);
}

NX_EXPORT int PlanarPSImage2QImage(const NXPSImage* ps, unsigned char* bgra, int bytesPerLine, int width,
                                   int height, float scale) {
    return toQImage(Form::Planar, ps, bgra, bytesPerLine, width, height, scale);
}

NX_EXPORT int PSImageICC2QImage(const NXICCInfo* icc, const NXPSImage* ps, unsigned char* bgra,
                                int bytesPerLine, int width, int height, float scale) {
    // Has to precede the read of ps->type below; the planar variant needs no such test because
    // toQImage makes it.
    if (!ps) return -1001;
    const int t = ps->type;
    const bool colour = t == PS_RGB8 || t == PS_RGB16 || t == PS_PLANAR_RGB8 || t == PS_PLANAR_RGB16;
    const int rc = colour ? PSImage2QImage(ps, bgra, bytesPerLine, width, height, scale)
                          : GrayPSImage2QImage(ps, bgra, bytesPerLine, width, height, scale);
    if (rc != 1) return rc;
    // Planar grey records keep their converted values: they return 1 without the transform even
    // when profiles are given.
    if (wantsTransform(icc) && t != PS_PLANAR_GRAY8 && t != PS_PLANAR_GRAY16)
        return displayTransform(icc, bgra, bytesPerLine, width, height);
    return 1;
}

NX_EXPORT int PlanarPSImageICC2QImage(const NXICCInfo* icc, const NXPSImage* ps, unsigned char* bgra,
                                      int bytesPerLine, int width, int height, float scale) {
    const int rc = PlanarPSImage2QImage(ps, bgra, bytesPerLine, width, height, scale);
    if (rc != 1) return rc;
    if (!wantsTransform(icc)) return 1;
    return displayTransform(icc, bgra, bytesPerLine, width, height);
}

}  // extern "C"
