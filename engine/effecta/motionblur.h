#pragma once
// Motion blur of one 16-bit plane: linear (along a line at an angle) and about a centre (spin,
// zoom and their mixture through a log-polar resampling).
#include <opencv2/core.hpp>

// Convolves `plane` (CV_16SC1, in place) with a 0/1 line kernel (CV_16SC1) divided by the number
// of set taps, with replicated borders; the kernel enters mirrored through its centre. A kernel
// without set taps leaves the plane as it is.
void lineKernelConvolve(cv::Mat& plane, const cv::Mat& kernel);

// Log-polar resampling about `centre` (x, y). Forward: dst row φ is the angle 2π·φ/rows(dst) and
// column ρ the radius e^(ρ/M). Inverse: every dst pixel samples src at that polar position.
// dst must already have its final size; it gets the type of src.
void logPolarTransform(const cv::Mat& src, cv::Mat& dst, const double centre[2], int interpolation,
                       bool inverse, double M);

// Blurs src into dst. Types 3 and 4 are linear motion (centred and one-sided), 0 spin, 1 zoom and
// 2 a mixture at `angle` about centre (x, y); level 0 copies; any other type leaves dst untouched.
// Types 0 to 2 need dst already sized like src.
void motionBlurPlane(const cv::Mat& src, cv::Mat& dst, unsigned type, int level, const double centre[2],
                     int angle);

// motionBlurPlane with its kernel and sampling maps prepared once for planes of one size, so the
// colour planes of an image share them.
class CMotionBlur {
public:
    CMotionBlur(cv::Size size, unsigned type, int level, const double centre[2], int angle);
    void apply(const cv::Mat& src, cv::Mat& dst) const;

private:
    // One pass about a centre: fixed-point forward maps onto the polar grid, its kernel, and
    // inverse maps over just the columns this pass supplies to the result.
    struct Pass {
        cv::Mat fwdXY, fwdA, invXY, invA, kernel;
    };
    void prepareAboutCentre(const double centre[2], int angle);

    cv::Size m_size;
    unsigned m_type;
    int m_level;
    cv::Mat m_kernel;  // linear types: the line kernel; types 0..2: the first pass's kernel
    int m_polarCols = 0;
    int m_joinCol = 0;  // first column supplied by the mirrored pass
    Pass m_first, m_second;
};
