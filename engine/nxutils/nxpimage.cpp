/*
 * Manages image records of up to four separately allocated planes and converts them to and from
 * OpenCV matrices. Create, ReAlloc and Clone share one reallocation routine, which keeps a
 * matching record, or else releases the old planes and allocates new ones. The record's flags
 * decide how planes are released, and a global count follows the records that own planes. The
 * exported C functions turn allocation failures into -1 or null, whereas the C++ helpers throw
 * texts.
 */
#include "nxpimage.h"

#include <cstdlib>
#include <cstring>

#include "nuvexcom.h"
#include "nxeffects.h"
#include "nxp/alloc.h"
#include "nxp/system.h"

using nx::traceAppendf;

namespace {

void traceFree(const NXPImage* r) {
    traceAppendf("%s-%p - %d %d %d %d %d- %p %p %p %p\n", "ImageFree", (const void*)r, r->type, r->width,
                 r->height, r->numPlane, nx::imageCount(), r->plane[0], r->plane[1], r->plane[2],
                 r->plane[3]);
}

// Releases owned planes and empties the record; `type` keeps its value.
void releasePlanes(NXPImage* r) {
    // The flags tell who owns the planes: with either flag set they are freed by the matching
    // allocator, with neither they are borrowed and merely forgotten. The flags are cleared at the
    // end, so a second release finds nothing to free and leaves the count alone.
    if (r->flags & (NXP_FLAG_ALIGNED | NXP_FLAG_MALLOC)) {
        for (void*& p : r->plane) {
            if (!p) continue;
            if (r->flags & NXP_FLAG_ALIGNED)
                nxpFree(p);
            else
                std::free(p);
            p = nullptr;
        }
        r->owner = nullptr;
        // The count goes down once per record, not per plane, to match the single increment in
        // reallocPlanes.
        nx::imageCountAdd(-1);
    } else {
        for (void*& p : r->plane) p = nullptr;
        r->owner = r;
    }
    r->flags = r->width = r->height = r->numPlane = r->step = 0;
    r->origImInfo = NXROI{1, 0, 0, 0, 0};
}

// The reallocation steps after the first trace line, shared by ReAlloc, Create and Clone.
long reallocPlanes(NXPImage* r, int type, int width, int height, int numPlane) {
    // A matching record keeps its planes and their contents, borrowed ones included, so callers
    // must not expect fresh or zeroed memory.
    if (r->width == width && r->height == height && r->type == type && r->numPlane == numPlane)
        return static_cast<long>(r->step) * r->height * r->numPlane;
    // Bad arguments are refused before anything is released, so the record survives a -1 intact.
    if (numPlane > 4 || (type != IMTYPE_8U && type != IMTYPE_16S)) return -1;
    traceFree(r);
    releasePlanes(r);
    // The old planes are already gone here: asking for an empty size is a way to free them. The
    // record's type is not updated on this path.
    if (width <= 0 || height <= 0) {
        nx::traceAppend("ImageReAlloc ok - no need to allocate\n");
        return 0;
    }
    r->width = width;
    r->height = height;
    r->numPlane = numPlane;
    r->type = type;
    r->flags = NXP_FLAG_ALIGNED;
    r->origImInfo = NXROI{1, 0, 0, width, height};
    r->owner = r;
    for (int i = 0; i < numPlane; ++i) {
        int step = 0;
        void* p = type == IMTYPE_8U ? static_cast<void*>(nxpMalloc_8u_C1(width, height, &step))
                                    : static_cast<void*>(nxpMalloc_16s_C1(width, height, &step));
        if (!p) {
            // Leave no half-allocated record whose null planes would later pass as valid.
            for (int k = 0; k < i; ++k) {
                nxpFree(r->plane[k]);
                r->plane[k] = nullptr;
            }
            r->flags = r->width = r->height = r->numPlane = r->step = 0;
            r->origImInfo = NXROI{1, 0, 0, 0, 0};
            throw "nxNXPImageReAlloc allocate error";
        }
        r->plane[i] = p;
        // One step serves all planes, which relies on the allocator giving the same step for the
        // same width.
        r->step = step;
    }
    nx::imageCountAdd(1);
    traceAppendf("%s- %p %p %p %p %d\n", "ImageReAlloc done", r->plane[0], r->plane[1], r->plane[2],
                 r->plane[3], nx::imageCount());
    // The result is the total size in bytes with row padding: 50 rows, 3 planes and a step of 128
    // give 19200.
    return static_cast<long>(r->height) * r->numPlane * r->step;
}

void traceReAlloc(const NXPImage* r, int type, int width, int height, int numPlane) {
    traceAppendf("%s-%p-%d %d %d %d %d %d %d %d %d- %p %p %p %p\n", "ImageReAlloc", (const void*)r, r->type,
                 r->width, r->height, r->numPlane, type, width, height, numPlane, nx::imageCount(),
                 r->plane[0], r->plane[1], r->plane[2], r->plane[3]);
}

}  // namespace

