// The black-and-white operations, split toning and the block-wise simplification.
#include "effecta_bw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "BWTone.h"
#include "BlockProcP1.h"
#include "Blends.h"
#include "BorderShift.h"
#include "ColorSpace.h"
#include "FilmGrain.h"
#include "HueAdjust.h"
#include "LUTMapping.h"
#include "NoiseGen.h"
#include "effectb_simplify.h"
#include "exportframe.h"
#include "nxeffects.h"
#include "nxpimage.h"
#include "nxrandom.h"

namespace {

using nx::FailFamily;

// Refusals: texts of the standard family name the operation; NERR texts are bare (the
// family's trace line names it).
#define NX_REQUIRE(cond, op, text)                  \
    do {                                            \
        if (!(cond)) throw(op " - " text);          \
    } while (0)

// Throws a bare string literal, so the handler sees a const char* and no operation name; use it in
// operations run with FailFamily::Nerr. The do/while shape lets it stand as one statement, even in
// an if without braces.
#define NX_REQUIRE_NERR(cond, text) \
    do {                            \
        if (!(cond)) throw(text);   \
    } while (0)

// The plane count is tested before the pointers are read, so a record with too few planes is
// refused without looking at its plane array. More planes than n also pass; callers that need an
// exact count test numPlane themselves.
inline bool planesPresent(const NXPImage* r, int n) {
    if (!r || r->numPlane < n) return false;
    for (int i = 0; i < n; ++i)
        if (!r->plane[i]) return false;
    return true;
}

// A working image (or RGB image): three 16-bit planes of at least one pixel.
inline bool threePlanes16(const NXPImage* r) {
    return r && r->type == IMTYPE_16S && r->numPlane == 3 && r->width > 0 && r->height > 0 && planesPresent(r, 3);
}

inline bool sameSize(const NXPImage* a, const NXPImage* b) { return a->width == b->width && a->height == b->height; }

// The operations write their result through these Mats and copy nothing back, so each Mat must be
// treated as the record's own plane. Anything that writes to a Mat of an input record changes the
// caller's image, which is why some operations clone planes first.
std::vector<cv::Mat> mats(const NXPImage* r) {
    std::vector<cv::Mat> m;
    NXPImToMats(r, m);
    return m;
}

// The checks of the NERR operations on their input and output.
void checkNerrWorking(const NXPImage* in_p, const NXPImage* out_p) {
    // This test has to come first because the later ones dereference in_p. out_p is tested for
    // null only: its format and size come from the NXPImClone call that follows in each operation.
    NX_REQUIRE_NERR(in_p && out_p, "!in_p || !out_p");
    NX_REQUIRE_NERR(in_p->type == IMTYPE_16S, "in_p->type != 16S");
    NX_REQUIRE_NERR(in_p->numPlane == 3 && planesPresent(in_p, 3), "in_p->numPlane != 3");
    NX_REQUIRE_NERR(in_p->width > 0 && in_p->height > 0, "in_p is empty");
}

// Call it after checkNerrWorking, as it reads in_p without a null test. It keeps a zero or
// negative reduction factor away from the plane functions that receive dec.
void checkDec(const NXPImage* in_p) { NX_REQUIRE_NERR(in_p->origImInfo.dec >= 1, "in_p->origImInfo.dec < 1"); }

// Rounds to the nearest integer, with halves going to the even neighbour in the default rounding
// mode (16383.5 gives 16384), and clamps before the cast so that an out-of-range value saturates
// instead of wrapping.
inline short round16(double v) { return static_cast<short>(std::clamp(std::nearbyint(v), -32768.0, 32767.0)); }

}  // namespace

