// The secondary border and grain entries.
#include <algorithm>
#include <vector>

#include "BorderShift.h"
#include "FilmGrain.h"
#include "effectb.h"
#include "effectchecks.h"
#include "nxpimage.h"

namespace {

using nx::planeMat;

// The shared check of the four entries below. Null pointers are tested before any field is read,
// and dec must be at least 1 because grain offsets are divided by it.
void checkInput(const NXPImage* in_p, const NXPImage* out_p) {
    if (!in_p || !out_p) throw "!in_p || !out_p";
    if (in_p->type != IMTYPE_16S) throw "in_p->type != 16S";
    if (in_p->width < 1 || in_p->height < 1 || in_p->numPlane < 1 || !nx::hasPlanes(in_p, in_p->numPlane))
        throw "in_p has no planes";
    if (in_p->origImInfo.dec < 1) throw "in_p->origImInfo.dec < 1";
}

// The grain is kept between runs so that a moved window of the same picture can cut its piece from
// the same pattern.
struct GrainMembers {
    cv::Mat* grain;
    // Region of the input the grain was made for: its x and y place the grain's pixel (0, 0) in
    // the full-size picture, and its dec gives the scale.
    NXROI grainAnchor;
};

// The 12 is the parameter size, an int type, a float amount and an int size, and must match the
// StepSpec of nxgAddGrain.
GrainMembers* grainMembers(NXStepCache* c) { return nx::stepMembers<GrainMembers>(c, 12); }

}  // namespace

extern "C" {

// The grain is an owning raw pointer. It is cleared after the delete, so a second call has nothing
// to free.
void releaseGrainCache(NXStepCache* c) {
    GrainMembers* m = grainMembers(c);
    delete m->grain;
    m->grain = nullptr;
}

void releaseGrainRecord(NXStepCache* c) { releaseGrainCache(c); }

// Copies in_p, then draws the border plane by plane. Of the five 4-byte parameters it reads type,
// width factor and the last one; fields 2 and 3 are not used.
int nxbAddBorder(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p) {
    const nx::StepSpec s{"nxbAddBorder", "nxbAddBorder", 1, 20};
    return nx::runStep(
        s, cache_pp, prog, in_p, out_p, param_p, [&] { checkInput(in_p, out_p); },
        [&](CProgMsg& pm, NXStepCache*) {
            if (NXPImClone(in_p, out_p, 0) != NXRC_OK) throw "nxbAddBorder - NXRC_OK!=NXPImClone(in_p, out_p, 0)";
            const int type = nx::stepField<int>(param_p, 0);
            const float widthFactor = nx::stepField<float>(param_p, 1);
            const NXROI& o = in_p->origImInfo;
            pm.set(in_p->numPlane, 1.0f);
            for (int i = 0; i < in_p->numPlane; ++i) {
                const cv::Mat in = planeMat(in_p, i);
                cv::Mat out = planeMat(out_p, i);
                // Mind the argument order: widthFactor sits between x and y, and height comes
                // before width. The border value is 0 for type 0 and 32767 for the other types.
                addBorder(in, out, type, nx::stepField<int>(param_p, 4), o.dec, o.x, widthFactor, o.y, o.height, o.width,
                          type != 0 ? 32767 : 0);
                if (!pm.proggress()) return false;
            }
            return true;
        });
}

// Generates grain only when the stored one no longer fits, then applies the part of it that lies
// under in_p to plane 0.
int nxgAddGrain(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const char* folder,
                const void* param_p) {
    const nx::StepSpec s{"nxgAddGrain", "nxgAddGrain", 1, 12, sizeof(GrainMembers), releaseGrainCache};
    // Read before runStep, because the body already works on a record and could not tell a new one
    // from a kept one.
    const bool fresh = cache_pp && !*cache_pp;
    return nx::runStep(
        s, cache_pp, prog, in_p, out_p, param_p, [&] { checkInput(in_p, out_p); },
        [&](CProgMsg&, NXStepCache* c) {
            const int type = nx::stepField<int>(param_p, 0), size = nx::stepField<int>(param_p, 2);
            const float amount = nx::stepField<float>(param_p, 1);
            GrainMembers* m = grainMembers(c);
            const NXROI& o = in_p->origImInfo;
            // The stored parameters are those of the last run. The amount is not compared, since
            // it only enters in applyGrain16S, so changing it reuses the grain. A moved window
            // alone does not regenerate either.
            const bool regenerate = fresh || !m->grain || m->grainAnchor.dec != o.dec || in_p->height > m->grain->rows ||
                                    in_p->width > m->grain->cols || nx::stepField<int>(stepParams(c), 0) != type ||
                                    nx::stepField<int>(stepParams(c), 2) != size;
            if (regenerate) {
                delete m->grain;
                m->grain = new cv::Mat(in_p->height, in_p->width, CV_16SC1, cv::Scalar(0));
                const cv::Mat src = planeMat(in_p, 0);
                if (generateFilmGrain(src, *m->grain, o.dec, type, folder, prog, static_cast<float>(size)) != 0) {
                    // A stopped generation leaves a half-filled grain: it must not be reused.
                    delete m->grain;
                    m->grain = nullptr;
                    return false;
                }
                // The anchor is set only once generation has succeeded, so it belongs to a
                // complete grain.
                m->grainAnchor = o;
            }
            if (NXPImClone(in_p, out_p, 0) != NXRC_OK) throw "nxgAddGrain - NXRC_OK!=NXPImClone(in_p, out_p, 0)";
            // Origins are in full-size pixels, the grain in reduced ones: anchor x 100, window x
            // 300 and dec 2 give dx 100. Right after a generation both offsets are 0.
            const int dx = (o.x - m->grainAnchor.x) / o.dec, dy = (o.y - m->grainAnchor.y) / o.dec;
            cv::Rect win(dx, dy, in_p->width, in_p->height);
            // A window that leaves the grain takes its top-left corner instead and becomes the new
            // anchor. With grain 800 wide and a window of 600, dx 200 still fits and 201 does not.
            // The corner is large enough, because a grain smaller than in_p was regenerated above.
            if (!(dx >= 0 && dy >= 0 && dy + in_p->height <= m->grain->rows && dx + in_p->width <= m->grain->cols)) {
                m->grainAnchor = o;
                win = cv::Rect(0, 0, in_p->width, in_p->height);
            }
            const cv::Mat in = planeMat(in_p, 0);
            cv::Mat out = planeMat(out_p, 0);
            applyGrain16S(in, (*m->grain)(win), out, type, amount);
            return true;
        });
}

// Delivers the grain itself in plane 0 of out_p and keeps nothing in the record. The parameters
// are two ints, type and size. A nonzero result of generateFilmGrain turns into false, as in
// nxgAddGrain.
int nxgGrainGen(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const char* folder,
                const void* param_p) {
    nx::StepSpec s{"nxgGrainGen", "nxgGrainGen", 1, 8};
    s.readsInput = false;
    return nx::runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] { checkInput(in_p, out_p); },
        [&](CProgMsg&, NXStepCache*) {
            if (NXPImClone(in_p, out_p, 1) != NXRC_OK) throw "nxgGrainGen - NXRC_OK!=NXPImClone(in_p, out_p, 1)";
            const cv::Mat src = planeMat(in_p, 0);
            cv::Mat dst = planeMat(out_p, 0);
            return generateFilmGrain(src, dst, in_p->origImInfo.dec, nx::stepField<int>(param_p, 0), folder, prog,
                                     static_cast<float>(nx::stepField<int>(param_p, 1))) == 0;
        });
}

