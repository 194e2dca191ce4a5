// Lens, blur and mask-generation effects of the plug-in.
#include <QFile>

#include "NXBokehEffectPlugin.h"
#include "NXStepRecords.h"

namespace {
// The fixed aperture of the effects that do not expose its size and blade count.
constexpr int kFixedApertureSize = 101;
constexpr int kFixedApertureShape = 5;
}  // namespace

// Draws into the member record m_apertureImage, which the blur calls read afterwards, so it has to
// succeed before any of them runs. It passes no progress record; the effect's main call carries
// that.
int NXBokehEffectPlugin::apertureStep(NXEngineBinding& engine, int size, int shape, float bladeCurvature,
                                      float rotation, float creamy, float chromaticAberration) {
    return NX_ENGINE_CALL(engine, nxLensAperture, static_cast<NXProgress*>(nullptr), &m_apertureImage, size,
                          shape, bladeCurvature, rotation, creamy, chromaticAberration);
}

int NXBokehEffectPlugin::userApertureStep(NXEngineBinding& engine) {
    return apertureStep(engine, integer("apertureSize"), integer("apertureShape"), real("bladeCurvature"),
                        real("rotation"), real("creamy"), real("chromaticAberration"));
}

// Reads m_apertureImage as it stands, so a caller must have filled it in the same operation. The
// step's mask serves as the depth map here.
int NXBokehEffectPlugin::lensBlurDOFStep(NXEngineBinding& engine, NXEffectPluginIO* io) {
    return NX_ENGINE_CALL(engine, nxLensBlurDOF, progressOf(io), image0(io), output0(io), mask0(io),
                          &m_apertureImage, integer("dofFocus"), real("dof"), real("dofFGAmount"),
                          real("dofBGAmount"), real("dofHiliteBoost"), real("dofHiliteTH"));
}

// The destination is the caller's choice: doCustomBlur sends the mask to the scratch record and
// blurs with it, while doNaturalMask sends it straight to the step's output.
int NXBokehEffectPlugin::naturalMaskStep(NXEngineBinding& engine, NXEffectPluginIO* io,
                                         NXPImage* destination) {
    // The centre is a position in the full source image, so a preview tile and the whole
    // image put it at the same place.
    const NXROI& source = image0(io)->origImInfo;
    return NX_ENGINE_CALL(engine, nxNaturalMaskGen, progressOf(io), mask0(io), destination,
                          integer("natType"), percentOf("natCenterRow", source.height),
                          percentOf("natCenterCol", source.width), real("natFeather"), real("natRotation"),
                          real("natWidth"), real("natHeight"), flag("natInverse"));
}

int NXBokehEffectPlugin::doLensBlur(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    int status = userApertureStep(engine);
    if (status != NXFS_OK) return status;
    // The constant 1 is the engine's invertMask argument, which doCustomBlur also passes.
    return NX_ENGINE_CALL(engine, nxLensBlur, progressOf(io), image0(io), output0(io), mask0(io),
                          &m_apertureImage, 1, real("amount"), real("highlightBoost"),
                          real("highlightThreshold"));
}

int NXBokehEffectPlugin::doLensBlurDOF(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    int status = userApertureStep(engine);
    if (status != NXFS_OK) return status;
    return lensBlurDOFStep(engine, io);
}

int NXBokehEffectPlugin::doDOFBlurCustomApMask(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    // All four shape floats are zero because rotation, creaminess and aberration are applied by
    // nxModifyAperture, after the custom picture is in the record. Drawing first gives the loader
    // a record of size 101 to work from.
    int status = apertureStep(engine, kFixedApertureSize, kFixedApertureShape, 0.0f, 0.0f, 0.0f, 0.0f);
    if (status != NXFS_OK) return status;

    // The custom aperture replaces the drawn one at its size. A failed load is reported as a
    // failure without unloading the engine.
    const auto load = engine.resolve<decltype(&nxCustomMaskLoad)>("nxCustomMaskLoad");
    if (!load) return NXFS_FUNC_NOT_FOUND;
    const QByteArray fileName = QFile::encodeName(m_maskFilename);
    // The same record is both the input and the destination of the load. The encoded name is held
    // in a local so that its bytes outlive the call.
    if (load(progressOf(io), &m_apertureImage, &m_apertureImage, fileName.constData(), integer("custType")) !=
        NXRC_OK)
        return NXFS_FUNC_FAILED;

    status = NX_ENGINE_CALL(engine, nxModifyAperture, static_cast<NXProgress*>(nullptr), &m_apertureImage,
                            real("custApRotation"), real("custApCreamy"), real("custApCA"));
    if (status != NXFS_OK) return status;
    return lensBlurDOFStep(engine, io);
}

