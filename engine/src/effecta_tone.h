#pragma once
// Effect operations of the engine that are not exported (nothing calls them from outside).
#include "nxtypes.h"

extern "C" {
// Linear gain and offset (on the 0..1 sample scale) of every plane, block by block. 1, 0 or -6.
int nxBrightnessContrast(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, float brightness,
                         float contrast);
// Copies the input into the output; the mask is required but not read. 1 or -6.
int nxSolarisation(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p);
}
