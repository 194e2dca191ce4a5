#include "NXBokehEffectPlugin.h"

#include <QCoreApplication>
#include <QFile>
#include <QVector>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "NXEffectDefaults.h"

namespace {
// The engine's record-to-QImage conversion (a record-family export).
using NXPImage2QImageFn = int (*)(NXICCInfo*, NXPImage*, NXQtImage*);

// What a wrapper takes from the step's records; checked before any engine call so that a
// step missing a record it needs is refused instead of read out of range.
enum Needs : unsigned {
    IN0 = 1u << 0,       // input image 0 is passed on
    IN0_READ = 1u << 1,  // input image 0's geometry is read here, so it must not be null
    IN1 = 1u << 2,
    MASK0 = 1u << 3,
    OUT0 = 1u << 4
};

bool stepHas(const NXEffectPluginIO* io, unsigned needs) {
    if (!io || !io->input || !io->output) return false;
    const NXEffectPluginInput& in = *io->input;
    if ((needs & (IN0 | IN0_READ)) && in.images.size() < 1) return false;
    if ((needs & IN0_READ) && !in.images[0]) return false;
    if ((needs & IN1) && in.images.size() < 2) return false;
    if ((needs & MASK0) && in.masks.size() < 1) return false;
    if ((needs & OUT0) && io->output->images.size() < 1) return false;
    return true;
}
}  // namespace

struct NXBokehEffectPlugin::Effect {
    QString name;
    Wrapper run;
    unsigned needs;
};

const QVector<NXBokehEffectPlugin::Effect>& NXBokehEffectPlugin::effects() {
    // Published order.
    static const QVector<Effect> table = {
        {REFOCUS, &NXBokehEffectPlugin::doRefocus, IN0 | MASK0 | OUT0},
        {BLUR, &NXBokehEffectPlugin::doLensBlur, IN0 | MASK0 | OUT0},
        {VIGNETTE, &NXBokehEffectPlugin::doVignetteMaskGen, MASK0 | OUT0},
        {ADJUSTMENT, &NXBokehEffectPlugin::doAdjustment, IN0 | OUT0},
        {GRAIN, &NXBokehEffectPlugin::doAddGrain, IN0 | OUT0},
        {MOTIONBLUR, &NXBokehEffectPlugin::doMotionBlur, IN0_READ | OUT0},
        {BLEND, &NXBokehEffectPlugin::doBlend, IN0 | IN1 | MASK0 | OUT0},
        {COLORBLEND, &NXBokehEffectPlugin::doConstBlend, IN0 | MASK0 | OUT0},
        {MASKADJUST, &NXBokehEffectPlugin::doMaskAdjust, MASK0 | OUT0},
        {VIGNETTE2, &NXBokehEffectPlugin::doVignette, IN0 | MASK0 | OUT0},
        {CUSTOMBLUR, &NXBokehEffectPlugin::doCustomBlur, IN0_READ | MASK0 | OUT0},
        {FISHEYE, &NXBokehEffectPlugin::doFishEye, IN0_READ | OUT0},
        {GRADUATEDCOLOR, &NXBokehEffectPlugin::doGraduatedColor, IN0_READ | MASK0 | OUT0},
        {COLORTONE, &NXBokehEffectPlugin::doColorTone, IN0 | OUT0},
        {NATURALMASK, &NXBokehEffectPlugin::doNaturalMask, IN0_READ | MASK0 | OUT0},
        {GEOMDIST, &NXBokehEffectPlugin::doGeometricDistortion, IN0_READ | OUT0},
        {DOFBLUR, &NXBokehEffectPlugin::doLensBlurDOF, IN0 | MASK0 | OUT0},
        {DEPTH2BLUR, &NXBokehEffectPlugin::doDepth2BlurMap, MASK0 | OUT0},
        {PRISM, &NXBokehEffectPlugin::doPrism, IN0_READ | MASK0 | OUT0},
        {CUSTOMMASK, &NXBokehEffectPlugin::doCustomMask, MASK0 | OUT0},
        {DOFBLURCUSTOM, &NXBokehEffectPlugin::doDOFBlurCustomApMask, IN0 | MASK0 | OUT0},
        {DIFFUSION, &NXBokehEffectPlugin::doDiffusion, IN0 | OUT0},
        {ADAPTEXP, &NXBokehEffectPlugin::doAdaptiveExposure, IN0 | OUT0},
        {HLSADJUST, &NXBokehEffectPlugin::doHLSAdjust, IN0 | OUT0},
        {STARFILTER, &NXBokehEffectPlugin::doStarFilter, IN0 | MASK0 | OUT0},
        {REFLECTOR, &NXBokehEffectPlugin::doReflector, IN0 | OUT0},
        {TEMPERATURE, &NXBokehEffectPlugin::doTemperature, IN0 | OUT0},
        {AROP, &NXBokehEffectPlugin::doArOp, IN0 | IN1 | OUT0},
    };
    return table;
}

namespace {

// The plug-in's instance lives until the process ends, and its destructor runs after the
// libraries it would have to load again are finalised; a load then breaks the exit. So the
// planes go back while the application object ends. Never freed: it outlives every static.
QList<NXBokehEffectPlugin*>* livePlugins() {
    static QList<NXBokehEffectPlugin*>* list = new QList<NXBokehEffectPlugin*>;
    return list;
}

// Set once the application object has ended and the planes went back.
bool gReleasedAtAppEnd = false;

void releaseLivePlugins() {
    for (NXBokehEffectPlugin* p : *livePlugins()) p->releaseOwnImages();
    gReleasedAtAppEnd = true;
}

}  // namespace

