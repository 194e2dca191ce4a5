#pragma once
// The secondary family of effect entries (not exported, nothing calls them). Every entry keeps a
// result record for its caller and skips its work when the input region, the input's changed bit
// and the parameter block are as at its last completed run; the output's changed bit tells the
// next step of a chain whether its input changed. Entries return 1 (done, skipped, or refused
// while another operation runs), 0 (stopped by the progress callback) or -6 (failed, traced).
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include <opencv2/core.hpp>

#include "exportframe.h"
#include "nxtypes.h"

// Bit 8 of NXPImage::flags: the record changed in the last computed run of the step writing it.
constexpr int IMFLAG_CHANGED = 0x100;

// Result record: the release hook and the region of the last completed run, then a byte copy of
// the parameter block at kStepParamsOffset, then the entry's own members.
struct NXStepCache {
    void (*release)(NXStepCache*);
    int dec, x, y, width, height;
};
constexpr std::size_t kStepParamsOffset = sizeof(void*) + 5 * sizeof(int);

inline unsigned char* stepParams(NXStepCache* c) { return reinterpret_cast<unsigned char*>(c) + kStepParamsOffset; }
// Offset of an entry's own members after a parameter block of `paramBytes`.
inline std::size_t stepMembersOffset(std::size_t paramBytes) {
    return (kStepParamsOffset + paramBytes + 7) / 8 * 8;
}

namespace nx {

struct StepSpec {
    const char* trace;  // entry line
    const char* name;   // in the failure lines
    int outPlanes;      // plane count of an output the skip test accepts
    std::size_t paramBytes;
    std::size_t memberBytes = 0;               // the entry's own members after the copy
    void (*release)(NXStepCache*) = nullptr;  // installed in a new record
    bool readsInput = true;                   // false: the input's changed bit does not matter
};

// The record is taken as valid only when a run completed; anything else leaves it unusable.
void stepInvalidate(NXStepCache* c);
bool stepSkips(const StepSpec& s, const NXStepCache* c, const NXPImage* in_p, const NXPImage* out_p,
               const void* param_p, std::initializer_list<const NXPImage*> alsoUnchanged);
// The skip test without the changed bits: a record of the same geometry and parameter block, an
// output of the input's size that owns the step's plane count.
bool stepMatches(const StepSpec& s, const NXStepCache* c, const NXPImage* in_p, const NXPImage* out_p,
                 const void* param_p);
// The merge entries' scale test: both records were cut at the same decimation.
inline bool sameDec(NXROI a, NXROI b) { return a.dec == b.dec; }
NXStepCache* stepRecord(const StepSpec& s, NXStepCache** cache_pp);
void stepCommit(const StepSpec& s, NXStepCache* c, const NXPImage* in_p, const void* param_p);

// Entry line and busy guard: false (the timer restarted, nothing else done) while another
// operation runs, else the busy byte is set and the timer started.
inline bool stepEnter(const char* trace) {
    traceAppend(trace);
    timerStart();
    if (engineBusy) return false;
    engineBusy = 1;
    return true;
}

// The frame: entry line, busy refusal, progress guard, `checks`, skip test, and on a computed run
// `work(guard, record)` (false when stopped), then the record and the changed bit; one exit for
// every way out. `alsoUnchanged` are further images whose changed bit must be clear to skip.
template <typename Checks, typename Work>
int runStep(const StepSpec& s, NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p,
            const void* param_p, Checks&& checks, Work&& work,
            std::initializer_list<const NXPImage*> alsoUnchanged = {}) {
    if (!stepEnter(s.trace)) return NXRC_OK;
    int rc = NXRC_OK;
    {
        CProgMsg guard(prog);
        NXStepCache* c = nullptr;
        try {
            checks();
            if (!param_p) throw "!param_p";
            if (!cache_pp) throw "!cache_pp";
            if (stepSkips(s, *cache_pp, in_p, out_p, param_p, alsoUnchanged)) {
                out_p->flags &= ~IMFLAG_CHANGED;
            } else {
                c = stepRecord(s, cache_pp);
                stepInvalidate(c);
                const bool finished = work(guard, c);
                reportImgGuardDamage();  // a guard row the work's holders could not throw for
                if (!finished) {
                    rc = NXRC_STOPPED;
                } else {
                    stepCommit(s, c, in_p, param_p);
                    out_p->flags |= IMFLAG_CHANGED;
                }
            }
            guard.done();
        } catch (...) {
            rc = traceCaughtFailure(FailFamily::Nerr, s.name);
        }
        engineBusy = 0;
        traceAppendf("TIME END: %f\n", timerElapsed());
    }  // the guard's destructor puts the caller's position at its end
    return rc;
}

// Plane `p` of a record as a matrix header.
cv::Mat planeMat(const NXPImage* r, int p);
// The record holds at least `n` planes, all present.
inline bool hasPlanes(const NXPImage* r, int n) {
    if (!r || r->numPlane < n) return false;
    for (int i = 0; i < n; ++i)
        if (!r->plane[i]) return false;
    return true;
}
// Field i (32-bit fields) of a parameter block.
template <typename T>
T stepField(const void* p, int i) {
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(p) + 4 * i, sizeof(T));
    return v;
}
// The entry's own members of a record with a parameter block of `paramBytes`.
template <typename T>
T* stepMembers(NXStepCache* c, std::size_t paramBytes) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(c) + stepMembersOffset(paramBytes));
}
// The frame of the entries without a record or progress: entry line, busy refusal, `body`,
// failure line, "TIME END".
template <typename Body>
int runPlainStep(const char* name, Body&& body) {
    if (!stepEnter(name)) return NXRC_OK;
    int rc = NXRC_OK;
    try {
        body();
        reportImgGuardDamage();
    } catch (...) {
        rc = traceCaughtFailure(FailFamily::Nerr, name);
    }
    engineBusy = 0;
    traceAppendf("TIME END: %f\n", timerElapsed());
    return rc;
}

}  // namespace nx

