// Colour operations on whole images in hue-based colour spaces: adaptive exposure on the HLS
// lightness, the selective hue/saturation/brightness adjustment, colour temperature and the
// fixed hue turn of the dehaze operation.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "AdaptiveExposure.h"
#include "ColorSpace.h"
#include "ColorTemperature.h"
#include "HueAdjust.h"
#include "HueBandFilter.h"
#include "effectchecks.h"
#include "exportframe.h"
#include "nxeffects.h"
#include "nxpimage.h"

namespace {

// The first three planes of a record: red, green, blue (or their converted form).
std::vector<cv::Mat> colourPlanes(const NXPImage* r) {
    std::vector<cv::Mat> m;
    NXPImToMats(r, m);
    // Drops planes beyond the third, so the colour conversions leave them alone. Callers must have
    // checked for at least three, since a shorter list would be filled up with empty Mats.
    m.resize(3);
    return m;
}

// Both exported exposure functions fill this by position, and nearly all members are floats, so a
// changed order would still compile and send values to the wrong place.
struct ExposureArgs {
    int localEq;
    float adaptExp, regions, contrast, brightness, highlight, shadow, saturation;
    float detailRange, detailSpatial, detailGain, curveFactor;
};

// Shared body of both exposure functions. The lightness, or the single plane of a grey image, is
// taken out as float, processed by adaptiveExposure and written back; colour images also get their
// saturation scaled. Returns false on a stop request.
bool adaptiveExposureOp(CProgMsg& prog, NXPImage* in_p, NXPImage* out_p, const ExposureArgs& a) {
    if (!in_p || !out_p) throw "!in_p || !out_p";
    if (in_p->type != IMTYPE_16S) throw "in_p->type != 16S";
    // One plane is treated as grey and three or more as colour; two planes fit neither way.
    if (in_p->numPlane != 1 && in_p->numPlane < 3) throw "in_p->numPlane is neither 1 nor 3";
    // Comes before the arithmetic below, so that no NaN or infinity reaches the conversions to
    // int.
    if (!nx::allFinite({a.adaptExp, a.regions, a.contrast, a.brightness, a.highlight, a.shadow, a.saturation,
                        a.detailRange, a.detailSpatial, a.detailGain, a.curveFactor}))
        throw "a parameter is not a finite number";
    // regions and dec are both divisors in the cell size below.
    if (!(a.regions > 0.0f)) throw "regions <= 0";
    if (in_p->origImInfo.dec < 1) throw "in_p->origImInfo.dec < 1";
    if (!NXPImReadable(in_p)) throw "in_p is malformed";
    nx::require(nx::outputApart(out_p, {in_p}), "out_p is also an input record");
    NXPImClone(in_p, out_p, 0);
    std::vector<cv::Mat> in, out;
    NXPImToMats(in_p, in);
    NXPImToMats(out_p, out);
    prog.set(2, 1.0f);

    const bool colour = in_p->numPlane != 1;
    std::vector<cv::Mat> hls;
    cv::Mat L;
    if (colour) {
        hls = colourPlanes(out_p);
        // Code 1 leads to HLS, with lightness as the second plane and saturation as the third;
        // code 6 at the end leads back. hls refers to the planes of out_p, so the conversion
        // happens in the output itself.
        convertColorSpace(hls, hls, 1, 1);
        hls[1].convertTo(L, CV_32F, 1.0 / 32767);
    } else {
        in[0].convertTo(L, CV_32F, 1.0 / 32767);
    }

    // One setting drives two amounts, each held in 0..1. p1 rises quickly and p2 late: e = 0.5
    // gives about 0.993 and 0.15, e = 1 gives practically 1 for both. p1 ignores the sign of e,
    // while p2 is 0 for e = -0.5.
    const float e = a.adaptExp;
    const float p1 = std::min(1.0f, std::max(0.0f, 1.0f - std::exp(-e * e / 0.05f)));
    const float p2 = std::min(1.0f, std::max(0.0f, 0.2f * (e + 4.0f * e * e * e * e)));
    const NXROI& roi = in_p->origImInfo;
    // Averages the sides of the whole picture, so sections of one picture get the same cell size.
    // The sum is made in 64 bits so that large sides cannot overflow it.
    const float mean = static_cast<float>((static_cast<long long>(roi.width) + roi.height) / 2 + 1);
    // A cell wider than any picture is one cell; held there, the size fits an int.
    const int cell =
        std::max(4, static_cast<int>(std::min(1.0f / static_cast<float>(roi.dec) * mean / a.regions, 1.0e9f)));
    // The processor's arguments in its own order: detail-first, histogram sampling, detail
    // sampling, histogram amount and clip, peak gain, curve, high cut, low end, detail range,
    // detail gain and exponent; the operation's values fill them position by position.
    const int detailSpatial = static_cast<int>(nx::clampTo(a.detailSpatial, -1.0e9f, 1.0e9f));
    adaptiveExposure(L, a.localEq != 0, cell, detailSpatial, p1, p2, a.contrast, a.brightness, a.highlight,
                     a.shadow, a.detailRange, a.detailGain, a.curveFactor);
    if (!prog.proggress()) return false;
    // Follows the lightness step but touches only the saturation plane. The empty mask together
    // with true means the whole plane is scaled.
    if (colour) scaleSaturation(hls[2], cv::Mat(), true, a.saturation);
    if (!prog.proggress()) return false;
    if (colour) {
        // The lightness must be back in its plane before the conversion to RGB reads it. convertTo
        // saturates, so a value of 1.2 ends at 32767 and does not wrap.
        L.convertTo(hls[1], CV_16S, 32767.0);
        convertColorSpace(hls, hls, 1, 6);
    } else {
        L.convertTo(out[0], CV_16S, 32767.0);
    }
    return true;
}

}  // namespace