namespace nx {

// Takes the shorter way round the hue circle. From 350 to 10 the plain distance is 340 and the
// other way 20, so r is 20 and step +1, passing through 360. From 10 to 350 r is again 20 but step
// is -1. At exactly 180 the direct way wins, and 0 against 360 gives r = 0.
void toneHueWalk(int h1, int h2, int& r, int& step) {
    const int d = std::abs(h1 - h2);
    if (d > 360 - d) {
        r = 360 - d;
        step = h2 > h1 ? -1 : 1;
    } else {
        r = d;
        step = h2 > h1 ? 1 : -1;
    }
}

// Builds two lookup curves that share the middle level X and applies them: one point per degree of
// the hue walk for hue, three points for saturation. h1 and h2 must lie in 0..360, because the
// wrap below corrects by one turn at most.
void splitToneMaps(const cv::Mat& hueSource, const cv::Mat& satSource, cv::Mat& hue, cv::Mat& sat, int h1, int h2,
                   float P, float Q, float b) {
    int r = 0, step = 1;
    toneHueWalk(h1, h2, r, step);
    // The balance moves the middle level by a quarter of the range per unit: b = 0 gives 16383.5,
    // b = 1 gives 24575.25.
    const double X = (b * 0.25 + 0.5) * 32767.0;
    // Equal hues, or 0 against 360, need no curve, and the division by r below would fail for
    // them.
    if (r == 0) {
        hue.setTo(cv::Scalar(round16(h1 / 360.0 * 32767.0)));
    } else {
        // One control point for each whole degree of the walk, plus the end point that is set
        // after the loop.
        std::vector<short> levels(r + 1), hues(r + 1);
        const int m = r / 2;
        for (int i = 0; i < r; ++i) {
            // The first half of the walk is spread from 0 to X and the second half starts at X.
            // With b = 0 and r = 4 the levels are 0, 8192, 16384, 24575 and then the fixed 32767.
            // round16 holds the levels at 32767 when a large balance pushes them beyond it.
            levels[i] = i < m ? round16(2.0 * i * X / r) : round16((2.0 * i - 2.0 * m) * X / r + X);
            // Brings the walked hue back into 0..360: 350 + 15 becomes 5 and 10 - 15 becomes 355.
            // Exactly 360 is kept and maps to 32767, not to 0.
            float g = static_cast<float>(h1 + i * step);
            if (g > 360.0f)
                g -= 360.0f;
            else if (g < 0.0f)
                g += 360.0f;
            hues[i] = round16(g / 360.0 * 32767.0);
        }
        // The end point is set outside the loop so that the curve ends on full level and exactly
        // on h2, whatever the balance and the rounding did to the points before it.
        levels[r] = 32767;
        hues[r] = round16(h2 / 360.0 * 32767.0);
        applyLUTMapping(hueSource, hue, levels, hues, 0);
    }
    // Seen as points on a colour wheel, with hue as angle and saturation as radius, the two tones
    // are joined by a straight line, and M is the distance of that line from the grey centre. With
    // P = Q = 0.5 and r = 90, t is 0.25, the root is 0.7071 and M is about 0.354, so the middle is
    // paler than both ends.
    const double rad = r * M_PI / 180.0;
    const float t = static_cast<float>(static_cast<double>(P * Q) * std::sin(rad));
    // The formula is used only for a positive t. That keeps out equal hues, where P = Q would give
    // 0/0 and the larger saturation is taken instead. If one saturation is 0 the middle is the
    // plain average.
    double M;
    if (t > 0.0f)
        M = t / std::sqrt(static_cast<double>(P * P + Q * Q) - static_cast<double>(2.0f * P * Q) * std::cos(rad));
    else if (r == 0)
        M = std::max(P, Q);
    else if (r < 180)
        M = (P + Q) * 0.5;
    else
        M = 0.0;
    // Saturation is P at level 0, M at the balance level and Q at full level; X is the same middle
    // as in the hue curve, so hue and saturation turn at the same tone.
    const std::vector<short> sl = {0, round16(X), 32767};
    const std::vector<short> sv = {round16(P * 32767.0), round16(M * 32767.0), round16(Q * 32767.0)};
    applyLUTMapping(satSource, sat, sl, sv, 1);
}

// Gives the blocks roughly the proportions of the image, with 1280 as the longer side. A 4000 x
// 3000 image has r = 0.75 and gets 1280 x 960 blocks; a 1000 x 4000 one is held at r = 2 and gets
// 640 x 1280. w and h must be at least 1, which nxSimplify checks before it calls.
SimplifyPlan simplifyBlockPlan(int w, int h, float s3) {
    SimplifyPlan p;
    const float r = std::clamp(static_cast<float>(h) / static_cast<float>(w), 0.5f, 2.0f);
    if (r > 1.0f) {
        p.blockW = static_cast<int>(1280.0f / r);
        p.blockH = 1280;
    } else {
        p.blockW = 1280;
        p.blockH = static_cast<int>(r * 1280.0f);
    }
    const float q = (1.2f * s3 + 20.0f) * 0.0009765625f + 256.0f;
    // The overlap is a share of the shorter block side, held between 0.1 and 0.4. At 0.4 a 1280 x
    // 960 block overlaps by 384 pixels, and the border below becomes 97; the added 1 keeps the
    // border from ever being 0.
    p.overlap = static_cast<int>(static_cast<float>(std::min(p.blockW, p.blockH)) * std::min(0.4f, std::max(0.1f, q)));
    p.border = p.overlap / 4 + 1;
    return p;
}

// Runs inside nxBWConversion, after bwConvert has filled `out` and before its saturation plane is
// cleared.
void fillConversionCache(NXPImage* cache_p, const NXPImage* in_p, std::vector<cv::Mat>& out) {
    try {
        NXPImClone(in_p, cache_p, 0);
        std::vector<cv::Mat> cache = mats(cache_p);
        bwConvertBlocks(out, cache, 3);
        // Set last, after the blocks are converted, because nxBWConversion takes any value other
        // than 0 as a finished cache.
        cache_p->flags = 1;
    } catch (...) {
        // An unfilled cache must not pass as filled on the next call.
        NXPImFree(cache_p);
        cache_p->flags = 0;
        // Passed on so that the whole operation fails as well, not just the cache.
        throw;
    }
}

}  // namespace nx

