// Lens aperture operations: building the three kernel planes of the aperture record, reshaping
// an existing (possibly loaded) aperture, and the colour-fringe scaling of a whole image.
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "aperture.h"
#include "colorplanes.h"
#include "effectchecks.h"
#include "exportframe.h"
#include "kernelresize.h"
#include "nxeffects.h"
#include "nxpimage.h"

namespace {

// Radius factor of plane k: plane 0 shrinks and plane 2 grows with a positive aberration.
float planeScale(int k, float chromaticAberration) {
    return static_cast<float>(0.8 + (k - 1) * 0.2 * static_cast<double>(chromaticAberration));
}

void boxSmooth(const cv::Mat& in, cv::Mat& out) {
    cv::blur(in, out, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
}

}  // namespace

extern "C" {

NX_EXPORT int nxLensAperture(NXProgress* progress_p, NXPImage* aperture_p, int size, int shape,
                             float bladeCurvature, float rotation, float creamy, float chromaticAberration) {
    return nx::runEffect({"nxLensAperture"}, progress_p, [&](CProgMsg&) {
        nx::require(aperture_p != nullptr, "nxLensAperture - !aperture_p");
        // The canvas is (2 size - 1) squared; beyond these a kernel or a polygon means nothing more.
        nx::require(size <= 4096, "nxLensAperture - size > 4096");
        nx::require(shape >= -360 && shape <= 360, "nxLensAperture - shape outside -360..360");
        chromaticAberration = nx::clampTo(chromaticAberration, -1.0f, 1.0f);
        NX_CHECK_RECORDS("nxLensAperture", aperture_p, (), ());
        NX_CHECK_FINITE("nxLensAperture", bladeCurvature, rotation, creamy, chromaticAberration);
        if (nxNXPImageReAlloc(aperture_p, IMTYPE_16S, size, size, 3) <= 0)
            throw "nxLensAperture - 0 >= nxNXPImageReAlloc(aperture_p, IMTYPE_16S, size, size, 3)";
        std::vector<cv::Mat> planes;
        NXPImToMats(aperture_p, planes);
        const int side = 2 * size - 1;
        for (int k = 0; k < 3; ++k) {
            cv::Mat canvas(side, side, CV_8UC1), smooth, kernel;
            drawAperture(canvas, shape, bladeCurvature, rotation, creamy, planeScale(k, chromaticAberration));
            boxSmooth(canvas, smooth);
            smooth.convertTo(kernel, CV_16S, 128.0, 0.0);
            resizeFilterKernel(kernel, planes[k], 0.5f);
        }
        return true;
    });
}

NX_EXPORT int nxModifyAperture(NXProgress* progress_p, NXPImage* aperture_p, float rotation, float creamy,
                               float chromaticAberration) {
    return nx::runEffect({"nxModifierAperture"}, progress_p, [&](CProgMsg&) {
        nx::require(aperture_p != nullptr, "nxModifierAperture - !aperture_p");
        nx::require(aperture_p->width >= 1 && aperture_p->height >= 1 &&
                        nx::recordCovers(aperture_p, IMTYPE_16S, 3, aperture_p->width, aperture_p->height),
                    "nxModifierAperture - aperture_p->type != 16S || aperture_p->numPlane < 3");
        NX_CHECK_RECORDS("nxModifyAperture", nullptr, (aperture_p), ());
        NX_CHECK_FINITE("nxModifyAperture", rotation, creamy, chromaticAberration);
        std::vector<cv::Mat> all;
        NXPImToMats(aperture_p, all);
        std::vector<cv::Mat> planes(all.begin(), all.begin() + 3);
        chromaticAberration = nx::clampTo(chromaticAberration, -1.0f, 1.0f);
        for (cv::Mat& plane : planes) {
            // Reshaped at twice the size so that the rotation and the profile stay smooth.
            cv::Mat big, smooth;
            cv::resize(plane, big, cv::Size(plane.cols * 2, plane.rows * 2), 0, 0, cv::INTER_LINEAR);
            modifyAperturePlane(big, rotation, creamy);
            boxSmooth(big, smooth);
            cv::resize(smooth, plane, plane.size(), 0, 0, cv::INTER_LINEAR);
        }
        applyChromaticAberration(planes, planes, chromaticAberration);
        return true;
    });
}

NX_EXPORT int nxChromaticAberration(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, float amount) {
    return nx::runEffect({"nxChromaticAberration"}, progress_p, [&](CProgMsg&) {
        // Scales above 3 only crop the centre of a plane ever further; they need no bigger copies.
        amount = nx::clampTo(amount, -10.0f, 10.0f);
        nx::require(in_p && out_p, "nxChromaticAberration - !in_p || !out_p");
        NX_CHECK_RECORDS("nxChromaticAberration", out_p, (in_p), ());
        NX_CHECK_FINITE("nxChromaticAberration", amount);
        NXPImClone(in_p, out_p, 1);
        std::vector<cv::Mat> in, out;
        NXPImToMats(in_p, in);
        NXPImToMats(out_p, out);
        applyChromaticAberration(in, out, amount);
        return true;
    });
}

}  // extern "C"