extern "C" {
int nxRGB2Gray(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
int nxGray2RGB(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
int nxGrayAdaptiveExposureDetail(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p,
                                 const void* param_p);
int nxgCurving(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
int nxgPosterize(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
int nxRGBSimplify(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
int nxgAdjustment(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
int nxcAdjustment(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
int nxgAWAB(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
int nxgDetails(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
int nxcFinish(NXPImage* in_p, NXPImage* out_p);
// `unused` is not read.
int nxbMergeBrush(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* brush_p, void* unused,
                  NXPImage* out_p, const void* param_p);
// Lays in1_p over in0_p through the 8-bit mask; when only the mask changed within a smaller
// rectangle, the output is a block of that rectangle (merged back with nxbMergeBlock).
int nxbLayerBlend(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in0_p, NXPImage* in1_p, NXPImage* mask_p,
                  NXPImage* out_p, const void* param_p);
int nxbMergeBlock(NXPImage* blk_p, NXPImage* in_p, NXPImage* out_p, int overlap);
int nxcTwoTone(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
int nxcQuadTone(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
// Keeps the vignette mask (drawn at a fifth of the picture) in its record; releaseBurnEdgeCache
// frees it.
int nxbBurnEdgeAndVignette(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p,
                           const void* param_p);
void releaseBurnEdgeCache(NXStepCache* c);
int nxcDiffusion(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
// Keeps six hue masks of its input's owner (the colour source) in its record, built on its first
// run; releaseColorSelectiveCache frees them.
int nxgColorSelectiveAdjust(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p,
                            const void* param_p);
void releaseColorSelectiveCache(NXStepCache* c);
int nxbMotionBlur(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
int nxbSplitPrism(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
int nxbAddBorder(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const void* param_p);
// Keeps the grain it generated in its record (releaseGrainCache frees it); `folder` holds the
// grain sample files.
int nxgAddGrain(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const char* folder,
                const void* param_p);
void releaseGrainCache(NXStepCache* c);
// The family's second release function of the grain record: the same release.
void releaseGrainRecord(NXStepCache* c);
int nxgGrainGen(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const char* folder,
                const void* param_p);
int nxgApplyGrain(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* grain_p, NXPImage* out_p,
                  const void* param_p);
int nxbMergeBlockInplace(NXPImage* blk_p, NXPImage* io_p, int overlap);
}
