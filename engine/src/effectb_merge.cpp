// The secondary entries that combine images: brush merge, masked layer blend, and the merging of
// a processed block back into its region.
#include <algorithm>
#include <cmath>

#include "Blends.h"
#include "BorderShift.h"
#include "effectb.h"
#include "effectchecks.h"
#include "nxeffects.h"
#include "nxpimage.h"
#include "planehelpers.h"

namespace {

using nx::planeMat;

// NORMAL blends the layer over the base, SONLY hands the base through, and other values are
// refused as soon as there is a mask to blend with.
enum { LAYERMODE_NORMAL = 0, LAYERMODE_SONLY = 2 };

// Read by memcpy from the caller's raw parameter block, so field order and padding are part of the
// interface.
struct LayerBlendParams {
    int layerMode;
    float opacity;
    // Nonzero puts the base on top and the layer underneath, so the mask then uncovers the base.
    unsigned char order;
    // Area covered by the mask in full-size pixels, hence its dec must be 1.
    NXROI maskROI;
};
// 4 + 4 + 1 bytes, 3 bytes of padding and a 20-byte NXROI. A change in size would misread the
// caller's block and the copy kept in the record.
static_assert(sizeof(LayerBlendParams) == 32, "layer blend block");

// A record whose planes are released with it.
struct TempRecord {
    NXPImage r{};
    ~TempRecord() { nxNXPImageReAlloc(&r, IMTYPE_16S, 0, 0, 0); }
};

// Merge of a block into its region; `io` true when in_p is also the output.
int mergeBlock(const char* name, NXPImage* blk_p, NXPImage* in_p, NXPImage* out_p, int overlap, bool io) {
    // Either the block replaces the output outright, or it is pasted at its own position, with
    // overlap passed on for the seams. The checks come first, so bad input is refused before the
    // output is touched.
    return nx::runPlainStep(name, [&] {
        if (io) {
            if (!blk_p || !in_p) throw "!blk_p || !io_p";
            if (blk_p->type != IMTYPE_16S || blk_p->type != in_p->type) throw "blk_p->type != IMTYPE_16S || blk_p->type != i0_p->type";
        } else {
            if (!blk_p || !in_p || !out_p) throw "!blk_p || !in_p || !out_p";
            if (blk_p->type != IMTYPE_16S || blk_p->type != in_p->type) throw "blk_p->type != IMTYPE_16S || blk_p->type != in_p->type";
            // The output starts as a copy of the region: an output that is the block would lose it.
            NX_CHECK_OUTPUT_APART("nxbMergeBlock", out_p, (blk_p));
        }
        // Both images must have the same reduction, or the difference of their origins could not
        // be turned into one pixel offset.
        if (!nx::sameDec(blk_p->origImInfo, in_p->origImInfo))
            throw "blk_p->origImInfo.dec != in_p->origImInfo.dec";
        if (!nx::hasPlanes(blk_p, blk_p->numPlane) || blk_p->numPlane < 1) throw "blk_p has no planes";
        // A block that is larger in either direction, or equal in both, counts as covering. A
        // 100x50 block over an 80x60 region does so by its width alone, and the output then takes
        // the block's size.
        const bool covers = blk_p->width > in_p->width || blk_p->height > in_p->height ||
                            (blk_p->width == in_p->width && blk_p->height == in_p->height);
        // The in-place form also takes the block whole when the region carries neither of the two
        // storage flags.
        if ((io && !(in_p->flags & (NXP_FLAG_ALIGNED | NXP_FLAG_MALLOC))) || covers) {
            if (NXPImClone(blk_p, out_p, 0) != NXRC_OK)
                throw io ? "NXRC_OK!=NXPImClone(blk_p, io_p, 0)" : "NXRC_OK!=NXPImClone(blk_p, out_p, 0)";
        } else {
            if (!nx::hasPlanes(in_p, blk_p->numPlane)) throw "in_p has fewer planes than blk_p";
            // In place, the region already is the output and needs no copy.
            if (!io && NXPImClone(in_p, out_p, 0) != NXRC_OK) throw "NXRC_OK!=NXPImClone(in_p, out_p, 0)";
            // The seam is held to half the block's shorter side less 3, so seams from opposite
            // sides do not meet. A 64x40 block with overlap 32 gets 17, and a side of 7 or less
            // gets 0.
            overlap = std::min(overlap, std::max(0, std::min(blk_p->width, blk_p->height) / 2 - 3));
            const int dec = in_p->origImInfo.dec;
            if (dec < 1) throw "in_p->origImInfo.dec < 1";
            // Origins are in full-size pixels, so the distance is divided by dec to give the
            // block's place in the region.
            const int dx = (blk_p->origImInfo.x - in_p->origImInfo.x) / dec;
            const int dy = (blk_p->origImInfo.y - in_p->origImInfo.y) / dec;
            const int x0 = std::max(0, dx), y0 = std::max(0, dy);
            const int w = std::min(in_p->width, dx + blk_p->width) - x0;
            const int h = std::min(in_p->height, dy + blk_p->height) - y0;
            // A block that lies wholly beside the region is no error: the output simply stays a
            // copy of the region.
            if (w > 0 && h > 0) {
                // A partial hit is refused, not clipped. In a region 100 wide, a block of 30 at dx
                // 80 leaves w 20, which is less than 30, so it throws.
                if (dx < 0 || dy < 0 || w < blk_p->width || h < blk_p->height)
                    throw "blk_p reaches outside in_p";
                const cv::Rect rect(x0, y0, w, h);
                for (int i = 0; i < blk_p->numPlane; ++i) {
                    const cv::Mat b = planeMat(blk_p, i);
                    // This is a view on out_p's pixels, so what mergeBlockPlanes writes to dst
                    // lands in the image.
                    cv::Mat dst = planeMat(out_p, i)(rect);
                    if (io || in_p == out_p) {  // the region's seams are read after the block is pasted
                        const cv::Mat aside = dst.clone();
                        mergeBlockPlanes(b, aside, dst, overlap);
                    } else {
                        const cv::Mat src = planeMat(in_p, i)(rect);
                        mergeBlockPlanes(b, src, dst, overlap);
                    }
                }
            }
        }
    });
}

}  // namespace

