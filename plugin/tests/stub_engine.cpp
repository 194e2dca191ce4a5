// A stand-in engine for the plug-in tests: it exports the engine names the plug-in binds,
// records every call with its arguments and returns the result the test scripted (1 unless
// told otherwise). Built without some exports when NX_STUB_PARTIAL is defined.
#include <algorithm>
#include <cstring>

#include "nxeffects.h"
#include "stubrec.h"

namespace {
// Marks a pointer to three floats for its own add overload. A bare float pointer would convert to
// const void* and only its address would be recorded.
struct Reals3 {
    const float* p;
};
// The same device for three 16-bit samples, used for the constant blend colour.
struct Samples3 {
    const short* p;
};

// Takes the image and progress records, whose pointers convert to const void*. Tests can therefore
// compare addresses, but the record's contents at the time of the call are not kept.
void add(stubrec::Call& c, const void* p) {
    stubrec::Arg a(stubrec::Arg::Pointer);
    a.pointer = p;
    c.args.push_back(a);
}
void add(stubrec::Call& c, int v) {
    stubrec::Arg a(stubrec::Arg::Integer);
    a.integer = v;
    c.args.push_back(a);
}
// A flag is kept as an integer argument, 1 for true and 0 for false, so there is no separate kind
// for it.
void add(stubrec::Call& c, bool v) { add(c, static_cast<int>(v)); }
void add(stubrec::Call& c, float v) {
    stubrec::Arg a(stubrec::Arg::Real);
    a.real = v;
    c.args.push_back(a);
}
// A null name is recorded as the text "(null)", which keeps it apart from an empty name and avoids
// reading through the pointer.
void add(stubrec::Call& c, const char* s) {
    stubrec::Arg a(stubrec::Arg::Text);
    a.text = s ? s : "(null)";
    c.args.push_back(a);
}
// The three values are copied because callers pass arrays that end with their own call. A null
// pointer leaves the list empty, which a test can tell from three zeros.
void add(stubrec::Call& c, Reals3 v) {
    stubrec::Arg a(stubrec::Arg::Reals);
    if (v.p) a.reals.assign(v.p, v.p + 3);
    c.args.push_back(a);
}
// Copies three samples under the same rule: null gives an empty list.
void add(stubrec::Call& c, Samples3 v) {
    stubrec::Arg a(stubrec::Arg::Samples);
    if (v.p) a.samples.assign(v.p, v.p + 3);
    c.args.push_back(a);
}

// Builds one call record from the arguments and returns the scripted result, or the fallback when
// none is set. The comma fold runs left to right, so the stored arguments keep the order of the
// parameter list. Overloads of add for further built-in types belong above this template, where
// its name lookup can find them.
template <typename... A>
int rec(const char* name, int fallback, A... args) {
    stubrec::Call c;
    c.name = name;
    (add(c, args), ...);
    // The call is stored whatever the result will be, so calls scripted to fail show up in the
    // record too.
    stubrec::record(c);
    return stubrec::result(name, fallback);
}

// Runs when the loader maps the library, not when a further handle is opened on it, so tests can
// tell a real load from a reused one.
__attribute__((constructor)) void onLoad() { stubrec::noteLoad(); }
// Runs when the library is unmapped, or at process exit if it is still loaded then.
__attribute__((destructor)) void onUnload() { stubrec::noteUnload(); }
}  // namespace

