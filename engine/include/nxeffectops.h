#pragma once
// Exported operations of libnxeffects beyond the image records: the effect operations, the
// auto levels, the mask computations and the mask tools. The effect plug-in binds the effect
// operations by name at run time and takes its function-pointer types from these prototypes.
//
// Effect operations take the caller's progress record first (null allowed) and return
// 1 done (also when entered while another effect operation runs: nothing is done),
// 0 stopped by the progress callback, -6 failed (the reason is in the trace ring, getErrMsg).
// An output record is reallocated by the engine to the input's type, planes and size.
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "nxtypes.h"

#ifndef NX_EXPORT
#if defined(NX_BUILDING_ENGINE)
#define NX_EXPORT __attribute__((visibility("default")))
#else
#define NX_EXPORT
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Rectangle written by nxFloodFillAlpha.
typedef struct NXMaskRect {
    int x, y, width, height;
} NXMaskRect;

// The caller's record for nxMaskAlpha; the reserved fields are not read.
typedef struct NXMaskAlphaParam {
    void* reserved0;
    unsigned char** colorPlanes;  // three 8-bit colour planes
    int colorStep;                // common row step of the colour planes, bytes
    unsigned char* mask;          // mask in, soft alpha out
    int maskStep;
    int width, height;
    int reserved1[4];
    NXProgressCallback progressCallback;
    void* progressUser;
} NXMaskAlphaParam;

// ---- Lens aperture and chromatic aberration ---------------------------------------------------
// Builds the aperture record: size x size, three IMTYPE_16S planes, one blur kernel per colour.
// 1, or -6 (null record, size below 1); never 0.
NX_EXPORT int nxLensAperture(NXProgress* progress_p, NXPImage* aperture_p, int size, int shape,
                             float bladeCurvature, float rotation, float creamy, float chromaticAberration);
// Reshapes an aperture record in place (rotation, creamy profile, colour fringe). 1 or -6.
NX_EXPORT int nxModifyAperture(NXProgress* progress_p, NXPImage* aperture_p, float rotation, float creamy,
                               float chromaticAberration);
// Scales each plane about the centre by 0.8 + (k - 1) * 0.2 * amount into out. 1 or -6.
NX_EXPORT int nxChromaticAberration(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, float amount);

// ---- Lens and depth-of-field blur --------------------------------------------------------------
// Layered bokeh blur of a 16-bit image through the aperture; mask plane 0 (inverted when
// invertMask != 0) is the blur map. 1, 0 or -6.
NX_EXPORT int nxLensBlur(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p,
                         NXPImage* aperture_p, int invertMask, float amount, float highlightBoost,
                         float highlightThreshold);
// Depth-of-field blur: the blur map comes from the 8-bit depth map, the focus depth (0..255)
// and the depth of field. 1, 0 or -6.
NX_EXPORT int nxLensBlurDOF(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* depthMap_p,
                            NXPImage* aperture_p, int focus, float dof, float fgAmount, float bgAmount,
                            float hiliteBoost, float hiliteThreshold);
// Turns an 8-bit depth map into an 8-bit blur map (feather 0..30). 1 or -6; never 0.
NX_EXPORT int nxDepthMapToBlurMap(NXProgress* progress_p, NXPImage* depthIn_p, NXPImage* blurMapOut_p,
                                  int focus, float dof, float feather);

// ---- Custom mask load ---------------------------------------------------------------------------
// Loads an image file into loadMask_p sized after maskIn_p (both may be the same record);
// types 0 and 2 read grey into plane 0, type 1 colour into three planes. The progress record
// is not used. 1 or -6 (null record, unreadable file); never 0.
NX_EXPORT int nxCustomMaskLoad(NXProgress* progress_p, NXPImage* maskIn_p, NXPImage* loadMask_p,
                               const char* fileName, int type);

// ---- Split prism and diffusion ----------------------------------------------------------------
// n (1..256) shifted copies about the centre (row, column in input pixels) in feathered
// regions; type 0 on a circle, else on a line. mask_p is neither read nor written. 1, 0 or -6.
NX_EXPORT int nxSplitPrism(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p,
                           int centerRow, int centerCol, float radius, float rotation, float mixLevel,
                           int numOfSplits, int type);
