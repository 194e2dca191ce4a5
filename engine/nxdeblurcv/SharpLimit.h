#pragma once
// Range limiting of a sharpened plane and extreme sharpening, on CV_32FC1 planes in [0, 1].
#include <opencv2/core.hpp>

// Pulls the values of a deconvolved plane that overshoot the local range of two references
// (the plane after a small median, and a second plane) back towards it. The owner sets the
// size and the parameters; a limiter of size 0 (as constructed) copies its input.
class CSharpLimit {
public:
    CSharpLimit();
    virtual ~CSharpLimit();
    void proc(const cv::Mat& imRef, const cv::Mat& imBlur, cv::Mat& imOut);

    cv::Size m_imSize;
    int m_blurIterations = 0;
    int m_refIterations = 0;
    float m_upperScale = 1.0f;
    float m_lowerScale = 1.0f;
    float m_softness = 0.0f;
    cv::Mat m_blurMax, m_blurMin, m_refMax, m_refMin, m_work8u, m_median8u;
};

class CExtremeSharpen {
public:
    // Moves every pixel up by weight x its distance to the nearer of its local minimum and
    // maximum (iterations of 3x3 erosion and dilation). Nothing for iterations < 1 or
    // weight <= 0.01.
    static void proc(cv::Mat& img, int iterations, float weight);
};
