// Tone, colour, geometry and highlight effects of the plug-in.
#include <QFile>

#include "NXBokehEffectPlugin.h"
#include "NXStepRecords.h"

namespace {
// The low 16 bits of the truncated value, as a signed sample.
short sample16(int value) { return static_cast<short>(static_cast<uint16_t>(value & 0xffff)); }
}  // namespace

// The settings are passed by position and nearly all are floats, so the order of the keys must
// follow the engine's signature; a swapped pair would still compile.
int NXBokehEffectPlugin::doAdjustment(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    return NX_ENGINE_CALL(engine, nxAdjustment, progressOf(io), image0(io), output0(io), integer("bLinearBC"),
                          real("brightness"), real("contrast"), real("shadow"), real("highlight"),
                          real("saturation"), real("saturationBoost"), real("tint"), real("castMag"),
                          real("castColor"));
}

int NXBokehEffectPlugin::doAdaptiveExposure(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    // Contrast comes before brightness and highlight before shadow, the reverse of doAdjustment.
    // The argument lists of the two effects cannot be copied from one to the other.
    return NX_ENGINE_CALL(engine, nxAdaptiveExposure, progressOf(io), image0(io), output0(io),
                          real("adaptExp"), real("regions"), real("contrast"), real("brightness"),
                          real("highlight"), real("shadow"), real("saturation"));
}

int NXBokehEffectPlugin::doHLSAdjust(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    return NX_ENGINE_CALL(engine, nxHLSColorSpaceAdjust, progressOf(io), image0(io), output0(io),
                          real("hueCenter"), real("hueSigma"), real("lumGain"), real("satGain"),
                          real("hueShift"));
}

int NXBokehEffectPlugin::doColorTone(NXEffectPluginIO* io) {
    const bool useMask = flag("ctUseMask");
    // The mask is optional for this effect, so its presence is tested only when the flag asks for
    // it. The test comes before the binding, so a step without a mask fails without loading the
    // engine, and mask0 never indexes an empty list.
    if (useMask && io->input->masks.isEmpty()) return NXFS_SCRIPT_ERROR;
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    // The K values go in as the engine's gains and the C values as its offsets, both in red,
    // green, blue order.
    const float factors[3] = {real("rK"), real("gK"), real("bK")};
    const float constants[3] = {real("rC"), real("gC"), real("bC")};
    // A null mask tells the engine that none is in use, even if the step carries one.
    return NX_ENGINE_CALL(engine, nxColorFiltering, progressOf(io), image0(io), output0(io),
                          useMask ? mask0(io) : nullptr, factors, constants);
}

int NXBokehEffectPlugin::doTemperature(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    return NX_ENGINE_CALL(engine, nxTemperature, progressOf(io), image0(io), output0(io),
                          integer("destTemp"));
}

int NXBokehEffectPlugin::doArOp(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    // Image 0 is the first operand and image 1 the second, so the step needs two input images; no
    // mask is passed.
    return NX_ENGINE_CALL(engine, nxArOp, progressOf(io), image0(io), image1(io), output0(io),
                          integer("arType"));
}

int NXBokehEffectPlugin::doBlend(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    // The mask sits between the second image and the output, the place it also has in
    // doConstBlend.
    return NX_ENGINE_CALL(engine, nxAlphaBlend, progressOf(io), image0(io), image1(io), mask0(io),
                          output0(io), integer("blendType"));
}

int NXBokehEffectPlugin::doConstBlend(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    // Values past the signed range wrap instead of being clamped: 40000 becomes -25536, 65535
    // becomes -1 and 70000 becomes 4464.
    const short colour[3] = {sample16(integer("rValue")), sample16(integer("gValue")),
                             sample16(integer("bValue"))};
    return NX_ENGINE_CALL(engine, nxAlphaBlendC, progressOf(io), image0(io), colour, mask0(io), output0(io),
                          integer("cBlendType"));
}

int NXBokehEffectPlugin::doMaskAdjust(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    int clipLow = integer("maClipLow");
    int clipHigh = integer("maClipHigh");
    // An empty or reversed clip range is replaced by the full one. A low of 200 with a high of
    // 100, or 128 for both, gives 0 to 255, while 10 and 240 go through unchanged. Both ends are
    // replaced together, so a valid low is not kept beside a bad high.
    if (clipHigh <= clipLow) {
        clipLow = 0;
        clipHigh = 255;
    }
    return NX_ENGINE_CALL(engine, nxMaskAdjust, progressOf(io), mask0(io), output0(io),
                          integer("maBrightness"), clipLow, clipHigh, real("maVigSize"),
                          real("maVigStrength"), real("maFeather"), real("maContrast"));
}

