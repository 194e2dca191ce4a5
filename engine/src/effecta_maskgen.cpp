// Mask generators: a vignette, a graduated ("natural") and a linear gradient mask, drawn for
// the whole source image at a small working size, then cut to the part the mask record covers
// and scaled to its size, so that a preview and the full-size run produce matching masks.
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "effectchecks.h"
#include "exportframe.h"
#include "lensmasks.h"
#include "nxeffects.h"
#include "nxpimage.h"
#include "nxrandom.h"
#include "stopprobe.h"

namespace {

// The working mask standing for the whole W x H source, its short side about R when larger.
struct WorkMask {
    float f = 1.0f;  // source pixels per working pixel
    cv::Mat mat;

    WorkMask(const NXROI& src, int R, int type) {
        const int m = std::min(src.width, src.height);
        int rows = src.height, cols = src.width;
        if (m >= R) {
            f = static_cast<float>(m) / static_cast<float>(R);
            rows = static_cast<int>(static_cast<float>(src.height) / f);
            cols = static_cast<int>(static_cast<float>(src.width) / f);
        }
        // A thin source strip is drawn at full size; a claimed source of absurd size is refused
        // instead of allocated.
        if (static_cast<long long>(std::max(rows, 0)) * std::max(cols, 0) > (1LL << 24))
            throw "WorkMask - origImInfo describes a source too large to draw";
        mat = cv::Mat::zeros(std::max(rows, 0), std::max(cols, 0), type);
    }

    // A source-image coordinate in working pixels.
    double toWork(int v) const { return f != 1.0f ? static_cast<double>(static_cast<float>(v) / f) : v; }
};

struct MaskTexts {
    const char *nulls, *type, *dec, *empty;
};

// Checks shared by the three generators, then the output prepared and cleared.
cv::Mat prepareOutput(const MaskTexts& t, NXPImage* maskIn_p, NXPImage* maskOut_p) {
    nx::require(maskIn_p && maskOut_p, t.nulls);
    nx::require(maskIn_p->type == IMTYPE_8U && maskIn_p->numPlane == 1, t.type);
    nx::require(maskIn_p->origImInfo.dec >= 1, t.dec);
    NXPImClone(maskIn_p, maskOut_p, 1);
    std::vector<cv::Mat> out;
    NXPImToMats(maskOut_p, out);
    out[0].setTo(0);
    return out[0];
}

int truncQuot(long long v, float f) { return static_cast<int>(static_cast<float>(v) / f); }

// Cuts the part of the working mask that the record covers and scales it into `out`.
void cropAndScale(const WorkMask& w, const NXPImage* maskIn_p, cv::Mat& out, int interpolation) {
    const NXROI& o = maskIn_p->origImInfo;
    const long long right = static_cast<long long>(o.x) + static_cast<long long>(maskIn_p->width) * o.dec;
    const long long bottom = static_cast<long long>(o.y) + static_cast<long long>(maskIn_p->height) * o.dec;
    cv::Mat crop = w.mat;
    crop.adjustROI(-truncQuot(o.y, w.f), truncQuot(bottom - o.height, w.f), -truncQuot(o.x, w.f),
                   truncQuot(right - o.width, w.f));
    cv::resize(crop, out, out.size(), 0, 0, interpolation);
}

void invert(cv::Mat& m) { cv::subtract(cv::Scalar(255), m, m); }

constexpr MaskTexts kVignetteTexts{"nxVignetteMaskGen: !maskIn_p || !maskOut_p",
                                   "nxVignetteMaskGen - mask_p->type!=IMTYPE_8U  || mask_p->numPlane!= 1",
                                   "nxVignetteMaskGen - origImInfo.dec < 1",
                                   "nxVignetteMaskGen - origImInfo.width < 1 || origImInfo.height < 1"};
constexpr MaskTexts kNaturalTexts{"nxNaturalMaskGen: !maskIn_p || !maskOut_p",
                                  "nxNaturalMaskGen - mask_p->type!=IMTYPE_8U  || mask_p->numPlane!= 1",
                                  "nxNaturalMaskGen - origImInfo.dec < 1",
                                  "nxNaturalMaskGen - origImInfo.width < 1 || origImInfo.height < 1"};
constexpr MaskTexts kGradientTexts{"nxGradientMaskGen: !maskIn_p || !maskOut_p",
                                   "nxGradientMaskGen - mask_p->type!=IMTYPE_8U  || mask_p->numPlane!= 1",
                                   "nxGradientMaskGen - origImInfo.dec < 1",
                                   "nxGradientMaskGen - origImInfo.width < 1 || origImInfo.height < 1"};

}  // namespace

