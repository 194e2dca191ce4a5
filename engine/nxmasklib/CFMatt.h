#pragma once
// Closed-form matting over 3x3 windows: the matting Laplacian of a small region, the known
// pixels as soft constraints, one sparse symmetric solve. Also the re-solve of an existing
// alpha and the foreground/background colour extraction.
#include <cstdint>
#include <vector>

#include "img.h"

class CFMatt {
public:
    CFMatt();
    ~CFMatt();
    CFMatt(const CFMatt&) = delete;
    CFMatt& operator=(const CFMatt&) = delete;

    // Solves the alpha of the pixels whose known byte is 0. Returns 0 solved, 4 no window
    // to solve (nothing written or allocated). Throws -1 (too large), 121..125, 130, 102, 103.
    int computeAlpha(unsigned char* const planes[3], int planeStep, int width, int height,
                     unsigned char* known, int knownStep, unsigned char* alpha, int alphaStep);
    // Re-solves the alpha between low and high with the extremes as constraints, then the
    // optional second pass. Always 0; failures are thrown.
    int refineAlpha(unsigned char* const planes[3], int planeStep, int width, int height,
                    unsigned char* alpha, int alphaStep);
    int refineFirstPass(unsigned char* const planes[3], int planeStep, int width, int height,
                        GIMG<unsigned char>* alpha);
    void refineSecondPass(GIMG<unsigned char>* alpha);
    // The first pass over three float guide images (their values as they are).
    int refineFirstPass32f(GIMG<float>* const planes[3], GIMG<unsigned char>* alpha);
    // Stretches low..high to 0..255 in place: max(a - low, 0) * min(16320 / (high - low), 255)
    // / 64, rounded; nothing for the full range or an empty one.
    void stretchRange(GIMG<unsigned char>* alpha) const;
    // Known mask from an alpha: 255 at the extremes (after the stretch when asked), else 0.
    void knownFromAlpha(bool stretch, GIMG<unsigned char>* alpha, GIMG<unsigned char>* known,
                        GIMG<unsigned char>* work) const;
    // Foreground (background = false) or background colours of every pixel from the alpha,
    // written into the planes except their one-pixel frame. 0, or 10 when a product did not fit.
    int CompFBExtract(GIMG<unsigned char>* const planes[3], bool background, GIMG<unsigned char>* alpha);

    void erodeKnown(GIMG<unsigned char>* mask);
    int buildLaplacian(GIMG<unsigned char>* mask, unsigned char* const planes[3], int planeStep,
                       int& entryCount);
    // The same construction over an interleaved three-channel image, or over three float
    // images taken as they are (estimate of 81 entries a window centre).
    int buildLaplacianC3(GIMG<unsigned char>* mask, const unsigned char* image, int imageStep,
                         int& entryCount);
    int buildLaplacian32f(GIMG<unsigned char>* mask, GIMG<float>* const planes[3], int& entryCount);
    // Window samples of a 3 x 3 window, row-major (grouped by channel for the interleaved
    // form); gap = elements from the end of one window row to the start of the next.
    static void copyWindow3x3_32f(const float* src, int gap, float* out);
    static void copyWindow3x3_32f64f(const float* src, int gap, double* out);
    static void copyWindow3x3_8u64f(const unsigned char* src, int gap, double* out);
    static void copyWindow3x3C3_8u64f(const unsigned char* src, int gap, double* out);
    static void windowIndices3x3(int x, int y, int width, int* out);
    void solve(int width, int height, int entryCount, GIMG<unsigned char>* known, GIMG<unsigned char>* mask,
               GIMG<unsigned char>* alpha);
    void writeSolution(const float* values, int width, int height, GIMG<unsigned char>* known,
                       GIMG<unsigned char>* mask, GIMG<unsigned char>* alpha);
    void releaseBuffers();

    // Affinity sums per pixel and upper neighbour: slot s of pixel p holds the summed window
    // affinity of (p, p + offset(s)); `touched` marks the slots some window reached.
    static constexpr int kSlots = 13;
    std::vector<float> entryValues;
    std::vector<std::uint16_t> touched;
    std::vector<float> degree;
    std::vector<int> varIndex;
    std::vector<unsigned char> varKnown;
    std::vector<unsigned char> varAlpha;
    std::vector<float> solution;
    int variables = 0;

    unsigned char useDirect = 1;
    int status = 0;
    double epsilon = 1e-7;
    unsigned char low = 0;
    unsigned char high = 255;
    float secondPassThreshold = 0.0f;

    int regionWidth = 0;  // width the slots were built for

private:
    template <typename Sample>
    int buildLaplacianWith(GIMG<unsigned char>* mask, int w, int h, int factor, Sample sample,
                           int& entryCount);

public:
    // Pixel offset (dx, dy) of slot s.
    static void slotOffset(int s, int& dx, int& dy);
};
