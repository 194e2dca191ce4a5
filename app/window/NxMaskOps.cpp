#include "NxMaskOps.h"

#include <dlfcn.h>

namespace {

// The engine is linked into the program; an export it does not have yet leaves its entry
// empty and the window reports the operation as failed instead of failing to start.
template <typename F>
void bind(F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

bool NxMaskOps::complete() const {
    return keepCutToAlpha && smartPaintAlphaSmooth && initMask && showImageAlpha && drawLine8u &&
           drawGradientLine8u && floodFillAlpha && copyBgraToBgraRect;
}

NxMaskOps nxEngineMaskOps() {
    NxMaskOps ops;
    bind(ops.keepCutToAlpha, "nxKeepCutToAlpha");
    bind(ops.smartPaintAlphaSmooth, "nxSmartPaintAlphaSmooth");
    bind(ops.initMask, "nxInit_Mask");
    bind(ops.showImageAlpha, "nxShowImageAlpha");
    bind(ops.drawLine8u, "nxDrawLine8u");
    bind(ops.drawGradientLine8u, "nxDrawGradientLine8u");
    bind(ops.floodFillAlpha, "nxFloodFillAlpha");
    bind(ops.copyBgraToBgraRect, "copyBgraToBgraRect");
    return ops;
}

NxMaskOps& nxMaskOps() {
    static NxMaskOps ops = nxEngineMaskOps();
    return ops;
}