extern "C" {

// Returns the byte total, 0 when the record was emptied, or -1 for a null record, refused
// arguments or a failed allocation. After a failed allocation the old planes are lost and the
// record is empty.
NX_EXPORT long nxNXPImageReAlloc(NXPImage* img_p, int type, int width, int height, int numPlane) {
    if (!img_p) return -1;
    traceReAlloc(img_p, type, width, height, numPlane);
    if (numPlane < 0) return -1;
    // A failed allocation must not unwind into the caller's C code.
    try {
        return reallocPlanes(img_p, type, width, height, numPlane);
    } catch (const char* text) {
        nx::traceAppendf("%s\n", text);
    } catch (...) {
        nx::traceAppend("nxNXPImageReAlloc allocate error\n");
    }
    return -1;
}

NX_EXPORT NXPImage* nxNXPImageCreate(int type, int width, int height, int numPlane) {
    if (numPlane < 0 || numPlane > 4 || width < 0 || height < 0 || (type != IMTYPE_8U && type != IMTYPE_16S))
        return nullptr;
    // Zeroed memory matters: with flags at 0 the first reallocation has no planes to release.
    NXPImage* r = static_cast<NXPImage*>(std::calloc(1, sizeof(NXPImage)));
    if (!r) {
        nx::traceAppend("nxNXPImageReAlloc allocate error\n");
        return nullptr;
    }
    // Set here because a zero size makes reallocPlanes return before it stores the type. Such a
    // request still yields a record, only without planes.
    r->type = type;
    r->owner = r;
    r->origImInfo = NXROI{1, 0, 0, 0, 0};
    try {
        traceReAlloc(r, type, width, height, numPlane);
        reallocPlanes(r, type, width, height, numPlane);
    } catch (...) {
        // The caller is C code: trace and answer null instead of unwinding into it.
        nx::traceAppend("nxNXPImageReAlloc allocate error\n");
        // Freeing the record is enough, since reallocPlanes has already freed the planes of a
        // partial allocation.
        std::free(r);
        return nullptr;
    }
    return r;
}

// Frees the record as well as its planes, so it suits records from nxNXPImageCreate; NXPImFree
// empties a record whose own storage belongs to the caller.
NX_EXPORT void nxNXPImageDestroy(NXPImage* img_p) {
    if (!img_p) return;
    traceFree(img_p);
    releasePlanes(img_p);
    std::free(img_p);
}

}  // extern "C"

void NXPImFree(NXPImage* img_p) {
    if (!img_p) return;
    traceFree(img_p);
    releasePlanes(img_p);
}

namespace {
// A positive size and a row step that holds a row of samples (even for 16-bit ones), or 0
// for packed rows.
bool geometrySound(const NXPImage* r) {
    if (r->width <= 0 || r->height <= 0 || r->step < 0) return false;
    if (r->step == 0) return true;
    const long long sample = r->type == IMTYPE_8U ? 1 : 2;
    // A 16-bit row of 100 samples needs a step of at least 200; 201 is refused because the next
    // row would start in the middle of a sample.
    return static_cast<long long>(r->step) >= sample * r->width && r->step % sample == 0;
}
}  // namespace

std::ptrdiff_t NXPImRowStep(const NXPImage* r) {
    // A step of 0 stands for packed rows, so 100 samples of 16 bits give 200 bytes.
    if (r->step != 0) return r->step;
    return static_cast<std::ptrdiff_t>(r->width > 0 ? r->width : 0) * (r->type == IMTYPE_8U ? 1 : 2);
}

bool NXPImReadable(const NXPImage* r, int minPlanes) {
    // The type is checked first because geometrySound derives the sample size from it.
    if (!r || (r->type != IMTYPE_8U && r->type != IMTYPE_16S)) return false;
    if (r->numPlane < 1 || r->numPlane > 4 || r->numPlane < minPlanes) return false;
    if (!geometrySound(r)) return false;
    for (int i = 0; i < r->numPlane; ++i)
        if (!r->plane[i]) return false;
    return true;
}

