// Region copy: cuts (and reduces by an integer factor) the rectangle of a record that a preview,
// a thumbnail or the final apply works on, and records where it lies in the source image.
#include <climits>
#include <cstdint>
#include <vector>

#include "exportframe.h"
#include "nxpimage.h"
#include "nuvexcom.h"
#include "nxeffects.h"
#include "nxp/convert.h"
#include "nxp/resize_roi.h"

namespace {

// Runs before the output is reallocated, so a region refused here leaves out_p as it was. Each
// refusal is a thrown string.
void checkRegion(const NXPImage* in_p, const NXROI* r) {
    if (r->dec < 1) throw "nxNXPImageROIcopy - inRoi_p->dec < 1";
    // Summed in 64 bits: x = 2147483647 with width 1 would overflow an int, and the edge test
    // below could then let the region through.
    const long long x1 = static_cast<long long>(r->x) + r->width;
    const long long y1 = static_cast<long long>(r->y) + r->height;
    // An edge equal to the input size is allowed: x 60 and width 40 fit an input 100 wide, width
    // 41 does not.
    if (r->x < 0 || r->y < 0 || r->width < 0 || r->height < 0 || x1 > in_p->width || y1 > in_p->height)
        throw "nxNXPImageROIcopy - region outside the input";
    for (int i = 0; i < in_p->numPlane; ++i)
        if (!in_p->plane[i]) throw "nxNXPImageROIcopy - in_p->plane[i] == NULL";
    if (!NXPImReadable(in_p)) throw "nxNXPImageROIcopy - in_p->step too small or malformed record";
    // The copy's place in the source is kept in int fields: refuse what they cannot hold.
    const NXROI& o = in_p->origImInfo;
    // A record that carries no source information (all zero) passes it on as it is.
    if (o.dec == 0 && o.x == 0 && o.y == 0 && o.width == 0 && o.height == 0) return;
    // These are the formulas the export uses to fill out_p->origImInfo, so a change to one must be
    // made to the other.
    const long long dec = static_cast<long long>(o.dec) * r->dec;
    const long long ox = static_cast<long long>(o.dec) * r->x + o.x, oy = static_cast<long long>(o.dec) * r->y + o.y;
    // The origin may be negative as long as it fits an int, but the factor must be at least 1.
    if (o.dec < 1 || dec > INT_MAX || ox > INT_MAX || oy > INT_MAX || ox < INT_MIN || oy < INT_MIN)
        throw "nxNXPImageROIcopy - in_p->origImInfo cannot place the copy";
}

// Used for dec 1, where the output has exactly the region's size. The else branch takes every type
// but IMTYPE_8U as 16-bit, which holds because the export has refused all others.
void copyFull(const NXPImage* in_p, const NXROI* r, NXPImage* out_p) {
    const NxpSize size{out_p->width, out_p->height};
    const std::ptrdiff_t inStep = NXPImRowStep(in_p), outStep = NXPImRowStep(out_p);
    for (int i = 0; i < in_p->numPlane; ++i) {
        // The row offset is in bytes and is added before the cast to 16 bits; x is added after it,
        // in pixels, so x = 10 moves 20 bytes in a 16-bit plane.
        const auto* src = static_cast<const unsigned char*>(in_p->plane[i]) + r->y * inStep;
        if (in_p->type == IMTYPE_8U)
            nxpiCopy_8u_C1R(src + r->x, static_cast<int>(inStep), static_cast<std::uint8_t*>(out_p->plane[i]),
                            static_cast<int>(outStep), size);
        else
            nxpiCopy_16s_C1R(reinterpret_cast<const std::int16_t*>(src) + r->x, static_cast<int>(inStep),
                             static_cast<std::int16_t*>(out_p->plane[i]), static_cast<int>(outStep), size);
    }
}

void copyReduced(const NXPImage* in_p, const NXROI* r, NXPImage* out_p) {
    const NxpRect srcRect{r->x, r->y, r->width, r->height};
    const NxpRect dstRect{0, 0, out_p->width, out_p->height};
    int bufSize = 0;
    // Asked for one channel because the planes are resampled one after the other, all sharing this
    // buffer.
    nxpiResizeGetBufSize(srcRect, dstRect, 1, nxpInterSuper, &bufSize);
    // At least one byte, so that buf.data() points at real storage even when the reported size is
    // 0.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(bufSize > 0 ? bufSize : 1));
    const NxpSize srcSize{in_p->width, in_p->height};
    const double f = 1.0 / r->dec;
    // The shift brings the region's corner to output pixel 0: with x = 30 and dec = 3, sx is -10
    // and 30 / 3 - 10 = 0.
    const double sx = -static_cast<double>(r->x) / r->dec, sy = -static_cast<double>(r->y) / r->dec;
    const int inStep = static_cast<int>(NXPImRowStep(in_p)), outStep = static_cast<int>(NXPImRowStep(out_p));
    for (int i = 0; i < in_p->numPlane; ++i) {
        if (in_p->type == IMTYPE_8U)
            nxpiResizeSqrPixel_8u_C1R(static_cast<const std::uint8_t*>(in_p->plane[i]), srcSize, inStep,
                                      srcRect, static_cast<std::uint8_t*>(out_p->plane[i]), outStep, dstRect,
                                      f, f, sx, sy, nxpInterSuper, buf.data());
        else
            nxpiResizeSqrPixel_16s_C1R(static_cast<const std::int16_t*>(in_p->plane[i]), srcSize, inStep,
                                       srcRect, static_cast<std::int16_t*>(out_p->plane[i]), outStep, dstRect,
                                       f, f, sx, sy, nxpInterSuper, buf.data());
    }
}

}  // namespace

