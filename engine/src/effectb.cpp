// The frame of the secondary entries, and the grey, colour, tone and adjustment entries.
#include "effectb.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "AdaptiveExposure.h"
#include "BlockProcP1.h"
#include "BWTone.h"
#include "Blends.h"
#include "ColorSpace.h"
#include "DetailEnhance.h"
#include "LUTMapping.h"
#include "effectchecks.h"
#include "nxeffects.h"
#include "nxpimage.h"

namespace nx {

// No input of positive size can match a width of -1. runStep calls this before the work starts, so
// a run that stops or throws leaves a record that forces the next call to compute.
void stepInvalidate(NXStepCache* c) { c->width = c->height = -1; }

// Adds the changed bits to stepMatches. True means out_p still holds the result for this input and
// parameter block, so runStep only clears the output's changed bit. A null c, as on a caller's
// first call, means compute.
bool stepSkips(const StepSpec& s, const NXStepCache* c, const NXPImage* in_p, const NXPImage* out_p,
               const void* param_p, std::initializer_list<const NXPImage*> alsoUnchanged) {
    // Geometry and parameters can be equal while the pixels differ: an earlier step that
    // recomputed sets the bit on its output, which is this step's input.
    if (!c || (s.readsInput && (in_p->flags & IMFLAG_CHANGED))) return false;
    // A missing image counts as changed, so the step computes rather than skips.
    for (const NXPImage* r : alsoUnchanged)
        if (!r || (r->flags & IMFLAG_CHANGED)) return false;
    return stepMatches(s, c, in_p, out_p, param_p);
}

bool stepMatches(const StepSpec& s, const NXStepCache* c, const NXPImage* in_p, const NXPImage* out_p,
                 const void* param_p) {
    if (!c) return false;
    if (in_p->width != out_p->width || in_p->height != out_p->height) return false;
    if (!(out_p->flags & (NXP_FLAG_ALIGNED | NXP_FLAG_MALLOC))) return false;
    // An outPlanes of 0 stands for as many planes as the input has.
    const int planes = s.outPlanes > 0 ? s.outPlanes : in_p->numPlane;
    if (out_p->numPlane != planes) return false;
    // These are the fields stepCommit stores. A field added to one of the two functions must be
    // added to the other.
    if (c->dec != in_p->origImInfo.dec || c->x != in_p->origImInfo.x || c->y != in_p->origImInfo.y ||
        c->width != in_p->width || c->height != in_p->height)
        return false;
    // The comparison is bitwise over the whole block: 0.0f and -0.0f differ, and a change in a
    // field the entry never reads still causes a new run. The cast only satisfies stepParams;
    // nothing is written.
    return std::memcmp(stepParams(const_cast<NXStepCache*>(c)), param_p, s.paramBytes) == 0;
}

// Allocates on the first call and afterwards returns the same block, so the entry's own members
// survive between runs. The size is fixed by the first spec, so a cache pointer must stay with one
// entry. With 8-byte pointers, a 12-byte parameter block starts at offset 28 and the members
// follow at 40. The memory comes from calloc and has to go back through free.
NXStepCache* stepRecord(const StepSpec& s, NXStepCache** cache_pp) {
    if (!*cache_pp) {
        // Zeroed, so members the entry keeps start empty.
        auto* c = static_cast<NXStepCache*>(std::calloc(1, stepMembersOffset(s.paramBytes) + s.memberBytes));
        // Thrown before the caller's pointer is set, so that pointer stays null and a later call
        // tries again.
        if (!c) throw 102;
        c->release = s.release;
        stepInvalidate(c);
        *cache_pp = c;
    }
    return *cache_pp;
}

// Called by runStep only after the work returned true, which makes the record valid again. The
// parameters are copied, so the caller may change or free its block afterwards.
void stepCommit(const StepSpec& s, NXStepCache* c, const NXPImage* in_p, const void* param_p) {
    c->dec = in_p->origImInfo.dec;
    c->x = in_p->origImInfo.x;
    c->y = in_p->origImInfo.y;
    c->width = in_p->width;
    c->height = in_p->height;
    std::memcpy(stepParams(c), param_p, s.paramBytes);
}

// The header shares the record's memory and copies no pixels, so it is valid only until the record
// is reallocated or freed. It is writable even though r is const. Any type other than IMTYPE_8U is
// treated as signed 16-bit.
cv::Mat planeMat(const NXPImage* r, int p) {
    return cv::Mat(r->height, r->width, r->type == IMTYPE_8U ? CV_8UC1 : CV_16SC1, r->plane[p],
                   static_cast<std::size_t>(NXPImRowStep(r)));
}

}  // namespace nx