int NXPImClone(const NXPImage* in_p, NXPImage* out_p, int noCopy) {
    if (!in_p || !out_p) throw "NXPImClone - !in_p || !out_p";
    traceAppendf("%s-%p-%p-%d %d %d %d %d %d %d %d %d\n", "NXPImClone", (const void*)in_p, (void*)out_p,
                 in_p->type, in_p->width, in_p->height, in_p->numPlane, out_p->type, out_p->width,
                 out_p->height, out_p->numPlane, nx::imageCount());
    if (in_p->type == 0) throw "incompatible type";
    // A copy reads every row of every plane: the record must hold what it claims.
    if (!noCopy && in_p->width > 0 && in_p->height > 0 && !NXPImReadable(in_p))
        throw "NXPImClone - in_p is not a readable image record";
    traceReAlloc(out_p, in_p->type, in_p->width, in_p->height, in_p->numPlane);
    // Zero counts as failure too, so cloning an empty source throws even with noCopy set.
    if (reallocPlanes(out_p, in_p->type, in_p->width, in_p->height, in_p->numPlane) <= 0)
        throw "NXPImClone - 0 >= nxNXPImageReAlloc(out_p, "
              "in_p->type,in_p->width,in_p->height,in_p->numPlane)";
    // These follow the reallocation because it may have reset both fields to the values of a fresh
    // record.
    out_p->origImInfo = in_p->origImInfo;
    out_p->owner = in_p->owner;
    // The output then has the right shape, but its pixels are whatever the memory held.
    if (noCopy) return NXRC_OK;
    const std::size_t rowBytes = static_cast<std::size_t>(in_p->width) * (in_p->type == IMTYPE_8U ? 1 : 2);
    // Large planes: pages mapped up front and rows shared among the workers.
    const bool large = static_cast<long long>(rowBytes) * in_p->height >= (1LL << 22);
    for (int p = 0; p < in_p->numPlane; ++p) {
        const auto* src = static_cast<const unsigned char*>(in_p->plane[p]);
        auto* dst = static_cast<unsigned char*>(out_p->plane[p]);
        // Both records may point at the same plane, as a matching output keeps its pointers;
        // memcpy must not be given overlapping ranges.
        if (src == dst) continue;
        const std::ptrdiff_t inStep = NXPImRowStep(in_p), outStep = NXPImRowStep(out_p);
        // The last row counts without its padding, so the range ends at the last sample.
        if (large) nxpMapPages(dst, static_cast<std::size_t>(outStep) * (in_p->height - 1) + rowBytes);
#pragma omp parallel for schedule(static) if (large)
        for (int y = 0; y < in_p->height; ++y)
            std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * outStep,
                        src + static_cast<std::ptrdiff_t>(y) * inStep, rowBytes);
    }
    return NXRC_OK;
}

// The matrices are headers over the record's planes, so writes go through to the image and the
// planes must outlive them.
void NXPImToMats(const NXPImage* img_p, std::vector<cv::Mat>& mats) {
    // Headers over a record whose step cannot hold its rows would let every kernel read past
    // the planes; an empty output record (no planes) gives no headers.
    if (img_p->numPlane > 4) throw "NXPImToMats - numPlane > 4";
    if (img_p->numPlane > 0 && (img_p->width > 0 || img_p->height > 0) && !geometrySound(img_p))
        throw "NXPImToMats - step or size does not describe the planes";
    const int n = img_p->numPlane > 0 ? img_p->numPlane : 0;
    mats.resize(n);
    const int cvType = img_p->type == IMTYPE_8U ? CV_8UC1 : CV_16SC1;
    for (int i = 0; i < n; ++i) {
        if (!img_p->plane[i]) {
            // A null plane leaves an empty matrix in its slot, so matrix i still corresponds to
            // plane i.
            mats[i] = cv::Mat();
            continue;
        }
        if (img_p->width <= 0 || img_p->height <= 0) {
            mats[i] = cv::Mat();
            continue;
        }
        mats[i] = cv::Mat(img_p->height, img_p->width, cvType, img_p->plane[i],
                          static_cast<std::size_t>(NXPImRowStep(img_p)));
    }
}

// Size, step and type come from the first matrix, so the others have to agree with it; matrices
// beyond the fourth are ignored. Only data pointers are stored, without copying pixels or adding a
// reference. An empty list clears the planes but leaves the old size and type.
void MatsToNXPIm(const std::vector<cv::Mat>& mats, NXPImage* img_p) {
    const int n = static_cast<int>(mats.size() > 4 ? 4 : mats.size());
    img_p->numPlane = n;
    for (int i = 0; i < 4; ++i) img_p->plane[i] = i < n ? mats[i].data : nullptr;
    if (n > 0) {
        img_p->height = mats[0].rows;
        img_p->width = mats[0].cols;
        img_p->step = static_cast<int>(mats[0].step[0]);
        img_p->type = mats[0].type() == CV_8UC1 ? static_cast<int>(IMTYPE_8U) : static_cast<int>(IMTYPE_16S);
    }
    img_p->flags = NXP_FLAG_MALLOC;
}

int NXPImTypeToCvDepth(int type) { return type == IMTYPE_8U ? CV_8U : CV_16S; }
// Any depth other than CV_8U maps to the 16-bit type, so callers must rule out other depths
// beforehand.
int cvDepthToNXPImType(int depth) { return depth == CV_8U ? IMTYPE_8U : IMTYPE_16S; }
