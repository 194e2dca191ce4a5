#pragma once
// The black-and-white family of effect operations (not exported, nothing calls them): a colour
// image becomes a working image of hue, saturation and value planes (nxBWPrepare), operations
// change it step by step, and nxBWFinish turns it back into red, green and blue. Beside them
// split toning and the block-wise simplification of any three-plane image. Each returns 1, 0
// when stopped or -6 with the reason in the trace.
#include <vector>

#include <opencv2/core.hpp>

#include "nxtypes.h"

extern "C" {
int nxBWPrepare(NXProgress* prog, NXPImage* in_p, NXPImage* out_p);
int nxBWFinish(NXProgress* prog, NXPImage* in_p, NXPImage* out_p);
// cache_p: kept by the caller, empty (flags 0) the first time; filled with the block-wise
// conversion of the result once, then left alone.
int nxBWConversion(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, NXPImage* cache_p, int type);
int nxBWCurving(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const float* levels, const float* values,
                int count);
// grainFolder: the folder holding the grain sample files.
int nxBWAddGrain(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, int grainType, int grainScale, float strength,
                 const char* grainFolder);
int nxBWAddSimGrain(NXProgress* prog, NXPImage* in_p, NXPImage* out_p);
int nxBW6ColorChannelAdjust(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, NXPImage* hue_p,
                            const float* amounts, const float* centres, const float* widths);
int nxBWColorFilter(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, NXPImage* hue_p, int filterHue,
                    float strength);
int nxBWToneAdjust(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, int h1, int h2, float s, float ps, float ph,
                   float b);
int nxBWEdgeBurn(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const float* amounts, const float* sizes,
                 const float* softness);
int nxBWPosterize(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, int levels, float smoothing);
int nxBWBorder(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, int type, float param);
int nxBWToneMapping(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, const float* hues, const float* sats,
                    const float* values, const float* levels, int count);
int nxBWSCAdjust(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p, NXPImage* color_p,
                 bool invert);
int nxSimplify(NXProgress* prog, NXPImage* in_p, NXPImage* out_p, int mode, int variant, float f0, float f1,
               float f2, float f3, float f4, float f5, float f6, float f7, float s0, float s1, float s2, float s3,
               float s4, int count, float s6, float s7);
}

namespace nx {

// The hue walk of split toning: its length r (0..180 degrees) and direction (+1 or -1).
void toneHueWalk(int h1, int h2, int& r, int& step);
// Split toning of hue and saturation planes: the hue walks from h1 to h2 (degrees) over the
// levels of `hueSource`, the saturation follows P, a middle value and Q over `satSource`; the
// balance b moves the middle level from mid-grey.
void splitToneMaps(const cv::Mat& hueSource, const cv::Mat& satSource, cv::Mat& hue, cv::Mat& sat, int h1, int h2,
                   float P, float Q, float b);
// Block geometry of nxSimplify for an input of w x h and the edge scale s3.
struct SimplifyPlan {
    int blockW, blockH, overlap, border;
};
SimplifyPlan simplifyBlockPlan(int w, int h, float s3);
// nxBWConversion's cache fill: cache_p becomes a copy of in_p whose planes get the block-wise
// conversion of `out`; a failure releases the cache's planes (flags 0) before it is rethrown.
void fillConversionCache(NXPImage* cache_p, const NXPImage* in_p, std::vector<cv::Mat>& out);

}  // namespace nx