namespace {

using nx::planeMat;
using nx::runStep;
using nx::StepSpec;

// Input 16-bit with exactly `planes` planes (0: at least one), else `text`.
void requireInput(const NXPImage* in_p, int planes, const char* text) {
    // With planes at 0 only the first plane pointer is verified, so an entry that passes 0 and
    // uses more planes needs a further check, as nxcAdjustment has.
    const bool ok = in_p->type == IMTYPE_16S && in_p->width > 0 && in_p->height > 0 &&
                    (planes > 0 ? in_p->numPlane == planes : in_p->numPlane >= 1) &&
                    nx::hasPlanes(in_p, planes > 0 ? planes : 1);
    // The text is thrown as a plain C string; the catch in runStep turns it into the failure code.
    if (!ok) throw text;
}

// Besides the size, the output takes over the region and the owner, because a later nxGray2RGB
// uses both to find the colour belonging to each grey pixel.
void reallocLike(NXPImage* out_p, const NXPImage* in_p, int planes, const char* text) {
    if (nxNXPImageReAlloc(out_p, IMTYPE_16S, in_p->width, in_p->height, planes) < 1) throw text;
    out_p->origImInfo = in_p->origImInfo;
    out_p->owner = in_p->owner;
}

// Entries that then edit out_p in place, such as nxgCurving, pass 0 because they need the input's
// pixels there. Entries that fill the output from in_p can pass 1.
void clone(const NXPImage* in_p, NXPImage* out_p, int noCopy, const char* text) {
    if (NXPImClone(in_p, out_p, noCopy) != NXRC_OK) throw text;
}

}  // namespace

extern "C" {

// Each output pixel is a weighted sum of the three planes times a gain. Fields 0, 1 and 1541 are
// the only ones read, but the caller must supply all 6172 bytes, since the whole block is compared
// and stored.
int nxRGB2Gray(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const StepSpec s{"nxRGB2Gray", "nxRGB2Gray", 1, 6172};
    return runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "!in_p || !out_p ";
            requireInput(in_p, 3, "in_p->type != IMTYPE_16S || in_p->numPlane != 3");
            // The output is reshaped to one plane before the input is read, so the two must not
            // share planes.
            NX_CHECK_OUTPUT_APART("nxRGB2Gray", out_p, (in_p));
        },
        [&](CProgMsg&, NXStepCache*) {
            reallocLike(out_p, in_p, 1, "0 >= nxNXPImageReAlloc(out_p, IMTYPE_16S, in_p->width, in_p->height, 1)");
            const float hue = nx::stepField<float>(param_p, 0);
            const float mix = std::min(1.0f, std::max(0.0f, nx::stepField<float>(param_p, 1)));
            const float gain = nx::stepField<float>(param_p, 1541);
            const float centres[3] = {0.0f, 120.0f, 240.0f}, luma[3] = {0.299f, 0.587f, 0.114f};
            float w[3], Y = 0.0f;
            for (int k = 0; k < 3; ++k) {
                // Distance around the colour circle, the shortest of three ways: hue 350 against
                // centre 0 gives 350, 710 and 10, so d is 10.
                const float d = std::min({std::fabs(hue - centres[k]), std::fabs(hue - centres[k] + 360.0f),
                                          std::fabs(hue - centres[k] - 360.0f)});
                // A bell curve with a standard deviation of 45 degrees, as 4050 is 2 * 45 * 45.
                // Hue 0 gives weights of 1, 0.029 and 0.029, which become about 0.946, 0.027 and
                // 0.027 once divided by Y.
                w[k] = std::exp(-d * d / 4050.0f);
                Y += w[k];
            }
            float W[3], sum = 0.0f;
            for (int k = 0; k < 3; ++k) {
                // A mix of 0 gives the plain luma weights, 1 gives the hue weights alone.
                W[k] = mix * w[k] / Y + (1.0f - mix) * luma[k];
                sum += W[k];
            }
            // With the weights summing to 1, a pixel with three equal planes keeps its value apart
            // from the gain.
            for (float& v : W) v /= sum;
            const cv::Mat p0 = planeMat(in_p, 0), p1 = planeMat(in_p, 1), p2 = planeMat(in_p, 2);
            cv::Mat o = planeMat(out_p, 0);
#pragma omp parallel for schedule(static)
            for (int y = 0; y < o.rows; ++y) {
                const short* a = p0.ptr<short>(y);
                const short* b = p1.ptr<short>(y);
                const short* c = p2.ptr<short>(y);
                short* d = o.ptr<short>(y);
                for (int x = 0; x < o.cols; ++x) {
                    const float g = (a[x] * W[0] + b[x] * W[1] + c[x] * W[2]) * gain;
                    // Clamped before the cast, because converting a float outside the range of
                    // short is undefined. The cast drops the fraction.
                    d[x] = static_cast<short>(std::clamp(g, 0.0f, 32767.0f));
                }
            }
            return true;
        });
}

