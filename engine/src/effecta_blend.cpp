// Image blends: two images through a mask, an image and a constant colour through a mask, a
// processed image over its unprocessed self, and the multiply/screen combination.
#include <vector>

#include <opencv2/core.hpp>

#include "effecta_blend.h"
#include "effectchecks.h"
#include "exportframe.h"
#include "nxeffects.h"
#include "nxpimage.h"

namespace {

constexpr float kInv255 = 1.0f / 255.0f;

// Mixes two planes by an 8-bit mask: 255 gives a, 0 gives b. With a = 200, b = 100 and mask 51 the
// sum is 10200 + 20400, which is about 120 after the division. b, m and out must cover the size of
// a.
template <typename T>
void blendPlane(const cv::Mat& a, const cv::Mat& b, const cv::Mat& m, cv::Mat& out) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < a.rows; ++y) {
        const T* pa = a.ptr<T>(y);
        const T* pb = b.ptr<T>(y);
        const unsigned char* pm = m.ptr<unsigned char>(y);
        T* po = out.ptr<T>(y);
        for (int x = 0; x < a.cols; ++x) {
            const float w = pm[x];
            const float t = static_cast<float>(pa[x]) * w + (255.0f - w) * static_cast<float>(pb[x]);
            // The weights add up to 255, so the result lies between the two samples and needs no
            // clamping; the cast drops the fraction.
            po[x] = static_cast<T>(t * kInv255);
        }
    }
}

// Like blendPlane, but the mask is scaled by an opacity first and the result is rounded rather
// than cut.
template <typename T>
void layerPlane(const cv::Mat& a, const cv::Mat& b, const cv::Mat& m, cv::Mat& out, float opacity) {
    // Joins the opacity and the mask's range in one factor: mask 255 at opacity 0.5 gives the
    // weight 0.5.
    const double k = opacity / 255.0;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < a.rows; ++y) {
        const T* pa = a.ptr<T>(y);
        const T* pb = b.ptr<T>(y);
        const unsigned char* pm = m.ptr<unsigned char>(y);
        T* po = out.ptr<T>(y);
        for (int x = 0; x < a.cols; ++x) {
            const float w = static_cast<float>(pm[x] * k);
            // The clamping in saturate_cast matters when an opacity above 1 lifts w past 1,
            // because the result can then leave the range between the two samples.
            po[x] =
                cv::saturate_cast<T>(static_cast<float>(pa[x]) * w + static_cast<float>(pb[x]) * (1.0f - w));
        }
    }
}

// Releases the planes of a work record however the operation leaves.
struct WorkRecord {
    // Starts zeroed, because the destructor also runs when an exception leaves before the record
    // is filled.
    NXPImage r{};
    ~WorkRecord() { NXPImFree(&r); }
};

}  // namespace

