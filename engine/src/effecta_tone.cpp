// Tone and detail operations on luminance tiles: edge sharpening with detail boost, the general
// tone and colour adjustment, and the two unexported brightness/contrast and solarisation ones.
#include "effecta_tone.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

#include "BlockProcP1.h"
#include "SharpenEdge.h"
#include "ToneCurve.h"
#include "WLSFilter.h"
#include "effectchecks.h"
#include "exportframe.h"
#include "nxeffects.h"
#include "nxpimage.h"
#include "planehelpers.h"

namespace {

// Both ends are included. The callers use it to treat values within a small tolerance of neutral
// as neutral, since exact float comparison would miss settings such as 0.999995.
inline bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

// The view shares the matrix's samples, so changes made through either are seen by both. It must
// not be used after the matrix is reallocated or destroyed. The matrix has to be single-channel
// float, and the step is passed in bytes.
GIMG<float> viewOf(cv::Mat& m) {
    return GIMG<float>(m.cols, m.rows, m.ptr<float>(), static_cast<int>(m.step));
}

// The blocks of the current tile of every plane, or false at the end of the walk.
bool nextTile(CBlockProcNXP& bp, cv::Mat* blocks) {
    // Plane 0 alone decides when the walk ends; the other planes are expected to have the same
    // tile grid, so their blocks are taken without a null test. The caller's array needs one entry
    // per plane.
    cv::Mat* b0 = bp.m_proc[0].getABlock();
    if (!b0) return false;
    // Copying the header does not copy samples: editing blocks[i] in place edits the tile itself.
    blocks[0] = *b0;
    for (int i = 1; i < bp.m_numPlane; ++i) blocks[i] = *bp.m_proc[i].getABlock();
    return true;
}

// Call once after each successful nextTile, when all edits to the blocks are finished. Every plane
// is advanced together, which keeps their walks in step.
void doneTile(CBlockProcNXP& bp) {
    for (int i = 0; i < bp.m_numPlane; ++i) bp.m_proc[i].doneABlock();
}

// Base layer plus reshaped detail of one half tile, with its own smoother, curve and work images.
struct DetailHalf {
    // Nothing here is shared between instances, because two of them run at the same time on
    // different threads. They live across tiles, so equally sized halves reuse their buffers.
    WLSFilter wls;
    CToneCurve curve;
    cv::Mat m, x, g;  // the half, its data term and guide copies

    // Expects the input in m and leaves the result there. The solver replaces m with the smooth
    // base, so the original has to be kept in x to recover the detail. With input 0.50 and base
    // 0.42 the detail is 0.08; if the curve raises it to 0.12, m ends at 0.54.
    void run(int iterations, float lambda, float detailK, float detailBoost) {
        m.copyTo(x);
        m.copyTo(g);
        // The views are made after the copies, since copyTo may reallocate x and g when the tile
        // size changes.
        GIMG<float> V = viewOf(m), X = viewOf(x), G = viewOf(g);
        wls.run(X, V, G, true, iterations, lambda, 1.2f);
        x -= m;  // detail = input - base
        adjustDetailCurve(curve, X, detailBoost, detailK, 0.18f, -0.5f, 0.5f, 3.0f);
        m += x;
    }
};

}  // namespace

// Rows each half of the detail solve reaches past the middle of the block.
constexpr int kDetailOverlap = 24;