// Three engine calls in a fixed order: the aperture, then the generated mask, then the blur that
// reads both records. The step's own mask is input to the mask generator only; the blur gets
// m_maskImage instead.
int NXBokehEffectPlugin::doCustomBlur(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    int status = userApertureStep(engine);
    if (status != NXFS_OK) return status;
    status = naturalMaskStep(engine, io, &m_maskImage);
    if (status != NXFS_OK) return status;
    return NX_ENGINE_CALL(engine, nxLensBlur, progressOf(io), image0(io), output0(io), &m_maskImage,
                          &m_apertureImage, 1, real("natBlurAmount"), real("natHiBoost"),
                          real("natHiThreshold"));
}

int NXBokehEffectPlugin::doNaturalMask(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    // The aperture floats are whatever the last lens effect left in the shared map.
    const int status = apertureStep(engine, kFixedApertureSize, kFixedApertureShape, real("bladeCurvature"),
                                    real("rotation"), real("creamy"), real("chromaticAberration"));
    if (status != NXFS_OK) return status;
    // Only the step's mask and output are passed on; image 0 is consulted just for the size of its
    // source image. A failed aperture step has already ended the effect, leaving the output
    // unwritten.
    return naturalMaskStep(engine, io, output0(io));
}

// Shares the whole path of the natural mask, including its nat parameters, so a change to
// doNaturalMask changes this effect too.
int NXBokehEffectPlugin::doGraduatedColor(NXEffectPluginIO* io) { return doNaturalMask(io); }

// The depth map arrives as the step's mask, not as an image, and needs no aperture.
int NXBokehEffectPlugin::doDepth2BlurMap(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    return NX_ENGINE_CALL(engine, nxDepthMapToBlurMap, progressOf(io), mask0(io), output0(io),
                          integer("d2bFocus"), real("d2bDOF"), real("d2bFeather"));
}

int NXBokehEffectPlugin::doRefocus(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    // The mask comes before the output here, while nxLensBlur takes them the other way round. Both
    // are NXPImage pointers, so the compiler would not notice a swap.
    return NX_ENGINE_CALL(engine, nxSharpenDetial, progressOf(io), image0(io), mask0(io), output0(io),
                          real("radius"), real("sharpen"), real("edge"), real("threshold"), real("detailK"),
                          real("detailBoost"));
}

int NXBokehEffectPlugin::doPrism(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    // The centre is scaled by the size of the input image itself, not by its source image as in
    // naturalMaskStep. For an input 640 wide cut from a source 2000 wide, 50 percent means column
    // 320 here and column 1000 there.
    const NXPImage* in = image0(io);
    return NX_ENGINE_CALL(engine, nxSplitPrism, progressOf(io), image0(io), output0(io), mask0(io),
                          percentOf("centerRow", in->height), percentOf("centerCol", in->width),
                          real("radius"), real("rotation"), real("mixLevel"), integer("numOfSplits"),
                          integer("type"));
}

int NXBokehEffectPlugin::doDiffusion(NXEffectPluginIO* io) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_LIB_NOT_LOADABLE;
    const float light = real("lightLevel");
    const float dark = real("darkLevel");
    // The engine takes three levels per array, and the single setting fills all of them, so a
    // light level of 0.4 becomes 0.4, 0.4, 0.4. The arrays are locals and last only for the call.
    const float lightLevels[3] = {light, light, light};
    const float darkLevels[3] = {dark, dark, dark};
    return NX_ENGINE_CALL(engine, nxDiffusion, progressOf(io), image0(io), output0(io), lightLevels,
                          darkLevels, integer("type"), real("softness"), real("diffusionLevel"));
}
