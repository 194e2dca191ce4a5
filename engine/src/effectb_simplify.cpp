/*
 * Turns a 16-bit three-plane picture into flat colour regions with optional luma detail and drawn
 * edges, and separately computes channel medians of 8-bit images. The record entry checks its
 * input, derives the tile size, overlap and picture-wide sizes, then lets simplifyTiles hand float
 * tiles to simplifyRGBMain. A tile is changed in place: copies for edges and luma come first, the
 * flat colour next, and detail and edges are laid over it last.
 */
#include "effectb_simplify.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "BlockProcP1.h"
#include "GammaAdjust.h"
#include "Simplify.h"
#include "effectb.h"
#include "nxcolorplanes.h"
#include "nxpimage.h"

namespace {

// step counts bytes, so the offset is taken on a byte pointer; widening y first keeps the product
// from overflowing int.
inline float* rowOf(GIMG<float>& p, int y) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(p.data) + static_cast<std::ptrdiff_t>(y) * p.step);
}

// Goes row by row because the new plane's step may differ from the source's; the caller owns the
// copy.
std::unique_ptr<GIMG<float>> copyOf(GIMG<float>& p) {
    auto c = std::make_unique<GIMG<float>>(p.roiWidth, p.roiHeight);
    for (int y = 0; y < p.roiHeight; ++y) std::memcpy(rowOf(*c, y), rowOf(p, y), sizeof(float) * p.roiWidth);
    return c;
}

// f gets references and may write to either plane. The size comes from a alone, so b must cover
// a's roi. Rows run in parallel, so f must not write anything shared.
template <typename F>
void eachPair(GIMG<float>& a, GIMG<float>& b, F f) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < a.roiHeight; ++y) {
        float* ra = rowOf(a, y);
        float* rb = rowOf(b, y);
        for (int x = 0; x < a.roiWidth; ++x) f(ra[x], rb[x]);
    }
}

}  // namespace

int simplifyRGBMain(GIMG<float>* planes[3], int colourSpace, int edgeMode, int edgeInt, float strength, float size,
                    float level1, float level2, float level3, float level4, float detailStrength, float detail2,
                    float detailArea2, float detailArea1, float detail1, float edgeScale, float edgeStrength,
                    float edgeValue1, float edgeValue2) {
    const bool light = edgeMode >= 1000;
    // Example: 1005 means light edges, then 5 is combined and leaves 1 for the edge pass; 3 stays
    // dark, separate and 3.
    int e = light ? edgeMode - 1000 : edgeMode;
    const bool combined = e >= 4;
    if (combined) e -= 4;
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;

    // Copied before the planes change, so edges and detail are found in the incoming tile and not
    // in its flattened form. A null pointer later means that layer is off.
    std::unique_ptr<GIMG<float>> E[3];
    if (edgeStrength > 0.01f)
        for (int k = 0; k < 3; ++k) E[k] = copyOf(*planes[k]);
    std::unique_ptr<GIMG<float>> L;
    if (detailStrength > 0.01f) {
        L = std::make_unique<GIMG<float>>(w, h);
        rgbToLuma_32f(planes, L.get());
    }

    // At either extreme of level2 the base is plain white or black, so the region and gamma passes
    // are skipped; detail and edges still go on top.
    if (level2 > 0.99f || level2 < -0.99f) {
        const float v = level2 > 0.99f ? 1.0f : 0.0f;
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y) std::fill(rowOf(*planes[k], y), rowOf(*planes[k], y) + w, v);
    } else {
        if (size >= 1.0f || strength > 0.01f) {
            CSimplify simp;
            // The level pass below expects RGB again, so both conversions must hang on the same
            // test.
            if (colourSpace == 1) rgbToYCbCr_32fP3(planes, false);
            simp.Simplify(planes, static_cast<int>(size), strength);
            if (colourSpace == 1) yCbCrToRgb_32fP3(planes, false);
        }
        CGammaAdjust adj;
        RGBPlanes rgb{{planes[0], planes[1], planes[2]}};
        adj.apply(rgb, level1, level2, level3, level4);
    }

    if (L) {
        CSimplify simp;
        simp.simplifyPlane(*L, static_cast<int>(detailArea1), static_cast<int>(detailArea2), detail1, detailStrength,
                           detail2);
        // The same offset goes to all three planes, which leaves the differences between a pixel's
        // channels unchanged.
        for (int k = 0; k < 3; ++k) eachPair(*planes[k], *L, [](float& p, float& l) { p += l; });
    }

    if (E[0]) {
        CSimplify simp;
        GIMG<float>* ep[3] = {E[0].get(), E[1].get(), E[2].get()};
        simp.Edge(ep, e, edgeInt, edgeScale, edgeStrength, edgeValue1, edgeValue2);
        if (combined) {
            GIMG<float>& M = *E[0];
            // E[0] doubles as the accumulator, so the three planes are then drawn with one common
            // mask.
            for (int k = 1; k < 3; ++k) eachPair(M, *E[k], [](float& m, float& v) { m = std::max(m, v); });
            for (int k = 0; k < 3; ++k)
                eachPair(*planes[k], M, [light](float& p, float& m) { p = light ? p + m : p * (1.0f - m); });
        } else {
            // Each plane uses its own edges here. A dark edge of 0.25 takes 0.8 to 0.8 * 0.75 =
            // 0.6.
            for (int k = 0; k < 3; ++k)
                eachPair(*planes[k], *E[k], [light](float& p, float& m) { p = light ? p + m : p * (1.0f - m); });
        }
    }
    return 1;
}

