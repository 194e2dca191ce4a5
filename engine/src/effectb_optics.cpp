// The secondary motion-blur and split-prism entries.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "effectb.h"
#include "effectchecks.h"
#include "motionblur.h"
#include "nxpimage.h"
#include "splitprism.h"

namespace {

using nx::planeMat;

}  // namespace

extern "C" {

// Copies in_p to shape the output, then blurs each plane from the untouched source into it. The
// block is five ints: two settings, the centre's two coordinates and one more setting.
int nxbMotionBlur(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const nx::StepSpec s{"nxbMotionBlur", "nxbMotionBlur", 1, 20};
    return nx::runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "nxbMotionBlur - !in_p || !out_p";
            if (in_p->type != IMTYPE_16S) throw "nxbMotionBlur - in_p->type != 16S";
            if (in_p->numPlane < 1 || !nx::hasPlanes(in_p, in_p->numPlane) || in_p->width < 1 || in_p->height < 1)
                throw "nxbMotionBlur - in_p has no planes";
            // The blur reads source pixels while it writes others, so input and output must be
            // separate images.
            NX_CHECK_OUTPUT_APART("nxbMotionBlur", out_p, (in_p));
        },
        [&](CProgMsg& pm, NXStepCache*) {
            if (NXPImClone(in_p, out_p, 0) != NXRC_OK) throw "nxbMotionBlur_ - NXRC_OK!=NXPImClone(in_p, out_p, 0)";
            pm.set(in_p->numPlane, 1.0f);
            const double centre[2] = {static_cast<double>(nx::stepField<int>(param_p, 2)),
                                      static_cast<double>(nx::stepField<int>(param_p, 3))};
            for (int i = 0; i < in_p->numPlane; ++i) {
                const cv::Mat src = planeMat(in_p, i);
                cv::Mat dst = planeMat(out_p, i);
                motionBlurPlane(src, dst, static_cast<unsigned>(nx::stepField<int>(param_p, 0)), nx::stepField<int>(param_p, 1), centre,
                                nx::stepField<int>(param_p, 4));
                if (!pm.proggress()) {
                    // Planes not reached yet still hold the unblurred copy, so the output is not
                    // marked as changed.
                    out_p->flags &= ~IMFLAG_CHANGED;
                    return false;
                }
            }
            return true;
        });
}

// A small label map S says which copy owns each spot. Each copy is the whole plane shifted to its
// own centre, then blended in through the feathered mask of its segment.
int nxbSplitPrism(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const nx::StepSpec s{"nxbSplitPrism", "nxbSplitPrism", 1, 28};
    return nx::runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "nxbSplitPrism - !in_p || !out_p";
            if (in_p->type != IMTYPE_16S) throw "nxbSplitPrism - in_p->type != 16S";
            if (in_p->numPlane < 1 || !nx::hasPlanes(in_p, in_p->numPlane) || in_p->width < 1 || in_p->height < 1)
                throw "nxbSplitPrism - in_p has no planes";
            NX_CHECK_OUTPUT_APART("nxbSplitPrism", out_p, (in_p));
            // Missing parameters give 0 copies and are refused here. The upper limit of 255 fits
            // the labels, 0 to copies - 1, into the 8-bit map.
            const int copies = param_p ? nx::stepField<int>(param_p, 3) : 0;
            if (copies < 1 || copies > 255) throw "nxbSplitPrism - number of copies outside 1..255";
        },
        [&](CProgMsg& pm, NXStepCache*) {
            if (NXPImClone(in_p, out_p, 0) != NXRC_OK) throw "nxbSplitPrism - NXRC_OK!=NXPImClone(in_p, out_p, 0)";
            const int crow = nx::stepField<int>(param_p, 0), ccol = nx::stepField<int>(param_p, 1), copies = nx::stepField<int>(param_p, 3);
            const float radius = nx::stepField<float>(param_p, 2), mix = nx::stepField<float>(param_p, 5);
            const int rotation = static_cast<int>(nx::stepField<float>(param_p, 4)), arrangement = nx::stepField<int>(param_p, 6);
            const int w = in_p->width, h = in_p->height, m = std::min(w, h);
            // The radius is given as a fraction of the shorter side and is kept to at least one
            // pixel.
            float r = std::max(1.0f, radius * static_cast<float>(m));
            float blur = static_cast<float>(static_cast<double>(r) * mix * 0.1);
            double sc = 1.0;
            int wh = h, ww = w;
            double centre[2] = {static_cast<double>(ccol), static_cast<double>(crow)};
            // Segments are worked out on a map whose shorter side is about 100, which keeps the
            // blurs cheap. For 3000x2000, sc is 20 and the map 150x100; radius 0.25 goes from 500
            // to 25, and with mix 0.5 blur goes from 25 to 1.25. Smaller images keep sc at 1.
            if (m >= 100) {
                sc = m / 100.0;
                wh = static_cast<int>(h / sc);
                ww = static_cast<int>(w / sc);
                centre[0] = ccol / sc;
                centre[1] = crow / sc;
                r = std::max(1.0f, static_cast<float>(r / sc));
                blur = std::max(1.0f, static_cast<float>(blur / sc));
            }
            cv::Mat S(wh, ww, CV_8UC1, cv::Scalar(0));
            std::vector<double> rows(copies, 0.0), cols(copies, 0.0);
            computeSplitCenters(rows, cols, centre, static_cast<int>(r), copies, rotation, arrangement);
            buildSplitSegments(wh, ww, S, copies, rows, cols);
            pm.set(3 * copies, 1.0f);
            cv::Mat M(h, w, CV_8UC1), F(h, w, CV_16SC1), G(wh, ww, CV_8UC1);
            // An odd whole number in map pixels, so the feather grows with sc: blur 1.25 gives
            // sigma 3, about 60 pixels in the full image at sc 20.
            const double sigma = 2 * static_cast<int>(blur) + 1;
            const double from[2] = {static_cast<double>(ccol), static_cast<double>(crow)};
            for (int p = 0; p < in_p->numPlane; ++p) {
                const cv::Mat src = planeMat(in_p, p);
                cv::Mat dst = planeMat(out_p, p);
                // The clone only served to shape the output; the copies must build up from black,
                // not over the original.
                dst.setTo(cv::Scalar(0));
                for (int i = 0; i < copies; ++i) {
                    // F and G are reused for each copy, so they are cleared to keep the previous
                    // copy out of places not written this time.
                    F.setTo(cv::Scalar(0));
                    G.setTo(cv::Scalar(0));
                    // The centres come from the small map and are scaled back by sc, because the
                    // shift works on the full-size plane. Column comes first, as in from.
                    const double to[2] = {cols[i] * sc, rows[i] * sc};
                    shiftImage(src, F, from, to);
                    G.setTo(cv::Scalar(255), S == i);
                    // The mask is blurred before it is enlarged, which costs far less than a wide
                    // blur at full size. The zero size lets OpenCV derive the kernel from sigma.
                    cv::GaussianBlur(G, G, cv::Size(0, 0), sigma, sigma);
                    cv::resize(G, M, M.size(), 0, 0, cv::INTER_LINEAR);
                    splitAlphaBlend16s(F, dst, M);
                    if (!pm.proggress()) {
                        // dst holds only some of its copies at this point, so the output must not
                        // be marked as changed.
                        out_p->flags &= ~IMFLAG_CHANGED;
                        return false;
                    }
                }
            }
            return true;
        });
}

}  // extern "C"