extern "C" {

int nxBWPrepare(NXProgress* prog, NXPImage* in_p, NXPImage* out_p) {
    // The lambda's outcome decides the return value: true ends as 1, false as 0 for a stop, and a
    // throw as -6. The operations below all follow this pattern.
    return nx::runEffect({"nxBWPrepare"}, prog, [&](CProgMsg&) {
        NX_REQUIRE(in_p && out_p, "nxBWPrepare", "!in_p || !out_p");
        NX_REQUIRE(threePlanes16(in_p), "nxBWPrepare", "in_p is not a three-plane 16S image");
        NXPImClone(in_p, out_p, 1);
        std::vector<cv::Mat> in = mats(in_p), out = mats(out_p);
        // Code 2 leads from red, green and blue to hue, saturation and value; code 7, in
        // nxBWFinish, is the way back. The two have to stay a matching pair.
        convertColorSpace(in, out, 0, 2);
        return true;
    });
}

int nxBWFinish(NXProgress* prog, NXPImage* in_p, NXPImage* out_p) {
    return nx::runEffect({"nxBWFinish"}, prog, [&](CProgMsg&) {
        NX_REQUIRE(in_p && out_p, "nxBWFinish", "!in_p || !out_p");
        NX_REQUIRE(threePlanes16(in_p), "nxBWFinish", "in_p is not a three-plane 16S image");
        NXPImClone(in_p, out_p, 1);
        std::vector<cv::Mat> in = mats(in_p), out = mats(out_p);
        convertColorSpace(in, out, 0, 7);
        return true;
    });
}

// Converts to black and white in the working space and, on the first call with a given cache
// record, also fills that cache. The order matters: convert, fill the cache from the converted
// planes, then clear the saturation.
int nxBWConversion(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, NXPImage* cache_p, int type) {
    return nx::runEffect({"nxBWConversion"}, prog, [&](CProgMsg&) {
        NX_REQUIRE(in_p && out_p, "nxBWConversion", "!in_p || !out_p");
        NX_REQUIRE(threePlanes16(in_p), "nxBWConversion", "in_p is not a three-plane 16S image");
        NX_REQUIRE(cache_p, "nxBWConversion", "!cache_p");
        // The cache is overwritten with a clone of in_p, so sharing a record with the input or the
        // output would destroy one of them.
        NX_REQUIRE(cache_p != in_p && cache_p != out_p, "nxBWConversion", "cache_p is also in_p or out_p");
        NX_REQUIRE(type >= 0 && type <= 4, "nxBWConversion", "wrong cc type");
        NXPImClone(in_p, out_p, 1);
        std::vector<cv::Mat> in = mats(in_p), out = mats(out_p);
        // bwConvert may overwrite its source (type 1): work on a copy so the input stays.
        std::vector<cv::Mat> src = {in[0].clone(), in[1].clone(), in[2].clone()};
        bwConvert(src, out, type);
        // A filled cache is kept even if type or in_p differ from the call that filled it. A
        // caller that wants a fresh one must pass a record whose flags are 0.
        if (cache_p->flags == 0) nx::fillConversionCache(cache_p, in_p, out);
        // Zero saturation makes the picture neutral once nxBWFinish turns it back. It comes after
        // the cache fill because that still reads this plane.
        out[1].setTo(cv::Scalar(0));
        return true;
    });
}

// Applies a tone curve to the value plane alone. Control points are fractions of full scale, and
// both arrays must hold count entries.
int nxBWCurving(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const float* levels, const float* values,
                int count) {
    return nx::runEffect({"nxBWCurving"}, prog, [&](CProgMsg&) {
        NX_REQUIRE(in_p && out_p, "nxBWCurving", "!in_p || !out_p");
        NX_REQUIRE(threePlanes16(in_p), "nxBWCurving", "in_p is not a three-plane 16S image");
        NX_REQUIRE(levels && values && count >= 1, "nxBWCurving", "no control points");
        // Clone mode 0 brings the pixels along: the curve below reads out[2] straight from the
        // copy, and the hue and saturation planes pass through unchanged.
        NXPImClone(in_p, out_p, 0);
        // The points become 16-bit levels by truncation, not rounding: 0.5 gives 16383 and 1.0
        // gives 32767, while 2.0 is held at 32767. The loops can run in parallel because each pass
        // writes only its own element.
        std::vector<short> lv(count), va(count);
#pragma omp parallel for schedule(static)
        for (int i = 0; i < count; ++i)
            lv[i] = static_cast<short>(std::clamp(static_cast<int>(levels[i] * 32767.0f), -32768, 32767));
#pragma omp parallel for schedule(static)
        for (int i = 0; i < count; ++i)
            va[i] = static_cast<short>(std::clamp(static_cast<int>(values[i] * 32767.0f), -32768, 32767));
        std::vector<cv::Mat> out = mats(out_p);
        applyLUTMapping(out[2], out[2], lv, va, 2);
        return true;
    });
}

int nxBWAddGrain(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, int grainType, int grainScale, float strength,
                 const char* grainFolder) {
    return nx::runEffect({"nxBWAddGrain"}, prog, [&](CProgMsg& pm) {
        NX_REQUIRE(in_p && out_p, "nxBWAddGrain", "!in_p || !out_p");
        NX_REQUIRE(threePlanes16(in_p), "nxBWAddGrain", "in_p is not a three-plane 16S image");
        NX_REQUIRE(in_p->origImInfo.dec >= 1, "nxBWAddGrain", "in_p->origImInfo.dec < 1");
        NXPImClone(in_p, out_p, 0);
        std::vector<cv::Mat> in = mats(in_p), out = mats(out_p);
        CBlockProcP1 bp;
        bp.init(in[2], out[2], 512, 512, false, 32, 8, 1);
        // A fixed seed restarts the nx random sequence on each call, so repeated runs draw the
        // same numbers.
        nx::srand(0);
        pm.set(bp.m_numX * bp.m_numY, 1.0f);
        const int dec = in_p->origImInfo.dec;
        cv::Mat tile, tileF, result;
        while (cv::Mat* blk = bp.getABlock()) {
            // The scale grows with the square of the reduction factor: grainScale 4 at dec 2 asks
            // for 16.
            loadGrainSample(tile, grainType, grainScale * dec * dec, grainFolder);
            // The factor is 1/32767, so full 16-bit scale becomes 1.0 in the float tile.
            tile.convertTo(tileF, CV_32F, 3.0518509475997192e-05);
            // Block and grain tile are cut to the same rectangle, at most 512 x 512, so that
            // applyGrain32F gets two planes of equal size. The sample must be at least as large as
            // that rectangle.
            const cv::Rect part(0, 0, std::min(blk->cols, 512), std::min(blk->rows, 512));
            const cv::Mat b = (*blk)(part);
            applyGrain32F(b, tileF(part), result, grainType, strength);
            // Has to happen before doneABlock, which ends the work on this block. The
            // sub-rectangle is a view, so the copy lands in the block itself.
            result.copyTo((*blk)(part));
            bp.doneABlock();
            if (!pm.proggress()) return false;
        }
        return true;
    });
}

int nxBWAddSimGrain(NXProgress* prog, NXPImage* in_p, NXPImage* out_p) {
    return nx::runEffect({"nxBWAddSimGrain"}, prog, [&](CProgMsg&) {
        NX_REQUIRE(in_p && out_p, "nxBWAddSimGrain", "!in_p || !out_p");
        NX_REQUIRE(threePlanes16(in_p), "nxBWAddSimGrain", "in_p is not a three-plane 16S image");
        NXPImClone(in_p, out_p, 0);
        std::vector<cv::Mat> out = mats(out_p);
        // Works in place on the value plane, so hue and saturation remain those of in_p.
        hilbertFillNoise(out[2], 100, 100, 1);
        return true;
    });
}

// Brightens or darkens up to six hue ranges one after the other. Hues are read from hue_p, since
// the working image may have lost its colour already. The three arrays must hold six entries each.
int nxBW6ColorChannelAdjust(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, NXPImage* hue_p,
                            const float* amounts, const float* centres, const float* widths) {
    const char* name = "nxBW6ColorChannelAdjust";
    return nx::runEffect({name, FailFamily::Nerr}, prog, [&](CProgMsg&) {
        checkNerrWorking(in_p, out_p);
        NX_REQUIRE_NERR(amounts && centres && widths, "!amounts || !centres || !widths");
        NX_REQUIRE_NERR(hue_p && hue_p->type == IMTYPE_16S && planesPresent(hue_p, 1) && sameSize(hue_p, in_p),
                        "hue_p is not a 16S image of in_p's size");
        // Cloning in_p into out_p would replace the hues before they are read.
        NX_REQUIRE_NERR(hue_p != out_p, "hue_p == out_p");
        NXPImClone(in_p, out_p, 0);
        std::vector<cv::Mat> out = mats(out_p), hue = mats(hue_p);
        cv::Mat weight(out_p->height, out_p->width, CV_8UC1);
        for (int i = 0; i < 6; ++i) {
            const double a = amounts[i];
            // An amount within 0.01 of zero skips its range, which saves building the mask. The
            // other gains add up: each works on the value plane as the previous one left it, so
            // the order of the ranges counts.
            if (a >= -0.01 && a <= 0.01) continue;
            hueWeightMask(hue, weight, true, centres[i], widths[i]);
            localContrastGain8u(out[2], weight, false, amounts[i]);
        }
        return true;
    });
}

int nxBWColorFilter(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, NXPImage* hue_p, int filterHue,
                    float strength) {
    return nx::runEffect({"nxBWColorFilter", FailFamily::Nerr}, prog, [&](CProgMsg&) {
        checkNerrWorking(in_p, out_p);
        checkDec(in_p);
        NX_REQUIRE_NERR(hue_p && hue_p->type == IMTYPE_16S && planesPresent(hue_p, 2) && sameSize(hue_p, in_p),
                        "hue_p is not a 16S image of in_p's size");
        NX_REQUIRE_NERR(hue_p != out_p, "hue_p == out_p");
        NXPImClone(in_p, out_p, 0);
        std::vector<cv::Mat> out = mats(out_p), hue = mats(hue_p);
        cv::Mat mask(out_p->height, out_p->width, CV_16SC1);
        // The mask is derived from hue_p, which is why that record needs at least two planes here,
        // and it then steers the gain on the value plane alone.
        colorFilterMaskbyHue(hue, mask, filterHue);
        maskedContrastGain(out[2], cv::Mat(), mask, false, in_p->origImInfo.dec, strength);
        return true;
    });
}

// Tints the image with two hues and then restores its lightness, so that colour changes but tone
// does not. s scales both saturations: s = 0.5 with ps = 0.8 gives 0.4 at the dark end.
int nxBWToneAdjust(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, int h1, int h2, float s, float ps, float ph,
                   float b) {
    return nx::runEffect({"nxBWToneAdjust", FailFamily::Nerr}, prog, [&](CProgMsg&) {
        checkNerrWorking(in_p, out_p);
        NX_REQUIRE_NERR(h1 >= 0 && h1 <= 360 && h2 >= 0 && h2 <= 360, "hue outside 0..360");
        NXPImClone(in_p, out_p, 0);
        // Written as a negated comparison so that a NaN strength also ends here, with out_p a
        // plain copy of in_p.
        if (!(static_cast<double>(s) > 0.01)) return true;
        std::vector<cv::Mat> in = mats(in_p), out = mats(out_p);
        // Every conversion below runs in place, so it needs its own planes to leave in_p
        // untouched.
        std::vector<cv::Mat> work = {in[0].clone(), in[1].clone(), in[2].clone()};
        convertColorSpace(work, work, 1, 7);
        convertColorSpace(work, work, 1, 4);
        // Code 4 gives a space whose first plane is the lightness to be kept. It is cloned because
        // the next conversion overwrites work.
        const cv::Mat L = work[0].clone();
        convertColorSpace(work, work, 1, 9);
        convertColorSpace(work, work, 1, 2);
        // Keeps the saturation source one step below 32767, the last level of the saturation
        // curve.
        cv::min(work[2], 32766, work[2]);

        // out[2] is only read here and supplies the levels for the hue, while the first two planes
        // of out are replaced.
        nx::splitToneMaps(out[2], work[2], out[0], out[1], h1, h2, ps * s, ph * s, b);
        convertColorSpace(out, out, 1, 7);
        convertColorSpace(out, out, 1, 4);
        // The saved lightness must go in while out is still in the space of code 4, before code 9
        // leaves it again.
        L.copyTo(out[0]);
        convertColorSpace(out, out, 1, 9);
        convertColorSpace(out, out, 1, 2);
        return true;
    });
}

int nxBWEdgeBurn(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const float* amounts, const float* sizes,
                 const float* softness) {
    return nx::runEffect({"nxBWEdgeBurn", FailFamily::Nerr}, prog, [&](CProgMsg&) {
        checkNerrWorking(in_p, out_p);
        checkDec(in_p);
        NX_REQUIRE_NERR(amounts && sizes && softness, "!amounts || !sizes || !softness");
        const NXROI& o = in_p->origImInfo;
        NX_REQUIRE_NERR(o.width > 0 && o.height > 0, "in_p->origImInfo has no picture size");
        NXPImClone(in_p, out_p, 0);
        std::vector<cv::Mat> in = mats(in_p), out = mats(out_p);
        cv::Mat work(in_p->height, in_p->width, CV_16SC1);
        // The gradient is placed by the position and size of the whole picture, not of in_p, so a
        // section gets its own part of the burnt edge. Height comes before width in this call.
        burnEdgeGradient(work, amounts, sizes, softness, o.dec, o.x, o.y, o.height, o.width);
        burnEdge(in[2], out[2], work);
        return true;
    });
}

int nxBWPosterize(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, int levels, float smoothing) {
    return nx::runEffect({"nxBWPosterize", FailFamily::Nerr}, prog, [&](CProgMsg&) {
        checkNerrWorking(in_p, out_p);
        checkDec(in_p);
        NX_REQUIRE_NERR(levels >= 1, "levels < 1");
        NXPImClone(in_p, out_p, 0);
        std::vector<cv::Mat> in = mats(in_p), out = mats(out_p);
        // Only the value plane is posterized; dec goes along so that the smoothing can take
        // account of the reduced size.
        posterizePlane(in[2], out[2], levels, in_p->origImInfo.dec, smoothing);
        return true;
    });
}

int nxBWBorder(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, int type, float param) {
    return nx::runEffect({"nxBWBorder", FailFamily::Nerr}, prog, [&](CProgMsg&) {
        checkNerrWorking(in_p, out_p);
        checkDec(in_p);
        NXPImClone(in_p, out_p, 0);
        std::vector<cv::Mat> in = mats(in_p), out = mats(out_p);
        const NXROI& o = in_p->origImInfo;
        // param sits between o.x and o.y, and height comes before width. The arguments convert
        // silently into each other, so a swap would still compile.
        addBorder(in[2], out[2], type, 0, o.dec, o.x, param, o.y, o.height, o.width, 0);
        return true;
    });
}

int nxBWToneMapping(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const float* hues, const float* sats,
                    const float* values, const float* levels, int count) {
    return nx::runEffect({"nxBWToneMapping", FailFamily::Nerr}, prog, [&](CProgMsg&) {
        checkNerrWorking(in_p, out_p);
        // All four arrays are read with the same count, so each must hold that many entries.
        NX_REQUIRE_NERR(hues && sats && values && levels && count >= 1, "no control points");
        NXPImClone(in_p, out_p, 0);
        std::vector<cv::Mat> in = mats(in_p), out = mats(out_p);
        // The mapping caps its source's value plane: give it a copy so the input stays as it was.
        std::vector<cv::Mat> src = {in[0], in[1], in[2].clone()};
        bwToneMap(src, out, hues, sats, values, levels, count);
        return true;
    });
}

// Brings back colour from color_p where the mask allows it: saturation is weighted by the mask,
// value is blended by it, and hue stays that of in_p.
int nxBWSCAdjust(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p, NXPImage* color_p,
                 bool invert) {
    return nx::runEffect({"nxBWSCAdjust", FailFamily::Nerr}, prog, [&](CProgMsg&) {
        checkNerrWorking(in_p, out_p);
        checkDec(in_p);
        NX_REQUIRE_NERR(mask_p && mask_p->type == IMTYPE_8U && planesPresent(mask_p, 1), "mask_p is not an 8U mask");
        NX_REQUIRE_NERR(threePlanes16(color_p) && sameSize(color_p, in_p), "color_p is not a 16S image of in_p's size");
        NX_REQUIRE_NERR(mask_p != out_p && color_p != out_p, "mask_p or color_p is out_p");
        NXPImClone(in_p, out_p, 0);
        const int dec = in_p->origImInfo.dec;
        // The mask is in full-size picture coordinates, so the extent is scaled up by dec: an in_p
        // 500 wide at dec 4 covers 2000 mask pixels. The copy must come back at the size of in_p,
        // which is checked below.
        NXROI roi{dec, in_p->origImInfo.x, in_p->origImInfo.y, in_p->width * dec, in_p->height * dec};
        NXPImage local{};
        // Frees the copied region on every way out, including a throw. It is declared before m, so
        // m, which only points into local's plane, is gone by the time the plane is freed.
        struct Release {
            NXPImage& r;
            ~Release() { NXPImFree(&r); }
        } release{local};
        if (nxNXPImageROIcopy(mask_p, &roi, &local) != 1 || !sameSize(&local, in_p) || !planesPresent(&local, 1))
            throw "mask_p region copy failed";
        cv::Mat m(local.height, local.width, CV_8UC1, local.plane[0], static_cast<std::size_t>(local.step));
        // Changes the local copy only; the caller's mask keeps its values.
        if (invert) cv::subtract(cv::Scalar(255), m, m);
        std::vector<cv::Mat> out = mats(out_p), col = mats(color_p);
        cv::Mat m16;
        // Brings the mask near 16-bit full scale: 255 becomes 32640. With a saturation of 16384
        // the product below is then 16320.
        m.convertTo(m16, CV_16S, 128.0);
        cv::Mat W;
        cv::multiply(m16, col[1], W, 1.0 / 32767.0, CV_16S);
        // Where the mask is 0 the saturation cloned from in_p stays, instead of being set to 0.
        W.copyTo(out[1], m > 0);
        maskBlend(col[2], out[2], m);
        return true;
    });
}

// Cuts the image into overlapping blocks, runs simplifyRGBMain on each and lets simplifyTiles
// drive the loop, the progress and the stop. Its refusals name the operation themselves.
int nxSimplify(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, int mode, int variant, float f0, float f1,
               float f2, float f3, float f4, float f5, float f6, float f7, float s0, float s1, float s2, float s3,
               float s4, int count, float s6, float s7) {
    return nx::runEffect({"nxSimplify", FailFamily::Nerr}, prog, [&](CProgMsg& pm) {
        if (!in_p || !out_p) throw "nxSimplify - !in_p || !out_p";
        if (in_p->type != IMTYPE_16S) throw "nxSimplify - in_p->type != 16S";
        if (in_p->numPlane != 3 || !planesPresent(in_p, 3)) throw "nxSimplify - in_p->numPlane != 3";
        if (in_p->width < 1 || in_p->height < 1) throw "nxSimplify - in_p is empty";
        if (in_p->origImInfo.dec < 1) throw "nxSimplify - in_p->origImInfo.dec < 1";
        NXPImClone(in_p, out_p, 1);
        const nx::SimplifyPlan plan = nx::simplifyBlockPlan(in_p->width, in_p->height, s3);
        CBlockProcNXP bp;
        bp.init(in_p, nullptr, out_p, plan.blockW, plan.blockH, true, plan.overlap, plan.border, 0);
        const int dec = in_p->origImInfo.dec;
        // On a reduced image the even variants 0, 2, 4 and 6 move to the next odd one. This must
        // come before the lambda runs, as it captures variant by reference.
        if (dec > 1 && (variant == 0 || variant == 2 || variant == 4 || variant == 6)) ++variant;
        pm.set(bp.m_proc[0].m_numX * bp.m_proc[0].m_numY, 1.0f);
        const float d = static_cast<float>(dec);
        // Rises slowly at first and then steeply: f1 = 0.5 gives about 0.172 and f1 = 1 gives 1.
        // The size below is that share of a tenth of the longer side, so 4000 pixels give about 69
        // and 400.
        const float g = 0.25f * f1 + (f1 * f1) * (0.75f * f1 * f1);
        const float size = (static_cast<float>(std::max(in_p->width, in_p->height)) * 0.1f) * g;
        // Fits full-size settings to the reduced image: s0, s1 and s3 shrink with the square of
        // dec, s6 and s7 with dec itself. At dec 4, s0 = 64 becomes 4 and s6 = 8 becomes 2. s2 and
        // s4 pass unscaled.
        const float a0 = s0 / d / d, a1 = s1 / d / d, a3 = s3 / d / d, a6 = s6 / d, a7 = s7 / d;
        return simplifyTiles(bp, pm, [&](GIMG<float>* views[3]) {
            simplifyRGBMain(views, mode, variant, count, f0, size, f2, f3, f4, f5, f6, f7, a0, a1, s2, a3, s4, a6, a7);
        });
    });
}

}  // extern "C"