extern "C" {

// Blends each plane of in_p with the matching part of the brush by one constant weight. The
// unnamed pointer is ignored, and the parameter block is a single float.
int nxbMergeBrush(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* brush_p, void*,
                  NXPImage* out_p, const void* param_p) {
    const nx::StepSpec s{"nxbMergeBrush", "nxbMergeBrush", 1, 4};
    return nx::runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "!in_p || !out_p";
            if (in_p->type != IMTYPE_16S || !nx::hasPlanes(in_p, in_p->numPlane) || in_p->numPlane < 1)
                throw "in_p->type != 16S";
            // The brush may have more planes than in_p but not fewer, since the loop below pairs
            // them by index.
            if (!brush_p || brush_p->type != IMTYPE_16S || !nx::hasPlanes(brush_p, in_p->numPlane))
                throw "brush_p is not a 16S image with in_p's planes";
            if (in_p->origImInfo.dec < 1) throw "in_p->origImInfo.dec < 1";
            // Shaping an output that is the brush would release or move the brush before it is read.
            NX_CHECK_OUTPUT_APART("nxbMergeBrush", out_p, (brush_p));
        },
        [&](CProgMsg& pm, NXStepCache*) {
            if (NXPImClone(in_p, out_p, 1) != NXRC_OK) throw "nxbMergeBrush - NXRC_OK!=NXPImClone(in_p, out_p, 1)";
            float weight;
            // memcpy reads the float without asking anything of the type or alignment behind the
            // void pointer.
            std::memcpy(&weight, param_p, 4);
            const int dec = in_p->origImInfo.dec;
            const int dx = (in_p->origImInfo.x - brush_p->origImInfo.x) / dec;
            const int dy = (in_p->origImInfo.y - brush_p->origImInfo.y) / dec;
            // Checked before the loop, because a negative offset would pass the size test there
            // and give an invalid rectangle.
            if (dx < 0 || dy < 0) throw "brush_p lies right of or below in_p";
            pm.set(in_p->numPlane, 1.0f);
            for (int i = 0; i < in_p->numPlane; ++i) {
                const cv::Mat b = planeMat(brush_p, i), a = planeMat(in_p, i);
                cv::Mat o = planeMat(out_p, i);
                cv::Mat operand;
                // With a brush 1000 wide and in_p 600 wide, dx 300 ends at column 900, so the
                // window is cut out there.
                if (dy + in_p->height <= b.rows && dx + in_p->width <= b.cols)
                    operand = b(cv::Rect(dx, dy, in_p->width, in_p->height));
                else if (b.rows >= in_p->height && b.cols >= in_p->width)
                    operand = b;
                else
                    throw "brush_p plane smaller than in_p";
                constantBlend(a, operand, o, weight);
                if (!pm.proggress()) return false;
            }
            return true;
        },
        {brush_p});
}

