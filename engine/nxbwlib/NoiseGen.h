#pragma once
// Noise planes for simulated film grain: octave-summed smoothed lattice noise, and white Gaussian
// noise laid out along a Hilbert curve.
#include <opencv2/core.hpp>

struct PerlinOctaves {
    PerlinOctaves() = default;
    PerlinOctaves(int octaves, int seed, double persistence, double frequency, double amplitude);

    double persistence = 0.0;
    double frequency = 0.0;
    double amplitude = 0.0;
    int octaves = 0;
    int seedOffset = 0;  // 2 + seed^2, added to both lattice coordinates

    double height(double x, double y) const;
    double total(double x, double y) const;
    // Lattice noise in (-1, 1], its smoothed form, and the interpolated value at a real point.
    static double noise(int i, int j);
    static double smoothed(int i, int j);
    static double interpolated(double x, double y);
};

// Fills rows x cols of `size` in `out` with amplitude-scaled octave noise at wrapped, optionally
// jittered coordinates. Jitter arguments must not be negative. Returns 0.
int genPerlinNoise(const cv::Mat& size, cv::Mat& out, int octaves, int seed, int xOffset, int yOffset,
                   double persistence, double frequency, double amplitude, int yJitter, int xJitter);

int hilbertIndex(int n, int x, int y);
int hilbertPoint(int n, int d, int& x, int& y);
void hilbertRotate(int s, int& x, int& y, int rx, int ry);
// Seeded Gaussian noise (deviation 32767, saturated) along a Hilbert curve over the 16-bit plane.
// The two middle arguments do not change the result. Returns 0.
int hilbertFillNoise(cv::Mat& out, int, int, int seed);
