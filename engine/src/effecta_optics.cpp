// Geometric, motion and colour-filter operations: each runs a one-plane kernel over the three
// colour planes of the input, one progress step per plane.
#include <vector>

#include <opencv2/core.hpp>

#include "colorplanes.h"
#include "distortion.h"
#include "effectchecks.h"
#include "exportframe.h"
#include "motionblur.h"
#include "nxeffects.h"
#include "nxpimage.h"

namespace {

// Planes of a three-plane 16-bit input and of its output, reallocated without copying.
struct ColourPlanes {
    // The same index in both lists means the same colour plane. Results are not copied back
    // afterwards, so a kernel has to write into the memory that out[k] already refers to; giving
    // out[k] a new buffer would cut it off from the output record.
    std::vector<cv::Mat> in, out;
};

ColourPlanes prepare(NXPImage* in_p, NXPImage* out_p, const char* nullText, const char* typeText) {
    // The null test comes first because the next check reads in_p. Both run before the clone, so a
    // refused input leaves the output record as it was.
    nx::require(in_p && out_p, nullText);
    nx::require(nx::recordCovers(in_p, IMTYPE_16S, 3, in_p->width, in_p->height) && in_p->numPlane == 3,
                typeText);
    // The clone has to precede NXPImToMats on out_p, which must see the reallocated planes. Since
    // no samples are carried over, every later path has to fill all three planes itself, even when
    // the effect changes nothing.
    NXPImClone(in_p, out_p, 1);
    ColourPlanes p;
    NXPImToMats(in_p, p.in);
    NXPImToMats(out_p, p.out);
    return p;
}

// Runs kernel(in, out) on planes 0, 1, 2 with a progress step after each; false when stopped.
template <typename Kernel>
bool eachPlane(CProgMsg& prog, ColourPlanes& p, Kernel kernel) {
    prog.set(3, 1.0f);
    for (int k = 0; k < 3; ++k) {
        kernel(p.in[k], p.out[k]);
        // A stop is noticed between planes, not inside a kernel. A stop reported after plane 0
        // leaves planes 1 and 2 unwritten, so the output is unusable after false.
        if (!prog.proggress()) return false;
    }
    return true;
}

// Input and output planes agree in size and type after prepare, so copyTo keeps the output's
// buffer and the samples land in the record. A plain assignment would only rebind the header.
void copyPlane(const cv::Mat& in, cv::Mat& out) { in.copyTo(out); }

}  // namespace