extern "C" int nxRGBSimplify(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p,
                             const void* param_p) {
    const nx::StepSpec s{"nxRGBSimplify", "nxRGBSimplify", 3, 76};
    return nx::runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "!in_p || !out_p ";
            if (in_p->type != IMTYPE_16S || in_p->numPlane != 3 || !in_p->plane[0] || !in_p->plane[1] ||
                !in_p->plane[2] || in_p->width < 1 || in_p->height < 1)
                throw "in_p->type != IMTYPE_16S || in_p->numPlane != 3";
            if (in_p->origImInfo.dec < 1) throw "in_p->origImInfo.dec < 1";
        },
        [&](CProgMsg& pm, NXStepCache*) {
            if (in_p != out_p && NXPImClone(in_p, out_p, 1) != NXRC_OK) throw "NXRC_OK!=NXPImClone(in_p, out_p, 1)";
            // The same 19 four-byte words are read twice: iv serves the integer words 1, 13 and
            // 16, p the float ones.
            float p[19];
            std::memcpy(p, param_p, sizeof(p));
            int iv[19];
            std::memcpy(iv, param_p, sizeof(iv));
            // The tile follows the picture's shape with a long side of 1280: 4000 x 3000 gives
            // 0.75 and 1280 x 960. The clamp keeps the short side at 640 or more.
            const float a = std::clamp(static_cast<float>(in_p->height) / static_cast<float>(in_p->width), 0.5f, 2.0f);
            int bw, bh;
            if (a > 1.0f) {
                bh = 1280;
                bw = static_cast<int>(1280.0f / a);
            } else {
                bw = 1280;
                bh = static_cast<int>(a * 1280.0f);
            }
            // The overlap grows with the edge scale p[14]: 300 gives 380 / 1280 = 0.297, so 285
            // pixels on a 960 side.
            const float f = std::clamp((1.2f * p[14] + 20.0f) / 1280.0f, 0.1f, 0.4f);
            const int overlap = static_cast<int>(f * static_cast<float>(std::min(bw, bh)));
            CBlockProcNXP bp;
            bp.init(in_p, nullptr, out_p, bw, bh, true, overlap, overlap / 4 + 1, 0);
            const float dec = static_cast<float>(in_p->origImInfo.dec);
            int d = iv[13];
            // On reduced pictures an even dark code moves to the next odd one, 4 to 5 for
            // instance, which keeps its combined or separate meaning; light codes stay as they
            // are.
            if (dec > 1.0f && (d == 0 || d == 2 || d == 4 || d == 6)) ++d;
            const float p3 = p[3];
            // Taken from the whole picture so that every tile uses the same size. A longer side of
            // 4000 with p3 = 0.5 gives 400 * 0.171875 = 68.75.
            const float V = static_cast<float>(std::max(in_p->width, in_p->height)) * 0.1f *
                            (0.75f * p3 * p3 * p3 * p3 + 0.25f * p3);
            pm.set(bp.m_proc[0].m_numX * bp.m_proc[0].m_numY, 1.0f);
            // Areas shrink with the square of dec and lengths with dec itself: at dec 2 an area of
            // 400 becomes 100. V needs neither, being measured in the record's own pixels.
            const float d2 = dec * dec;
            return simplifyTiles(bp, pm, [&](GIMG<float>* views[3]) {
                if (simplifyRGBMain(views, iv[1], d, iv[16], p[2], V, p[4], p[5], p[6], p[7], p[8], p[9], p[10] / d2,
                                    p[11] / d2, p[12], p[14] / d2, p[15], p[17] / dec, p[18] / dec) == 0)
                    throw "simplifyRGBMain return error";
            });
        });
}

int channelMedians8u(const cv::Mat& image, float out[3]) {
    if (image.type() != CV_8UC3) throw "channelMedians8u - image.type() != CV_8UC3";
    const long long half = static_cast<long long>(image.cols) * image.rows / 2;
    for (int c = 0; c < 3; ++c) {
        long long hist[256] = {};
        for (int y = 0; y < image.rows; ++y) {
            const unsigned char* p = image.ptr<unsigned char>(y);
            for (int x = 0; x < image.cols; ++x) ++hist[p[3 * x + c]];
        }
        long long run = 0;
        for (int b = 0; b < 256; ++b) {
            run += hist[b];
            // The strict test picks the upper middle of an even count: for 10, 10, 20, 20 half is
            // 2 and the result is 20. An image without pixels never passes it and leaves out[c]
            // untouched.
            if (run > half) {
                out[c] = static_cast<float>(b);
                break;
            }
        }
    }
    return 1;
}