extern "C" {

NX_EXPORT int nxVignetteMaskGen(NXProgress* progress_p, NXPImage* maskIn_p, NXPImage* maskOut_p,
                                int /*vigType: one shape family for every type*/, float vigSize,
                                float feather, float roundness) {
    return nx::runEffect({"nxVignetteMaskGen"}, progress_p, [&](CProgMsg&) {
        NX_CHECK_RECORDS("nxVignetteMaskGen", maskOut_p, (maskIn_p), ());
        NX_CHECK_FINITE("nxVignetteMaskGen", vigSize, feather, roundness);
        cv::Mat out = prepareOutput(kVignetteTexts, maskIn_p, maskOut_p);
        // Sizes and feathers of many times the picture draw the same mask at a far higher cost.
        vigSize = nx::clampTo(vigSize, -10.0f, 10.0f);
        feather = nx::clampTo(feather, 0.0f, 10.0f);
        WorkMask w(maskIn_p->origImInfo, 100, CV_32FC1);
        drawVignetteMask(w.mat, vigSize, feather, roundness);
        // Stretch so that the centre is 255 and the top-left corner 0. A shape that leaves the
        // two equal (covering all or nothing) has no stretch and keeps its values.
        const float c = w.mat.at<float>(w.mat.rows / 2, w.mat.cols / 2), c0 = w.mat.at<float>(0, 0);
        const float range = c - c0;
        cv::Mat m8;
        if (range != 0.0f && std::isfinite(range)) {
            const double a = 255.0 / range, b = (0.0 - c0) * a;
            w.mat.convertTo(m8, CV_8U, a, b);
        } else {
            w.mat.convertTo(m8, CV_8U);
        }
        w.mat = m8;
        cropAndScale(w, maskIn_p, out, cv::INTER_LINEAR);
        return true;
    });
}

NX_EXPORT int nxNaturalMaskGen(NXProgress* progress_p, NXPImage* maskIn_p, NXPImage* maskOut_p, int natType,
                               int rowCenter, int colCenter, float natFeather, float natRotation,
                               float natWidth, float natHeight, bool natInverse) {
    return nx::runEffect({"nxNaturalMaskGen"}, progress_p, [&](CProgMsg&) {
        NX_CHECK_RECORDS("nxNaturalMaskGen", maskOut_p, (maskIn_p), ());
        NX_CHECK_FINITE("nxNaturalMaskGen", natFeather, natRotation, natWidth, natHeight);
        cv::Mat out = prepareOutput(kNaturalTexts, maskIn_p, maskOut_p);
        // Types 2 and 3 are float profiles: drawn into a float mask and brought to 0..255 by
        // their largest sample.
        const bool floatProfile = natType == 2 || natType == 3;
        WorkMask w(maskIn_p->origImInfo, 400, floatProfile ? CV_32FC1 : CV_8UC1);
        nx::require(!w.mat.empty(), kNaturalTexts.empty);
        const double centre[2] = {w.toWork(colCenter), w.toWork(rowCenter)};
        {
            nx::CStopProbe probe(progress_p);
            // The dither starts afresh on every draw: the preview, the thumbnails and the final
            // run draw the mask again and again and must all see the same one.
            nx::srand(0);
            drawNaturalMask(probe.guard(), w.mat, natType, centre, natFeather, natRotation, natWidth,
                            natHeight);
            if (probe.stopped()) return false;
        }
        if (floatProfile) {
            double mx = 0.0;
            cv::minMaxLoc(w.mat, nullptr, &mx);
            cv::Mat m8;
            w.mat.convertTo(m8, CV_8U, mx > 0.0 && std::isfinite(mx) ? 255.0 / mx : 0.0);
            w.mat = m8;
        }
        if (natInverse) invert(w.mat);
        cropAndScale(w, maskIn_p, out, cv::INTER_CUBIC);
        return true;
    });
}

NX_EXPORT int nxGradientMaskGen(NXProgress* progress_p, NXPImage* maskIn_p, NXPImage* maskOut_p, int gradType,
                                int startRow, int startCol, int endRow, int endCol, float gradValue,
                                bool inverse) {
    return nx::runEffect({"nxGradientMaskGen"}, progress_p, [&](CProgMsg&) {
        NX_CHECK_RECORDS("nxGradientMaskGen", maskOut_p, (maskIn_p), ());
        NX_CHECK_FINITE("nxGradientMaskGen", gradValue);
        cv::Mat out = prepareOutput(kGradientTexts, maskIn_p, maskOut_p);
        WorkMask w(maskIn_p->origImInfo, 400, CV_8UC1);
        nx::require(!w.mat.empty(), kGradientTexts.empty);
        const double a[2] = {w.toWork(startCol), w.toWork(startRow)};
        const double b[2] = {w.toWork(endCol), w.toWork(endRow)};
        {
            nx::CStopProbe probe(progress_p);
            drawGradientMask(probe.guard(), w.mat, gradType, a, b, gradValue);
            if (probe.stopped()) return false;
        }
        if (inverse) invert(w.mat);
        cropAndScale(w, maskIn_p, out, cv::INTER_CUBIC);
        return true;
    });
}

}  // extern "C"