// Soft diffusion glow with three light levels (one per plane); darkLevel_p and type are not
// read. 1, 0 or -6.
NX_EXPORT int nxDiffusion(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, const float* lightLevel_p,
                          const float* darkLevel_p, int type, float softness, float diffusionLevel);

// ---- Detail, tone and colour ------------------------------------------------------------------
// Edge sharpening and detail boost of a 16-bit image; mask_p is not read. 1, 0 or -6.
NX_EXPORT int nxSharpenDetial(NXProgress* progress_p, NXPImage* in_p, NXPImage* mask_p, NXPImage* out_p,
                              float radius, float sharpen, float edge, float threshold, float detailK,
                              float detailBoost);
// Brightness, contrast, shadows, highlights, saturation, tint and colour cast. 1, 0 or -6.
NX_EXPORT int nxAdjustment(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int bLinearBC,
                           float brightness, float contrast, float shadow, float highlight, float saturation,
                           float saturationBoost, float tint, float castMag, float castColor);
// Adaptive exposure over a bilateral grid. 1, 0 or -6.
NX_EXPORT int nxAdaptiveExposure(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, float adaptExp,
                                 float regions, float contrast, float brightness, float highlight,
                                 float shadow, float saturation);
// Adaptive exposure with local equalisation and a detail curve. 1, 0 or -6.
NX_EXPORT int nxAdaptiveExposureDetail(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int localEq,
                                       float adaptExp, float regions, float contrast, float brightness,
                                       float highlight, float shadow, float saturation, float detailRange,
                                       float detailSpatial, float detailGain, float curveFactor);
// Selective hue band adjustment (brightness, saturation, hue turn) in HSV space. 1 or -6; never 0.
NX_EXPORT int nxHLSColorSpaceAdjust(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, float hueCenter,
                                    float hueSigma, float lumGain, float satGain, float hueShift);
// Colour temperature correction to destTemp kelvin. 1, 0 stopped by the progress callback
// (the tiles not reached keep the input), or -6.
NX_EXPORT int nxTemperature(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int destTemp);

// ---- Mask generators and vignette -------------------------------------------------------------
// Vignette mask of maskIn_p's size (IMTYPE_8U, one plane); vigType is not read. 1 or -6.
NX_EXPORT int nxVignetteMaskGen(NXProgress* progress_p, NXPImage* maskIn_p, NXPImage* maskOut_p, int vigType,
                                float vigSize, float feather, float roundness);
// Natural mask about a centre in source-image pixels (type 0 elliptical, 1 linear). 1, 0 or -6.
NX_EXPORT int nxNaturalMaskGen(NXProgress* progress_p, NXPImage* maskIn_p, NXPImage* maskOut_p, int natType,
                               int rowCenter, int colCenter, float natFeather, float natRotation,
                               float natWidth, float natHeight, bool natInverse);
// Linear gradient mask from the start to the end point (source-image pixels). 1, 0 or -6.
NX_EXPORT int nxGradientMaskGen(NXProgress* progress_p, NXPImage* maskIn_p, NXPImage* maskOut_p, int gradType,
                                int startRow, int startCol, int endRow, int endCol, float gradValue,
                                bool inverse);
// Brightness, clip range, vignette and contrast of an 8-bit one-plane mask. 1 or -6; never 0.
NX_EXPORT int nxMaskAdjust(NXProgress* progress_p, NXPImage* maskIn_p, NXPImage* maskOut_p, int brightness,
                           int clipLow, int clipHigh, float vignette, float vStrength, float feather,
                           float contrast);
// Applies the vignette of mask_p to in_p at strength amount. 1 or -6; never 0.
NX_EXPORT int nxVignette(NXProgress* progress_p, NXPImage* in_p, NXPImage* mask_p, NXPImage* out_p,
                         float amount);

