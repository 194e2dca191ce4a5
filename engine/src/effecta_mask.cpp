// Mask operations that need no lens kernel: mask adjustment (vignette, tone, feather) and
// loading a mask or aperture image from a file.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "effectchecks.h"
#include "exportframe.h"
#include "imagefile.h"
#include "nxeffects.h"
#include "nxpimage.h"

namespace {

// Wide mask vignette: blurred on a reduced copy, each pass stretched to span 0..maxV*strength.
void wideMaskVignette(const cv::Mat& in, cv::Mat& out, float R, float vStrength) {
    double maxV = 0;
    cv::minMaxLoc(in, nullptr, &maxV);
    float scale = 4.0f / R;
    int passes = 1;
    if (scale < 0.1f) {
        R = static_cast<float>(R / 1.4142135623730951);
        scale = 0.1f;
        passes = 2;
    }
    const float sigma = R * scale;
    cv::Mat small;
    cv::resize(in, small,
               cv::Size(static_cast<int>(in.cols * scale + 0.49f), static_cast<int>(in.rows * scale + 0.49f)),
               0, 0, cv::INTER_AREA);
    for (int pass = 0; pass < passes; ++pass) {
        cv::Mat b;
        cv::GaussianBlur(small, b, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        double mn = 0, mx = 0;
        cv::minMaxLoc(b, &mn, &mx);
        if (maxV < 0.5) throw "nxMaskAdjust - maxV<0.5";
        if (mx - mn < 0.5) {
            // A uniform blur has no range to stretch; keep it as it is.
            small = b;
            continue;
        }
        const float a = static_cast<float>(maxV * vStrength / (mx - mn));
        b.convertTo(small, CV_8U, a, (0.0 - a) * mn);
    }
    cv::resize(small, out, out.size(), 0, 0, cv::INTER_LINEAR);
}

// Mask and aperture files larger than this are refused before decoding: the grey plane alone
// would take this many bytes, a colour file three times as many and twice again in 16 bits.
constexpr double kMaxMaskFilePixels = 100e6;

// The decoded mask or aperture file, empty when it cannot be read. A file declaring more than
// the limit or cut short is taken as a file that cannot be decoded, instead of the decoder
// allocating that size or filling what is missing with grey; a format none of the checks knows,
// OpenEXR and DICOM among them, is refused the same way.
cv::Mat readMaskFile(const char* filename, int flags) {
    static const std::string tooLargeText =
        "nxCustomMaskLoad - file larger than " +
        std::to_string(static_cast<long long>(nx::maxImageFileBytes(kMaxMaskFilePixels))) + " bytes";
    std::vector<unsigned char> bytes;
    bool tooLarge = false;
    if (!nx::readRegularFile(filename, bytes, nx::maxImageFileBytes(kMaxMaskFilePixels), &tooLarge)) {
        if (tooLarge) throw tooLargeText.c_str();
        return cv::Mat();
    }
    const bool ok = nx::checkedFormat(bytes)  ? nx::completeImage(bytes, kMaxMaskFilePixels)
                    : nx::bitmapFormat(bytes) ? nx::completeBitmap(bytes, kMaxMaskFilePixels)
                                              : nx::completeRaster(bytes, kMaxMaskFilePixels);
    if (!ok) return cv::Mat();
    return cv::imdecode(bytes, flags);
}

}  // namespace

extern "C" {

NX_EXPORT int nxMaskAdjust(NXProgress* progress_p, NXPImage* maskIn_p, NXPImage* maskOut_p, int brightness,
                           int clipLow, int clipHigh, float vignette, float vStrength, float feather,
                           float contrast) {
    return nx::runEffect({"nxMaskAdjust"}, progress_p, [&](CProgMsg&) {
        nx::require(maskIn_p && maskOut_p, "nxMaskAdjust: !maskIn_p || !maskOut_p");
        nx::require(maskIn_p->type == IMTYPE_8U && maskIn_p->numPlane == 1,
                    "nxMaskAdjust - maskIn_p->type!=IMTYPE_G8BU  || maskIn_p->numPlane!= 1");
        if (clipLow < 0) clipLow = 0;
        if (clipHigh > 255) clipHigh = 255;
        nx::require(clipLow <= clipHigh, "nxMaskAdjust - clipLow > clipHigh");
        nx::require(vignette >= 0 && vignette <= 1, "nxMaskAdjust - vignette<0 || vignette>1");
        nx::require(vStrength >= 0 && vStrength <= 1, "nxMaskAdjust - vStrength<0 || vStrength>1");
        nx::require(feather >= 0 && feather <= 30, "nxMaskAdjust - feather<0 || feather>30");
        nx::require(maskIn_p->origImInfo.dec >= 1, "nxMaskAdjust - origImInfo.dec < 1");
        // The vignette radius follows the source size: a source no plane could hold would have
        // the blur build a kernel of hundreds of millions of taps before anything fails.
        nx::require(nx::sourceFitsPlane(maskIn_p->origImInfo),
                    "nxMaskAdjust - origImInfo describes a source no plane can hold");

        NX_CHECK_RECORDS("nxMaskAdjust", maskOut_p, (maskIn_p), ());
        NX_CHECK_FINITE("nxMaskAdjust", vignette, vStrength, feather, contrast);
        NXPImClone(maskIn_p, maskOut_p, 0);
        std::vector<cv::Mat> ins, outs;
        NXPImToMats(maskIn_p, ins);
        NXPImToMats(maskOut_p, outs);
        const cv::Mat& in = ins[0];
        cv::Mat& out = outs[0];

        const float dec = static_cast<float>(maskIn_p->origImInfo.dec);
        const float W = static_cast<float>(maskIn_p->origImInfo.width);
        const float H = static_cast<float>(maskIn_p->origImInfo.height);
        const float F = feather / dec;
        float R = ((W * 0.5f * vignette) / dec + (H * 0.5f * vignette) / dec) * 0.5f;
        const float s = 1.0f - vStrength;
        const bool neutralTone = contrast >= 0.99999f && contrast <= 1.00001f && brightness == 0 &&
                                 clipLow == 0 && clipHigh == 255;
        if (R < 1.0f && F < 0.7f && neutralTone) return true;

        if (R >= 1.0f && s < 0.9f) {
            if (R < 4.0f)
                cv::GaussianBlur(in, out, cv::Size(0, 0), R, R, cv::BORDER_DEFAULT);
            else
                wideMaskVignette(in, out, R, vStrength);
            if (s > 0.01f) {
#pragma omp parallel for schedule(static)
                for (int y = 0; y < out.rows; ++y) {
                    unsigned char* po = out.ptr<unsigned char>(y);
                    const unsigned char* pi = in.ptr<unsigned char>(y);
                    for (int x = 0; x < out.cols; ++x)
                        if (pi[x] > po[x]) po[x] = pi[x];
                }
            }
        }

        if (!neutralTone) {
            const float lo = static_cast<float>(clipLow), hi = static_cast<float>(clipHigh);
            // Beyond +-512 every sample saturates anyway; held there the sum cannot overflow.
            const float offset = static_cast<float>(std::min(std::max(brightness, -512), 512) + 128);
#pragma omp parallel for schedule(static)
            for (int y = 0; y < out.rows; ++y) {
                unsigned char* po = out.ptr<unsigned char>(y);
                for (int x = 0; x < out.cols; ++x) {
                    float t = (static_cast<float>(po[x]) - 128.0f) * contrast + offset;
                    if (lo > t) t = lo;
                    if (hi < t) t = hi;
                    po[x] = static_cast<unsigned char>(static_cast<int>(t));
                }
            }
        }

        if (F >= 0.65f) {
            if (F <= 4.0f) {
                cv::Mat tmp;
                cv::GaussianBlur(out, tmp, cv::Size(0, 0), F, F, cv::BORDER_DEFAULT);
                tmp.copyTo(out);
            } else {
                cv::Mat small, b;
                cv::resize(out, small, cv::Size(0, 0), 4.0 / F, 4.0 / F, cv::INTER_AREA);
                cv::GaussianBlur(small, b, cv::Size(0, 0), F, F, cv::BORDER_REPLICATE);
                cv::resize(b, out, out.size(), 0, 0, cv::INTER_CUBIC);
            }
        }
        return true;
    });
}

NX_EXPORT int nxCustomMaskLoad(NXProgress* /*unused*/, NXPImage* maskIn_p, NXPImage* loadMask_p,
                               const char* filename, int loadType) {
    // No progress is reported: the frame gets no record to move.
    return nx::runEffect({"nxCustomMaskLoad"}, nullptr, [&](CProgMsg&) {
        nx::require(maskIn_p && loadMask_p, "nxCustomMaskLoad: !maskIn_p || !loadMask_p");
        // Refuse a reference the decoded image could not be written into.
        if (loadType == 1)
            nx::require(maskIn_p->type == IMTYPE_16S && maskIn_p->numPlane >= 3,
                        "nxCustomMaskLoad - colour load needs a 16-bit reference of three planes");
        else if (loadType == 0 || loadType == 2)
            nx::require(maskIn_p->type == IMTYPE_8U && maskIn_p->numPlane >= 1,
                        "nxCustomMaskLoad - grey load needs an 8-bit reference");
        nx::require(loadType < 0 || loadType > 2 || filename != nullptr, "nxCustomMaskLoad - !filename");

        // A type that loads nothing must not pass as a successful load.
        nx::require(loadType >= 0 && loadType <= 2, "nxCustomMaskLoad - type outside 0..2");
        // The reference gives only the geometry, so loading into it is allowed.
        NX_CHECK_RECORDS("nxCustomMaskLoad", nullptr, (maskIn_p), ());
        if (loadType == 0 || loadType == 1) {
            NXPImClone(maskIn_p, loadMask_p, 1);
        } else {
            const NXROI roi = maskIn_p->origImInfo;
            if (nxNXPImageReAlloc(loadMask_p, maskIn_p->type, roi.width, roi.height, maskIn_p->numPlane) <= 0)
                throw "nxCustomMaskLoad - 0 >= nxNXPImageReAlloc(out_p, "
                      "in_p->type,in_p->width,in_p->height,in_p->numPlane)";
            loadMask_p->origImInfo = roi;
        }
        std::vector<cv::Mat> planes;
        NXPImToMats(loadMask_p, planes);
        if (loadType == 1) {
            cv::Mat colour = readMaskFile(filename, cv::IMREAD_COLOR);
            std::vector<cv::Mat> ch;
            cv::split(colour, ch);  // an undecodable file leaves ch empty: OpenCV's assertion reports it
            if (ch.size() != 3) cv::resize(cv::Mat(), planes[0], planes[0].size());
            for (int k = 0; k < 3; ++k) {
                cv::Mat s16;
                ch[k].convertTo(s16, CV_16S, 128.0);
                cv::resize(s16, planes[k], planes[k].size(), 0, 0, cv::INTER_LINEAR);
            }
        } else if (loadType == 0 || loadType == 2) {
            cv::Mat grey = readMaskFile(filename, cv::IMREAD_GRAYSCALE);
            cv::resize(grey, planes[0], planes[0].size(), 0, 0, cv::INTER_LINEAR);
        }
        return true;
    });
}

}  // extern "C"
