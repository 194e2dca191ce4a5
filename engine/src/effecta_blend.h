#pragma once
// Image blend that the engine keeps without exporting it.
#include "nxtypes.h"

// Lays the processed image in_p over inPre_p (the same image before processing) into out_p
// through the part of the source-size 8-bit mask_p that in_p covers, weighted by opacity;
// with maskWeightsIn false the mask weights inPre_p instead. Without a mask and with an
// opacity above 0.99 it returns 1 at once and touches nothing. 1 or -6.
int nxLayerBlend(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* inPre_p, NXPImage* mask_p,
                 float opacity, bool maskWeightsIn);
