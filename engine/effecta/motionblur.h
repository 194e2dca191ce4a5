#pragma once
// Motion blur of one 16-bit plane: linear (along a line at an angle) and about a centre (spin,
// zoom and their mixture through a log-polar resampling).
#include <vector>

#include <opencv2/core.hpp>

// Convolves `plane` (CV_16SC1, in place) with a 0/1 line kernel (CV_16SC1) divided by the number
// of set taps, with replicated borders; the kernel enters mirrored through its centre. A kernel
// without set taps leaves the plane as it is.
void lineKernelConvolve(cv::Mat& plane, const cv::Mat& kernel);

// A 0/1 line kernel held as its set taps (x column, y row) on a kernel of `size`: a long line
// sets about as many taps as its length, where the matrix would hold the square of it.
struct LineKernel {
    cv::Size size;
    std::vector<cv::Point> taps;
};
void lineKernelConvolve(cv::Mat& plane, const LineKernel& kernel);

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
        cv::Mat fwdXY, fwdA, invXY, invA;
        LineKernel kernel;
    };
    void prepareAboutCentre(const double centre[2], int angle);

    cv::Size m_size;
    unsigned m_type;
    int m_level;
    LineKernel m_kernel;  // linear types only; the passes about a centre hold their own
    int m_polarCols = 0;
    int m_joinCol = 0;  // first column supplied by the mirrored pass
    Pass m_first, m_second;
};
