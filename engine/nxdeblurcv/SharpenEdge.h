#pragma once
// Edge-aware unsharp mask of one float plane, with its Gaussian kernels and a border-band copy.
#include <opencv2/core.hpp>

// Fills `size` taps of a normalised Gaussian (size must be odd, else throws).
void gaussian1D(float* taps, int size, float sigma);
// Fixed-point taps, 4096 at the centre, not normalised; *sum_p receives their sum.
void gaussian1D(int* taps, int* sum_p, int size, float sigma);
// Copies the first `top` rows, the last `bottom` rows, the first `left` and the last `right`
// columns of src into the same places of dst (same size and type); the rest of dst is untouched.
void copyBorderBands(const cv::Mat& src, cv::Mat& dst, int top, int bottom, int left, int right);

// Sharpens with a gain that grows inside edge transitions (where a pixel lies between its local
// minimum and maximum) and falls back to the base gain at local extremes, so strong edges are
// steepened without overshoot:  out = blur + detail * (base gain + min(edge gain * W, limit)).
class CSharpenEdge {
public:
    CSharpenEdge(float radius, float epsilon);
    virtual ~CSharpenEdge();

    // `in` one-channel float; `out` an existing float plane of in's size. Returns 1.
    int Proc(const cv::Mat& in, cv::Mat& out);
    // Recomputes out from the planes of the last Proc and the current gains. Returns 1.
    int Combine(cv::Mat& out);

    float m_radius;
    float m_epsilon;
    float m_edgeGain = 0.0f;
    float m_gainLimit = 1000.0f;  // applied only while below 99
    float m_baseGain = 1.0f;
    int m_width = 0;
    int m_height = 0;

private:
    cv::Mat m_low;     // local minimum, then distance to it, finally the blurred plane
    cv::Mat m_high;    // local maximum, then distance to it, finally the detail
    cv::Mat m_weight;  // normalised edge-position weight
    cv::Mat m_range;   // the local range, smoothed
};
