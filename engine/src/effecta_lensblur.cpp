// Lens blurs through the aperture record: the blur-map driven lens blur, the two-pass
// depth-of-field blur, and the conversion of a depth map into a feathered blur map.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bokeh.h"
#include "depthblurmap.h"
#include "effectchecks.h"
#include "exportframe.h"
#include "nxeffects.h"
#include "nxpimage.h"

namespace {

// Refusals of a lens blur, one text per condition.
struct BlurChecks {
    // The two tables below fill these texts by position, so a new condition needs its text at the
    // same place here and in both tables.
    const char *nulls, *type, *planes, *map, *aperture, *dec, *alias;
};
constexpr BlurChecks kLensBlurChecks{"nxLensBlur - !in_p || !out_p",
                                     "nxLensBlur - in_p->type != 16S",
                                     "nxLensBlur - in_p->numPlane < 3",
                                     "nxLensBlur - mask_p is not an 8-bit plane covering in_p",
                                     "nxLensBlur - aperture_p is not three square 16-bit planes",
                                     "nxLensBlur - in_p->origImInfo.dec < 1",
                                     "nxLensBlur - out_p is mask_p or aperture_p"};
constexpr BlurChecks kDofChecks{"nxLensBlurDOF - !in_p || !out_p",
                                "nxLensBlurDOF - in_p->type != 16S",
                                "nxLensBlurDOF - in_p->numPlane < 3",
                                "nxLensBlurDOF - depthMap_p is not an 8-bit plane covering in_p",
                                "nxLensBlurDOF - aperture_p is not three square 16-bit planes",
                                "nxLensBlurDOF - in_p->origImInfo.dec < 1",
                                "nxLensBlurDOF - out_p is depthMap_p or aperture_p"};

// Every record a lens blur reads is checked before it is touched. The output must be neither
// map nor aperture, or preparing it would release the planes about to be read.
void checkBlurRecords(const BlurChecks& t, const NXPImage* in_p, const NXPImage* out_p, const NXPImage* map_p,
                      const NXPImage* aperture_p) {
    // The null test has to come first, because the tests after it read through in_p. A wrong
    // sample type is tested before the coverage so that it gets its own text instead of the one
    // about planes.
    nx::require(in_p && out_p, t.nulls);
    nx::require(in_p->type == IMTYPE_16S, t.type);
    nx::require(nx::recordCovers(in_p, IMTYPE_16S, 3, in_p->width, in_p->height), t.planes);
    nx::require(nx::maskCovers(map_p, in_p), t.map);
    nx::require(nx::apertureFits(aperture_p), t.aperture);
    // The callers divide their blur amounts and the map's smoothing by dec, so zero must be
    // stopped here.
    nx::require(in_p->origImInfo.dec >= 1, t.dec);
    nx::require(out_p != map_p && out_p != aperture_p, t.alias);
}

// Headers over the first three planes of a record (the colour planes the kernels read).
std::vector<cv::Mat> firstThree(const NXPImage* r) {
    std::vector<cv::Mat> all;
    NXPImToMats(r, all);
    // Planes beyond the third are dropped from the list only; the record keeps them. The caller
    // must have checked that three exist, since resize would pad a shorter list with empty
    // matrices.
    all.resize(3);
    return all;
}

// The map's first plane, cut to the image's size.
cv::Mat mapPlane(const NXPImage* map_p, const NXPImage* img_p) {
    std::vector<cv::Mat> m;
    NXPImToMats(map_p, m);
    // The result is a view into the record's own pixels, not a copy: a caller that wants to change
    // it must clone it first. The rectangle has to lie inside the plane, which checkBlurRecords
    // establishes beforehand.
    return m[0](cv::Rect(0, 0, img_p->width, img_p->height));
}

// The smoothing that keeps layer edges soft; weaker on a reduced preview, none below dec 3.
void smoothMap(cv::Mat& map, int dec) {
    // At dec 1 sigma is 1.5 and at dec 2 it is 0.75, so both are blurred; at dec 3 it is 0.5 and
    // the map stays as it is.
    const double sigma = 1.5 / dec;
    if (sigma > 0.7) cv::GaussianBlur(map, map, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
}

}  // namespace

extern "C" {

NX_EXPORT int nxLensBlur(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p,
                         NXPImage* aperture_p, int invertMask, float amount, float highlightBoost,
                         float highlightThreshold) {
    // The work is split in two callbacks: the first checks the records and prepares out_p, the
    // second blurs and relies on both having been done.
    return nx::runEffect(
        {"nxLensblur \n", nx::FailFamily::LensBlur}, progress_p,
        [&] {
            checkBlurRecords(kLensBlurChecks, in_p, out_p, mask_p, aperture_p);
            NX_CHECK_RECORDS("nxLensBlur", out_p, (in_p, mask_p, aperture_p), (mask_p, aperture_p));
            NX_CHECK_FINITE("nxLensBlur", amount, highlightBoost, highlightThreshold);
            // The kernel is handed the planes of out_p and none of in_p, so the picture must
            // already be in the output before the blur starts.
            NXPImClone(in_p, out_p, 0);
        },
        [&](CProgMsg& prog) {
            const int dec = in_p->origImInfo.dec;
            // The amount shrinks with the preview: 20 at dec 4 becomes 5, which covers the same
            // part of the picture.
            const float a = amount / static_cast<float>(dec);
            // Inversion and smoothing both write in place, so they work on a clone and the
            // caller's mask keeps its values.
            cv::Mat map = mapPlane(mask_p, in_p).clone();
            if (invertMask) cv::subtract(cv::Scalar(255), map, map);
            smoothMap(map, dec);
            std::vector<cv::Mat> planes = firstThree(out_p), aperture = firstThree(aperture_p);
            return runBokeh(planes, aperture, map, &prog, static_cast<double>(a), highlightBoost,
                            highlightThreshold) != 0;
        });
}

NX_EXPORT int nxLensBlurDOF(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* depthMap_p,
                            NXPImage* aperture_p, int focus, float dof, float fgAmount, float bgAmount,
                            float hiliteBoost, float hiliteThreshold) {
    return nx::runEffect({"nxLensBlurDOF"}, progress_p, [&](CProgMsg& prog) {
        checkBlurRecords(kDofChecks, in_p, out_p, depthMap_p, aperture_p);
        NX_CHECK_RECORDS("nxLensBlurDOF", out_p, (in_p, depthMap_p, aperture_p), (depthMap_p, aperture_p));
        NX_CHECK_FINITE("nxLensBlurDOF", dof, fgAmount, bgAmount, hiliteBoost, hiliteThreshold);
        NXPImClone(in_p, out_p, 0);
        const int dec = in_p->origImInfo.dec;
        const cv::Mat depth = mapPlane(depthMap_p, in_p);
        std::vector<cv::Mat> planes = firstThree(out_p), aperture = firstThree(aperture_p);
        // Focus is held to the range of an 8-bit depth. At 255 no depth lies above it and the
        // first pass is skipped; at 0 none lies below and the second is skipped. A focus of 128
        // runs both.
        const int f = std::min(255, std::max(0, focus));
        // Both passes share this buffer. Smoothing touches only the buffer, never depth, so the
        // second pass derives its map from the unsmoothed depth again.
        cv::Mat map(depth.size(), CV_8UC1);
        if (f < 255) {  // behind the zone of sharpness
            depthMapToBlurMap(depth, map, 1, static_cast<float>(f), dof);
            smoothMap(map, dec);
            // A zero result ends the run here, before the foreground pass is tried.
            if (runBokeh(planes, aperture, map, &prog, static_cast<double>(bgAmount) / dec, hiliteBoost,
                         hiliteThreshold) == 0)
                return false;
        }
        // This pass works on the same planes, so it starts from the picture the background pass
        // has already blurred. Swapping the two would change the result.
        if (f > 0) {  // in front of it
            depthMapToBlurMap(depth, map, 0, static_cast<float>(f), dof);
            smoothMap(map, dec);
            if (runBokehForeground(planes, aperture, map, &prog, fgAmount / static_cast<float>(dec),
                                   hiliteBoost, hiliteThreshold) == 0)
                return false;
        }
        return true;
    });
}

NX_EXPORT int nxDepthMapToBlurMap(NXProgress* progress_p, NXPImage* depthIn_p, NXPImage* blurMapOut_p,
                                  int focus, float dof, float feather) {
    return nx::runEffect({"nxDepthMapToBlurMap"}, progress_p, [&](CProgMsg&) {
        nx::require(depthIn_p && blurMapOut_p, "nxDepthMapToBlurMap - !depthIn_p || !blurMapOut_p");
        nx::require(depthIn_p->type == IMTYPE_8U && depthIn_p->numPlane == 1,
                    "nxDepthMapToBlurMap - depthIn_p->type != IMTYPE_8U || depthIn_p->numPlane != 1");
        // A NaN feather fails both comparisons and is refused here too.
        nx::require(feather >= 0.0f && feather <= 30.0f, "nxDepthMapToBlurMap - feather<0 || feather>30");
        nx::require(depthIn_p->origImInfo.dec >= 1, "nxDepthMapToBlurMap - depthIn_p->origImInfo.dec < 1");
        NX_CHECK_RECORDS("nxDepthMapToBlurMap", blurMapOut_p, (depthIn_p), (depthIn_p));
        NX_CHECK_FINITE("nxDepthMapToBlurMap", dof, feather);
        NXPImClone(depthIn_p, blurMapOut_p, 1);
        std::vector<cv::Mat> d, b;
        NXPImToMats(depthIn_p, d);
        NXPImToMats(blurMapOut_p, b);
        // This is a reference to the header over the output record, so each later step must write
        // into its existing pixels; pointing it at a new matrix would leave the record without the
        // result.
        cv::Mat& map = b[0];
        depthMapToBlurMap(d[0], map, 2, static_cast<float>(focus), dof);
        // Feather is scaled to the preview like the blur amounts. A feather of 3 at dec 4 gives
        // 0.75, which is under 1 and leaves the map unfeathered; 30 at dec 10 gives 3 and takes
        // the direct blur.
        const float fe = feather / static_cast<float>(depthIn_p->origImInfo.dec);
        if (fe >= 1.0f && fe <= 4.0f) {
            cv::Mat t;
            cv::GaussianBlur(map, t, cv::Size(0, 0), fe, fe, cv::BORDER_REFLECT_101);
            t.copyTo(map);
        } else if (fe > 4.0f) {
            // A wide feather is blurred on a copy reduced by 4 / fe (at least one sample a side).
            const double s = 4.0 / fe;
            // With fe at 16 the scale is 0.25, so a 1000 by 600 map is reduced to 250 by 150. A
            // side of 3 pixels at fe 30 would round to 0, a size OpenCV's resize rejects, hence
            // the minimum of 1.
            const cv::Size small(std::max(1, static_cast<int>(std::lround(map.cols * s))),
                                 std::max(1, static_cast<int>(std::lround(map.rows * s))));
            cv::Mat r, g;
            cv::resize(map, r, small, 0, 0, cv::INTER_AREA);
            cv::GaussianBlur(r, g, cv::Size(0, 0), fe, fe, cv::BORDER_REPLICATE);
            // The target already has the requested size and the source's type, so resize fills the
            // output's pixels without allocating new ones.
            cv::resize(g, map, map.size(), 0, 0, cv::INTER_CUBIC);
        }
        return true;
    });
}

}  // extern "C"
