/*
 * Converts images held as three separate float planes between RGB, a luma-chroma form and HLS, and
 * carries noise levels between RGB and YUV. The luma-chroma conversions run in place on the planes
 * with a 3 x 4 matrix. The HLS ones interleave the planes into a temporary image, convert into a
 * second one and write the result back over the planes. Luma alone is summed into a separate
 * output plane.
 */
#include "nxcolorplanes.h"

#include <algorithm>
#include <cmath>

#include "nxp/color.h"
#include "nxp/convert.h"

namespace {

const float kTwistFwd[3][4] = {{0.299f, 0.587f, 0.114f, 0.0f},
                               {-0.13062f, -0.25644f, 0.38706f, 0.61176f},
                               {0.37288f, -0.31224f, -0.060639f, 0.53725f}};
const float kTwistFwdNoOffsets[3][4] = {
    {0.299f, 0.587f, 0.114f, 0.0f}, {-0.1306f, -0.2564f, 0.3871f, 0.0f}, {0.3729f, -0.3122f, -0.0606f, 0.0f}};
// The last column takes the forward constants out again: in the first row 1.88 * 0.53725 =
// 1.01003. Both directions must therefore be called with the same noOffsets.
const float kTwistInv[3][4] = {{1.0f, 0.0f, 1.88f, -1.0100299f},
                               {1.0f, -0.4446f, -0.9576f, 0.7864285f},
                               {1.0f, 2.289f, 0.0f, -1.4003187f}};
const float kTwistInvNoOffsets[3][4] = {
    {1.0f, 0.0f, 1.88f, 0.0f}, {1.0f, -0.4446f, -0.9576f, 0.0f}, {1.0f, 2.289f, 0.0f, 0.0f}};

NxpSize regionOf(const GIMG<float>* p) { return NxpSize{p->roiWidth, p->roiHeight}; }

NxpSize common(NxpSize a, NxpSize b) {
    return NxpSize{std::min(a.width, b.width), std::min(a.height, b.height)};
}

int twist(GIMG<float>* const planes[3], const float t[3][4], const char* stepError) {
    const int step = planes[0]->step;
    // The nxp call takes one step for all three planes, so unequal steps are refused before any
    // sample changes.
    if (planes[1]->step != step || planes[2]->step != step) throw stepError;
    float* const p[3] = {planes[0]->data, planes[1]->data, planes[2]->data};
    nxpiColorTwist32f_IP3R(p, step, NxpSize{planes[0]->width, planes[0]->height}, t);
    return 1;
}

// The three planes' regions interleaved into `dst`, the full size of plane 0.
void interleave(GIMG<float>* const planes[3], IMG3<float>& dst) {
    const NxpSize full{dst.width, dst.height};
    // Starting at data + k puts plane k into sample k of each pixel; a plane with a smaller region
    // limits its own copy.
    for (int k = 0; k < 3; ++k)
        dst.status = nxpiCopy_32f_C1C3R(planes[k]->data, planes[k]->step, dst.data + k, dst.step,
                                        common(full, regionOf(planes[k])));
}

// The inverse of interleave.
void deinterleave(const IMG3<float>& src, GIMG<float>* const planes[3]) {
    const NxpSize full{src.width, src.height};
    for (int k = 0; k < 3; ++k)
        planes[k]->status = nxpiCopy_32f_C3C1R(src.data + k, src.step, planes[k]->data, planes[k]->step,
                                               common(full, regionOf(planes[k])));
}

}  // namespace

void rgbToLuma_32f(GIMG<float>* r, GIMG<float>* g, GIMG<float>* b, GIMG<float>* out) {
    // The overlap of all four regions is used, so no plane is read or written beyond its region.
    const NxpSize roi = common(common(regionOf(out), regionOf(r)), common(regionOf(g), regionOf(b)));
    if (roi.width < 1 || roi.height < 1) return;
    // The output doubles as the accumulator and is written before green and blue are read, so it
    // must not share memory with either. For r = 0.5, g = 0.25, b = 1 the sum is 0.1495 + 0.14675
    // + 0.114 = 0.41025.
    out->status = nxpiMulC_32f_C1R(r->data, r->step, 0.299f, out->data, out->step, roi);
    GIMG<float> work(roi.width, roi.height);
    work.status = nxpiMulC_32f_C1R(g->data, g->step, 0.587f, work.data, work.step, roi);
    out->status = nxpiAdd_32f_C1IR(work.data, work.step, out->data, out->step, roi);
    work.status = nxpiMulC_32f_C1R(b->data, b->step, 0.114f, work.data, work.step, roi);
    out->status = nxpiAdd_32f_C1IR(work.data, work.step, out->data, out->step, roi);
}

