// The secondary toning, four-tone, edge-burn with vignette and diffusion entries.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "BWTone.h"
#include "ColorSpace.h"
#include "colorplanes.h"
#include "effecta_bw.h"
#include "effectb.h"
#include "effectchecks.h"
#include "kernelresize.h"
#include "nxpimage.h"
#include "splitprism.h"
#include "superellipse.h"

namespace {

using nx::planeMat;

// A hue in degrees brought into 0..360 by whole turns (360 stays 360): hues of a caller outside
// the circle name the same colours, and the hue path is walked between two points on it.
int wrapHue(int h) {
    // Shifting by one before the remainder keeps whole turns at 360: 720 gives 719 % 360 + 1 =
    // 360, and 361 gives 1.
    if (h > 360) return (h - 1) % 360 + 1;
    // The remainder of a negative number is zero or negative in C++, so -30 becomes 330 and -360
    // becomes 360.
    if (h < 0) return h % 360 + 360;
    return h;
}

// The null test must come first, since the later ones read the records. Failures are thrown as
// text, which the export frame traces.
void checkInput(const NXPImage* in_p, const NXPImage* out_p, bool threePlanes) {
    if (!in_p || !out_p) throw "!in_p || !out_p";
    if (in_p->type != IMTYPE_16S) throw "in_p->type != 16S";
    if (in_p->width < 1 || in_p->height < 1 || in_p->numPlane < 1 || !nx::hasPlanes(in_p, in_p->numPlane))
        throw "in_p has no planes";
    if (threePlanes && in_p->numPlane != 3) throw "in_p->numPlane != 3";
}

// For out_p, call this only after NXPImClone has prepared the planes, because the operations write
// their results through these mats.
std::vector<cv::Mat> mats(const NXPImage* r) {
    std::vector<cv::Mat> m;
    NXPImToMats(r, m);
    return m;
}

// The vignette mask kept in the burn-edge record, and the size it was drawn for.
struct BurnMembers {
    // Owned by the cache record: null until the first run draws it, freed in releaseBurnEdgeCache.
    cv::Mat* mask;
};

// 92 is the size of the parameter block and must agree with the entry's StepSpec and its parameter
// comparison.
BurnMembers* burnMembers(NXStepCache* c) { return nx::stepMembers<BurnMembers>(c, 92); }

}  // namespace

extern "C" {

void releaseBurnEdgeCache(NXStepCache* c) {
    // Resetting the pointer makes a second release harmless and tells the next run to draw the
    // mask again.
    BurnMembers* m = burnMembers(c);
    delete m->mask;
    m->mask = nullptr;
}

// Tones a picture with two hues while keeping its original lightness plane. The six parameter
// words are amount, hue, saturation, hue, saturation and balance, with the hues stored as
// integers.
int nxcTwoTone(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const nx::StepSpec s{"nxcTwoTone", "nxcTwoTone", 3, 24};
    return nx::runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            checkInput(in_p, out_p, true);
            NX_CHECK_OUTPUT_APART("nxcTwoTone", out_p, (in_p));
        },
        [&](CProgMsg&, NXStepCache*) {
            if (NXPImClone(in_p, out_p, 0) != NXRC_OK) throw "nxcTwoTone - NXRC_OK!=NXPImClone(in_p, out_p, 0)";
            const float amount = nx::stepField<float>(param_p, 0), sat1 = nx::stepField<float>(param_p, 2),
                        sat2 = nx::stepField<float>(param_p, 4);
            const float balance = nx::stepField<float>(param_p, 5);
            // Written as a negated comparison so that a NaN amount also ends here, with the output
            // as the clone left it.
            if (!(static_cast<double>(amount) > 0.01)) return true;
            const int hue1 = wrapHue(nx::stepField<int>(param_p, 1)),
                      hue2 = wrapHue(nx::stepField<int>(param_p, 3));
            std::vector<cv::Mat> in = mats(in_p), out = mats(out_p);
            std::vector<cv::Mat> luv(3);
            convertColorSpace(in, luv, 0, 4);
            // Held aside until the end. The header shares luv's data, which stays intact because
            // the later conversions write to out only.
            const cv::Mat M = luv[0];
            convertColorSpace(in, out, 0, 2);
            cv::min(out[2], 32766, out[2]);
            // The amount acts by scaling both saturations: 0.5 with a saturation of 0.6 tones at
            // 0.3.
            nx::splitToneMaps(out[2], out[2], out[0], out[1], hue1, hue2, sat1 * amount, sat2 * amount, balance);
            convertColorSpace(out, out, 1, 7);
            convertColorSpace(out, out, 1, 4);
            // Puts the picture's own first plane back before the final conversion, so the toning
            // contributes only the other two planes.
            M.copyTo(out[0]);
            convertColorSpace(out, out, 1, 9);
            return true;
        });
}

