#pragma once
// The engine's mask and drawing operations as the window calls them. One table so that tests
// can watch or replace a call; by default every entry is the engine's own export.
#include "nxeffectops.h"
#include "nxeffects.h"

struct NxMaskOps {
    int (*keepCutToAlpha)(NXMaskParam*, int) = nullptr;
    int (*smartPaintAlphaSmooth)(NXMaskParam*, int, float) = nullptr;
    int (*initMask)(NXMaskParam*, int, int, unsigned char, int, int, unsigned char, int, int, unsigned char, int,
                    int, unsigned char, int, int, unsigned char) = nullptr;
    int (*showImageAlpha)(unsigned char*, int, int, int, unsigned char*, int, unsigned char, unsigned char, int,
                          unsigned char*) = nullptr;
    int (*drawLine8u)(unsigned char*, int, int, int, int, int, int, int, int, unsigned char,
                      unsigned char) = nullptr;
    void (*drawGradientLine8u)(unsigned char*, int, int, int, unsigned char*, int, int, int, int, int, int,
                               unsigned char, unsigned char) = nullptr;
    int (*floodFillAlpha)(unsigned char*, int, int, int, int, int, unsigned char, unsigned char, unsigned char,
                          int, NXMaskRect*) = nullptr;
    int (*copyBgraToBgraRect)(unsigned char*, int, int, int, unsigned char*, int, int, int, int, int,
                              int) = nullptr;

    // True when every entry is set.
    bool complete() const;
};

// The table in use.
NxMaskOps& nxMaskOps();
// The engine's own entries, as the table starts.
NxMaskOps nxEngineMaskOps();