// Blends in_p with inPre_p through a mask given at source size. The mask is first cut to the
// region that in_p shows and reduced to its resolution, then every plane goes through layerPlane.
// maskWeightsIn selects which of the two images a full mask brings out.
int nxLayerBlend(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* inPre_p, NXPImage* mask_p,
                 float opacity, bool maskWeightsIn) {
    // This exit comes before the checks and leaves out_p as it was, so a caller with a separate
    // output must not expect a copy of in_p there.
    if (!mask_p && opacity > 0.99f) return NXRC_OK;  // nothing to blend
    return nx::runEffect({" nxLayerBlend"}, progress_p, [&](CProgMsg&) {
        nx::require(in_p && inPre_p, "nxLayerBlend - !in_p || !inPre_p");
        nx::require(in_p->type == inPre_p->type && in_p->numPlane == inPre_p->numPlane &&
                        in_p->width == inPre_p->width && in_p->height == inPre_p->height &&
                        nx::matches(in_p, in_p) && nx::matches(inPre_p, in_p),
                    "nxLayerBlend - in_p != inPre_p");
        // Reached without a mask when the opacity is 0.99 or less; a partial blend without a mask
        // is refused.
        nx::require(mask_p != nullptr, "nxLayerBlend - !mask_p");
        nx::require(mask_p->type == IMTYPE_8U, "nxLayerBlend - mask_p->type != IMTYPE_8U");
        // dec multiplies the image size below, so a value under 1 would give an empty or negative
        // region.
        nx::require(in_p->origImInfo.dec >= 1, "nxLayerBlend - in_p->origImInfo.dec < 1");
        // Preparing the output into the mask record would release the mask before it is cut.
        nx::require(out_p != mask_p, "nxLayerBlend - out_p == mask_p");
        NX_CHECK_RECORDS("nxLayerBlend", out_p, (in_p, inPre_p, mask_p), (inPre_p, mask_p));
        NX_CHECK_FINITE("nxLayerBlend", opacity);
        NXPImClone(in_p, out_p, 1);

        // The part of the source-size mask that the image covers, at the image's resolution.
        const NXROI& o = in_p->origImInfo;
        // Converts the image size back to source pixels: a width of 500 at dec 2 covers 1000 mask
        // columns starting at o.x.
        NXROI region{o.dec, o.x, o.y, in_p->width * o.dec, in_p->height * o.dec};
        // Owned by this scope, so the cut mask is released even when the next check throws.
        WorkRecord cut;
        const int rc = nxNXPImageROIcopy(mask_p, &region, &cut.r);
        nx::require(rc == NXRC_OK && nx::maskCovers(&cut.r, in_p),
                    "nxLayerBlend - mask_p does not cover in_p");

        std::vector<cv::Mat> a, b, m, out;
        // layerPlane weights its first image with the mask. With maskWeightsIn a mask of 0 shows
        // inPre_p; without it a mask of 0 keeps in_p.
        NXPImToMats(maskWeightsIn ? in_p : inPre_p, a);
        NXPImToMats(maskWeightsIn ? inPre_p : in_p, b);
        NXPImToMats(&cut.r, m);
        NXPImToMats(out_p, out);
        // The cut may be larger than the image, so a view of exactly the image's size is taken.
        // All planes share this one mask plane.
        const cv::Mat mp = m[0](cv::Rect(0, 0, in_p->width, in_p->height));
        for (size_t p = 0; p < a.size(); ++p) {
            if (in_p->type == IMTYPE_8U)
                layerPlane<unsigned char>(a[p], b[p], mp, out[p], opacity);
            else
                layerPlane<short>(a[p], b[p], mp, out[p], opacity);
        }
        return true;
    });
}