// Puts colour back on a grey plane: brightness comes from in_p, colour differences from the owner
// at the matching position. The strength is read before runStep has tested param_p, hence the null
// guard; a null block still fails there.
int nxGray2RGB(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const StepSpec s{"nxGray2RGB", "nxGray2RGB", 3, 4};
    const float strength = param_p ? nx::stepField<float>(param_p, 0) : 0.0f;
    // At a strength of 0.01 or less the output is three copies of the grey and the owner is not
    // consulted, so it may then be null.
    const bool tint = !(static_cast<double>(strength) <= 0.01);
    return runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "!in_p || !out_p";
            requireInput(in_p, 1, "in_p->type != IMTYPE_16S || in_p->numPlane != 1");
            NX_CHECK_OUTPUT_APART("nxGray2RGB", out_p, (in_p));
            if (tint) {
                // Grey pixel i lies at owner column x + dec * i, so the last one must fall inside
                // the owner. With x 10, dec 4 and width 100 that is column 406, needing an owner
                // at least 407 wide. The 64-bit product cannot overflow before the comparison.
                const NXPImage* o = in_p->owner;
                const NXROI& r = in_p->origImInfo;
                const bool covers = o && o->type == IMTYPE_16S && o->numPlane >= 3 && nx::hasPlanes(o, 3) &&
                                    r.dec >= 1 && r.x >= 0 && r.y >= 0 &&
                                    static_cast<long long>(r.x) + static_cast<long long>(r.dec) * (in_p->width - 1) < o->width &&
                                    static_cast<long long>(r.y) + static_cast<long long>(r.dec) * (in_p->height - 1) < o->height;
                if (!covers) throw "in_p->owner does not hold three 16-bit planes over the region";
            }
        },
        [&](CProgMsg&, NXStepCache*) {
            // An output that is the colour source itself is reshaped to the grey region's size
            // before the colour is read: the colour is then read from a copy.
            const NXPImage* own = in_p->owner;
            cv::Mat R, G, B;
            if (tint) {
                R = planeMat(own, 0);
                G = planeMat(own, 1);
                B = planeMat(own, 2);
                if (own == out_p) {
                    R = R.clone();
                    G = G.clone();
                    B = B.clone();
                }
            }
            const NXROI r = in_p->origImInfo;
            reallocLike(out_p, in_p, 3, "0 >= nxNXPImageReAlloc(out_p, IMTYPE_16S, in_p->width, in_p->height, 3)");
            const cv::Mat g = planeMat(in_p, 0);
            cv::Mat o[3] = {planeMat(out_p, 0), planeMat(out_p, 1), planeMat(out_p, 2)};
            if (!tint) {
                // Size and type already match, so copyTo writes into the record's planes instead
                // of allocating new memory.
                for (cv::Mat& m : o) g.copyTo(m);
                return true;
            }
            // The usual YUV factors, scaled by the strength. The output factors below are their
            // inverses, so at strength 1 with S equal to Y the owner's colour comes back almost
            // unchanged.
            const float Uf = 0.492f * strength, Vf = 0.877f * strength;
#pragma omp parallel for schedule(static)
            for (int j = 0; j < g.rows; ++j) {
                const short* s0 = g.ptr<short>(j);
                const int oy = r.y + r.dec * j;
                const short* rr = R.ptr<short>(oy);
                const short* gg = G.ptr<short>(oy);
                const short* bb = B.ptr<short>(oy);
                short* d0 = o[0].ptr<short>(j);
                short* d1 = o[1].ptr<short>(j);
                short* d2 = o[2].ptr<short>(j);
                for (int i = 0; i < g.cols; ++i) {
                    const int ox = r.x + r.dec * i;
                    const float S = s0[i], Rv = rr[ox], Gv = gg[ox], Bv = bb[ox];
                    const float Y = 0.299f * Rv + 0.587f * Gv + 0.114f * Bv;
                    // Scales colour with brightness so that saturation follows the new grey. The
                    // offset tames dark pixels: S 1000 over Y 500 gives 1.6 instead of 2, and a Y
                    // of 0 does not divide by zero.
                    const float ratio = (327.0f + S) / (327.0f + Y);
                    // The limits are 0.615 and 0.436 of 32767, the largest V and U a full-range
                    // colour can have.
                    const float V = std::clamp((Rv - Y) * Vf * ratio, -20151.705f, 20151.705f);
                    const float U = std::clamp((Bv - Y) * Uf * ratio, -14286.412f, 14286.412f);
                    d0[i] = static_cast<short>(std::clamp(S + 1.14f * V, 0.0f, 32767.0f));
                    d1[i] = static_cast<short>(std::clamp(S - 0.394f * U - 0.581f * V, 0.0f, 32767.0f));
                    d2[i] = static_cast<short>(std::clamp(S + 2.032f * U, 0.0f, 32767.0f));
                }
            }
            return true;
        });
}