extern "C" {

NX_EXPORT int nxMotionBlur(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type, int level,
                           int centerX, int centerY, int angle) {
    return nx::runEffect({"nxMotionBlur"}, progress_p, [&](CProgMsg& prog) {
        NX_CHECK_RECORDS("nxMotionBlur", out_p, (in_p), ());
        ColourPlanes p = prepare(in_p, out_p, "nxMotionBlur - !in_p || !out_p",
                                 "nxMotionBlur - in_p->type != 16S || in_p->numPlane != 3");
        // An unknown type blurs nothing; the output must still be the input, not stale memory.
        if (level != 0 && (type < 0 || type > 4)) return eachPlane(prog, p, copyPlane);
        // A streak or turn longer than twice the picture (or a full circle) changes nothing more
        // but the size of the kernel.
        const int maxLevel = std::max(360, 2 * std::max(in_p->width, in_p->height));
        // The sign survives the clamp. A 4000 x 3000 picture allows 8000 either way, so -9000
        // becomes -8000; a 100 x 80 picture still allows 360, a full turn.
        level = std::min(std::max(level, -maxLevel), maxLevel);
        // The remainder keeps the sign of the angle: 450 becomes 90 and -450 becomes -90, so the
        // value stays within -359 to 359.
        angle %= 360;
        // The order is x, then y: the column is held against the width and the row against the
        // height.
        const double centre[2] = {static_cast<double>(nx::clampCentre(centerX, in_p->width)),
                                  static_cast<double>(nx::clampCentre(centerY, in_p->height))};
        // Built once from the plane size and applied to all three planes, so the colours are
        // displaced alike and no fringes appear between them.
        const CMotionBlur blur(p.in[0].size(), static_cast<unsigned>(type), level, centre, angle);
        return eachPlane(prog, p, [&](const cv::Mat& in, cv::Mat& out) { blur.apply(in, out); });
    });
}

NX_EXPORT int nxFishEyeDistortion(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type,
                                  int centerX, int centerY, float level) {
    return nx::runEffect({"nxFishEyeDistortion"}, progress_p, [&](CProgMsg& prog) {
        NX_CHECK_RECORDS("nxFishEyeDistortion", out_p, (in_p), ());
        NX_CHECK_FINITE("nxFishEyeDistortion", level);
        ColourPlanes p = prepare(in_p, out_p, "nxFishEyeDistortion - !in_p || !out_p",
                                 "nxFishEyeDistortion - in_p->type != 16S || in_p->numPlane != 3");
        const double centre[2] = {static_cast<double>(nx::clampCentre(centerX, in_p->width)),
                                  static_cast<double>(nx::clampCentre(centerY, in_p->height))};
        // The map depends on geometry and level, not on samples, so one map serves every plane and
        // the colours stay aligned.
        const CDistortionMap map = CDistortionMap::fishEye(p.in[0].size(), type, centre, level);
        // Type 0 maps nothing: the output is the input.
        if (!map.changesOutput()) return eachPlane(prog, p, copyPlane);
        return eachPlane(prog, p, [&](const cv::Mat& in, cv::Mat& out) { map.apply(in, out); });
    });
}

NX_EXPORT int nxGeomDistortion(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type, int centerX,
                               int centerY, float levelX, float levelY, float scaleX, float scaleY) {
    return nx::runEffect({"nxGeomDistortion"}, progress_p, [&](CProgMsg& prog) {
        nx::require(in_p && out_p, "nxGeomDistortion - !in_p || !out_p");
        // Both scales are divided into 1 further down, so zero is refused before any output is
        // prepared.
        nx::require(scaleX != 0 && scaleY != 0, "nxGeomDistortion - scaleX == 0 || scaleY == 0");
        NX_CHECK_RECORDS("nxGeomDistortion", out_p, (in_p), ());
        NX_CHECK_FINITE("nxGeomDistortion", levelX, levelY, scaleX, scaleY);
        ColourPlanes p = prepare(in_p, out_p, "nxGeomDistortion - !in_p || !out_p",
                                 "nxGeomDistortion - in_p->type != 16S || in_p->numPlane != 3");
        // The maps take reciprocals: a scaleX of 2 is passed on as 0.5.
        const float sx = 1.0f / scaleX, sy = 1.0f / scaleY;
        const double centre[2] = {static_cast<double>(nx::clampCentre(centerX, in_p->width)),
                                  static_cast<double>(nx::clampCentre(centerY, in_p->height))};
        const cv::Size size = p.in[0].size();
        // Types 0 and 1 share the radial map, and every other value, negative ones included,
        // selects the tangential one. There is no copying fallback for unknown types here.
        const CDistortionMap map = type == 0 || type == 1
                                       ? CDistortionMap::radial(size, centre, levelX, levelY, sx, sy)
                                       : CDistortionMap::tangential(size, centre, levelX, levelY, sx, sy);
        return eachPlane(prog, p, [&](const cv::Mat& in, cv::Mat& out) { map.apply(in, out); });
    });
}

NX_EXPORT int nxColorFiltering(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p,
                               const float* gain, const float* offset) {
    return nx::runEffect({"nxColorFiltering"}, progress_p, [&](CProgMsg& prog) {
        nx::require(in_p && out_p, "nxColorFiltering - !in_p || !out_p");
        nx::require(gain && offset, "nxColorFiltering - !gain || !offset");
        // A null mask is allowed and means full strength. A given one must cover the image,
        // because the crop below takes a rectangle of the image's size from its top-left corner
        // and OpenCV rejects a rectangle that reaches outside. This test reads in_p, so it follows
        // the null test.
        nx::require(!mask_p || nx::maskCovers(mask_p, in_p), "nxColorFiltering - mask_p does not cover in_p");
        NX_CHECK_RECORDS("nxColorFiltering", out_p, (in_p, mask_p), (mask_p));
        NX_CHECK_FINITE("nxColorFiltering", gain[0], gain[1], gain[2], offset[0], offset[1], offset[2]);
        ColourPlanes p = prepare(in_p, out_p, "nxColorFiltering - !in_p || !out_p",
                                 "nxColorFiltering - in_p->type != 16S || in_p->numPlane != 3");
        cv::Mat mask;
        if (mask_p) {
            std::vector<cv::Mat> m;
            NXPImToMats(mask_p, m);
            // The crop is a header onto the same samples, not a copy, so a larger mask costs
            // nothing extra.
            mask = m[0](cv::Rect(0, 0, in_p->width, in_p->height));
        } else {
            mask = cv::Mat(in_p->height, in_p->width, CV_8UC1, cv::Scalar(255));  // full strength everywhere
        }
        // k tracks the plane number because eachPlane calls the kernel once per plane in ascending
        // order. Running the planes in parallel or in another order would pair them with the wrong
        // gain and offset.
        int k = 0;
        return eachPlane(prog, p, [&](const cv::Mat& in, cv::Mat& out) {
            colorFilterPlane(in, out, mask, gain[k], offset[k]);
            ++k;
        });
    });
}

}  // extern "C"