NXBokehEffectPlugin::NXBokehEffectPlugin()
    : QObject(nullptr), m_maskImage(), m_apertureImage() {  // empty records: no planes, flags 0
    static bool routineAdded = false;
    if (!routineAdded && QCoreApplication::instance()) {
        qAddPostRoutine(releaseLivePlugins);
        routineAdded = true;
    }
    livePlugins()->append(this);
}

NXBokehEffectPlugin::~NXBokehEffectPlugin() {
    livePlugins()->removeAll(this);
    if (!gReleasedAtAppEnd) releaseOwnImages();
}

void NXBokehEffectPlugin::releaseOwnImages() {
    // Binding the engine anew at process exit is not safe: with no planes held there is nothing to do.
    const auto holdsPlanes = [](const NXPImage& r) { return r.numPlane > 0 || r.plane[0] != nullptr; };
    if (!holdsPlanes(m_maskImage) && !holdsPlanes(m_apertureImage)) return;
    deAlloc(&m_maskImage);
    deAlloc(&m_apertureImage);
}

QStringList NXBokehEffectPlugin::effectNames() {
    QStringList names;
    for (const Effect& e : effects()) names << e.name;
    return names;
}

QMap<QString, float>* NXBokehEffectPlugin::libParamsMap(const QString& effectName) {
    for (const NXParamDefault& d : nxEffectDefaults(effectName.toLower()))
        m_paramsMap.insert(QString::fromLatin1(d.name), d.value);
    return &m_paramsMap;
}

void NXBokehEffectPlugin::updateParamValue(const QString&, double) {}

int NXBokehEffectPlugin::applyEffect(const QString& effectName, NXEffectPluginIO* io) {
    for (const Effect& e : effects()) {
        if (e.name != effectName) continue;
        if (!stepHas(io, e.needs)) return NXFS_SCRIPT_ERROR;
        return (this->*e.run)(io);
    }
    return NXFS_UNKNOWN_EFFECT;
}

QString NXBokehEffectPlugin::errorString() {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return QString();
    const auto getErr = engine.resolve<decltype(&getErrMsg)>("getErrMsg");
    if (!getErr) return QString();
    const char* text = getErr();
    return text ? QString::fromLatin1(text) : QString();
}

void NXBokehEffectPlugin::deAlloc(NXPImage* image) {
    NXEngineBinding engine;
    if (!engine.isLoaded()) return;
    const auto release = engine.resolve<decltype(&nxNXPImageReAlloc)>("nxNXPImageReAlloc");
    if (!release) return;
    // A completed release answers 0, so this unloads through the handle like a stopped call.
    handleImProcReturnCode(static_cast<int>(release(image, IMTYPE_16S, 0, 0, 0)), engine.library());
}

int NXBokehEffectPlugin::uiFeedbackImage(NXQtImage* image, NXUIFeedbackImageType type) {
    if (type != NXUIFB_APERTURE) return NXFS_OK;
    // The descriptor's size is the buffer's: the aperture may be larger than the panel's
    // thumbnail, and nothing may be written past the buffer.
    if (!image || !image->bits || image->width <= 0 || image->height <= 0 || image->bytesPerLine <= 0)
        return NXFS_FUNC_FAILED;
    const int bytesPerPixel = image->qImType == IMTYPE_QIMAGE_8UC1 ? 1 : 4;
    const int bufferWidth = std::min(image->width, image->bytesPerLine / bytesPerPixel);
    const int bufferHeight = image->height;

    NXEngineBinding engine;
    if (!engine.isLoaded()) return NXFS_OK;
    const auto toQImage = engine.resolve<NXPImage2QImageFn>("nxNXPImage2QImage");
    if (!toQImage) return NXFS_OK;
    image->width = std::min(m_apertureImage.width, bufferWidth);
    image->height = std::min(m_apertureImage.height, bufferHeight);
    return handleImProcReturnCode(toQImage(nullptr, &m_apertureImage, image), engine.library());
}

bool NXBokehEffectPlugin::hasAdjustableMaskOutput(const QString& effectName) {
    return effectName.toLower() == MASKADJUST;
}

void NXBokehEffectPlugin::setMaskFilename(const QString& path) { m_maskFilename = path; }

int NXBokehEffectPlugin::handleImProcReturnCode(int result, QLibrary* library) {
    if (result == NXRC_OK) return NXFS_OK;
    if (library) library->unload();
    return result == NXRC_STOPPED ? NXFS_CANCELLED : NXFS_FUNC_FAILED;
}

// ---- Parameter values ----------------------------------------------------------------------

float NXBokehEffectPlugin::real(const char* key) const {
    return m_paramsMap.value(QString::fromLatin1(key), 0.0f);
}

int NXBokehEffectPlugin::integer(const char* key) const {
    // Truncation toward zero; values no int can hold saturate and NaN reads 0.
    const float v = real(key);
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}

bool NXBokehEffectPlugin::flag(const char* key) const { return real(key) != 0.0f; }

int NXBokehEffectPlugin::percentOf(const char* key, int reference) const {
    return scalePercent(integer(key), reference);
}

int NXBokehEffectPlugin::scalePercent(int percent, int reference) {
    // Kept in 64 bits so that a wild percentage cannot overflow; the result saturates.
    const int64_t position = static_cast<int64_t>(percent) * reference / 100;
    if (position > INT_MAX) return INT_MAX;
    if (position < INT_MIN) return INT_MIN;
    return static_cast<int>(position);
}
