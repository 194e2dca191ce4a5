#pragma once
// Local histogram equalisation without halos: every spatial cell of the bilateral grid holds a
// histogram over the range axis; the histograms are clipped, mixed with a flat one, smoothed
// across cells and bins and turned into weighted cumulative distributions, which every pixel
// reads back by trilinear interpolation at its position and value.
#include <cstddef>

#include "BilateralFilter.h"
#include "img.h"

class BilateralLocalHistEq : public BilateralGridBase {
public:
    BilateralLocalHistEq();
    ~BilateralLocalHistEq() noexcept(false);
    BilateralLocalHistEq(const BilateralLocalHistEq&) = delete;
    BilateralLocalHistEq& operator=(const BilateralLocalHistEq&) = delete;

    // 5 when sampleS < 2 or sampleR is not positive (nothing changes), 2 for an empty size,
    // else 0. Stores the mapping parameters and resets firstRun.
    int setup(int width, int height, int sampleS, int temporal, float min, float max, float sampleR,
              float outLow, float outScale, float peakGain, float peakPos);
    // Equalises `image` in place with strength `amount` (0..1). 2 when the region is not the
    // set-up size (nothing changes), else 0.
    int run(IMG<float, 1>& image, float amount, float blend, float clipLimit);
    void buildGrid(IMG<float, 1>& image, float amount);
    void interpGrid(IMG<float, 1>& image);

    float* m_hist = nullptr;
    float m_clipLimit = 1.0f;
    float m_peakGain = 0.0f;
    float m_peakPos = 0.5f;
    float m_outLow = 0.05f;
    float m_outScale = 0.95f;
    float m_peakWidth = 0.3f;
    float m_clipScale = 12.0f;
};