void rgbToLuma_32f(GIMG<float>* const rgb[3], GIMG<float>* out) {
    rgbToLuma_32f(rgb[0], rgb[1], rgb[2], out);
}

int rgbToYCbCr_32fP3(GIMG<float>* const planes[3], bool noOffsets) {
    return twist(planes, noOffsets ? kTwistFwdNoOffsets : kTwistFwd,
                 "rgbToYCbCr_32fP3 - planes differ in step");
}

int yCbCrToRgb_32fP3(GIMG<float>* const planes[3], bool noOffsets) {
    return twist(planes, noOffsets ? kTwistInvNoOffsets : kTwistInv,
                 "yCbCrToRgb_32fP3 - planes differ in step");
}

int rgbToHls_32fP3(GIMG<float>* const planes[3]) {
    const int w = planes[0]->width, h = planes[0]->height;
    IMG3<float> a(w, h), b(w, h);
    interleave(planes, a);
    a.status = nxpiRGBToHLS_32f_C3R(a.data, a.step, b.data, b.step, NxpSize{w, h});
    deinterleave(b, planes);
    return 1;
}

int hlsToRgb_32fP3(GIMG<float>* const planes[3]) {
    const int w = planes[0]->width, h = planes[0]->height;
    IMG3<float> a(w, h), b(w, h);
    const NxpSize full{w, h};
    interleave(planes, b);
    const float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {1.0f, 1.0f, 1.0f};
    // Samples are limited to 0..1 before the conversion, hue included: a hue of 1.05 becomes 1 and
    // does not wrap round to 0.05.
    b.status = nxpiThreshold_LT_32f_C3IR(b.data, b.step, full, lo);
    b.status = nxpiThreshold_GT_32f_C3IR(b.data, b.step, full, hi);
    a.status = nxpiHLSToRGB_32f_C3R(b.data, b.step, a.data, a.step, full);
    deinterleave(a, planes);
    return 1;
}

// Treats the channels' noise as independent, so variances add with squared weights and the signs
// of the weights drop out. Sigmas of 1, 1, 1 give a first value of sqrt(0.447), about 0.669. The
// inputs are copied first, so both arguments may be the same array.
void noiseSigmaRgbToYuv(const float rgb[3], float yuv[3]) {
    const float r = rgb[0], g = rgb[1], b = rgb[2];
    auto sq = [](float v) { return v * v; };
    yuv[0] = std::sqrt(sq(0.299f * r) + sq(0.587f * g) + sq(0.114f * b));
    yuv[1] = std::sqrt(sq(0.147f * r) + sq(0.289f * g) + sq(0.436f * b));
    yuv[2] = std::sqrt(sq(0.615f * r) + sq(0.515f * g) + sq(0.1f * b));
}

// Solves the squared-weight equations of noiseSigmaRgbToYuv for the RGB variances: 0.299, 0.147,
// 0.615 gives back 1, 0, 0 up to rounding. Triples that no RGB noise produces can give a negative
// variance, as 1, 0, 0 does for red (-2.4877); the cut to 0 keeps the square root from returning
// NaN.
void noiseSigmaYuvToRgb(const float yuv[3], float rgb[3]) {
    const float y2 = yuv[0] * yuv[0], u2 = yuv[1] * yuv[1], v2 = yuv[2] * yuv[2];
    rgb[0] = std::sqrt(std::max(0.0f, -2.4877f * y2 + 0.0001f * u2 + 3.232f * v2));
    rgb[1] = std::sqrt(std::max(0.0f, 3.5966f * y2 - 0.2018f * u2 - 0.8386f * v2));
    rgb[2] = std::sqrt(std::max(0.0f, -1.2974f * y2 + 5.3491f * u2 + 0.0011f * v2));
}
