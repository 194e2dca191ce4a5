#pragma once
// Lens distortions of one 16-bit plane by remapping: fish-eye, radial (barrel and pincushion)
// and tangential (decentring) distortion about a centre.
#include <opencv2/core.hpp>

// Fish-eye about centre (x, y): magnified centre, the far edges scaled back onto the border.
// Type 0 leaves dst unchanged. dst is created like src when empty.
void fishEyeRemap(const cv::Mat& src, cv::Mat& dst, int type, const double centre[2], float level);
// Radial distortion with levels kx, ky and scales sx, sy; outside samples keep the input.
void radialDistortion(const cv::Mat& src, cv::Mat& dst, const double centre[2], float kx, float ky, float sx,
                      float sy);
// Tangential distortion with coefficients a, b and scales sx, sy; outside samples become 0.
void tangentialDistortion(const cv::Mat& src, cv::Mat& dst, const double centre[2], float a, float b,
                          float sx, float sy);

// One of the distortions above with its maps prepared once for planes of one size.
class CDistortionMap {
public:
    static CDistortionMap fishEye(cv::Size size, int type, const double centre[2], float level);
    static CDistortionMap radial(cv::Size size, const double centre[2], float kx, float ky, float sx,
                                 float sy);
    static CDistortionMap tangential(cv::Size size, const double centre[2], float a, float b, float sx,
                                     float sy);
    // False when apply leaves dst untouched (fish-eye type 0).
    bool changesOutput() const { return m_active; }
    void apply(const cv::Mat& src, cv::Mat& dst) const;

private:
    explicit CDistortionMap(cv::Size size) : m_size(size) {}
    cv::Size m_size;
    bool m_active = false;
    int m_flip = 2;    // cv::flip code applied before and after remapping; 2 = none
    int m_border = 0;  // nxp border code
    cv::Mat m_xy, m_a;
};

// Ripple displacement, bilinear, outside samples 0. rowWave false: a circular ripple about the
// image centre, fading to nothing at `radius`; true: rows shifted vertically by a sine wave along
// y that vanishes at the top and bottom. A radius or wavelength of 0 (or less for the radius)
// gives no ripple.
void rippleRemap(const cv::Mat& src, cv::Mat& dst, bool rowWave, float radius, float wavelength,
                 float amplitude, float phase);

// Distortion polynomial R·(b·u + a·u² + k2·u³ + k1·u⁴) of u = r / R. Throws when R is 0.
float radialPolynomial(float r, float R, float k1, float k2, float a, float b);
// Bisection for d·(x − c)³ + x = 0 in [lo, hi] (increasing for d ≥ 0): returns the first lower
// bound with |f| < 1, or the last one when the interval cannot shrink further.
float solveCubicBisection(float lo, float hi, float c, float d);
// The positive root of a·x² + b·x + c when there is one, else the other root; a = 0 gives the
// root −c / b of the linear equation. Throws when there is no real root.
float positiveQuadraticRoot(float a, float b, float c);
