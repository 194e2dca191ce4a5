// Star filter and reflector: light added to the highlights, or a band of light across the picture.
#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "effectchecks.h"
#include "exportframe.h"
#include "nxeffects.h"
#include "nxpimage.h"
#include "reflector.h"
#include "starkernels.h"
#include "starpoints.h"

namespace {

bool colourImage(const NXPImage* r) {
    return nx::recordCovers(r, IMTYPE_16S, 3, r->width, r->height) && r->numPlane == 3;
}

}  // namespace

extern "C" {

NX_EXPORT int nxStarFilter(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int /*type*/,
                           int effectsOnly, int nop, float threshold, float intensity, float length,
                           float angle, float sharpeness, float saturation, float rainbowIntensity,
                           float rainbowfreq, float secondIntensity, float softflareIntensity,
                           NXPImage* mask_p) {
    return nx::runEffect({"nxStarFilter"}, progress_p, [&](CProgMsg&) {
        nx::require(in_p && out_p, "nxStarFilter - !in_p || !out_p");
        nx::require(colourImage(in_p), "nxStarFilter - in_p->type != 16S || in_p->numPlane != 3");
        nx::require(nop >= 1 && nop <= 60, "nxStarFilter - nop < 1 || nop > 60");
        angle = std::fmod(angle, 360.0f);
        nx::require(in_p->origImInfo.dec >= 1, "nxStarFilter - in_p->origImInfo.dec < 1");
        // Stars are found on the whole source image the input was cut from (the input itself
        // when it has no owner), so preview and final render find the same ones.
        const NXPImage* owner = in_p->owner ? in_p->owner : in_p;
        nx::require(nx::recordCovers(owner, IMTYPE_16S, 3, owner->width, owner->height) && owner->width > 0 &&
                        owner->height > 0,
                    "nxStarFilter - owner of in_p is not a 16-bit image of three planes");
        // The length is a fraction of the source picture's longer side: beyond twice that side a
        // ray only reaches further off the canvas. The limit follows the source picture (the
        // owner, which a record claiming a far larger source cannot pass), never the cut-out's
        // size, or a preview cut from the picture would draw shorter stars than the full run.
        {
            const NXROI& r = in_p->origImInfo;
            const float claimed = static_cast<float>(std::max(1, std::max(r.width, r.height)));
            const float held = static_cast<float>(std::max(owner->width, owner->height));
            const float limit = std::min(2.0f, 2.0f * held / claimed);
            length = nx::clampTo(length, -limit, limit);
        }
        // No mask (or an empty record) leaves every star to the threshold.
        const bool hasMask = mask_p && mask_p->numPlane > 0 && mask_p->width > 0 && mask_p->height > 0;
        nx::require(!hasMask || nx::recordCovers(mask_p, IMTYPE_8U, 1, 1, 1),
                    "nxStarFilter - mask_p is not an 8-bit mask");

        // The reduced copies come first: the output may be the very record the input was cut from.
        NX_CHECK_RECORDS("nxStarFilter", out_p, (in_p, mask_p), (mask_p));
        NX_CHECK_FINITE("nxStarFilter", threshold, intensity, length, angle, sharpeness, saturation, rainbowIntensity, rainbowfreq, secondIntensity, softflareIntensity);
        std::vector<cv::Mat> src, maskPlanes;
        NXPImToMats(owner, src);
        const int L = std::max(owner->width, owner->height);
        const int f = L > 1000 ? static_cast<int>(L / 1000.0) : 1;
        const cv::Size reduced(std::max(1, owner->width / f),
                               std::max(1, owner->height / f));  // thin strips too
        std::vector<cv::Mat> small(3);
        for (int k = 0; k < 3; ++k) cv::resize(src[k], small[k], reduced, 0, 0, cv::INTER_LINEAR);
        cv::Mat mask;
        if (hasMask) {
            NXPImToMats(mask_p, maskPlanes);
            cv::resize(maskPlanes[0], mask, reduced, 0, 0, cv::INTER_LINEAR);
        } else {
            mask = cv::Mat(reduced, CV_8UC1, cv::Scalar(127));
        }
        NXPImClone(in_p, out_p, 0);
        std::vector<cv::Mat> out;
        NXPImToMats(out_p, out);

        cv::Mat starMap(reduced, CV_16SC1);
        if (!detectStarPoints(progress_p, small, starMap)) return false;
        std::vector<StarPoint> points;
        collectStarPoints(small, points, starMap, mask, 0, 0, f);
        if (effectsOnly == 1)
            for (cv::Mat& p : out) p.setTo(0);
        const NXROI& roi = in_p->origImInfo;
        return drawStars(progress_p, out, points, nop, roi.width, roi.height, threshold, length, sharpeness,
                         intensity, angle, saturation, rainbowIntensity, rainbowfreq, secondIntensity,
                         softflareIntensity, roi.x, roi.y, roi.dec);
    });
}

NX_EXPORT int nxReflector(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type, float intensity,
                          float falloff, float position, float direction) {
    return nx::runEffect({"nxReflector"}, progress_p, [&](CProgMsg&) {
        nx::require(in_p && out_p, "nxReflector - !in_p || !out_p");
        nx::require(colourImage(in_p), "nxReflector - in_p->type != 16S || in_p->numPlane != 3");
        nx::require(in_p->origImInfo.dec >= 1, "nxReflector - in_p->origImInfo.dec < 1");
        NX_CHECK_RECORDS("nxReflector", out_p, (in_p), ());
        NX_CHECK_FINITE("nxReflector", intensity, falloff, position, direction);
        // The light's edge a few picture sizes away lights everything or nothing already.
        position = nx::clampTo(position, -4.0f, 5.0f);
        // An edge a million picture sizes wide is flat across the picture to within 1e-6; wider,
        // its width overflows and the light plane would be NaN.
        falloff = nx::clampTo(falloff, -1.0e6f, 1.0e6f);
        direction = std::fmod(direction, 360.0f);
        NXPImClone(in_p, out_p, 0);
        std::vector<cv::Mat> out;
        NXPImToMats(out_p, out);
        const NXROI& roi = in_p->origImInfo;
        // The light follows the source coordinates, so a preview shows it where the full run puts it.
        buildReflectorMap(progress_p, out, out, type, static_cast<int>(direction), roi.x, roi.y, roi.dec,
                          roi.height, roi.width, intensity, falloff, position);
        return true;
    });
}

}  // extern "C"
