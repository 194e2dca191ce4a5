#pragma once
// Mask routines beside the trimap solvers: reduced-resolution helpers of the first-generation
// mask solve, brush painting, display and merge utilities, the 16-bit guided upsampler, the
// segmentation context, hair selection and the cell-sampled colour recovery.
#include <vector>

#include <opencv2/core.hpp>

#include "img.h"
#include "nxtypes.h"

using G8 = GIMG<unsigned char>;

// Inside a catch block: the code of the failure being handled, an int as itself, running out
// of memory -1, anything else -1000.
int caughtFailureCode();
// Runs f; running out of memory (also the int 102) gives -1, another int 0, anything else -1.
template <typename F>
int sampleGuarded(F f) {
    try {
        return f();
    } catch (int e) {
        return e == 102 ? -1 : 0;
    } catch (...) {
        return -1;
    }
}

// A caller's buffer of the mask record that holds rows of `w` pixels of `bytes` each.
inline bool maskRowsFit(const void* buf, long long stride, long long w, int bytes) {
    return buf && stride >= w * bytes;
}

// ---- Two-times reduction -------------------------------------------------------------------
// Rows and columns the decimation writes for a source of sw x sh into a destination of dw x dh.
void dnsampleCounts(int sw, int sh, int dw, int dh, int& nw, int& nh);
// dst(x, y) = src(2x, 2y) (of a 1-2-1 smoothed copy when smooth) over dnsampleCounts. 1.
int CDnsampleNX2X(G8* src, G8* dst, bool smooth);
// As CDnsampleNX2X for a destination of exactly half size; any other size is reached through a
// half-size image resized bicubically. 1.
int CDnsampleNX2XCombined(G8* src, G8* dst, bool smooth);
// Repeats the last written column and row (nw x nh written) over the rest of the region.
void extendWrittenEdge(G8* img, int nw, int nh);

// ---- First-generation solve ----------------------------------------------------------------
int refineMaskAlpha(G8* const planes[3], G8* mask, int reserved, int solveHigh, int solveLow, int stretchHigh,
                    int stretchLow);
int upsampleAlphaTo(G8** low, G8** dst, int count, G8** guide, int guideCount, float sigma);
// Maps low..high onto 0..255 in place (nothing when high - low >= 255).
void stretchMaskRange(G8* mask, int high, int low);

// Channels 0, 1 and 2 of the record's colour image over its ROI into three planes of the ROI's size.
void splitRoiPlanes(const NXMaskParam* p, G8* const planes[3]);
// Whole-ROI pyramid solve of a trimap record; the failure code of the solve, or 1.
int nxKeepCutToAlphaPyramid(NXMaskParam* param, int refine);

// ---- Brush ---------------------------------------------------------------------------------
struct PaintState {
    cv::Mat target;
    cv::Mat footprint;
    int radius = 0;
    int inner = 0;
    int width = 0;
    int height = 0;
};
int nxPaintADotTransp(PaintState** state, int width, int height, unsigned char* mask, int maskStep,
                      unsigned char* image, int imageStep, int x, int y, int unused, int radius, int inner,
                      unsigned char level, int kind, float unusedF, float sensitivity, float opacity);
int makeBrushKernel(cv::Mat& footprint, int radius, int inner);
int callPaintFunction(const cv::Mat& colour, const cv::Mat& target, cv::Mat& mask, const cv::Mat& weights,
                      const float* ref, float sigma);
int callEraseFunction(const cv::Mat& colour, cv::Mat& target, cv::Mat& mask, const cv::Mat& weights,
                      const float* ref, float sigma);
void freePaintState(PaintState** state);
// exp(-i / 100) to six places, i = 0..800.
const float* paintFalloffTable();
// Colour tolerance of the brush for a sensitivity.
float paintSigma(float sensitivity);

// ---- Display and merge utilities -----------------------------------------------------------
void nxShowKeepBlend(unsigned char* disp, int dispStep, int width, int height, const unsigned char* second,
                     int secondStep, float weight, int, int);
int nxDesaturation(unsigned char* image, int step, int width, int height, const unsigned char* mask,
                   int maskStep, float strength);
int nxAlphaShift(const unsigned char* image, int step, int width, int height, const unsigned char* mask,
                 int maskStep, float factor);
int nxAlphaMerge(unsigned char* image, int step, int width, int height, unsigned char* alpha, int alphaStep);
int nxMergeAlphaRect(const unsigned char* a, int aStep, unsigned char* b, int bStep, int width, int height,
                     int ramp);
int nxMedianGaussSmooth(unsigned char* plane, int step, int width, int height, int mode);

// ---- 16-bit guided upsampler ---------------------------------------------------------------
int CUpSampleNX2X(GIMG<unsigned short>** low, GIMG<unsigned short>** high, int count,
                  GIMG<unsigned short>** guide, int guideCount, float sigma);