extern "C" NX_EXPORT int nxNXPImageROIcopy(NXPImage* in_p, NXROI* inRoi_p, NXPImage* out_p) {
    return nx::runConversionExport(
        [&]() -> int {
            if (!out_p) throw "nxNXPImageROIcopy - !out_p";
            if (!in_p || !inRoi_p) throw "nxNXPImageROIcopy - !in_p || !inRoi_p";
            // Reads fields of both records, so it has to follow the null checks. The pointers are
            // cut to int and serve only as labels in the trace.
            nx::traceAppendf("%s-%d %d %d %d %d %d %d %d  %d %d\n", "roicopy",
                             static_cast<int>(reinterpret_cast<std::intptr_t>(in_p)), in_p->type, in_p->width,
                             in_p->height, in_p->numPlane,
                             static_cast<int>(reinterpret_cast<std::intptr_t>(out_p)), out_p->type,
                             out_p->width, out_p->height, out_p->numPlane);
            if (in_p->type != IMTYPE_8U && in_p->type != IMTYPE_16S)
                throw "nxNXPImageROIcopy - in_p->type != IMTYPE_8U && in_p->type != IMTYPE_16S";
            if (in_p->numPlane != 1 && in_p->numPlane != 3)
                throw "nxNXPImageROIcopy - in_p->numPlane != 1 && in_p->numPlane != 3";
            // Reallocating the input as its own output would free the planes being read.
            if (in_p == out_p) throw "nxNXPImageROIcopy - in_p == out_p";
            checkRegion(in_p, inRoi_p);
            // Taken by value after the check, so the numbers used below stay the checked ones even
            // if inRoi_p points into out_p, which is rewritten next.
            const NXROI r = *inRoi_p;
            // The division drops the remainder: a width of 100 with dec 3 gives 33 output columns.
            if (nxNXPImageReAlloc(out_p, in_p->type, r.width / r.dec, r.height / r.dec, in_p->numPlane) < 1)
                throw "nxNXPImageROIcopy - 0 >= nxNXPImageReAlloc(out_p, in_p->type, inRoi_p->width, "
                      "inRoi_p->height, in_p->numPlane)";
            for (int i = 0; i < out_p->numPlane; ++i)
                if (!out_p->plane[i]) throw "nxNXPImageROIcopy - out_p->plane[i] == NULL";
            const NXROI& o = in_p->origImInfo;
            // Factors multiply and offsets are scaled back to source pixels: an input with dec 2
            // and x 100, cut at x 30 with dec 3, gives dec 6 and x 2 * 30 + 100 = 160. The width
            // and height are handed on unchanged.
            out_p->origImInfo = NXROI{o.dec * r.dec, o.dec * r.x + o.x, o.dec * r.y + o.y, o.width, o.height};
            out_p->owner = in_p->owner;
            if (r.dec == 1)
                copyFull(in_p, &r, out_p);
            else
                copyReduced(in_p, &r, out_p);
            return NXRC_OK;
        },
        false);
}
