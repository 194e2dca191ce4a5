#pragma once
// Loads the plug-in the way the filter engine does and builds the records of one step.
#include <QPluginLoader>
#include <QString>

#include "NXEffectInterface.h"

inline QPluginLoader& pluginLoader() {
    static QPluginLoader loader(QStringLiteral(NX_TEST_PLUGIN_DIR "/libnxVistrelPlugin.so"));
    return loader;
}

inline NXEffectInterface* plugin() { return qobject_cast<NXEffectInterface*>(pluginLoader().instance()); }

// One step's records: input image 0 is 640 x 480, part of a 2000 x 1001 source image.
struct Step {
    NXPImage in0 = {}, in1 = {}, mask0 = {}, out0 = {};
    NXEffectPluginInput input;
    NXEffectPluginOutput output;
    NXEffectPluginIO io;

    Step() {
        in0.width = 640;
        in0.height = 480;
        in0.origImInfo = NXROI{2, 100, 50, 2000, 1001};
        input.images = {&in0, &in1};
        input.masks = {&mask0};
        input.progress = NXProgress{100000, 100000, nullptr, nullptr, 0};
        output.images = {&out0};
        io = NXEffectPluginIO{&input, &output};
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
};

// The 28 effects in their published order.
inline const char* const kEffectNames[] = {
    "refocus",           "lensblur",    "vignette",      "adjustment", "grain",
    "motionblur",        "blend",       "colorblend",    "maskadjust", "vignette2",
    "customblur",        "fisheye",     "gradcolor",     "colortone",  "naturalmask",
    "geomdistortion",    "doflensblur", "depth2blurmap", "prism",      "custommask",
    "doflensblurcustom", "diffusion",   "adaptexp",      "hlsadjust",  "starfilter",
    "reflector",         "temperature", "arop"};