extern "C" {

NX_EXPORT int nxSharpenDetial(NXProgress* progress_p, NXPImage* in_p, NXPImage* mask_p /* not read */,
                              NXPImage* out_p, float radius, float sharpen, float edge, float threshold,
                              float detailK, float detailBoost) {
    bool copyOnly = false;
    const int rc = nx::runEffect({"nxSharpenDetail"}, progress_p, [&](CProgMsg& prog) {
        if (!in_p || !out_p) throw "nxSharpenDetial - !in_p || !out_p";
        if (in_p->type != IMTYPE_16S || (in_p->numPlane != 1 && in_p->numPlane != 3))
            throw "nxSharpenDetial - in_p->type != IMTYPE_16S";
        // dec is a divisor below, in integer arithmetic too, so zero must not get through.
        if (in_p->origImInfo.dec < 1) throw "nxSharpenDetial - in_p->origImInfo.dec < 1";
        NX_CHECK_RECORDS("nxSharpenDetial", out_p, (in_p), (mask_p));
        NX_CHECK_FINITE("nxSharpenDetial", radius, sharpen, edge, threshold, detailK, detailBoost);
        // The tile border follows the radius; past 100 pixels it would outgrow the tiles.
        radius = nx::clampTo(radius, -100.0f, 100.0f);
        NXPImClone(in_p, out_p, 1);
        const int dec = in_p->origImInfo.dec;
        // The radius is given in source pixels; at a reduction of 4, a radius of 8 covers 2 pixels
        // of this image.
        const float r = radius / static_cast<float>(dec);
        // Smoothing weakens with the square of the reduction: 0.05 at dec 1, 0.0125 at dec 2, and
        // the floor of 0.001 from dec 8 on. The product is taken in float so a large dec cannot
        // overflow an int.
        const float lambda = std::max(0.001f, 0.05f / (static_cast<float>(dec) * static_cast<float>(dec)));
        // Integer division: 22 iterations at dec 1, 10 at dec 4, and 6 once dec exceeds 16.
        const int iterations = 16 / dec + 6;
        // The border is at least 6 pixels, also for a negative radius; r = 12.5 gives 13.
        const int b = static_cast<int>(std::max(static_cast<double>(r), 5.0) + 1.0);
        // Gains of 1 are neutral, and sharpening needs both to be so before it is skipped. It is
        // also skipped below half a pixel: radius 1 at dec 4 is 0.25, so such a preview shows no
        // sharpening.
        const bool sharpenOn =
            r >= 0.5f && !(within(sharpen, 0.99999f, 1.00001f) && within(edge, 0.99999f, 1.00001f));
        const bool detailOn = !within(detailK, -1e-5f, 1e-5f) || !within(detailBoost, -1e-5f, 1e-5f);
        if (!sharpenOn && !detailOn) {
            copyOnly = true;  // the copy runs after this operation's exit, as an operation of its own
            return true;
        }

        CBlockProcNXP bp;
        bp.init(in_p, nullptr, out_p, 512, 512, true, 3 * b, b, 0);
        // One step covers a tile in all its planes. The grid is known only after init.
        prog.set(bp.m_proc[0].m_numX * bp.m_proc[0].m_numY, 1.0f);
        const int R = bp.m_proc[0].m_tileH + 2 * b, C = bp.m_proc[0].m_tileW + 2 * b;
        CSharpenEdge sharpener(r, threshold);
        sharpener.m_baseGain = sharpen;
        sharpener.m_edgeGain = edge;
        cv::Mat sharpened(R, C, CV_32FC1);
        DetailHalf halves[2];
        const bool colour = bp.m_numPlane == 3;
        cv::Mat blocks[3];
        while (nextTile(bp, blocks)) {
            // For colour images plane 0 holds luminance between this conversion and its reverse
            // below. Sharpening and detail touch that plane alone; a one-plane image is used
            // directly.
            if (colour) colorTwistPlanesA(blocks, true);
            cv::Mat& luma = blocks[0];
            if (sharpenOn) {
                sharpener.Proc(luma, sharpened);
                // Copied rather than assigned: assignment would rebind blocks[0] and leave the
                // tile's own samples unsharpened. The detail step then works on the sharpened
                // luminance.
                sharpened.copyTo(luma);
            }
            if (detailOn && luma.rows < 2 * kDetailOverlap) {
                // Too short to cut into two overlapping halves (small previews and thumbnails):
                // the whole block is solved at once.
                luma.copyTo(halves[0].m);
                halves[0].run(iterations, lambda, detailK, detailBoost);
                halves[0].m.copyTo(luma);
            } else if (detailOn) {
                // Each half extends 24 rows past the middle, so a 600-row block gives two of 324
                // rows and the join has real neighbours on both sides. The halves are copied out
                // because both cover the rows around the middle and each run overwrites its input.
                cv::Mat top, bottom;
                TBSplit(luma, top, bottom, kDetailOverlap);
                top.copyTo(halves[0].m);
                bottom.copyTo(halves[1].m);
#pragma omp parallel for schedule(static) num_threads(2)
                for (int i = 0; i < 2; ++i) halves[i].run(iterations, lambda, detailK, detailBoost);
                TBMerge(halves[0].m, halves[1].m, luma);
            }
            // The planes must be back in their original colour form before the tile is released.
            if (colour) colorTwistPlanesB(blocks, true);
            doneTile(bp);
            if (!prog.proggress()) return false;
        }
        return true;
    });
    // A failed or stopped run leaves the flag false and returns its own code. Otherwise the copy's
    // result becomes the result of the whole call.
    if (copyOnly) return nxCopyImage(nullptr, in_p, out_p);
    return rc;
}

NX_EXPORT int nxAdjustment(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int bLinearBC,
                           float brightness, float contrast, float shadow, float highlight, float saturation,
                           float saturationBoost, float tint, float castMag, float castColor) {
    return nx::runEffect({"nxAdjustment"}, progress_p, [&](CProgMsg& prog) {
        if (!in_p || !out_p) throw "nxAdjustment - !in_p || !out_p";
        if (in_p->type != IMTYPE_16S) throw "nxAdjustment - in_p->type != 16S";
        NX_CHECK_RECORDS("nxAdjustment", out_p, (in_p), ());
        NX_CHECK_FINITE("nxAdjustment", brightness, contrast, shadow, highlight, saturation, saturationBoost, tint, castMag, castColor);
        NXPImClone(in_p, out_p, 1);
        CBlockProcNXP bp;
        bp.init(in_p, nullptr, out_p, 512, 512, true, 6, 2, 0);
        prog.set(bp.m_proc[0].m_numX * bp.m_proc[0].m_numY, 1.0f);
        const bool colour = bp.m_numPlane >= 3;
        // The two modes have different neutral values. Here brightness is a gain, neutral at 1,
        // while in curve mode it is neutral at 0, so the same setting can be idle in one mode and
        // active in the other.
        const bool linearOn = !(within(brightness, 0.99999f, 1.00001f) && within(contrast, -1e-5f, 1e-5f));
        const bool curveOn = !(within(brightness, -1e-5f, 1e-5f) && within(contrast, -1e-5f, 1e-5f) &&
                               within(shadow, -1e-5f, 1e-5f) && within(highlight, -1e-5f, 1e-5f));
        CToneCurve lumaCurve, chromaCurve;
        cv::Mat blocks[3];
        while (nextTile(bp, blocks)) {
            if (colour) colorTwistPlanesA(blocks, true);
            GIMG<float> Y = viewOf(blocks[0]);
            if (bLinearBC) {
                if (linearOn) {
                    // The gain goes first, so contrast acts as an unscaled offset: 0.4 with
                    // brightness 1.5 and contrast 0.1 becomes 0.7, not 0.75. Shadow and highlight
                    // have no effect in this mode.
                    blocks[0] *= brightness;
                    blocks[0] += contrast;
                }
            } else if (curveOn) {
                adjustLumaCurve(lumaCurve, Y, brightness, contrast, shadow, highlight);
            }
            if (colour) {
                GIMG<float> c1 = viewOf(blocks[1]), c2 = viewOf(blocks[2]);
                adjustChromaPlanes(chromaCurve, c1, c2, saturation, saturationBoost, tint, castMag,
                                   castColor);
                colorTwistPlanesB(blocks, true);
            }
            doneTile(bp);
            if (!prog.proggress()) return false;
        }
        return true;
    });
}

int nxBrightnessContrast(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, float brightness,
                         float contrast) {
    return nx::runEffect({"nxBrightnessContrast"}, progress_p, [&](CProgMsg& prog) {
        if (!in_p || !out_p) throw "nxBrightnessContrast - !in_p || !out_p";
        if (in_p->type != IMTYPE_16S) throw "nxBrightnessContrast - in_p->type != 16S";
        NX_CHECK_RECORDS("nxBrightnessContrast", out_p, (in_p), ());
        NX_CHECK_FINITE("nxBrightnessContrast", brightness, contrast);
        // Unlike the tiled operations above, this clone brings the samples along, so the neutral
        // case can return at once with a complete output.
        NXPImClone(in_p, out_p, 0);
        if (within(brightness, 0.99999f, 1.00001f) && within(contrast, -1e-5f, 1e-5f)) return true;
        std::vector<cv::Mat> in, out;
        NXPImToMats(in_p, in);
        NXPImToMats(out_p, out);
        std::vector<CBlockProcP1> procs(in.size());
        int blocks = 0;
        for (std::size_t p = 0; p < in.size(); ++p) {
            procs[p].init(in[p], out[p], 256, 256, true, 7, 3, 0);
            // The total over all planes is needed before progress starts: three planes of 4 x 3
            // blocks make 36 steps.
            blocks += procs[p].m_numX * procs[p].m_numY;
        }
        // One step per block over all planes.
        prog.set(std::max(1, blocks), 1.0f);
        // Each plane is walked to its end before the next, without conversion to luminance, so
        // gain and offset act on the stored planes directly.
        for (CBlockProcP1& bp : procs) {
            while (cv::Mat* blk = bp.getABlock()) {
                *blk *= brightness;
                *blk += contrast;
                bp.doneABlock();
                if (!prog.proggress()) return false;
            }
        }
        return true;
    });
}

int nxSolarisation(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p) {
    return nx::runEffect({"nxSolarisation"}, progress_p, [&](CProgMsg&) {
        if (!in_p || !out_p || !mask_p) throw "nxSolarisation - !in_p || !out_p || !mask_p";
        NX_CHECK_RECORDS("nxSolarisation", out_p, (in_p), ());
        NXPImClone(in_p, out_p, 0);
        return true;
    });
}

}  // extern "C"