// Applies grain that the caller holds as an image of its own, so one grain can serve several runs
// with other amounts. Only plane 0 is grained; the other planes come from the clone.
int nxgApplyGrain(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* grain_p, NXPImage* out_p,
                  const void* param_p) {
    const nx::StepSpec s{"nxgApplyGrain", "nxgApplyGrain", 1, 8};
    return nx::runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            checkInput(in_p, out_p);
            if (!grain_p || grain_p->type != IMTYPE_16S || !nx::hasPlanes(grain_p, 1) || grain_p->numPlane < 1)
                throw "grain_p is not a 16S image";
            // out_p is shaped before the grain is read, so it must not be the same image as
            // grain_p.
            NX_CHECK_OUTPUT_APART("nxgApplyGrain", out_p, (grain_p));
        },
        [&](CProgMsg&, NXStepCache*) {
            if (NXPImClone(in_p, out_p, 0) != NXRC_OK) throw "nxgApplyGrain - NXRC_OK!=NXPImClone(in_p, out_p, 0)";
            const int dec = in_p->origImInfo.dec;
            const int dx = (in_p->origImInfo.x - grain_p->origImInfo.x) / dec;
            const int dy = (in_p->origImInfo.y - grain_p->origImInfo.y) / dec;
            const cv::Mat g = planeMat(grain_p, 0);
            cv::Mat win;
            // First choice is the part of the grain at in_p's position, found by the same offset
            // rule as in nxgAddGrain.
            if (dy + in_p->height <= g.rows && dx + in_p->width <= g.cols) {
                // A negative offset passes the size test, as dx -10 with width 100 needs only 90
                // columns, but it would make an invalid rectangle.
                if (dx < 0 || dy < 0) throw "grain_p lies right of or below in_p";
                win = g(cv::Rect(dx, dy, in_p->width, in_p->height));
            } else {
                // Grain that does not cover the position is accepted only at exactly in_p's size,
                // and is then laid on pixel for pixel without regard to the origins.
                if (g.rows != in_p->height || g.cols != in_p->width) throw "grain_p does not cover in_p";
                win = g;
            }
            const cv::Mat in = planeMat(in_p, 0);
            cv::Mat out = planeMat(out_p, 0);
            applyGrain16S(in, win, out, nx::stepField<int>(param_p, 0), nx::stepField<float>(param_p, 1));
            return true;
        },
        {grain_p});
}

}  // extern "C"
