#pragma once
// Poster-like simplification of float planes in [0, 1] through area openings and closings at
// growing areas, the detail band two area filters remove, and an edge map from Sobel gradients.
#include <vector>

#include "img.h"

class CSimplify {
public:
    CSimplify() = default;
    explicit CSimplify(int) {}
    // Toggle mapping (when toggle > 0.01), then openings and closings at areaLevels areas ending
    // at `area`, each areaStep times the previous. Returns 0.
    int Simplify(GIMG<float>* planes[3], int area, float toggle);
    // What area filters of areaLow and areaHigh remove, bright positive and dark negative, with a
    // threshold and gain from strength, times scale, and an optional gamma on the magnitude.
    int simplifyPlane(GIMG<float>& plane, int areaLow, int areaHigh, float strength, float scale, float gamma);
    // Edge map of each plane (type: Sobel mask and Canny mode), cleaned and thickened.
    int Edge(GIMG<float>* planes[3], int type, int threshold, float area, float gain, float cleanArea, float sigma);
    // The areas Simplify filters at for `area`, smallest first.
    std::vector<int> areaPasses(int area) const;

    double areaStep = 2.0;
    int areaLevels = 3;
};

// Pushes every pixel to the nearer of its n-step dilation and erosion (radius = n + fraction,
// the fraction blending towards n + 1 steps). Returns 1.
int toggleMappingFrac_8u(GIMG<unsigned char>& image, float radius);
// out[i] = in[i]^e.
void powElements(int n, const double* in, int e, double* out);
// Opening (closing) by area: the minimum (of the inverse) is kept; nothing for area <= 1.
// Throws the int 109 when the max-tree fails.
void areaOpenKeepMin(GIMG<unsigned char>& g, int area);
void areaCloseKeepMin(GIMG<unsigned char>& g, int area);
// n times a 3 x 3 maximum (minimum) over the region inset by one pixel, border replicated.
void dilate3x3Repeat(GIMG<unsigned char>& g, int n);
void erode3x3Repeat(GIMG<unsigned char>& g, int n);
// dst = E where (D - G) > (G - E), else D.
void toggleSelect(GIMG<unsigned char>& g, const GIMG<unsigned char>& d, const GIMG<unsigned char>& e);