// Works block by block from in_p to out_p, or in place when both are the same record, and can be
// stopped after each block.
int nxGrayAdaptiveExposureDetail(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p,
                                 const void* param_p) {
    const StepSpec s{"nxGrayAdaptiveExposureDetail", "nxGrayAdaptiveExposureDetail", 1, 44};
    return runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "!in_p || !out_p";
            requireInput(in_p, 1, "in_p->type != IMTYPE_16S || in_p->numPlane != 1");
            if (in_p->origImInfo.dec < 1) throw "in_p->origImInfo.dec < 1";
            // The field divides the region size further down. A null param_p is passed over here
            // because runStep rejects it right after these checks.
            if (param_p && nx::stepField<float>(param_p, 1) == 0.0f) throw "region size divisor is 0";
        },
        [&](CProgMsg& pm, NXStepCache*) {
            if (in_p != out_p) clone(in_p, out_p, 1, "NXRC_OK!=NXPImClone(in_p, out_p, 1)");
            const float p0 = nx::stepField<float>(param_p, 0), p1 = nx::stepField<float>(param_p, 1);
            // Two strengths from one amount: s1 rises quickly, s2 slowly at first. An amount of
            // 0.5 gives about 0.993 and 0.15; an amount of 1 gives practically 1 for both.
            const float s1 = std::clamp(1.0f - std::exp(-p0 * p0 / 0.05f), 0.0f, 1.0f);
            const float s2 = std::clamp(0.2f * (p0 + 4.0f * p0 * p0 * p0 * p0), 0.0f, 1.0f);
            const float inv = 1.0f / static_cast<float>(in_p->origImInfo.dec);
            const cv::Mat src = planeMat(in_p, 0);
            cv::Mat dst = planeMat(out_p, 0);
            CBlockProcP1 bp;
            bp.init(src, dst, 2048, 2048, true, 682, 32, 1);
            pm.set(bp.m_numX * bp.m_numY, 1.0f);
            const int half = (in_p->origImInfo.width + in_p->origImInfo.height) / 2 + 1;
            // Sizes are meant for the undecimated picture and shrink with dec, so a reduced input
            // is treated over the same part of the scene. A region of 4000 by 3000 with dec 4 and
            // p1 10 gives 3501 / 4 / 10, cut to 87. The floor is 4.
            const int size1 = std::max(4, static_cast<int>(static_cast<float>(half) * inv / p1));
            const int size2 = std::max(4, static_cast<int>(nx::stepField<float>(param_p, 8) * inv));
            while (cv::Mat* blk = bp.getABlock()) {
                adaptiveExposure(*blk, nx::stepField<int>(param_p, 6), size1, size2, s1, s2, nx::stepField<float>(param_p, 2),
                                 nx::stepField<float>(param_p, 3), nx::stepField<float>(param_p, 4), nx::stepField<float>(param_p, 5),
                                 nx::stepField<float>(param_p, 7), nx::stepField<float>(param_p, 9), nx::stepField<float>(param_p, 10));
                bp.doneABlock();
                // False makes runStep return 0 and leaves the record invalid, so the partly
                // processed output is not taken for a result next time.
                if (!pm.proggress()) return false;
            }
            return true;
        });
}

