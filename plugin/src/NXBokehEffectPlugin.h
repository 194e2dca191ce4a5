#pragma once
// The effect plug-in: publishes the effects, keeps their one parameter map and runs each
// effect by calling engine operations bound by name at run time.
#include <QLibrary>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "NXEffectInterface.h"
#include "NXEngineBinding.h"
#include "nxeffects.h"

class NXBokehEffectPlugin : public QObject, public NXEffectInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID NXEffectInterface_iid FILE "nxVistrelPlugin.json")
    Q_INTERFACES(NXEffectInterface)

public:
    NXBokehEffectPlugin();
    ~NXBokehEffectPlugin() override;

    QStringList effectNames() override;
    QMap<QString, float>* libParamsMap(const QString& effectName) override;
    void updateParamValue(const QString& name, double value) override;
    int applyEffect(const QString& effectName, NXEffectPluginIO* io) override;
    QString errorString() override;
    void deAlloc(NXPImage* image) override;
    // Gives the plug-in's own aperture and mask planes back to the engine.
    void releaseOwnImages();
    int uiFeedbackImage(NXQtImage* image, NXUIFeedbackImageType type) override;
    bool hasAdjustableMaskOutput(const QString& effectName) override;
    void setMaskFilename(const QString& path) override;

    // 1 stays 1; 0 (stopped) gives 14 and any other value 6, both after unloading through
    // the given handle.
    int handleImProcReturnCode(int result, QLibrary* library);

private:
    using Wrapper = int (NXBokehEffectPlugin::*)(NXEffectPluginIO*);
    struct Effect;
    static const QVector<Effect>& effects();

    // Lens, blur and mask-generation effects.
    int doLensBlur(NXEffectPluginIO* io);
    int doLensBlurDOF(NXEffectPluginIO* io);
    int doDOFBlurCustomApMask(NXEffectPluginIO* io);
    int doCustomBlur(NXEffectPluginIO* io);
    int doNaturalMask(NXEffectPluginIO* io);
    int doGraduatedColor(NXEffectPluginIO* io);
    int doDepth2BlurMap(NXEffectPluginIO* io);
    int doRefocus(NXEffectPluginIO* io);
    int doPrism(NXEffectPluginIO* io);
    int doDiffusion(NXEffectPluginIO* io);
    // Tone, colour, geometry and highlight effects.
    int doAdjustment(NXEffectPluginIO* io);
    int doAdaptiveExposure(NXEffectPluginIO* io);
    int doHLSAdjust(NXEffectPluginIO* io);
    int doColorTone(NXEffectPluginIO* io);
    int doTemperature(NXEffectPluginIO* io);
    int doArOp(NXEffectPluginIO* io);
    int doBlend(NXEffectPluginIO* io);
    int doConstBlend(NXEffectPluginIO* io);
    int doMaskAdjust(NXEffectPluginIO* io);
    int doVignette(NXEffectPluginIO* io);
    int doVignetteMaskGen(NXEffectPluginIO* io);
    int doAddGrain(NXEffectPluginIO* io);
    int doCustomMask(NXEffectPluginIO* io);
    int doStarFilter(NXEffectPluginIO* io);
    int doReflector(NXEffectPluginIO* io);
    int doMotionBlur(NXEffectPluginIO* io);
    int doFishEye(NXEffectPluginIO* io);
    int doGeometricDistortion(NXEffectPluginIO* io);

    // Shared steps of the lens effects.
    int apertureStep(NXEngineBinding& engine, int size, int shape, float bladeCurvature, float rotation,
                     float creamy, float chromaticAberration);
    // The aperture drawn from the user's size, shape, curvature, rotation, creaminess and fringe.
    int userApertureStep(NXEngineBinding& engine);
    // The depth-of-field blur of input 0 through the current aperture.
    int lensBlurDOFStep(NXEngineBinding& engine, NXEffectPluginIO* io);
    int naturalMaskStep(NXEngineBinding& engine, NXEffectPluginIO* io, NXPImage* destination);

    // Resolves fn by name and maps its result; 5 when the engine does not export it.
    template <typename Fn, typename... Args>
    int callEngine(NXEngineBinding& engine, const char* name, Args... args) {
        const Fn fn = engine.resolve<Fn>(name);
        if (!fn) return NXFS_FUNC_NOT_FOUND;
        return handleImProcReturnCode(fn(args...), engine.library());
    }

    // Parameter values as the wrappers read them; a missing key reads 0.
    float real(const char* key) const;
    int integer(const char* key) const;
    bool flag(const char* key) const;
    int percentOf(const char* key, int reference) const;
    static int scalePercent(int percent, int reference);

    NXPImage m_maskImage;
    NXPImage m_apertureImage;
    QMap<QString, float> m_paramsMap;
    QString m_maskFilename;
};

// Calls the engine export `fn` through the binding, typed by its own prototype.
#define NX_ENGINE_CALL(engine, fn, ...) callEngine<decltype(&fn)>(engine, #fn, __VA_ARGS__)
