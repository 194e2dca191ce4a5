// Engine record to QImage pixel buffer, with the ICC display transform for colour previews.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "exportframe.h"
#include "iccconvert.h"
#include "nuvexcom.h"
#include "nxeffects.h"
#include "nxpimage.h"

namespace {

// Accepts two layouts, one 8-bit plane or three 16-bit planes, and checks their pointers because
// fillBuffer reads them unchecked.
bool validPreviewInput(const NXPImage* in_p) {
    if (!NXPImReadable(in_p)) return false;
    if (in_p->type == IMTYPE_8U && in_p->numPlane == 1) return in_p->plane[0] != nullptr;
    if (in_p->type == IMTYPE_16S && in_p->numPlane == 3)
        return in_p->plane[0] && in_p->plane[1] && in_p->plane[2];
    return false;
}

// 15-bit sample to display byte; nothing at or below 0 shows.
inline unsigned char toByte(std::int16_t v) { return v <= 0 ? 0 : static_cast<unsigned char>(v >> 7); }

// Writes the top left w x h pixels and leaves the rest of each line alone. Relies on its caller
// for a checked record and for w and h that fit both images.
void fillBuffer(const NXPImage* in_p, NXQtImage* q, int w, int h) {
    const bool grey = in_p->type == IMTYPE_8U;
    const bool bgra = q->qImType == IMTYPE_QIMAGE_8UBGRA;
    const bool many = static_cast<long long>(w) * h > (1 << 14);  // small buffers stay on one thread
#pragma omp parallel for schedule(static) if (many)
    for (int y = 0; y < h; ++y) {
        unsigned char* out = q->bits + static_cast<std::ptrdiff_t>(y) * q->bytesPerLine;
        // A byte offset, shared by all planes; it is added before the cast to 16-bit samples,
        // which would otherwise scale it by two.
        const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(y) * NXPImRowStep(in_p);
        if (grey) {
            const auto* s = static_cast<const unsigned char*>(in_p->plane[0]) + off;
            if (!bgra) {
                std::memcpy(out, s, static_cast<std::size_t>(w));
                continue;
            }
            for (int x = 0; x < w; ++x) {
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = s[x];
                out[4 * x + 3] = 255;
            }
            continue;
        }
        const auto* r =
            reinterpret_cast<const std::int16_t*>(static_cast<const unsigned char*>(in_p->plane[0]) + off);
        if (!bgra) {
            // A one-byte target shows only the first plane of a colour record, not a mix of the
            // three.
            for (int x = 0; x < w; ++x) out[x] = toByte(r[x]);
            continue;
        }
        const auto* g =
            reinterpret_cast<const std::int16_t*>(static_cast<const unsigned char*>(in_p->plane[1]) + off);
        const auto* b =
            reinterpret_cast<const std::int16_t*>(static_cast<const unsigned char*>(in_p->plane[2]) + off);
        for (int x = 0; x < w; ++x) {
            // Planes 0, 1 and 2 land in reverse order, as the target stores blue first. A sample
            // of 16384 becomes 128 and 32767 becomes 255.
            out[4 * x] = toByte(b[x]);
            out[4 * x + 1] = toByte(g[x]);
            out[4 * x + 2] = toByte(r[x]);
            out[4 * x + 3] = 255;
        }
    }
}

}  // namespace

// Checks everything first, then fills the buffer, then applies the colour transform in place. A
// failed transform is therefore reported after the buffer has already been written.
extern "C" NX_EXPORT int nxNXPImage2QImage(NXICCInfo* icc_p, NXPImage* in_p, NXQtImage* qImOut_p) {
    // Clears the busy byte on every exit without having set it: callers convert only between
    // effect runs, never from a progress callback.
    return nx::runConversionExport(
        [&]() -> int {
            if (!in_p || !qImOut_p) throw "nxNXPImage2QImage - !in_p || !qImOut_p";
            // Must come before bpp is derived, which takes any type other than BGRA as one byte
            // per pixel.
            if (IMTYPE_QIMAGE_8UBGRA != qImOut_p->qImType && IMTYPE_QIMAGE_8UC1 != qImOut_p->qImType)
                throw "nxNXPImage2QImage - IMTYPE_QIMAGE_8UBGRA != qImOut_p->qImType  && IMTYPE_QIMAGE_8UC1 != "
                      "qImOut_p->qImType";
            if (!validPreviewInput(in_p))
                throw "nxNXPImage2QImage - not valid nxpimage, need one 8-bit plane or three 16-bit planes";
            const int bpp = qImOut_p->qImType == IMTYPE_QIMAGE_8UBGRA ? 4 : 1;
            // Only a target with pixels needs a buffer. The product is taken in 64 bits so a huge
            // width cannot wrap; a BGRA width of 100 needs at least 400 bytes per line.
            if (qImOut_p->width > 0 && qImOut_p->height > 0 &&
                (!qImOut_p->bits || static_cast<long long>(qImOut_p->bytesPerLine) <
                                           static_cast<long long>(qImOut_p->width) * bpp))
                throw "nxNXPImage2QImage - not valid qimage buffer, !bits or bytesPerLine too small";
            // The images are overlapped, not scaled: target pixels beyond the input keep their old
            // content.
            const int w = std::min(qImOut_p->width, in_p->width);
            const int h = std::min(qImOut_p->height, in_p->height);
            if (w > 0 && h > 0) fillBuffer(in_p, qImOut_p, w, h);
            // One profile is enough to run the transform, while grey input and one-byte targets
            // skip it. It covers the whole target, including pixels outside the overlap.
            if (bpp == 4 && in_p->numPlane == 3 && icc_p && (icc_p->srcProfile || icc_p->dstProfile)) {
                if (!iccConvertQImage(icc_p->srcProfile, icc_p->srcProfileSize, icc_p->dstProfile,
                                      icc_p->dstProfileSize, qImOut_p->bits, qImOut_p->bytesPerLine,
                                      qImOut_p->width, qImOut_p->height))
                    throw "nxNXPImage2QImage - rc= iccConvertQImage";
            }
            nx::closeRun();
            return NXRC_OK;
        },
        true);
}