// The block holds 256 short x values, 256 short y values, then the point count as an int at byte
// 1024, which is field 256.
int nxgCurving(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const StepSpec s{"nxgCurving", "nxgCurving", 1, 1028};
    return runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "!in_p || !out_p";
            requireInput(in_p, 1, "in_p->type != IMTYPE_16S || in_p->numPlane != 1");
            const int count = param_p ? nx::stepField<int>(param_p, 256) : 0;
            // Keeps the reads below inside the two arrays of 256.
            if (count < 0 || count > 256) throw "count outside 0..256";
        },
        [&](CProgMsg&, NXStepCache*) {
            if (in_p != out_p) clone(in_p, out_p, 0, "nxgCurving - NXRC_OK!=NXPImClone(in_p, out_p, 0)");
            const int count = nx::stepField<int>(param_p, 256);
            // No points means no curve: the output stays a copy of the input. It also guarantees
            // that back() and front() below have an element.
            if (count == 0) return true;
            const auto* xy = static_cast<const short*>(param_p);
            std::vector<short> xs(xy, xy + count), ys(xy + 256, xy + 256 + count);
            // Two points at x 100 become 100 and 101, which gives the step between them a width
            // other than zero.
            for (std::size_t i = 1; i < xs.size(); ++i)
                if (xs[i] == xs[i - 1]) xs[i] = static_cast<short>(xs[i] + 1);
            // The curve is extended flat to both ends of the range: with points from 5000 to
            // 30000, inputs above 30000 get the last y and inputs below 5000 the first.
            if (xs.back() != 32767) {
                xs.push_back(32767);
                ys.push_back(ys.back());
            }
            if (xs.front() != 0) {
                xs.insert(xs.begin(), 0);
                ys.insert(ys.begin(), ys.front());
            }
            cv::Mat o = planeMat(out_p, 0);
            // Pixels are kept strictly between the end points 0 and 32767, so a pixel of 0 is
            // mapped as if it were 1.
            cv::max(o, 1, o);
            cv::min(o, 32766, o);
            applyLUTMapping(o, o, xs, ys, 1);
            return true;
        });
}

int nxgPosterize(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const StepSpec s{" nxgPosterize", "nxgPosterize", 1, 12};
    return runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "!in_p || !out_p";
            requireInput(in_p, 1, "in_p->type != IMTYPE_16S || in_p->numPlane != 1");
        },
        [&](CProgMsg&, NXStepCache*) {
            // The pixels are not needed in the output beforehand, as posterizePlane produces them
            // from src.
            clone(in_p, out_p, 1, "nxgPosterize - NXRC_OK!=NXPImClone(in_p, out_p, 1)");
            cv::Mat src = planeMat(in_p, 0), dst = planeMat(out_p, 0);
            posterizePlane(src, dst, nx::stepField<int>(param_p, 0), in_p->origImInfo.dec, nx::stepField<float>(param_p, 1));
            return true;
        });
}