int nxcQuadTone(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const nx::StepSpec s{"nxcQuadTone", "nxcQuadTone", 3, 72};
    return nx::runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            checkInput(in_p, out_p, true);
            // Runs before the body reads the parameters; a null block counts as 0 and is refused
            // with the same text.
            const int count = param_p ? nx::stepField<int>(param_p, 16) : 0;
            if (count < 1 || count > 4) throw "count outside 1..4";
        },
        [&](CProgMsg&, NXStepCache*) {
            if (NXPImClone(in_p, out_p, 0) != NXRC_OK) throw "nxcQuadTone - NXRC_OK!=NXPImClone(in_p, out_p, 0)";
            const float* f = static_cast<const float*>(param_p);
            std::vector<cv::Mat> in = mats(in_p), out = mats(out_p);
            // Plane 0 gets a private copy, so writing out[0] cannot change what quadTone reads
            // from it, even if input and output are one record; planes 1 and 2 are passed on
            // without a copy.
            std::vector<cv::Mat> src = {in[0].clone(), in[1], in[2]};
            // The block holds four groups of four floats, followed by the count in word 16.
            quadTone(src, out, f, f + 4, f + 8, f + 12, nx::stepField<int>(param_p, 16));
            return true;
        });
}

// Applies a vignette and then an edge burn, each skipped when its parameters are near zero. The
// vignette mask is kept between runs; the burn gradient is built anew each time.
int nxbBurnEdgeAndVignette(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p,
                           const void* param_p) {
    const nx::StepSpec s{"nxbBurnEdgeAndVignette", "nxbBurnEdgeAndVignette", 3, 92, sizeof(BurnMembers),
                         releaseBurnEdgeCache};
    return nx::runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            checkInput(in_p, out_p, false);
            const NXROI& o = in_p->origImInfo;
            if (o.dec < 1 || o.width < 1 || o.height < 1) throw "in_p->origImInfo has no picture size";
        },
        [&](CProgMsg& pm, NXStepCache* c) {
            if (NXPImClone(in_p, out_p, 0) != NXRC_OK)
                throw "nxbBurnEdgeAndVignette - NXRC_OK!=NXPImClone(in_p, out_p, 0)";
            const float* p = static_cast<const float*>(param_p);
            const NXROI& o = in_p->origImInfo;
            // The mask is drawn at a fifth of the source picture's size, not the record's, so
            // another crop or reduction of the same picture keeps the mask size. A 4000 x 3000
            // source gives 802 x 602.
            const int w = std::max(4, static_cast<int>(o.width * 0.2 + 2.0));
            const int h = std::max(4, static_cast<int>(o.height * 0.2 + 2.0));
            BurnMembers* m = burnMembers(c);
            // The record's copy is that of the last completed run; a new picture size needs a new mask too.
            const bool redraw = !m->mask || m->mask->cols != w || m->mask->rows != h ||
                                std::memcmp(stepParams(c), param_p, 92) != 0;
            if (redraw) {
                if (!m->mask) m->mask = new cv::Mat();
                m->mask->create(h, w, CV_16SC1);
                // p[12] and p[13] are fractions of the mask's sides, so the shape sits alike in
                // pictures of different sizes.
                drawSuperEllipse(*m->mask, 0, 0, w, h, 1, w * p[12], h * p[13], p[15], 8.0f * p[16] + 1.0f, 0.5f,
                                 p[17], p[14]);
            }
            std::vector<cv::Mat> in = mats(in_p), out = mats(out_p);
            if (std::fabs(static_cast<double>(p[14])) > 0.01) {
                cv::Mat V(in_p->height, in_p->width, CV_16SC1);
                // One mask pixel spans five source pixels, hence 5 / dec record pixels: 2.5 at dec
                // 2. The shift moves the mask by the crop's origin in record pixels, so x = 400 at
                // dec 2 gives -200.
                const double f = 1.0 / (0.2 * o.dec);
                resizeMatIPP(*m->mask, V, 4, f, f, -static_cast<double>(o.x) / o.dec, -static_cast<double>(o.y) / o.dec);
                pm.set(in_p->numPlane, 1.0f);
                for (int k = 0; k < in_p->numPlane; ++k) {
                    doVignetteBetter(in[k], V, out[k]);
                    if (!pm.proggress()) return false;
                }
            }
            bool burn = false;
            // A side counts only if both its values matter: p[4 + k] must exceed 0.01, while p[k]
            // may have either sign. With p[0] = -0.5, a p[4] of 0.2 burns and 0 does not.
            for (int k = 0; k < 4; ++k)
                burn = burn || (static_cast<double>(p[4 + k]) > 0.01 && std::fabs(static_cast<double>(p[k])) > 0.01);
            if (burn) {
                cv::Mat G(in_p->height, in_p->width, CV_16SC1);
                // The source height is passed before the width here, unlike in the mask drawing
                // above.
                burnEdgeGradient(G, p, p + 4, p + 8, o.dec, o.x, o.y, o.height, o.width);
                pm.set(in_p->numPlane, 1.0f);
                // Reads out rather than in, so the burn adds to a vignette already applied.
                for (int k = 0; k < in_p->numPlane; ++k) burnEdge(out[k], out[k], G);
                if (!pm.proggress()) return false;
            }
            return true;
        });
}

