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
