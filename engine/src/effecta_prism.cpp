// Split prism and diffusion: shifted copies of the image in feathered regions around a centre,
// and a tone-shaped glow over the sharp image.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "effectchecks.h"
#include "exportframe.h"
#include "nxeffects.h"
#include "nxp/remap.h"
#include "nxpimage.h"
#include "splitprism.h"

namespace {

bool colourImage(const NXPImage* r) {
    return nx::recordCovers(r, IMTYPE_16S, 3, r->width, r->height) && r->numPlane == 3;
}

}  // namespace

extern "C" {

NX_EXPORT int nxSplitPrism(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p /* not read */,
                           int centerRow, int centerCol, float radius, float rotation, float mixLevel,
                           int numOfSplits, int type) {
    // The feathered region masks live in a work plane of our own: the record passed as mask is
    // the caller's (often the user's mask) and is neither read nor overwritten.
    return nx::runEffect({"nxSplitPrism"}, progress_p, [&](CProgMsg& prog) {
        nx::require(in_p && out_p, "nxSplitPrism - !in_p || !out_p");
        nx::require(colourImage(in_p), "nxSplitPrism - in_p->type != 16S || in_p->numPlane != 3");
        // Region labels are bytes, so at most 256 copies can be told apart.
        nx::require(numOfSplits >= 1 && numOfSplits <= 256,
                    "nxSplitPrism - numOfSplits < 1 || numOfSplits > 256");
        NX_CHECK_RECORDS("nxSplitPrism", out_p, (in_p), (mask_p));
        NX_CHECK_FINITE("nxSplitPrism", radius, rotation, mixLevel);
        NXPImClone(in_p, out_p, 1);
        std::vector<cv::Mat> in, out;
        NXPImToMats(in_p, in);
        NXPImToMats(out_p, out);
        const int w = in_p->width, h = in_p->height, n = numOfSplits;
        // Geometry beyond a few image sizes moves every copy out of the picture anyway; held
        // there, the canvas work and the feather blur stay bounded.
        const int span = 4 * std::max(w, h);
        radius = nx::clampTo(radius, 0.0f, 2.0f);
        mixLevel = nx::clampTo(mixLevel, 0.0f, 2.0f);
        rotation = std::fmod(rotation, 360.0f);
        centerRow = std::min(std::max(centerRow, -span), span);
        centerCol = std::min(std::max(centerCol, -span), span);

        // Geometry on a canvas whose shorter side is 100 (or the image itself when smaller).
        const int m = std::min(w, h);
        float R = std::max(1.0f, radius * m);
        float B = static_cast<float>((mixLevel * R) * 0.1);
        float s = 1;
        int cw = w, ch = h;
        double canvasCentre[2] = {static_cast<double>(centerCol), static_cast<double>(centerRow)};
        if (m >= 100) {
            s = m / 100.0f;
            cw = static_cast<int>(w / s), ch = static_cast<int>(h / s);
            canvasCentre[0] = centerCol / s, canvasCentre[1] = centerRow / s;
            R = std::max(1.0f, R / s);
            B /= s;
        }
        std::vector<double> ys(n), xs(n);
        computeSplitCenters(ys, xs, canvasCentre, static_cast<int>(R), n, static_cast<int>(rotation), type);
        cv::Mat labels = cv::Mat::zeros(ch, cw, CV_8UC1);
        buildSplitSegments(ch, cw, labels, n, ys, xs);

        prog.set(3 * n, 1.0f);
        // The feathered regions are the same for every plane: blur them once on the canvas.
        // Not rounded: on the small canvas whole pixels would leave most mixing levels alike.
        const double sigma = 2.0 * B + 1;
        std::vector<cv::Mat> regions(n);
        for (int i = 0; i < n; ++i) {
            cv::compare(labels, cv::Scalar(i), regions[i], cv::CMP_EQ);
            cv::GaussianBlur(regions[i], regions[i], cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
        }
        // A copy moved off the frame's edge shows the picture mirrored at that edge (and the
        // mirror's last sample beyond it) rather than a black band with a seam along it.
        double reach = 0;
        for (int i = 0; i < n; ++i)
            reach = std::max({reach, std::fabs(xs[i] * s - centerCol), std::fabs(ys[i] * s - centerRow)});
        const int pad = std::min({static_cast<int>(std::ceil(reach)) + 3, w - 1, h - 1});
        const double source[2] = {static_cast<double>(centerCol) + pad, static_cast<double>(centerRow) + pad};
        cv::Mat shifted(h, w, CV_16SC1), mask(h, w, CV_8UC1), mirrored;
        for (int k = 0; k < 3; ++k) {
            cv::copyMakeBorder(in[k], mirrored, pad, pad, pad, pad, cv::BORDER_REFLECT_101);
            out[k].setTo(0);
            for (int i = 0; i < n; ++i) {
                const double target[2] = {xs[i] * s, ys[i] * s};
                shiftImage(mirrored, shifted, source, target, nxpBorderRepl);
                cv::resize(regions[i], mask, mask.size(), 0, 0, cv::INTER_LINEAR);
                splitAlphaBlend16s(shifted, out[k], mask);
                if (!prog.proggress()) return false;
            }
        }
        return true;
    });
}

NX_EXPORT int nxDiffusion(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, const float* lightLevel_p,
                          const float* /*darkLevel_p*/, int /*type*/, float softness, float diffusionLevel) {
    return nx::runEffect({"nxDiffusion"}, progress_p, [&](CProgMsg& prog) {
        nx::require(in_p && out_p, "nxDiffusion - !in_p || !out_p");
        nx::require(colourImage(in_p), "nxDiffusion - in_p->type != 16S || in_p->numPlane != 3");
        NX_CHECK_RECORDS("nxDiffusion", out_p, (in_p), ());
        if (softness < 0.01f || diffusionLevel < 0.01f) {
            NX_CHECK_FINITE("nxDiffusion", softness, diffusionLevel);
            NXPImClone(in_p, out_p, 0);
            return true;
        }
        nx::require(lightLevel_p != nullptr, "nxDiffusion - !lightLevel_p");
        NX_CHECK_FINITE("nxDiffusion", lightLevel_p[0], lightLevel_p[1], lightLevel_p[2]);
        nx::require(lightLevel_p[0] > -0.5f && lightLevel_p[1] > -0.5f && lightLevel_p[2] > -0.5f,
                    "nxDiffusion - lightLevel <= -0.5");
        const NXROI& roi = in_p->origImInfo;
        nx::require(roi.dec >= 1, "nxDiffusion - in_p->origImInfo.dec < 1");
        NXPImClone(in_p, out_p, 1);
        std::vector<cv::Mat> in, out;
        NXPImToMats(in_p, in);
        NXPImToMats(out_p, out);

        // The glow's size follows the full source image, so a reduced preview looks alike.
        const double fullW = roi.width > 0 ? roi.width : in_p->width * roi.dec;
        const double fullH = roi.height > 0 ? roi.height : in_p->height * roi.dec;
        const int d = static_cast<int>(std::sqrt(fullW * fullH));
        float sigma = d * softness / 20 / roi.dec;
        double f = 1;
        if (sigma > 3) {
            f = 3 / sigma;
            sigma = 3;
        }
        const cv::Mat alpha(in_p->height, in_p->width, CV_8UC1,
                            cv::Scalar(cv::saturate_cast<unsigned char>((1 - diffusionLevel) * 255)));
        prog.set(3, 1.0f);
        cv::Mat work;
        for (int k = 0; k < 3; ++k) {
            if (cvRound(in[k].cols * f) >= 1 && cvRound(in[k].rows * f) >= 1)
                cv::resize(in[k], work, cv::Size(), f, f, cv::INTER_LINEAR);
            else  // a tiny cut-out of a large picture: the glow is one sample wide
                cv::resize(
                    in[k], work,
                    cv::Size(std::max(1, cvRound(in[k].cols * f)), std::max(1, cvRound(in[k].rows * f))), 0,
                    0, cv::INTER_AREA);
            const float g = 0.75f / (lightLevel_p[k] + 0.5f);
            diffusionCorrection16s(work, work, g);
            if (sigma > 0) cv::GaussianBlur(work, work, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
            diffusionCorrection16s(work, work, 1 / g);
            cv::resize(work, out[k], out[k].size(), 0, 0, cv::INTER_LINEAR);
            diffusionAlphaBlend16s(in[k], out[k], alpha);
            if (!prog.proggress()) return false;
        }
        return true;
    });
}

}  // extern "C"
