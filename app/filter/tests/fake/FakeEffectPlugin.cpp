/*
 * Implements the fake effects with plain per-pixel arithmetic, so tests can work out expected
 * pixels by hand, and records what the engine passed in. Parameters set through updateParamValue
 * gather in m_params, which applyEffect reads and copies into the log. The file-wide gLog is
 * shared by every instance in one loaded copy; tests read it and also steer the feedback image
 * through it.
 */
#include "FakeEffectPlugin.h"

#include <algorithm>

#include "nxeffects.h"

namespace {

FakeLog gLog;

// A plane the image lacks falls back to plane 0, so a one-plane image can be summed with a
// three-plane one. step counts bytes, hence the byte pointer before the cast to short. Coordinates
// are not checked: each image must be at least as large as the first.
int sampleAt(const NXPImage* img, int plane, int x, int y) {
    const int p = plane < img->numPlane ? plane : 0;
    const unsigned char* row =
        static_cast<const unsigned char*>(img->plane[p]) + static_cast<long>(y) * img->step;
    if (img->type == IMTYPE_8U) return row[x];
    return reinterpret_cast<const short*>(row)[x];
}

}  // namespace

// C linkage keeps the symbol unmangled, so the tests can resolve it by name with QLibrary.
extern "C" FakeLog* fakePluginLog() { return &gLog; }

QStringList FakeEffectPlugin::effectNames() {
    return {QStringLiteral("add"), QStringLiteral("sum"), QStringLiteral("fail"),
            QStringLiteral("MixedCase")};
}

// Each call puts the named effect's parameters back to their defaults. All effects share one map,
// so entries of an earlier effect stay in it.
QMap<QString, float>* FakeEffectPlugin::libParamsMap(const QString& effectName) {
    const QString name = effectName.toLower();
    if (name == QLatin1String("add")) {
        m_params.insert(QStringLiteral("Level"), 0.0f);
        m_params.insert(QStringLiteral("WithMask"), 0.0f);
    } else if (name == QLatin1String("fail")) {
        m_params.insert(QStringLiteral("Severity"), 1.0f);
    }
    return &m_params;
}

void FakeEffectPlugin::updateParamValue(const QString& name, double value) {
    m_params.insert(name, static_cast<float>(value));
}

int FakeEffectPlugin::applyEffect(const QString& effectName, NXEffectPluginIO* io) {
    FakeCall call;
    call.effect = effectName;
    call.progress = io->input->progress;
    call.images = io->input->images;
    call.masks = io->input->masks;
    call.outputs = io->output->images;
    call.params = m_params;
    // Logged before the name is checked, so failing and unknown effects are recorded too. The
    // reference below points at the stored entry; reports added to the local call would be lost.
    gLog.calls.append(call);
    FakeCall& logged = gLog.calls.last();

    if (effectName == QLatin1String("fail")) return NXFS_FUNC_FAILED;
    if (effectName != QLatin1String("add") && effectName != QLatin1String("sum")) return NXFS_UNKNOWN_EFFECT;

    const NXPImage* in = io->input->images.at(0);
    NXPImage* out = io->output->images.at(0);
    // The output is 16-bit even for 8-bit input, and takes its size and plane count from image 0.
    nxNXPImageReAlloc(out, IMTYPE_16S, in->width, in->height, in->numPlane);
    out->origImInfo = in->origImInfo;

    NXProgress* prog = &io->input->progress;
    for (int i = 1; i <= 4; ++i) {
        // Multiplies before dividing, in 64 bits: from 0 with a portion of 10 the reports are 2,
        // 5, 7 and 10, ending exactly on the portion. A callback returning 0 stops the run before
        // any pixel is written.
        const int pos = prog->current + static_cast<int>(static_cast<long long>(prog->portion) * i / 4);
        logged.reports.append(pos);
        if (prog->callback && prog->callback(pos, prog->total, prog->context) == 0) return NXFS_CANCELLED;
    }

    const bool add = effectName == QLatin1String("add");
    // The fraction is cut off: a Level of 2.7 adds 2.
    const int level = static_cast<int>(m_params.value(QStringLiteral("Level")));
    const bool withMask = m_params.value(QStringLiteral("WithMask")) != 0.0f;
    for (int p = 0; p < out->numPlane; ++p) {
        for (int y = 0; y < out->height; ++y) {
            short* row = reinterpret_cast<short*>(static_cast<unsigned char*>(out->plane[p]) +
                                                  static_cast<long>(y) * out->step);
            for (int x = 0; x < out->width; ++x) {
                int v = 0;
                if (add) {
                    v = sampleAt(in, p, x, y) + level;
                    if (withMask) v += sampleAt(io->input->masks.at(0), 0, x, y);
                } else {
                    for (const NXPImage* img : io->input->images) v += sampleAt(img, p, x, y);
                }
                row[x] = static_cast<short>(v);
            }
        }
    }
    return NXFS_OK;
}

QString FakeEffectPlugin::errorString() { return QStringLiteral("fake engine trace ") + gLog.tag; }

void FakeEffectPlugin::deAlloc(NXPImage* image) {
    ++gLog.deAllocs;
    nxNXPImageReAlloc(image, IMTYPE_16S, 0, 0, 0);
}

int FakeEffectPlugin::uiFeedbackImage(NXQtImage* image, NXUIFeedbackImageType type) {
    (void)type;
    ++gLog.feedbackCalls;
    // The buffer's size is logged first, because width and height are overwritten below with the
    // size actually drawn.
    gLog.bufferWidth = image->width;
    gLog.bufferHeight = image->height;
    gLog.bufferBytesPerLine = image->bytesPerLine;
    if (gLog.feedbackResult != NXFS_OK) return gLog.feedbackResult;
    image->width = std::min(gLog.feedbackWidth, image->width);
    image->height = std::min(gLog.feedbackHeight, image->height);
    for (int y = 0; y < image->height; ++y) {
        unsigned int* row =
            reinterpret_cast<unsigned int*>(image->bits + static_cast<long>(y) * image->bytesPerLine);
        for (int x = 0; x < image->width; ++x) row[x] = 0xFF102030u;
    }
    return NXFS_OK;
}

bool FakeEffectPlugin::hasAdjustableMaskOutput(const QString& effectName) {
    (void)effectName;
    return false;
}

void FakeEffectPlugin::setMaskFilename(const QString& path) { gLog.maskFiles.append(path); }
