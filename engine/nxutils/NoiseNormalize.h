#pragma once
// Noise-normalising tone curve (variance-stabilising: noise of the level model becomes equally
// large at every intensity) and colour conversions of host RGB images through it into 16-bit
// working planes and back.
#include <cstdint>

#include "img.h"

class CNoiseNormalize {
public:
    CNoiseNormalize();
    ~CNoiseNormalize();
    CNoiseNormalize(const CNoiseNormalize&) = delete;
    CNoiseNormalize& operator=(const CNoiseNormalize&) = delete;

    // Fills both tables for noise levels (fractions of full scale, clamped to >= 0) at black,
    // mid intensity and white and the gain of the limit near the ends; returns the mid-level
    // noise after normalisation. All levels below 1e-6 give identity tables.
    float setup(float noiseDark, float noiseMid, float noiseBright, float gain);

    std::int16_t* m_fwdLut;  // 32768 entries: 15-bit intensity -> normalised value
    std::int16_t* m_invLut;  // 32768 entries: normalised value -> 15-bit intensity
    float m_noiseDark;
    float m_noiseMid;
    float m_noiseBright;
    float m_gain;
    float m_normNoise;
};

// Host RGB (8-bit samples index entry v*128, 16-bit samples entry min(v, 32767)) through the
// forward tables into Y, U, V planes (normalisers of R, G, B), centred in the planes' region
// with the margins replicated; and back through the inverse tables. Return 1.
int nxRGBToYUV(const unsigned char* src, int srcStep, int width, int height, GIMG<short>* planes[3],
               CNoiseNormalize* norm[3]);
int nxRGBToYUV(const std::uint16_t* src, int srcStep, int width, int height, GIMG<short>* planes[3],
               CNoiseNormalize* norm[3]);
int nxYUVToRGB(GIMG<short>* planes[3], unsigned char* dst, int dstStep, int width, int height,
               CNoiseNormalize* norm[3]);
int nxYUVToRGB(GIMG<short>* planes[3], std::uint16_t* dst, int dstStep, int width, int height,
               CNoiseNormalize* norm[3]);
// G, B - G, R - G through one normaliser, and back; with a mask (255 keeps the host pixel's own
// green and, scaled by `strength`, its colour differences) the host pixels are blended.
int nxPSRGBToGDbDr(bool is16, const void* src, int srcStep, int width, int height, GIMG<short>* planes[3],
                   CNoiseNormalize* norm);
int nxGDbDrToPSRGB(GIMG<short>* planes[3], bool is16, void* data, int step, int width, int height,
                   float strength, CNoiseNormalize* norm, GIMG<unsigned char>* mask);