int NXBokehEffectPlugin::doVignette(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    // The reference mask goes through a fixed adjustment into the scratch record, which the
    // vignette then reads.
    const int status = NX_ENGINE_CALL(engine, nxMaskAdjust, static_cast<NXProgress*>(nullptr), mask0(io),
                                      &m_maskImage, 0, 0, 255, 0.0f, 0.0f, 0.0f, -1.0f);
    if (status != NXFS_OK) return status;
    // Reached only when the scratch mask was written by the call above; otherwise the vignette
    // would read what an earlier effect left in that record.
    return NX_ENGINE_CALL(engine, nxVignette, progressOf(io), image0(io), &m_maskImage, output0(io),
                          real("v2Amount"));
}

int NXBokehEffectPlugin::doVignetteMaskGen(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    // Works from the step's mask to its output and reads no input image.
    return NX_ENGINE_CALL(engine, nxVignetteMaskGen, progressOf(io), mask0(io), output0(io),
                          integer("vigType"), real("vigSize"), real("feather"), real("roundness"));
}

int NXBokehEffectPlugin::doAddGrain(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    return NX_ENGINE_CALL(engine, nxAddGrain, progressOf(io), image0(io), output0(io), integer("grainType"),
                          real("grainAmount"), real("grainSize"));
}

int NXBokehEffectPlugin::doCustomMask(NXEffectPluginIO* io) {
    // Nothing to load until a mask file has been chosen.
    if (m_maskFilename.isEmpty()) return NXFS_SCRIPT_ERROR;
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    // Held in a local because constData points into it and the engine reads the name during the
    // call. Unlike the custom aperture load in doDOFBlurCustomApMask, this one goes through
    // NX_ENGINE_CALL, so its failures get the usual return code handling.
    const QByteArray fileName = QFile::encodeName(m_maskFilename);
    return NX_ENGINE_CALL(engine, nxCustomMaskLoad, progressOf(io), mask0(io), output0(io),
                          fileName.constData(), integer("custType"));
}

int NXBokehEffectPlugin::doStarFilter(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    // The mask is the last argument, after all the floats, instead of next to the images.
    return NX_ENGINE_CALL(engine, nxStarFilter, progressOf(io), image0(io), output0(io), integer("type"),
                          integer("effectsOnly"), integer("nop"), real("threshold"), real("intensity"),
                          real("length"), real("angle"), real("sharpeness"), real("saturation"),
                          real("rainbowIntensity"), real("rainbowfreq"), real("secondIntensity"),
                          real("softflareIntensity"), mask0(io));
}

int NXBokehEffectPlugin::doReflector(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    return NX_ENGINE_CALL(engine, nxReflector, progressOf(io), image0(io), output0(io), integer("type"),
                          real("intensity"), real("falloff"), real("position"), real("direction"));
}

int NXBokehEffectPlugin::doMotionBlur(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    const NXPImage* in = image0(io);
    // The centre goes in as X then Y, scaled by width then height of the input: 25 percent of a
    // width of 640 is 160. The prism effect passes its centre as row then column.
    return NX_ENGINE_CALL(engine, nxMotionBlur, progressOf(io), image0(io), output0(io),
                          integer("motionType"), integer("motionLevel"),
                          percentOf("motionCenterX", in->width), percentOf("motionCenterY", in->height),
                          integer("motionAngle"));
}

int NXBokehEffectPlugin::doFishEye(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    const NXPImage* in = image0(io);
    // A centre beyond the far edge is taken as the middle.
    auto centre = [this](const char* key, int reference) {
        // Only values above 100 are replaced: 150 becomes 50, which is 320 at a width of 640,
        // while 100 stays at the far edge and a negative value goes on as it is.
        const int percent = integer(key);
        return scalePercent(percent > 100 ? 50 : percent, reference);
    };
    return NX_ENGINE_CALL(engine, nxFishEyeDistortion, progressOf(io), image0(io), output0(io),
                          integer("flType"), centre("flCenterX", in->width), centre("flCenterY", in->height),
                          real("flLevel"));
}

int NXBokehEffectPlugin::doGeometricDistortion(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    const NXPImage* in = image0(io);
    // Centre, level and scale each come as an X and Y pair, with X tied to the width and Y to the
    // height.
    return NX_ENGINE_CALL(engine, nxGeomDistortion, progressOf(io), image0(io), output0(io),
                          integer("gDistType"), percentOf("gDistCx", in->width),
                          percentOf("gDistCy", in->height), real("gDistLevelX"), real("gDistLevelY"),
                          real("gDistScaleX"), real("gDistScaleY"));
}
