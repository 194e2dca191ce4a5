#pragma once
// Star kernels of the star filter (rays cut from a light-streak template, a soft flare and a
// secondary star) and their stamping onto the kept star points.
#include <vector>

#include <opencv2/core.hpp>

#include "nxtypes.h"
#include "starpoints.h"

// The 201 x 2048 8-bit light streak the rays are cut from, built once from its profile: centred
// on row 101 and column 1024 and symmetric about both.
const cv::Mat& starRayTemplate();

// N x N CV_32FC1 star of rays at angle + k · (360 / nop) degrees, N odd, the rays as long as
// length · max(width, height) / dec pixels and sharpeness times as thick, scaled by intensity and
// clamped to 0..1. Throws a text for nop outside 1..60 or a sharpeness that makes the ray taller
// than the kernel.
void buildStar(cv::Mat& kernel, int angle, int nop, int width, int height, int dec, float length,
               float sharpeness, float intensity);
// Soft flare and secondary star, each N x N, centred.
void buildStarExtras(cv::Mat& flare, cv::Mat& second, int N, int angle, int width, int height, int dec,
                     float length, float sharpeness, float softflareIntensity, float secondIntensity);
// (2r + 1)^2 cone: 1 within distance k of the centre, falling linearly to 0 at r. Returns 0.
int drawSoftDisk(cv::Mat& disk, int r, int k);

// Adds a star (main + flare + secondary) tinted with the point's colour at every kept point of
// `points` into the three CV_16SC1 planes of `out`, positions mapped by ((x - x0) / dec,
// (y - y0) / dec). A point is kept above threshold · brightest (flag 0) or always (flag 1);
// its strength is brightness / (threshold · brightest), or brightness / brightest when that cut
// is not positive. rainbowIntensity and rainbowfreq take no part. Returns false when the progress
// callback asked to stop (the stars drawn so far stay).
bool drawStars(NXProgress* progress, std::vector<cv::Mat>& out, const std::vector<StarPoint>& points, int nop,
               int width, int height, float threshold, float length, float sharpeness, float intensity,
               float angle, float saturation, float rainbowIntensity, float rainbowfreq,
               float secondIntensity, float softflareIntensity, int x0, int y0, int dec);