extern "C" {

// Mask 255 shows inA_p and mask 0 shows inB_p. The size of inA_p sets the blended area.
NX_EXPORT int nxAlphaBlend(NXProgress* progress_p, NXPImage* inA_p, NXPImage* inB_p, NXPImage* mask_p,
                           NXPImage* out_p, int /*blendType: every type blends the same way*/) {
    return nx::runEffect({" nxAlphaBlend"}, progress_p, [&](CProgMsg&) {
        // Both tests measure against inA_p, so they wait until it is known to be there.
        if (inA_p && out_p) {
            nx::require(nx::matches(inB_p, inA_p), "nxAlphaBlend - inB_p does not match inA_p");
            nx::require(nx::maskCovers(mask_p, inA_p), "nxAlphaBlend - mask_p does not cover inA_p");
        }
        NX_CHECK_RECORDS("nxAlphaBlend", out_p, (inA_p, inB_p, mask_p), (inB_p, mask_p));
        NXPImClone(inA_p, out_p, 1);
        std::vector<cv::Mat> a, b, m, o;
        NXPImToMats(inA_p, a);
        NXPImToMats(inB_p, b);
        NXPImToMats(mask_p, m);
        NXPImToMats(out_p, o);
        const cv::Rect area(0, 0, inA_p->width, inA_p->height);
        for (size_t p = 0; p < a.size(); ++p) {
            // Views limited to the size of inA_p, without copying pixels; only the first plane of
            // the mask is used.
            cv::Mat bp = b[p](area), mp = m[0](area);
            if (inA_p->type == IMTYPE_8U)
                blendPlane<unsigned char>(a[p], bp, mp, o[p]);
            else
                blendPlane<short>(a[p], bp, mp, o[p]);
        }
        return true;
    });
}

// Same mixing as nxAlphaBlend, with one constant per plane in place of the second image: mask 255
// keeps the image and mask 0 gives the pure colour.
NX_EXPORT int nxAlphaBlendC(NXProgress* progress_p, NXPImage* in_p, const short color[3], NXPImage* mask_p,
                            NXPImage* out_p, int /*cBlendType: every type blends the same way*/) {
    return nx::runEffect({"nxAlphaBlendC"}, progress_p, [&](CProgMsg&) {
        NX_CHECK_RECORDS("nxAlphaBlendC", out_p, (in_p, mask_p), (mask_p));
        NXPImClone(in_p, out_p, 1);
        nx::require(in_p->type == IMTYPE_16S, "nxAlphaBlendC - in_p->type != 16S");
        // color holds three values and is indexed by plane, so a fourth plane would read past its
        // end.
        nx::require(in_p->numPlane <= 3, "nxAlphaBlendC - in_p->numPlane > 3");
        nx::require(color != nullptr, "nxAlphaBlendC - !color");
        nx::require(nx::maskCovers(mask_p, in_p), "nxAlphaBlendC - mask_p does not cover in_p");
        std::vector<cv::Mat> a, m, o;
        NXPImToMats(in_p, a);
        NXPImToMats(mask_p, m);
        NXPImToMats(out_p, o);
        const cv::Mat mp = m[0](cv::Rect(0, 0, in_p->width, in_p->height));
        for (size_t p = 0; p < a.size(); ++p) {
            const float c = color[p];
            const cv::Mat& ap = a[p];
            cv::Mat& op = o[p];
#pragma omp parallel for schedule(static)
            for (int y = 0; y < ap.rows; ++y) {
                const short* pa = ap.ptr<short>(y);
                const unsigned char* pm = mp.ptr<unsigned char>(y);
                short* po = op.ptr<short>(y);
                for (int x = 0; x < ap.cols; ++x) {
                    const float w = pm[x];
                    // A sample of 1000 with colour 3000 and mask 51 gives (51000 + 612000) / 255,
                    // about 2600, before the cast drops the fraction.
                    po[x] = static_cast<short>((w * static_cast<float>(pa[x]) + (255.0f - w) * c) * kInv255);
                }
            }
        }
        return true;
    });
}

// The sample type picks the operation: 8-bit images are screened, which brightens, and the others
// are multiplied.
NX_EXPORT int nxArOp(NXProgress* progress_p, NXPImage* inA_p, NXPImage* inB_p, NXPImage* out_p,
                     int /*arType: one combination per sample type*/) {
    return nx::runEffect({" nxArOP"}, progress_p, [&](CProgMsg&) {
        nx::require(inA_p && inB_p && out_p, "nxArOp - !inA_p || !inB_p || !out_p");
        // The 8-bit branch computes only plane 0 and the other branch exactly three planes, so
        // this is the least that both inputs must provide.
        const int planes = inA_p->type == IMTYPE_8U ? 1 : 3;
        nx::require(inA_p->numPlane >= planes, "nxArOp - inA_p has too few planes");
        nx::require(nx::recordCovers(inB_p, inA_p->type, planes, inA_p->width, inA_p->height),
                    "nxArOp - inB_p does not match inA_p");
        NX_CHECK_RECORDS("nxArOp", out_p, (inA_p, inB_p), (inB_p));
        NXPImClone(inA_p, out_p, 0);
        std::vector<cv::Mat> a, b, o;
        NXPImToMats(inA_p, a);
        NXPImToMats(inB_p, b);
        NXPImToMats(out_p, o);
        // inB_p only has to cover inA_p, so its planes are cropped to the common area.
        const cv::Rect area(0, 0, inA_p->width, inA_p->height);
        if (inA_p->type == IMTYPE_8U) {
            // Screen: 255 - (255 - a)(255 - b)/255.
            cv::Mat t1 = cv::Scalar(255) - a[0], t2 = cv::Scalar(255) - b[0](area), prod;
            // For a = 100 and b = 200 this gives 155 * 55 / 255, rounded to 33, and the
            // subtraction below turns it into 222.
            cv::multiply(t1, t2, prod, 1.0 / 255.0);
            cv::subtract(cv::Scalar(255), prod, o[0]);
        } else {
            // The factor is 1 / 32767, which makes 32767 act as one: multiplying by it leaves a
            // sample unchanged, and 16384 times 16384 gives 8192.
            for (int p = 0; p < 3; ++p) cv::multiply(a[p], b[p](area), o[p], 3.0518509475997192e-05);
        }
        return true;
    });
}

}  // extern "C"