// Blurs each plane between a tone correction and its inverse, then blends the result with the
// input through a constant alpha derived from p[7].
int nxcDiffusion(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const nx::StepSpec s{"nxcDiffusion", "nxcDiffusion", 3, 36};
    return nx::runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            checkInput(in_p, out_p, true);
            NX_CHECK_OUTPUT_APART("nxcDiffusion", out_p, (in_p));
            if (in_p->origImInfo.dec < 1) throw "in_p->origImInfo.dec < 1";
        },
        [&](CProgMsg& pm, NXStepCache*) {
            const float* p = static_cast<const float*>(param_p);
            // With no size or no opacity to speak of, the clone itself is the result.
            if (p[0] < 0.01f || p[7] < 0.01f) {
                if (NXPImClone(in_p, out_p, 0) != NXRC_OK) throw "nxcDiffusion - NXRC_OK!=NXPImClone(in_p, out_p, 0)";
                return true;
            }
            if (NXPImClone(in_p, out_p, 1) != NXRC_OK) throw "nxcDiffusion - NXRC_OK!=NXPImClone(in_p, out_p, 1)";
            const NXROI& o = in_p->origImInfo;
            const int r = static_cast<int>(std::sqrt(static_cast<double>(o.height) * o.width));
            // The blur follows the geometric mean of the source's sides, reduced to record pixels:
            // 4000 x 3000 gives r = 3464, and p[0] = 1 at dec 2 gives 34.64.
            const float sz = static_cast<float>(r) * p[0] / 50.0f / static_cast<float>(o.dec);
            // A wide blur is done on a shrunken plane with sigma 3, which keeps the kernel small:
            // 34.64 gives a scale of 0.0866, so 2000 pixels become 173. Up to 3 the plane keeps
            // its size.
            const double scale = sz > 3.0f ? 3.0 / sz : 1.0;
            const double sigma = sz > 3.0f ? 3.0 : sz;
            std::vector<cv::Mat> in = mats(in_p), out = mats(out_p);
            // The alpha is the complement of p[7]: 0.8 gives 51 and 1 gives 0. The cast holds
            // values outside the range at 0 or 255.
            const cv::Mat A(in[0].size(), CV_8UC1, cv::Scalar(cv::saturate_cast<unsigned char>((1.0f - p[7]) * 255.0f)));
            pm.set(3, 1.0f);
            cv::Mat T;
            for (int k = 0; k < 3; ++k) {
                cv::resize(in[k], T, cv::Size(), scale, scale, cv::INTER_LINEAR);
                // p[1 + k] bends the tones of plane k before the blur, and 1 / g undoes it
                // afterwards: 0.25 gives g = 1, and 1 gives 0.5 with an inverse of 2.
                const float g = 0.75f / (p[1 + k] + 0.5f);
                diffusionCorrection16s(T, T, g);
                // An empty kernel size makes OpenCV derive it from sigma, which must then be
                // positive; a source side of 0 gives a sigma of 0.
                if (sigma > 0.0) cv::GaussianBlur(T, T, cv::Size(0, 0), sigma, sigma);
                diffusionCorrection16s(T, T, 1.0f / g);
                // Uses the output's exact size instead of 1 / scale, because the shrunken size was
                // rounded and would not always scale back to it.
                cv::resize(T, out[k], out[k].size(), 0, 0, cv::INTER_LINEAR);
                diffusionAlphaBlend16s(in[k], out[k], A);
                if (!pm.proggress()) return false;
            }
            return true;
        });
}

}  // extern "C"
