/*
 * Fills a table of function pointers with the engine's functions and hands out one shared copy by
 * reference, so an entry replaced by one caller is what later callers get.
 */
#include "NxMaskOps.h"

bool NxMaskOps::complete() const {
    return keepCutToAlpha && smartPaintAlphaSmooth && initMask && showImageAlpha && drawLine8u &&
           drawGradientLine8u && floodFillAlpha && copyBgraToBgraRect;
}

NxMaskOps nxEngineMaskOps() {
    NxMaskOps ops;
    ops.keepCutToAlpha = &nxKeepCutToAlpha;
    ops.smartPaintAlphaSmooth = &nxSmartPaintAlphaSmooth;
    ops.initMask = &nxInit_Mask;
    ops.showImageAlpha = &nxShowImageAlpha;
    ops.drawLine8u = &nxDrawLine8u;
    ops.drawGradientLine8u = &nxDrawGradientLine8u;
    ops.floodFillAlpha = &nxFloodFillAlpha;
    ops.copyBgraToBgraRect = &copyBgraToBgraRect;
    return ops;
}

NxMaskOps& nxMaskOps() {
    // Filled on the first call only; later calls keep replaced entries.
    static NxMaskOps ops = nxEngineMaskOps();
    return ops;
}