extern "C" {

NX_EXPORT int nxAdaptiveExposure(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, float adaptExp,
                                 float regions, float contrast, float brightness, float highlight,
                                 float shadow, float saturation) {
    // The detail settings that this function does not offer are fixed: localEq 0, detail range 0,
    // spatial 10, gain 1 and curve factor 1.
    const ExposureArgs a{0,      adaptExp,   regions, contrast, brightness, highlight,
                         shadow, saturation, 0.0f,    10.0f,    1.0f,       1.0f};
    return nx::runEffect({"nxAdaptiveExposure", nx::FailFamily::Nerr}, progress_p,
                         [&](CProgMsg& prog) { return adaptiveExposureOp(prog, in_p, out_p, a); });
}

NX_EXPORT int nxAdaptiveExposureDetail(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int localEq,
                                       float adaptExp, float regions, float contrast, float brightness,
                                       float highlight, float shadow, float saturation, float detailRange,
                                       float detailSpatial, float detailGain, float curveFactor) {
    const ExposureArgs a{localEq, adaptExp,   regions,     contrast,      brightness, highlight,
                         shadow,  saturation, detailRange, detailSpatial, detailGain, curveFactor};
    return nx::runEffect({"nxAdaptiveExposureDetail", nx::FailFamily::Nerr}, progress_p,
                         [&](CProgMsg& prog) { return adaptiveExposureOp(prog, in_p, out_p, a); });
}

// Builds a soft mask of the pixels near hueCenter, then applies the brightness, saturation and hue
// changes through it. The mask comes from in_p at half size, the changes go to out_p at full size.
NX_EXPORT int nxHLSColorSpaceAdjust(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, float hueCenter,
                                    float hueSigma, float lumGain, float satGain, float hueShift) {
    return nx::runEffect({"nxHLSColorSpaceAdjust", nx::FailFamily::Nerr}, progress_p, [&](CProgMsg&) {
        if (!in_p || !out_p) throw "!in_p || !out_p";
        if (in_p->type != IMTYPE_16S) throw "in_p->type != 16S";
        if (in_p->numPlane < 3) throw "in_p->numPlane < 3";
        // A NaN passes this test, as it differs from 0; the finite check below catches it.
        if (!(hueSigma != 0.0f)) throw "hueSigma == 0";
        NX_CHECK_RECORDS("nxHLSColorSpaceAdjust", out_p, (in_p), ());
        NX_CHECK_FINITE("nxHLSColorSpaceAdjust", hueCenter, hueSigma, lumGain, satGain, hueShift);
        NXPImClone(in_p, out_p, 0);
        // If both gains are within 0.01 of zero and the shift is not between 2 and 359 degrees,
        // the result is the plain copy. Once one of the three counts, all three steps run with the
        // values given.
        const bool work = std::fabs(static_cast<double>(lumGain)) > 0.01 ||
                          std::fabs(static_cast<double>(satGain)) > 0.01 ||
                          (hueShift > 2.0f && hueShift < 359.0f);
        if (!work) return true;

        // The hue band's weight mask, analysed at half size.
        const std::vector<cv::Mat> in = colourPlanes(in_p);
        // A side of one pixel would halve to 0, which cv::resize refuses, so at least 1 is kept.
        const cv::Size half(std::max(1, static_cast<int>(in[0].cols * 0.5)),
                            std::max(1, static_cast<int>(in[0].rows * 0.5)));
        // The resized planes have memory of their own, so converting them in place leaves in_p
        // unchanged.
        std::vector<cv::Mat> small(3);
        for (int i = 0; i < 3; ++i) cv::resize(in[i], small[i], half, 0, 0, cv::INTER_AREA);
        convertColorSpace(small, small, 1, 2);
        cv::Mat weight(half, CV_8UC1), value8, work8;
        hueWeightMask(small, weight, true, hueCenter, hueSigma);
        // Scales value to 8 bits; 32767 / 128 rounds to 256 and saturates at 255. A weight of 200
        // at value 128 is then reduced to 100.
        small[2].convertTo(value8, CV_8U, 1.0 / 128);
        cv::multiply(weight, value8, weight, 1.0 / 255);  // dark colours get less weight
        // The two filters pass the mask to work8 and back into weight, smoothing it before it is
        // enlarged so that the adjustment has no hard edges.
        filterPlaneBordered(weight, work8, 3);
        hueBandFilter(work8, weight, 0, 50.0f, 5.0f, cv::BORDER_REPLICATE);
        cv::Mat mask;
        cv::resize(weight, mask, in[0].size(), 0, 0, cv::INTER_LANCZOS4);

        std::vector<cv::Mat> out = colourPlanes(out_p);
        convertColorSpace(out, out, 1, 2);
        // The local-contrast gain reads a 16-bit weight: 255 becomes 32767.
        cv::Mat mask16;
        mask.convertTo(mask16, CV_16S, 32767.0 / 255.0);
        // Each step changes a different plane under the same mask: value, saturation, then hue.
        // The mask is complete before any of them, so no step affects the selection of the next.
        localContrastGain(out[2], mask16, false, lumGain);
        scaleSaturation(out[1], mask, false, satGain);
        rotateHue(out[0], mask, false, hueShift);
        convertColorSpace(out, out, 1, 7);
        return true;
    });
}

// Hands the correction the fixed 6500 and destTemp, in that order. It also gets progress_p
// directly, as the tile loop inside reports progress and sees the stop itself; a result of 0
// becomes the stop code.
NX_EXPORT int nxTemperature(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, int destTemp) {
    return nx::runEffect({"nxTemperature", nx::FailFamily::Nerr}, progress_p, [&](CProgMsg&) {
        if (!in_p || !out_p) throw "!in_p || !out_p";
        if (in_p->type != IMTYPE_16S) throw "nxcTemperature - in_p->type != 16S";
        if (in_p->numPlane < 3) throw "in_p->numPlane < 3";
        NX_CHECK_RECORDS("nxTemperature", out_p, (in_p), ());
        // Must precede the correction, since tiles that are not reached keep what this copy put
        // there.
        NXPImClone(in_p, out_p, 0);
        const std::vector<cv::Mat> in = colourPlanes(in_p);
        std::vector<cv::Mat> out = colourPlanes(out_p);
        // A stop request leaves the untouched tiles as the copy and is reported as a stop.
        return color_temperature_correction(in, out, progress_p, 6500.0f, static_cast<float>(destTemp)) != 0;
    });
}

NX_EXPORT int nxDehaze(NXProgress* progress_p, NXPImage* in_p, NXPImage* out_p, NXPImage* mask_p) {
    return nx::runEffect({"nxDehaze"}, progress_p, [&](CProgMsg&) {
        if (!in_p || !out_p || !mask_p) throw "nxDehaze - !in_p || !out_p || !mask_p";
        if (in_p->type != IMTYPE_16S) throw "nxDehaze - in_p->type != 16S";
        if (in_p->numPlane < 3) throw "nxDehaze - in_p->numPlane < 3";
        NX_CHECK_RECORDS("nxDehaze", out_p, (in_p, mask_p), (mask_p));
        NXPImClone(in_p, out_p, 0);
        std::vector<cv::Mat> out = colourPlanes(out_p);
        convertColorSpace(out, out, 1, 2);
        // Turns the hue of every pixel by the same 30 degrees: an empty mask goes with true,
        // whereas nxHLSColorSpaceAdjust passes a real mask with false. The conversions around it
        // are needed because only the hue, saturation and value form has a hue plane.
        rotateHue(out[0], cv::Mat(), true, 30.0f);
        convertColorSpace(out, out, 1, 7);
        return true;
    });
}

}  // extern "C"