extern "C" {

// ---- Record family the plug-in binds ----------------------------------------------------------

NX_EXPORT long nxNXPImageReAlloc(NXPImage* img_p, int type, int width, int height, int numPlane) {
    // Success is 0 for this function, not 1 as for the effects; a null record gives -1.
    const int fallback = img_p ? 0 : -1;
    // A request for size 0 by 0 empties the record: plane pointers, counts, sizes and flags become
    // zero and the type is set to the one asked for. Any other size leaves the record untouched.
    // No memory is allocated or freed in either case.
    if (img_p && width == 0 && height == 0) {
        std::memset(img_p->plane, 0, sizeof img_p->plane);
        img_p->numPlane = img_p->width = img_p->height = img_p->step = img_p->flags = 0;
        img_p->type = type;
    }
    return rec("nxNXPImageReAlloc", fallback, img_p, type, width, height, numPlane);
}

// Draws a marker over what the engine would write: the smaller of the two sizes.
NX_EXPORT int nxNXPImage2QImage(NXICCInfo* icc_p, NXPImage* in_p, NXQtImage* out_p) {
    // The default result is 1 for an input with a positive width and -6 for a null or empty one. A
    // scripted result overrides both.
    const int fallback = in_p && in_p->width > 0 ? 1 : -6;
    // The output is recorded by its width and height instead of its address, with -1 for each when
    // it is null.
    const int r = rec("nxNXPImage2QImage", fallback, icc_p, in_p, out_p ? out_p->width : -1,
                      out_p ? out_p->height : -1);
    // The marker is drawn only on result 1, so a scripted failure leaves the target's pixels
    // alone.
    if (r == 1 && in_p && out_p) {
        // One byte per pixel for the 8-bit single channel type and four for every other type.
        const int bpp = out_p->qImType == IMTYPE_QIMAGE_8UC1 ? 1 : 4;
        const int w = std::min(in_p->width, out_p->width), h = std::min(in_p->height, out_p->height);
        // Rows advance by bytesPerLine, so padding is not overwritten. A 640 by 480 input with a
        // 320 by 200 output of four bytes per pixel marks 200 rows of 1280 bytes each.
        for (int y = 0; y < h; ++y) std::memset(out_p->bits + y * out_p->bytesPerLine, 0xab, size_t(w) * bpp);
    }
    return r;
}

// Hands out the recorder's trace as the error text, so a caller can read it through a name the
// engine exports. The call itself is not recorded, and the const_cast only fits the signature: the
// text is not the caller's to change or free.
NX_EXPORT char* getErrMsg(void) { return const_cast<char*>(stubrec::trace()); }

// ---- Effect operations ------------------------------------------------------------------------

NX_EXPORT int nxLensAperture(NXProgress* progress_p, NXPImage* aperture_p, int size, int shape,
                             float bladeCurvature, float rotation, float creamy, float chromaticAberration) {
    // Gives the record the geometry of a built aperture (no planes) for the feedback image.
    if (aperture_p && size > 0) {
        // The geometry is set before the result is looked up, so it is there even when the call is
        // scripted to fail. A size of 101 gives a record of 101 by 101 with three planes; a size
        // of 0 or less changes nothing.
        aperture_p->type = IMTYPE_16S;
        aperture_p->numPlane = 3;
        aperture_p->width = aperture_p->height = size;
    }
    return rec("nxLensAperture", 1, progress_p, aperture_p, size, shape, bladeCurvature, rotation, creamy,
               chromaticAberration);
}

#ifndef NX_STUB_PARTIAL
// This export and the next two are absent from the partial build, while nxLensAperture,
// nxCustomMaskLoad and nxMaskAdjust stay. Effects that need them thus get through their first
// engine calls and then meet a missing name: the lens blur after its aperture, the vignette after
// its mask adjustment.
NX_EXPORT int nxModifyAperture(NXProgress* progress_p, NXPImage* aperture_p, float rotation, float creamy,
                               float chromaticAberration) {
    return rec("nxModifyAperture", 1, progress_p, aperture_p, rotation, creamy, chromaticAberration);
}

// The mask follows the output and the aperture follows the mask; the plug-in passes 1 for
// invertMask.
NX_EXPORT int nxLensBlur(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p,
                         NXPImage* aperture_p, int invertMask, float amount, float highlightBoost,
                         float highlightThreshold) {
    return rec("nxLensBlur", 1, progress_p, in_p, out_p, mask_p, aperture_p, invertMask, amount,
               highlightBoost, highlightThreshold);
}

// Here the mask comes before the output, and in the plug-in it is the scratch record filled by
// nxMaskAdjust.
NX_EXPORT int nxVignette(NXProgress* progress_p, NXPImage* in_p, NXPImage* mask_p, NXPImage* out_p,
                         float amount) {
    return rec("nxVignette", 1, progress_p, in_p, mask_p, out_p, amount);
}
#endif

// Takes the plug-in's mask 0 as the depth map and the aperture record left by the steps before it.
NX_EXPORT int nxLensBlurDOF(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* depthMap_p,
                            NXPImage* aperture_p, int focus, float dof, float fgAmount, float bgAmount,
                            float hiliteBoost, float hiliteThreshold) {
    return rec("nxLensBlurDOF", 1, progress_p, in_p, out_p, depthMap_p, aperture_p, focus, dof, fgAmount,
               bgAmount, hiliteBoost, hiliteThreshold);
}

NX_EXPORT int nxDepthMapToBlurMap(NXProgress* progress_p, NXPImage* depthIn_p, NXPImage* blurMapOut_p,
                                  int focus, float dof, float feather) {
    return rec("nxDepthMapToBlurMap", 1, progress_p, depthIn_p, blurMapOut_p, focus, dof, feather);
}

// Only records the name; no file is opened and neither image is touched. Both image arguments hold
// the same address when the plug-in loads a custom aperture.
NX_EXPORT int nxCustomMaskLoad(NXProgress* progress_p, NXPImage* maskIn_p, NXPImage* loadMask_p,
                               const char* fileName, int type) {
    return rec("nxCustomMaskLoad", 1, progress_p, maskIn_p, loadMask_p, fileName, type);
}

// The centre is row then column, whereas the fish-eye, geometric and motion functions take X then
// Y.
NX_EXPORT int nxSplitPrism(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p,
                           int centerRow, int centerCol, float radius, float rotation, float mixLevel,
                           int numOfSplits, int type) {
    return rec("nxSplitPrism", 1, progress_p, in_p, out_p, mask_p, centerRow, centerCol, radius, rotation,
               mixLevel, numOfSplits, type);
}

NX_EXPORT int nxDiffusion(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, const float* lightLevel_p,
                          const float* darkLevel_p, int type, float softness, float diffusionLevel) {
    // The wrappers make the recorder store the three levels themselves. The arrays are locals of
    // doDiffusion, so their addresses would mean nothing once it returned.
    return rec("nxDiffusion", 1, progress_p, in_p, out_p, Reals3{lightLevel_p}, Reals3{darkLevel_p}, type,
               softness, diffusionLevel);
}

// With C linkage the exported name is exactly this spelling, and the plug-in binds by the same
// spelling, so both must change together.
NX_EXPORT int nxSharpenDetial(NXProgress* progress_p, NXPImage* in_p, NXPImage* mask_p, NXPImage* out_p,
                              float radius, float sharpen, float edge, float threshold, float detailK,
                              float detailBoost) {
    return rec("nxSharpenDetial", 1, progress_p, in_p, mask_p, out_p, radius, sharpen, edge, threshold,
               detailK, detailBoost);
}

NX_EXPORT int nxAdjustment(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int bLinearBC,
                           float brightness, float contrast, float shadow, float highlight, float saturation,
                           float saturationBoost, float tint, float castMag, float castColor) {
    return rec("nxAdjustment", 1, progress_p, in_p, out_p, bLinearBC, brightness, contrast, shadow, highlight,
               saturation, saturationBoost, tint, castMag, castColor);
}

NX_EXPORT int nxAdaptiveExposure(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, float adaptExp,
                                 float regions, float contrast, float brightness, float highlight,
                                 float shadow, float saturation) {
    return rec("nxAdaptiveExposure", 1, progress_p, in_p, out_p, adaptExp, regions, contrast, brightness,
               highlight, shadow, saturation);
}

NX_EXPORT int nxHLSColorSpaceAdjust(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, float hueCenter,
                                    float hueSigma, float lumGain, float satGain, float hueShift) {
    return rec("nxHLSColorSpaceAdjust", 1, progress_p, in_p, out_p, hueCenter, hueSigma, lumGain, satGain,
               hueShift);
}

NX_EXPORT int nxTemperature(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int destTemp) {
    return rec("nxTemperature", 1, progress_p, in_p, out_p, destTemp);
}

NX_EXPORT int nxVignetteMaskGen(NXProgress* progress_p, NXPImage* maskIn_p, NXPImage* maskOut_p, int vigType,
                                float vigSize, float feather, float roundness) {
    return rec("nxVignetteMaskGen", 1, progress_p, maskIn_p, maskOut_p, vigType, vigSize, feather, roundness);
}

// The centre arrives already in pixels. With the harness source of 2000 by 1001, a column setting
// of 50 percent is recorded as 1000. The bool at the end is stored as integer 0 or 1.
NX_EXPORT int nxNaturalMaskGen(NXProgress* progress_p, NXPImage* maskIn_p, NXPImage* maskOut_p, int natType,
                               int rowCenter, int colCenter, float natFeather, float natRotation,
                               float natWidth, float natHeight, bool natInverse) {
    return rec("nxNaturalMaskGen", 1, progress_p, maskIn_p, maskOut_p, natType, rowCenter, colCenter,
               natFeather, natRotation, natWidth, natHeight, natInverse);
}

// Serves two callers: the mask adjustment passes user settings with a progress record, the
// vignette passes constants with a null one. The recorded arguments show which of them made the
// call.
NX_EXPORT int nxMaskAdjust(NXProgress* progress_p, NXPImage* maskIn_p, NXPImage* maskOut_p, int brightness,
                           int clipLow, int clipHigh, float vignette, float vStrength, float feather,
                           float contrast) {
    return rec("nxMaskAdjust", 1, progress_p, maskIn_p, maskOut_p, brightness, clipLow, clipHigh, vignette,
               vStrength, feather, contrast);
}

NX_EXPORT int nxAlphaBlend(NXProgress* progress_p, NXPImage* inA_p, NXPImage* inB_p, NXPImage* mask_p,
                           NXPImage* out_p, int blendType) {
    return rec("nxAlphaBlend", 1, progress_p, inA_p, inB_p, mask_p, out_p, blendType);
}

// The array parameter is really a pointer, so the count of three comes from the Samples3 overload
// and not from the declared bound.
NX_EXPORT int nxAlphaBlendC(NXProgress* progress_p, NXPImage* in_p, const short color[3], NXPImage* mask_p,
                            NXPImage* out_p, int cBlendType) {
    return rec("nxAlphaBlendC", 1, progress_p, in_p, Samples3{color}, mask_p, out_p, cBlendType);
}

NX_EXPORT int nxArOp(NXProgress* progress_p, NXPImage* inA_p, NXPImage* inB_p, NXPImage* out_p, int arType) {
    return rec("nxArOp", 1, progress_p, inA_p, inB_p, out_p, arType);
}

// The mask is recorded last, matching its place in the signature, so its index among the recorded
// arguments differs from that in the other effects.
NX_EXPORT int nxStarFilter(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type, int effectsOnly,
                           int nop, float threshold, float intensity, float length, float angle,
                           float sharpeness, float saturation, float rainbowIntensity, float rainbowfreq,
                           float secondIntensity, float softflareIntensity, NXPImage* mask_p) {
    return rec("nxStarFilter", 1, progress_p, in_p, out_p, type, effectsOnly, nop, threshold, intensity,
               length, angle, sharpeness, saturation, rainbowIntensity, rainbowfreq, secondIntensity,
               softflareIntensity, mask_p);
}

NX_EXPORT int nxReflector(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type, float intensity,
                          float falloff, float position, float direction) {
    return rec("nxReflector", 1, progress_p, in_p, out_p, type, intensity, falloff, position, direction);
}

NX_EXPORT int nxFishEyeDistortion(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type,
                                  int centerX, int centerY, float level) {
    return rec("nxFishEyeDistortion", 1, progress_p, in_p, out_p, type, centerX, centerY, level);
}

NX_EXPORT int nxGeomDistortion(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type, int centerX,
                               int centerY, float levelX, float levelY, float scaleX, float scaleY) {
    return rec("nxGeomDistortion", 1, progress_p, in_p, out_p, type, centerX, centerY, levelX, levelY, scaleX,
               scaleY);
}

NX_EXPORT int nxMotionBlur(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type, int level,
                           int centerX, int centerY, int angle) {
    return rec("nxMotionBlur", 1, progress_p, in_p, out_p, type, level, centerX, centerY, angle);
}

// A null mask is recorded as a null pointer argument, which is how a test sees that colour toning
// ran without one. Gains and offsets are kept as values.
NX_EXPORT int nxColorFiltering(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p,
                               const float* gain, const float* offset) {
    return rec("nxColorFiltering", 1, progress_p, in_p, out_p, mask_p, Reals3{gain}, Reals3{offset});
}

NX_EXPORT int nxAddGrain(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int grainType,
                         float grainAmount, float grainSize) {
    // As in the other effect functions here, the images pass through unchanged: a test checks the
    // arguments and the result, not pixels.
    return rec("nxAddGrain", 1, progress_p, in_p, out_p, grainType, grainAmount, grainSize);
}

}  // extern "C"
