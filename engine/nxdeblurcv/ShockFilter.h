#pragma once
// Iterated shock filter of a float plane: after a light Gaussian pre-smoothing, each step moves
// every pixel against the sign of the second derivative along the gradient by the time step
// times an upwind gradient magnitude, so ramps collapse into steps.
#include <opencv2/core.hpp>

class CShockFilter {
public:
    CShockFilter();
    int setup(int iterations, float timeStep, float sigma);  // returns 1
    // out = the filtered CV_32FC1 `in` (not modified). Throws a text for an empty plane.
    int proc(const cv::Mat& in, cv::Mat& out);

    float m_timeStep;
    int m_iterations;
    float m_sigma;
    int m_kernelW, m_kernelH;
};
