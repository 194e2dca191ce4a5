/*
 * Holds the default parameter values of the effects in one hash keyed by lower-case effect name,
 * built on the first lookup and unchanged afterwards. Parameter groups used by several effects are
 * written once and concatenated. The plug-in's libParamsMap inserts the list found here into a
 * single map that it never clears, so a key that two effects share takes the default of whichever
 * was reset last, and keys outside the list keep their earlier values.
 */
#include "NXEffectDefaults.h"

#include <QHash>

namespace {
// Shared by the lens effects that build their own aperture.
const QVector<NXParamDefault> kAperture = {{"apertureSize", 101},     {"apertureShape", 5},
                                           {"bladeCurvature", -0.2f}, {"rotation", 30},
                                           {"creamy", -0.5f},         {"chromaticAberration", 0}};
// Serves naturalmask alone and leads the lists of customblur and gradcolor, so an edit here
// changes three effects.
const QVector<NXParamDefault> kNaturalMask = {{"natType", 0},    {"natCenterRow", 50}, {"natCenterCol", 50},
                                              {"natFeather", 0}, {"natRotation", 0},   {"natWidth", 1},
                                              {"natHeight", 0},  {"natInverse", 0}};
// Same values as lensblur's amount and highlight entries but under separate keys, so resetting one
// effect leaves the other's settings alone.
const QVector<NXParamDefault> kNaturalBlur = {
    {"natBlurAmount", 0.25f}, {"natHiBoost", 0}, {"natHiThreshold", 0.85f}};
const QVector<NXParamDefault> kAdjustment = {
    {"bLinearBC", 0},  {"brightness", 0},      {"contrast", 0}, {"shadow", 0},  {"highlight", 0},
    {"saturation", 0}, {"saturationBoost", 0}, {"tint", 0},     {"castMag", 0}, {"castColor", 0}};
// Shared by doflensblur and doflensblurcustom.
const QVector<NXParamDefault> kDof = {{"dofFocus", 0},       {"dof", 10},           {"dofFGAmount", 0.1f},
                                      {"dofBGAmount", 0.1f}, {"dofHiliteBoost", 0}, {"dofHiliteTH", 0.85f}};

QHash<QString, QVector<NXParamDefault>> buildDefaults() {
    QHash<QString, QVector<NXParamDefault>> d;
    d[REFOCUS] = {{"radius", 1},    {"edge", 1},    {"sharpen", 1},
                  {"threshold", 0}, {"detailK", 0}, {"detailBoost", 0}};
    // The second operand needs its type spelled out, since a bare brace list cannot follow +.
    d[BLUR] = kAperture + QVector<NXParamDefault>{
                              {"amount", 0.25f}, {"highlightBoost", 0}, {"highlightThreshold", 0.85f}};
    d[VIGNETTE] = {{"vigType", 0}, {"vigSize", 0.5f}, {"feather", 0.4f}, {"roundness", 0.1f}};
    d[ADJUSTMENT] = kAdjustment;
    d[GRAIN] = {{"grainType", 0}, {"grainAmount", 0}, {"grainSize", 0}};
    d[MOTIONBLUR] = {{"motionType", 2},
                     {"motionLevel", 20},
                     {"motionCenterX", 1},
                     {"motionCenterY", 1},
                     {"motionAngle", 45}};
    d[BLEND] = {{"blendType", 0}};
    d[COLORBLEND] = {{"rValue", 30000}, {"gValue", 30000}, {"bValue", 30000}, {"cBlendType", 0}};
    d[MASKADJUST] = {{"maVigSize", 0},    {"maVigStrength", 0}, {"maFeather", 0},   {"maContrast", 1},
                     {"maBrightness", 0}, {"maClipLow", 0},     {"maClipHigh", 255}};
    d[VIGNETTE2] = {{"v2Amount", 1}};
    // 8 mask, 3 blur and 6 aperture entries, 17 in all, with no key repeated between the groups.
    d[CUSTOMBLUR] = kNaturalMask + kNaturalBlur + kAperture;
    d[FISHEYE] = {{"flType", 1}, {"flCenterX", 50}, {"flCenterY", 50}, {"flLevel", 0}};
    // No aperture keys here: after a lensblur reset, apertureSize is still in the plug-in's map
    // when this effect is reset.
    d[GRADUATEDCOLOR] = kNaturalMask + kNaturalBlur + kAdjustment;
    d[COLORTONE] = {{"rK", 0}, {"rC", 50}, {"gK", 50}, {"gC", 0}, {"bK", 0}, {"bC", 1}, {"ctUseMask", 0}};
    d[NATURALMASK] = kNaturalMask;
    d[GEOMDIST] = {{"gDistType", 1},      {"gDistCx", 0},     {"gDistCy", 0},    {"gDistLevelX", 0.2f},
                   {"gDistLevelY", 0.2f}, {"gDistScaleX", 1}, {"gDistScaleY", 1}};
    d[DOFBLUR] = kDof + kAperture;
    d[DEPTH2BLUR] = {{"d2bFocus", 0}, {"d2bDOF", 10}, {"d2bFeather", 0}};
    // radius, rotation and type are also keys of other effects with different defaults: rotation
    // becomes 45 here and returns to 30 only when an effect that includes kAperture is reset.
    d[PRISM] = {{"centerRow", 0.5f}, {"centerCol", 0.5f}, {"radius", 0}, {"numOfSplits", 2},
                {"rotation", 45},    {"mixLevel", 50},    {"type", 1}};
    d[CUSTOMMASK] = {{"custType", 0}};
    // Takes the custAp keys in place of kAperture, so resetting this effect leaves the drawn
    // aperture's values as they were.
    d[DOFBLURCUSTOM] =
        QVector<NXParamDefault>{
            {"custType", 0}, {"custApRotation", 0}, {"custApCreamy", 0}, {"custApCA", 0}} +
        kDof;
    d[DIFFUSION] = {{"softness", 0}, {"diffusionLevel", 0}, {"type", 0}, {"darkLevel", 0}, {"lightLevel", 0}};
    d[ADAPTEXP] = {{"adaptExp", 0},  {"regions", 20}, {"contrast", 0},  {"brightness", 0},
                   {"highlight", 0}, {"shadow", 0},   {"saturation", 0}};
    d[HLSADJUST] = {{"hueCenter", 0}, {"hueSigma", 20}, {"lumGain", 0}, {"satGain", 0}, {"hueShift", 0}};
    // Keys are matched by exact spelling and case, and the plug-in reads a missing key as 0. A key
    // renamed only here would therefore read 0 without an error; for nop that would replace the
    // default of 4.
    d[STARFILTER] = {{"type", 0},
                     {"effectsOnly", 0},
                     {"threshold", 0},
                     {"length", 0},
                     {"intensity", 0},
                     {"angle", 0},
                     {"nop", 4},
                     {"sharpeness", 0},
                     {"saturation", 0},
                     {"rainbowIntensity", 0},
                     {"rainbowfreq", 0},
                     {"secondIntensity", 0},
                     {"softflareIntensity", 0}};
    d[REFLECTOR] = {
        {"type", 0}, {"intensity", 0.5f}, {"falloff", 0.5f}, {"position", 0.5f}, {"direction", 0}};
    d[TEMPERATURE] = {{"destTemp", 6500}};
    d[AROP] = {{"arType", 1}};
    return d;
}
}  // namespace

const QVector<NXParamDefault>& nxEffectDefaults(const QString& effectName) {
    // Built on first use because it copies the namespace-scope lists above, which must already be
    // constructed. A call from another file's static initialiser could come too early.
    static const QHash<QString, QVector<NXParamDefault>> defaults = buildDefaults();
    // Gives unknown names an object that outlives the call, as the function returns a reference.
    static const QVector<NXParamDefault> none;
    // The match is case-sensitive and constFind adds no entry: "LensBlur" yields the empty list
    // unless the caller lowers it first, as libParamsMap does.
    const auto it = defaults.constFind(effectName);
    return it == defaults.constEnd() ? none : *it;
}