// Adjusts plane 0 of the copy in place with fields 1 and 2; further planes stay as the clone left
// them.
int nxgAdjustment(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const StepSpec s{"nxgAdjustment", "nxgAdjustment", 1, 20};
    return runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "nxgAdjustment - !in_p || !out_p";
            requireInput(in_p, 0, "nxgAdjustment - in_p->type != 16S");
        },
        [&](CProgMsg&, NXStepCache*) {
            clone(in_p, out_p, 0, "nxgAdjustment_ - NXRC_OK!=NXPImClone(in_p, out_p, 0)");
            cv::Mat o = planeMat(out_p, 0);
            adjustBRCR(o, o, nx::stepField<float>(param_p, 1), nx::stepField<float>(param_p, 2));
            return true;
        });
}

int nxcAdjustment(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const StepSpec s{"nxcAdjustment", "nxcAdjustment", 1, 12};
    return runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "nxcAdjustment - !in_p || !out_p";
            requireInput(in_p, 0, "nxcAdjustment - in_p->type != 16S");
            // requireInput was told to accept any plane count, so the count and the other two
            // pointers are tested here before all three planes are wrapped.
            if (in_p->numPlane != 3 || !nx::hasPlanes(in_p, 3)) throw "nxcAdjustment - in_p->numPlane != 3";
        },
        [&](CProgMsg&, NXStepCache*) {
            clone(in_p, out_p, 0, "nxcAdjustment_ - NXRC_OK!=NXPImClone(in_p, out_p, 0)");
            std::vector<cv::Mat> p = {planeMat(out_p, 0), planeMat(out_p, 1), planeMat(out_p, 2)};
            convertColorStrips(p);
            // The first converted plane replaces the other two, so the output is neutral grey in
            // three planes and what the conversion left in planes 1 and 2 is dropped.
            p[0].copyTo(p[1]);
            p[0].copyTo(p[2]);
            return true;
        });
}

int nxgAWAB(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const StepSpec s{"nxgAWAB", "nxgAWAB", 1, 8};
    return runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "nxgAWAB - !in_p || !out_p";
            requireInput(in_p, 0, "nxgAWAB - in_p->type != 16S");
        },
        [&](CProgMsg&, NXStepCache*) {
            clone(in_p, out_p, 0, "nxgAWAB_ - NXRC_OK!=NXPImClone(in_p, out_p, 0)");
            // The source is plane 0 of in_p, not the copy in out_p; other planes are not touched.
            cv::Mat src = planeMat(in_p, 0), dst = planeMat(out_p, 0);
            adjustAWAB(src, dst, nx::stepField<float>(param_p, 0), nx::stepField<float>(param_p, 1));
            return true;
        });
}

int nxgDetails(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const StepSpec s{"nxgDetails", "nxgDetails", 1, 8};
    return runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "nxgDetails - !in_p || !out_p";
            requireInput(in_p, 0, "nxgDetails - in_p->type != 16S");
            // The decimation is handed to the filter as its scale, so it must be at least 1.
            if (in_p->origImInfo.dec < 1) throw "nxgDetails - in_p->origImInfo.dec < 1";
        },
        [&](CProgMsg&, NXStepCache*) {
            clone(in_p, out_p, 0, "nxgDetail_ - NXRC_OK!=NXPImClone(in_p, out_p, 0)");
            const cv::Mat src = planeMat(in_p, 0);
            cv::Mat dst = planeMat(out_p, 0);
            const NXROI& r = in_p->origImInfo;
            // The side of a square with the region's area: 4000 by 3000 gives 3464. The product is
            // taken in double because large regions would overflow an int.
            const int size = static_cast<int>(std::sqrt(static_cast<double>(r.width) * static_cast<double>(r.height)));
            // The filter gets the caller's progress directly, not the guard. Any result other than
            // 0 is reported as stopped, and the record stays invalid.
            return enhanceDetailBilateral(src, dst, r.dec, size, prog, nx::stepField<float>(param_p, 0)) == 0;
        });
}

// Has no record, so it copies on each call and never skips. While another operation runs it
// returns 1 with out_p untouched.
int nxcFinish(NXPImage* in_p, NXPImage* out_p) {
    return nx::runPlainStep("nxcFinish",
                            [&] { clone(in_p, out_p, 0, "nxcFinish_ - NXRC_OK!=NXPImClone(in_p, out_p, 0)"); });
}

}  // extern "C"
