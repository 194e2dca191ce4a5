// Whole-record exports: clone, cubic resize of every plane, and plane copy with 8/16-bit
// conversion.
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "exportframe.h"
#include "nuvexcom.h"
#include "nxeffects.h"
#include "nxp/resize_roi.h"
#include "nxpimage.h"

namespace {

// The count is bounded before it is used as an index. A record with zero planes passes, so callers
// that need samples must test for that themselves.
bool planesPresent(const NXPImage* r) {
    if (r->numPlane < 0 || r->numPlane > 4) return false;
    for (int i = 0; i < r->numPlane; ++i)
        if (!r->plane[i]) return false;
    return true;
}

// The busy test of the record exports that take part in the effects' re-entry guard: true
// when the caller must return 1 at once.
bool refuseWhileBusy() {
    if (engineBusy) {
        nx::timerStart();
        return true;
    }
    // Nothing in this helper clears the byte again, so a caller that gets false must go straight
    // on to runRecordExport.
    engineBusy = 1;
    nx::timerStart();
    return false;
}

// Reached only on success; a throw in the body skips closeRun here.
int finishRecordExport() {
    nx::closeRun();
    return NXRC_OK;
}

}  // namespace

extern "C" {

// With noCopy set the plane check is skipped, and a null in_p is passed on for NXPImClone to deal
// with.
NX_EXPORT int nxNXPImageClone(NXPImage* in_p, NXPImage* out_p, int noCopy) {
    // Clears the busy byte on every exit without having set it (never called during an effect).
    return nx::runRecordExport([&]() -> int {
        // A record whose plane count promises planes it lacks would be copied from null.
        if (in_p && !noCopy && !planesPresent(in_p)) throw "nxNXPImageClone - in_p->plane[i] == NULL";
        NXPImClone(in_p, out_p, noCopy);
        nx::closeRun();
        return NXRC_OK;
    });
}

// Reallocates out_p to the input's type and plane count at the new size, then resizes plane by
// plane. All checks on the input come before the reallocation, so a refused call leaves out_p as
// it was.
NX_EXPORT int nxNXPImageResize(NXPImage* in_p, NXPImage* out_p, int outWidth, int outHeight) {
    nx::traceAppend("nxNXPImageResize");
    // A refused call returns NXRC_OK too, with out_p untouched.
    if (refuseWhileBusy()) return NXRC_OK;
    return nx::runRecordExport([&]() -> int {
        if (!in_p || !out_p) throw "nxNXPImageResize - !in_p || !out_p";
        if (in_p->type != IMTYPE_16S && in_p->type != IMTYPE_8U)
            throw "nxNXPImageResize - in_p->type != IMTYPE_16S && in_p->type != IMTYPE_8U";
        if (outWidth <= 1 || outHeight <= 1) throw "nxNXPImageResize - outWidth <=1 || outHeight<=1";
        if (!NXPImReadable(in_p)) throw "nxNXPImageResize - in_p has no samples or is malformed";
        // Reallocating the input as its own output would free the planes being read.
        if (in_p == out_p) throw "nxNXPImageResize - in_p == out_p";
        // Both the result and the pointers are tested, because the loop below indexes out_p by the
        // input's plane count.
        if (nxNXPImageReAlloc(out_p, in_p->type, outWidth, outHeight, in_p->numPlane) <= 0 ||
            !planesPresent(out_p))
            throw "nxNXPImageResize - 0 >= nxNXPImageReAlloc(out_p, in_p->type,outWidth,ioutHeight,in_p->numPlane)";
        const NxpRect srcRect{0, 0, in_p->width, in_p->height};
        const NxpRect dstRect{0, 0, outWidth, outHeight};
        int bufSize = 0;
        // Sized for one channel: the planes share one geometry and are resized in turn, so a
        // single work buffer serves them all.
        nxpiResizeGetBufSize(srcRect, dstRect, 1, nxpInterCubic, &bufSize);
        std::vector<std::uint8_t> buf;
        try {
            // At least one byte, as a negative size would turn into a huge unsigned one.
            buf.resize(static_cast<std::size_t>(bufSize > 0 ? bufSize : 1));
        } catch (const std::bad_alloc&) {
            // Turned into a text like the other failures of this body.
            throw "nxNXPImageResize - !buf";
        }
        const NxpSize srcSize{in_p->width, in_p->height};
        // Each axis has its own factor, so proportions may change: 400 to 1000 wide is 2.5
        // whatever the height does.
        const double fx = static_cast<double>(outWidth) / in_p->width;
        const double fy = static_cast<double>(outHeight) / in_p->height;
        // Read after the reallocation, which sets the output's width and so its row step.
        const int inStep = static_cast<int>(NXPImRowStep(in_p)),
                  outStep = static_cast<int>(NXPImRowStep(out_p));
        for (int i = 0; i < in_p->numPlane; ++i) {
            if (in_p->type == IMTYPE_8U)
                nxpiResizeSqrPixel_8u_C1R(static_cast<const std::uint8_t*>(in_p->plane[i]), srcSize, inStep,
                                          srcRect, static_cast<std::uint8_t*>(out_p->plane[i]), outStep,
                                          dstRect, fx, fy, 0.0, 0.0, nxpInterCubic, buf.data());
            else
                nxpiResizeSqrPixel_16s_C1R(static_cast<const std::int16_t*>(in_p->plane[i]), srcSize, inStep,
                                           srcRect, static_cast<std::int16_t*>(out_p->plane[i]), outStep,
                                           dstRect, fx, fy, 0.0, 0.0, nxpInterCubic, buf.data());
        }
        return finishRecordExport();
    });
}

// Copies between records of equal size and plane count, converting the sample depth where the
// types differ. The output must already be allocated; it is never resized here.
NX_EXPORT int nxCopyImage(NXProgress* /*prog_p*/, NXPImage* in_p, NXPImage* out_p) {
    nx::traceAppend("nxCopyImage");
    if (refuseWhileBusy()) return NXRC_OK;
    return nx::runRecordExport([&]() -> int {
        if (!in_p || !out_p) throw "nxCopyImage - !in_p || !out_p";
        if ((in_p->type != IMTYPE_8U && in_p->type != IMTYPE_16S) ||
            (out_p->type != IMTYPE_8U && out_p->type != IMTYPE_16S))
            throw "nxCopyImage - in_p->type or out_p->type not IMTYPE_8U or IMTYPE_16S";
        std::vector<cv::Mat> inMats, outMats;
        NXPImToMats(in_p, inMats);
        NXPImToMats(out_p, outMats);
        if (in_p->numPlane != out_p->numPlane || in_p->numPlane < 1)
            throw "nxCopyImage - in_p->numPlane != out_p->numPlane || in_p->numPlane < 1";
        if (!NXPImReadable(in_p) || !NXPImReadable(out_p)) throw "nxCopyImage - missing plane or malformed record";
        // Indexing the first matrix relies on the plane count test above. Only the first planes
        // are compared.
        if (inMats[0].size != outMats[0].size) throw "nxCopyImage - inMatUI.size != outMatUI.size";
        double scale = 1.0;
        // An 8-bit 200 becomes 25600 and returns as 200. Going down, convertTo rounds and
        // saturates, so 32767 gives 255 and negative samples give 0; the preview conversion
        // truncates instead, so 192 gives 2 here and 1 there.
        if (in_p->type == IMTYPE_8U && out_p->type == IMTYPE_16S) scale = 128.0;
        if (in_p->type == IMTYPE_16S && out_p->type == IMTYPE_8U) scale = 1.0 / 128.0;
        for (int i = 0; i < in_p->numPlane; ++i) {
            // The output's planes have the input's size and keep their type: converted in place.
            cv::Mat& dst = outMats[i];
            // Asking for the type dst already has keeps its memory; another type or size would
            // make OpenCV allocate a new matrix and leave the record's plane unchanged.
            inMats[i].convertTo(dst, dst.type(), scale);
        }
        // Comes after the loop, so a failed conversion leaves the output's old information in
        // place.
        out_p->origImInfo = in_p->origImInfo;
        return finishRecordExport();
    });
}

}  // extern "C"