// ---- Image blends -----------------------------------------------------------------------------
// inA * m/255 + inB * (255 - m)/255 through mask_p; blendType is not read. 1 or -6.
NX_EXPORT int nxAlphaBlend(NXProgress* progress_p, NXPImage* inA_p, NXPImage* inB_p, NXPImage* mask_p,
                           NXPImage* out_p, int blendType);
// Blend with a constant colour (three 16-bit samples); cBlendType is not read. 1 or -6.
NX_EXPORT int nxAlphaBlendC(NXProgress* progress_p, NXPImage* in_p, const short color[3], NXPImage* mask_p,
                            NXPImage* out_p, int cBlendType);
// Plane-wise product of two images scaled back to the sample range; arType is not read. 1 or -6.
NX_EXPORT int nxArOp(NXProgress* progress_p, NXPImage* inA_p, NXPImage* inB_p, NXPImage* out_p, int arType);

// ---- Highlights -------------------------------------------------------------------------------
// Star highlights steered by mask_p (null: the threshold alone decides); type is not read.
// 1, 0 (stopped by the progress callback) or -6.
NX_EXPORT int nxStarFilter(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type, int effectsOnly,
                           int nop, float threshold, float intensity, float length, float angle,
                           float sharpeness, float saturation, float rainbowIntensity, float rainbowfreq,
                           float secondIntensity, float softflareIntensity, NXPImage* mask_p);
// Reflector light plane (type 2 all planes alike). 1 or -6; never 0.
NX_EXPORT int nxReflector(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type, float intensity,
                          float falloff, float position, float direction);

// ---- Geometry, motion and colour filter -------------------------------------------------------
// Fish-eye remap about the pixel centre. 1, 0 or -6.
NX_EXPORT int nxFishEyeDistortion(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type,
                                  int centerX, int centerY, float level);
// Radial (type 0, 1) or tangential distortion about the pixel centre. 1, 0 or -6.
NX_EXPORT int nxGeomDistortion(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type, int centerX,
                               int centerY, float levelX, float levelY, float scaleX, float scaleY);
// Motion blur of type 0..4 at a level, centre (pixels) and angle (degrees). 1, 0 or -6.
NX_EXPORT int nxMotionBlur(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int type, int level,
                           int centerX, int centerY, int angle);
// Per-plane gain and offset (three floats each), through mask_p when not null. 1, 0 or -6.
NX_EXPORT int nxColorFiltering(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p,
                               const float* gain, const float* offset);
// Synthetic film grain; grainType is not read. 1, or -6 (text, OpenCV failure), e - 1000
// (integer failure e), -1000 (other); never 0.
NX_EXPORT int nxAddGrain(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int grainType,
                         float grainAmount, float grainSize);
// Fixed hue turn in HSV space; mask_p must be given, not read. 1 or -6; never 0.
NX_EXPORT int nxDehaze(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p);

// ---- Auto levels on interleaved 8-bit buffers -------------------------------------------------
// Mean-gain level of a preview buffer. Always 1.
NX_EXPORT int nxPreviewAutoLevel(unsigned char* buf, int stride, int width, int height, float target);
// RGB auto level; 0 for a mode outside 0..3 (buffer untouched), else 1.
NX_EXPORT int nxRGBAutoLevel(unsigned char* buf, int stride, int width, int height, int mode, int target);
// Auto level in YCbCr; 0 for a type outside 0..4 (buffer untouched), else 1.
NX_EXPORT int nxRGB2YCbCrAutoLevel(unsigned char* buf, int stride, int width, int height, int type,
                                   int target);
// Auto level in G, B-G, R-G; 0 for a type outside 0..4 (buffer untouched), else 1.
NX_EXPORT int nxRGB2GDbDrAutoLevel(unsigned char* buf, int stride, int width, int height, int type,
                                   int target);