// in0_p is the base and in1_p the layer, mixed pixel by pixel through the mask times the opacity.
// When little has changed, only the mask's area is produced, so out_p can be smaller than in0_p
// and callers must go by its size.
int nxbLayerBlend(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in0_p, NXPImage* in1_p, NXPImage* mask_p,
                  NXPImage* out_p, const void* param_p) {
    const nx::StepSpec s{"nxbLayerBlend", "nxbLayerBlend", 0, sizeof(LayerBlendParams)};
    LayerBlendParams p{};
    // Without parameters p stays all zero, so the checks on maskROI below are made only when
    // param_p is given.
    if (param_p) std::memcpy(&p, param_p, sizeof p);
    // A missing, empty or flagless mask is not an error; it makes the step pass the base through.
    const bool maskUsable = mask_p && mask_p->flags != 0 && mask_p->width > 0 && mask_p->height > 0;
    // Set before the record is refreshed: only the mask changed since the last run.
    bool onlyMask = false;
    // Taken before runStep, since the body cannot see whether its record was just created.
    const bool fresh = cache_pp && !*cache_pp;
    return nx::runStep(
        s, cache_pp, prog, in0_p, out_p, param_p,
        [&] {
            if (!in0_p || !in1_p || !out_p) throw "!in_p || !out_p ";
            if (in0_p->type != IMTYPE_16S || in0_p->type != in1_p->type)
                throw "in0_p->type != IMTYPE_16S || in0_p->type != in1_p->type";
            if (in0_p->width != in1_p->width || in0_p->height != in1_p->height)
                throw "in0_p->width != in1_p->width || in0_p->height =! in1_p->height";
            // Equal region and reduction mean that the same index addresses the same picture point
            // in both images.
            if (std::memcmp(&in0_p->origImInfo, &in1_p->origImInfo, sizeof(NXROI)) != 0)
                throw "0 != memcmp(&(in0_p->origImInfo), &(in1_p->origImInfo), sizeof(NXROI) )";
            if (param_p && p.maskROI.dec != 1) throw "1 != param_p->maskROI.dec";
            if (p.layerMode == LAYERMODE_NORMAL && in0_p->numPlane != in1_p->numPlane)
                throw "param_p->layerMode == LAYERMODE_NORMAL && (in0_p->numPlane != in1_p->numPlane)";
            if (p.layerMode == LAYERMODE_SONLY && in0_p->numPlane != 3)
                throw "param_p->layerMode == LAYERMODE_SONLY && in0_p->numPlane!=3";
            if (!nx::hasPlanes(in0_p, in0_p->numPlane) || !nx::hasPlanes(in1_p, in1_p->numPlane) || in0_p->numPlane < 1)
                throw "in0_p or in1_p has no planes";
            if (in0_p->origImInfo.dec < 1) throw "in0_p->origImInfo.dec < 1";
            // Full size is required because the mask is cut and reduced to the base's scale
            // further down.
            if (maskUsable && (mask_p->type != IMTYPE_8U || !nx::hasPlanes(mask_p, 1) || mask_p->origImInfo.dec != 1))
                throw "mask_p is not a full-size 8U mask";
            NX_CHECK_OUTPUT_APART("nxbLayerBlend", out_p, (in1_p, mask_p));
            if (cache_pp && *cache_pp) {  // a null address is refused by the frame next
                LayerBlendParams last;
                std::memcpy(&last, stepParams(*cache_pp), sizeof last);
                // maskROI is deliberately not part of the comparison: a moved or resized mask area
                // still counts as a change of the mask alone.
                onlyMask = !(in1_p->flags & IMFLAG_CHANGED) && last.layerMode == p.layerMode &&
                           last.opacity == p.opacity && last.order == p.order;
            }
        },
        [&](CProgMsg&, NXStepCache*) {
            if (!maskUsable || p.layerMode == LAYERMODE_SONLY) {
                // Nothing to blend: the base goes through unchanged.
                if (NXPImClone(in0_p, out_p, 0) != NXRC_OK) throw "NXRC_OK!=NXPImClone(in0_p, out_p, 1)";
                return true;
            }
            if (p.layerMode != LAYERMODE_NORMAL) throw " ";
            const int dec = in0_p->origImInfo.dec, W = in0_p->width, H = in0_p->height;
            // Turns the mask area into in0_p's pixels and clips it. With dec 2, W 400, origin 100
            // and a mask at 700 that is 300 wide, x is 300 and w is 150, cut to 100.
            int x = std::max(0, (p.maskROI.x - in0_p->origImInfo.x) / dec);
            int y = std::max(0, (p.maskROI.y - in0_p->origImInfo.y) / dec);
            int w = p.maskROI.width / dec, h = p.maskROI.height / dec;
            x = std::min(x, W - 1);
            y = std::min(y, H - 1);
            w = std::min(w, W - x);
            h = std::min(h, H - y);
            // The smaller output is chosen only on a first run or when the mask alone changed;
            // after other changes the whole image is blended. An empty area also leads to the
            // whole image.
            const bool partial = (w < W || h < H) && w > 0 && h > 0 && (fresh || onlyMask);
            // Declared ahead of the branch because base and layer may point into them until the
            // blend is done.
            TempRecord t0, t1;
            NXPImage* base = in0_p;
            NXPImage* layer = in1_p;
            if (partial) {
                // The rectangle is already in in0_p's own pixels, so its dec is 1.
                NXROI r{1, x, y, w, h};
                if (nxNXPImageROIcopy(in0_p, &r, &t0.r) != NXRC_OK)
                    throw "NXRC_OK != nxNXPImageROIcopy(in0_p, param_p->maskROI, tin0_p)";
                if (nxNXPImageROIcopy(in1_p, &r, &t1.r) != NXRC_OK)
                    throw "NXRC_OK != nxNXPImageROIcopy(in0_p, param_p->maskROI, tin1_p)";
                base = &t0.r;
                layer = &t1.r;
            }
            if (NXPImClone(base, out_p, 1) != NXRC_OK) throw "NXRC_OK!=NXPImClone(in0_p, out_p, 1)";
            const int bdec = base->origImInfo.dec;
            // The mask is asked for in its own full-size pixels at the base's reduction. A base at
            // x 700, 100 pixels wide with dec 2, needs 200 mask pixels from 700 on, for a mask
            // with origin 0. The base's origin is used here, so a cut-out piece must carry its own
            // position.
            NXROI mr{bdec, base->origImInfo.x - mask_p->origImInfo.x, base->origImInfo.y - mask_p->origImInfo.y,
                     bdec * base->width, bdec * base->height};
            TempRecord m;
            if (nxNXPImageROIcopy(mask_p, &mr, &m.r) != NXRC_OK) throw "mask_p does not cover in0_p";
            const cv::Mat mk = planeMat(&m.r, 0);
            const float op = p.opacity;
            for (int i = 0; i < base->numPlane; ++i) {
                // The mask weight goes to whichever image is on top, so order swaps the roles
                // without touching the loop below.
                const cv::Mat top = planeMat(p.order ? base : layer, i), bottom = planeMat(p.order ? layer : base, i);
                cv::Mat o = planeMat(out_p, i);
#pragma omp parallel for schedule(static)
                for (int yy = 0; yy < o.rows; ++yy) {
                    const short* t = top.ptr<short>(yy);
                    const short* b = bottom.ptr<short>(yy);
                    const unsigned char* mm = mk.ptr<unsigned char>(yy);
                    short* d = o.ptr<short>(yy);
                    for (int xx = 0; xx < o.cols; ++xx) {
                        // Mask 128 at opacity 0.5 gives a = 0.251; top 20000 over bottom 10000
                        // then becomes 12510.
                        const float a = mm[xx] / 255.0f * op;
                        const float v = std::nearbyint(t[xx] * a + b[xx] * (1.0f - a));
                        // The opacity is not limited above, and an a beyond 0..1 runs past both
                        // inputs, so the value is clamped before it is narrowed.
                        d[xx] = static_cast<short>(std::clamp(v, -32768.0f, 32767.0f));
                    }
                }
            }
            return true;
        },
        {in1_p, maskUsable ? mask_p : nullptr});  // without a mask the base is copied every time
}

// Leaves in_p as it is and builds the result in out_p, which must not be the block.
int nxbMergeBlock(NXPImage* blk_p, NXPImage* in_p, NXPImage* out_p, int overlap) {
    return mergeBlock("nxbMergeBlock", blk_p, in_p, out_p, overlap, false);
}

// Passes io_p as both region and output, so mergeBlock reads the seams from a copy of the pixels
// it overwrites.
int nxbMergeBlockInplace(NXPImage* blk_p, NXPImage* io_p, int overlap) {
    return mergeBlock("nxbMergeBlockInplace", blk_p, io_p, io_p, overlap, true);
}

}  // extern "C"