int getHalfImage(GIMG<unsigned short>* src, int dx, int dy, GIMG<unsigned short>* dst);
// 65535 exp(-k / (2 sigma)) truncated, at least 1, 65537 entries with the last two 1.
void upsampleRangeTable16(float sigma, unsigned short* table);

// ---- Segmentation context ------------------------------------------------------------------
struct GrabCutContext {
    GrabCutContext(int w, int h);
    int width, height;
    double strokeSum = 0.0;
    cv::Mat bgModel, fgModel;
    cv::Mat mask;  // segmentation codes, height x width
    bool initialised = false;
    int lastMode = -1;  // mode of the last segmentation, for inspection
};
GrabCutContext* grabCutContextCreate(int w, int h);
// The second creation entry point: the same new context.
GrabCutContext* grabCutContextNew(int w, int h);
// In place: a context built in the caller's storage (at least sizeof(GrabCutContext) bytes,
// aligned for it), and ended there without freeing the storage.
GrabCutContext* grabCutContextConstruct(void* storage, int w, int h);
void grabCutContextDestruct(GrabCutContext* ctx);
void grabCutContextRelease(GrabCutContext* ctx);
int grabCutContextStep(const unsigned char* image, int imageStep, int width, int height, unsigned char* alpha,
                       int alphaStep, const unsigned char* strokes, int strokeStep, GrabCutContext* ctx);
int strokesChanged(GrabCutContext* ctx, const unsigned char* strokes, int step);
// Pyramid levels for a working rectangle of w x h, limited to what the pyramid holds (0..3).
int grabCutLevels(int w, int h);
int grabCutMaskRun(NXMaskParam* R, int flag);
void grabCutPyramidStep(G8* red, G8* green, G8* blue, G8* brush, G8* trimap, void** ctx, int flag);
void grabCutMaskBand(NXMaskParam* R, int size);
void grabCutMaskFinish(NXMaskParam* R);
void setBorderBands(G8* img, int left, int right, int top, int bottom);

// ---- Hair selection ------------------------------------------------------------------------
int nxHairSelect(NXMaskParam* p, int x1, int y1, int x2, int y2, int r);
int nxLineColorSelect(NXMaskParam* p, int x1, int y1, int x2, int y2, int r, const unsigned char* rgb,
                      int distance, unsigned char keep);
int colorLineAlpha(const unsigned char* image, int imageStep, int width, int height, const unsigned char* mask,
                   int maskStep, unsigned char* alpha, int alphaStep, const unsigned char* fg,
                   const unsigned char* bg);

// ---- Foreground recovery over the KD-tree and cell sampling ---------------------------------
// Foreground colours of the record's ROI into its second image, leaf window by leaf window.
// 1, an int thrown inside, -1 out of memory, -1000 otherwise; the trimap comes back as it came.
int nxRecoverForegroundKDTree(NXMaskParam* p);
void downSampleAIC(const cv::Mat& colour, const cv::Mat& alpha, const cv::Mat& mask, cv::Mat& outColour,
                   cv::Mat& outClass, cv::Mat& outFlag, cv::Mat& outColOffset, cv::Mat& outRowOffset, int f);
void upsampleRecover_a1a2a3bPyramidMemorySave(const cv::Mat& values, const cv::Mat& rowOffset,
                                              const cv::Mat& colOffset, cv::Mat& dst, int f);
void pyramidFill_32f(cv::Mat& img);
int countEmptyPixels_32f(const cv::Mat& img);
void pyramidFillD_32f(const cv::Mat& fine, cv::Mat& coarse);
void pyramidFillU_32f(const cv::Mat& coarse, cv::Mat& fine);

// ---- Shared-sample foreground colours --------------------------------------------------------
// Replaces the colour (three interleaved channels) of every pixel with mask 0 by its estimated
// pure foreground colour; trimap 255 marks known foreground, 1 known background. 0 done, -1
// out of memory or bad arguments.
int sharedSampleForeground(void* unused, unsigned char* image, int imageStep, int W, int H,
                           const unsigned char* mask, int maskStep, const unsigned char* trimap, int trimapStep);
struct SamplePixel {
    int x, y;
};
int sampleGathering(void* unused, cv::Mat& Fh, cv::Mat& Bh, cv::Mat& sf, cv::Mat& sb, int W, int H,
                    const std::vector<SamplePixel>& unknown, int n, void* unused2, const cv::Mat& I,
                    const cv::Mat& M, const cv::Mat& T, const cv::Mat& A);
int sampleRefinement(void* unused, const cv::Mat& I, const cv::Mat& Fh, const cv::Mat& Bh, const cv::Mat& sf,
                     const cv::Mat& sb, int W, int H, const std::vector<SamplePixel>& unknown, int n, int unused2,
                     cv::Mat& F, cv::Mat& B, cv::Mat& alphaOut, int unused3, const cv::Mat& alphaIn);
float pathEnergy(int, int, const cv::Mat& Gx, const cv::Mat& Gy, cv::Point p, cv::Point s);