// ---- Mask computations ------------------------------------------------------------------------
// Trimap to soft alpha in the record's ROI (quality 1: high-quality solvers). 1, a solver's
// code (-5 too few keep/cut pixels, -1 too many to compute, ...) or -6; the ROI is grown.
NX_EXPORT int nxKeepCutToAlpha(NXMaskParam* p, int quality);
// Smart-brush smoothing of the alpha around strokes of the given radius. 1, an int code, or -6.
NX_EXPORT int nxSmartPaintAlphaSmooth(NXMaskParam* p, int radius, float strength);
// New mask from two strokes (x1,y1)-(x2,y2) value1 and (x3,y3)-(x4,y4) value3, ROI-relative;
// value2, value4 and point 5 are not read. The result of nxSmartPaintAlphaSmooth.
NX_EXPORT int nxInit_Mask(NXMaskParam* p, int x1, int y1, unsigned char value1, int x2, int y2,
                          unsigned char value2, int x3, int y3, unsigned char value3, int x4, int y4,
                          unsigned char value4, int x5, int y5, unsigned char value5);
// First-generation mask solve of param's mask plane; reserved is not read. 1, e - 1000 for a
// thrown int e, -1000 for any other failure.
NX_EXPORT int nxMaskAlpha(NXMaskAlphaParam* param_p, int reserved, int solveHigh, int solveLow,
                          int stretchHigh, int stretchLow, float solveCount);
// Bounding box of the compute pixels with the keep and cut counts (8-bit, or 16-bit samples
// when sixteenBit != 0); reserved is not read. 1, or -6 (all outputs 0) without a plane.
NX_EXPORT int nxMaskBBox(int sixteenBit, void* data_p, int step, int width, int height, int* x_p, int* w_p,
                         int* y_p, int* h_p, int* nKeep_p, int* nCut_p, int reserved, int keepCode,
                         int cutCode);

// ---- Mask tools: -6 when a buffer cannot hold the size given or a failure was caught ----------
// Draws the mask into a BGRA display buffer, view type 1..6 (others change nothing); tint_p
// points to red, green, blue. Always 1.
NX_EXPORT int nxShowImageAlpha(unsigned char* disp_p, int dispStep, int width, int height,
                               unsigned char* mask_p, int maskStep, unsigned char high, unsigned char low,
                               int viewType, unsigned char* tint_p);
// Stretches the mask's range low..high to 0..255 in place. Always 1.
NX_EXPORT int nxScaleAlpha(unsigned char* mask_p, int step, int width, int height, unsigned char high,
                           unsigned char low, int keepMarked);
// Brush stroke of the given radius and brush type (level used by type 3). Always 1.
NX_EXPORT int nxDrawLine8u(unsigned char* plane_p, int step, int width, int height, int x1, int y1, int x2,
                           int y2, int radius, unsigned char brushType, unsigned char level);
// Gradient stroke from startLevel at (x1,y1) to endLevel at (x2,y2); the caps clear brush_p.
NX_EXPORT void nxDrawGradientLine8u(unsigned char* trimap_p, int trimapStep, int width, int height,
                                    unsigned char* brush_p, int brushStep, int x1, int y1, int x2, int y2,
                                    int radius, unsigned char startLevel, unsigned char endLevel);
// Flood fill of the region under the seed with the brush type's value; unused7, unused8 and
// unused10 are not read; rect_p gets the changed rectangle. 1, -3 seed outside, -1 no memory.
NX_EXPORT int nxFloodFillAlpha(unsigned char* trimap_p, int step, int width, int height, int seedX, int seedY,
                               unsigned char unused7, unsigned char unused8, unsigned char brushType,
                               int unused10, NXMaskRect* rect_p);

// ---- Pixel-rectangle copies -------------------------------------------------------------------
// Scales the whole source (bilinear) into the destination rectangle (x, y, width, height);
// channels 4 or 1 (others do nothing); a step of 0 means packed rows. Always 1.
NX_EXPORT int copyBgraToBgraRect(unsigned char* src_p, int srcStep, int srcWidth, int srcHeight,
                                 unsigned char* dst_p, int dstStep, int x, int y, int width, int height,
                                 int channels);
// Copies width x height pixels between buffers with their own steps; channels 4 or 1. Always 1.
NX_EXPORT int copyImageToImage(unsigned char* src_p, int srcStep, unsigned char* dst_p, int dstStep,
                               int width, int height, int channels);

#ifdef __cplusplus
}
#endif
