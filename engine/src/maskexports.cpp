// The mask computations of the program: trimap to alpha, smart paint, mask initialisation.
// They have no busy guard and no entry or timing trace lines; failures become result codes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "maskparallel.h"
#include "maskperi.h"
#include "effectchecks.h"
#include "maskv2.h"
#include "maskv3.h"
#include "nuvexcom.h"
#include "nxeffectops.h"
#include "nxp/filter8u.h"

namespace {
const char* const kOutOfMemory =
    "Out of System Memory !! \nPlease close unused applications or try smaller pictures.";

unsigned char* at(unsigned char* base, int stride, int x, int y) {
    return base + static_cast<std::ptrdiff_t>(y) * stride + x;
}

// Moves each side of the window out by (a, b), shifts it right (down) when it crosses the
// left (top) edge, clips it at the right (bottom) edge.
void growWindow(int& pos, int& len, int grow, int limit) {
    int x0 = pos - grow, x1 = pos + len - 1 + grow;
    if (x0 < 0) {
        x1 -= x0;
        x0 = 0;
    }
    pos = x0;
    len = x1 < limit ? x1 - x0 + 1 : limit - x0;
}

// Copies of the ROI rows of one plane, and the way back.
struct RoiCopy {
    std::vector<unsigned char> bytes;
    int x = 0, y = 0, w = 0, h = 0;
    void take(const unsigned char* base, int stride, int rx, int ry, int rw, int rh) {
        x = rx;
        y = ry;
        w = rw;
        h = rh;
        bytes.resize(static_cast<size_t>(rw) * rh);
        for (int r = 0; r < rh; ++r)
            std::memcpy(&bytes[static_cast<size_t>(r) * rw],
                        base + static_cast<std::ptrdiff_t>(ry + r) * stride + rx, rw);
    }
    void put(unsigned char* base, int stride) const {
        for (int r = 0; r < h; ++r)
            std::memcpy(base + static_cast<std::ptrdiff_t>(y + r) * stride + x,
                        &bytes[static_cast<size_t>(r) * w], w);
    }
};
// The program's record must describe its buffers, and its window start inside the image,
// before any row of it is read (a stride shorter than a row would reach past the buffers).
bool maskParamSound(const NXMaskParam* p, const char* name) {
    // The second image is written whenever it is given, not only for foreground recovery.
    const bool ok = p && (!p->recoverFg || p->image2) && p->imgW > 0 && p->imgH > 0 &&
                    maskRowsFit(p->image, p->imageStride, p->imgW, 4) &&
                    maskRowsFit(p->trimap, p->trimapStride, p->imgW, 1) &&
                    maskRowsFit(p->brush, p->brushStride, p->imgW, 1) &&
                    (!p->image2 || maskRowsFit(p->image2, p->image2Stride, p->imgW, 4)) && p->roiW > 0 &&
                    p->roiH > 0 && p->roiX >= 0 && p->roiY >= 0 && p->roiX < p->imgW && p->roiY < p->imgH &&
                    p->roiW <= p->imgW && p->roiH <= p->imgH;
    if (!ok) nx::traceAppendf("%s - mask record malformed or window outside the image\n", name);
    return ok;
}

// After the window has grown (which clips it at the right and bottom), it must lie inside.
bool windowInside(const NXMaskParam* p, const char* name) {
    const bool ok = p->roiX >= 0 && p->roiY >= 0 && p->roiW > 0 && p->roiH > 0 &&
                    static_cast<long long>(p->roiX) + p->roiW <= p->imgW &&
                    static_cast<long long>(p->roiY) + p->roiH <= p->imgH;
    if (!ok) nx::traceAppendf("%s - window outside the image\n", name);
    return ok;
}
}  // namespace

int nxKeepCutToAlpha(NXMaskParam* p, int quality) {
    if (!maskParamSound(p, "nxKeepCutToAlpha")) return -6;
    downsampleFactor = 9;
    const int W0 = p->roiW, H0 = p->roiH;
    const int A0 = W0 * H0;  // at most imgW x imgH of a buffer that exists
    if (A0 < 360000) {
        const float g = std::sqrt(360000.0f / static_cast<float>(A0));
        const int tw = static_cast<int>(std::min(static_cast<float>(W0) * g, static_cast<float>(p->imgW)));
        const int th = static_cast<int>(std::min(static_cast<float>(H0) * g, static_cast<float>(p->imgH)));
        growWindow(p->roiX, p->roiW, tw / 2, p->imgW);
        growWindow(p->roiY, p->roiH, th / 2, p->imgH);
    }
    if (!windowInside(p, "nxKeepCutToAlpha")) return -6;
    try {
        // The merge of a refinement covers the whole grown ROI, on which every other step works.
        RoiCopy saved;
        if (p->refineBorder != 0) saved.take(p->trimap, p->trimapStride, p->roiX, p->roiY, p->roiW, p->roiH);
        if (quality == 1) {
            if (p->refineBorder != 0 && A0 < 2250000)
                computeAlphaOriginalPyramid(p, false, 0.0f);
            else
                computeAlphaKDTreeHiRes(p, false, 0.0f);
        } else {
            if (p->refineBorder != 0 && A0 < 937024)
                computeAlphaOriginalPyramid(p, false, 0.0f);
            else
                computeAlphaKDTreePyramid(p);
        }
        if (p->recoverFg) nxRecoverForegroundCell(p, p->refineBorder != 0 ? 1 : 0);
        recoverBrushInfo(p);
        if (p->refineBorder != 0 && (p->mergeMode == 0 || p->mergeMode == 1)) {
            const bool useMin = p->mergeMode == 0;
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(saved.w) * saved.h))
            for (int r = 0; r < saved.h; ++r) {
                unsigned char* t = at(p->trimap, p->trimapStride, saved.x, saved.y + r);
                const unsigned char* s = &saved.bytes[static_cast<size_t>(r) * saved.w];
                for (int c = 0; c < saved.w; ++c)
                    if (!(s[c] & 1)) t[c] = useMin ? std::min(t[c], s[c]) : std::max(t[c], s[c]);
            }
        }
        nx::reportImgGuardDamage();
        return 1;
    } catch (int e) {
        nx::imgGuardDamage().store(0);  // the failure caught is the one reported
        recoverBrushInfo(p);
        return e;
    } catch (...) {
        nx::imgGuardDamage().store(0);
        recoverBrushInfo(p);
        nx::traceAppend(kOutOfMemory);
        return -6;
    }
}

int nxSmartPaintAlphaSmooth(NXMaskParam* p, int radius, float strength) {
    if (!maskParamSound(p, "nxSmartPaintAlphaSmooth")) return -6;
    if (!std::isfinite(strength)) {
        nx::traceAppend("nxSmartPaintAlphaSmooth - strength is not a finite number\n");
        return -6;
    }
    // A brush wider than the picture reaches everything already.
    radius = std::min(std::max(radius, 0), std::max(p->imgW, p->imgH));
    if (p->roiW < 1500 || p->roiH < 1500) {
        const int m = (p->roiW + p->roiH) / 2;
        const int tw =
            static_cast<int>(std::min(std::max(1.7f * p->roiW, 1.4f * m), static_cast<float>(p->imgW)));
        const int th =
            static_cast<int>(std::min(std::max(1.7f * p->roiH, 1.4f * m), static_cast<float>(p->imgH)));
        growWindow(p->roiX, p->roiW, tw / 2, p->imgW);
        growWindow(p->roiY, p->roiH, th / 2, p->imgH);
    }
    if (!windowInside(p, "nxSmartPaintAlphaSmooth")) return -6;
    RoiCopy stroke;
    bool prepared = false;
    // A failed pass gives the user's stroke back: the prepared trimap (the stroke's fixed
    // bits, no half-solved values) and the brush plane as it came.
    // Every failure path: the stroke goes back, and the failure caught is the one reported.
    auto putStrokeBack = [&]() {
        nx::imgGuardDamage().store(0);
        if (!prepared) return;
        RoiCopy prep;
        prep.take(p->brush, p->brushStride, stroke.x, stroke.y, stroke.w, stroke.h);
        prep.put(p->trimap, p->trimapStride);
        stroke.put(p->brush, p->brushStride);
    };
    try {
        const int d = static_cast<int>(radius * 1.2);
        const int W = p->roiW, H = p->roiH;
        stroke.take(p->brush, p->brushStride, p->roiX, p->roiY, W, H);
        std::vector<unsigned char> N(static_cast<size_t>(W) * H);
        nxpFilterMaxBorderZero_8u_C1R(at(p->brush, p->brushStride, p->roiX, p->roiY), p->brushStride,
                                      N.data(), W, NxpSize{W, H}, NxpSize{2 * d + 1, 2 * d + 1}, d, d);
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(W) * H))
        for (int y = 0; y < H; ++y) {
            unsigned char* t = at(p->trimap, p->trimapStride, p->roiX, p->roiY + y);
            unsigned char* b = at(p->brush, p->brushStride, p->roiX, p->roiY + y);
            const unsigned char* n = &N[static_cast<size_t>(y) * W];
            for (int x = 0; x < W; ++x) {
                unsigned char v = t[x];
                if (n[x] & 1) v &= 0xFE;
                if (b[x] & 1) v |= 1;
                t[x] = v;
                b[x] = v;
            }
        }
        prepared = true;
        p->refineBorder = 4;
        if (static_cast<long long>(p->roiW) * p->roiH < 2250000)
            computeAlphaOriginalPyramid(p, true, strength);
        else
            computeAlphaKDTreeHiRes(p, true, strength);
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(W) * H))
        for (int y = 0; y < H; ++y) {
            unsigned char* t = at(p->trimap, p->trimapStride, p->roiX, p->roiY + y);
            const unsigned char* b = at(p->brush, p->brushStride, p->roiX, p->roiY + y);
            for (int x = 0; x < W; ++x) t[x] = static_cast<unsigned char>((t[x] & 0xFE) | (b[x] & 1));
        }
        if (downsampleFactor != 9) downsampleFactor = 9;
        nx::reportImgGuardDamage();
        return 1;
    } catch (int e) {
        putStrokeBack();
        return e;
    } catch (const std::bad_alloc&) {
        putStrokeBack();
        nx::traceAppend(kOutOfMemory);
        return -6;
    } catch (const cv::Exception&) {
        putStrokeBack();
        nx::traceAppend(kOutOfMemory);
        return -6;
    } catch (...) {
        putStrokeBack();
        nx::traceAppend("Unknown Engine Error.");
        return -6;
    }
}

int nxInit_Mask(NXMaskParam* p, int x1, int y1, unsigned char value1, int x2, int y2, unsigned char value2,
                int x3, int y3, unsigned char value3, int x4, int y4, unsigned char value4, int x5, int y5,
                unsigned char value5) {
    (void)value2;
    (void)value4;
    (void)x5;
    (void)y5;
    (void)value5;
    if (!maskParamSound(p, "nxInit_Mask") || !windowInside(p, "nxInit_Mask")) return -6;
    // Strokes far outside the window draw nothing there; held near it, the line code stays in range.
    for (int* c : {&x1, &x2, &x3, &x4}) *c = nx::clampCentre(*c, p->roiW);
    for (int* c : {&y1, &y2, &y3, &y4}) *c = nx::clampCentre(*c, p->roiH);
    cv::Mat t(p->roiH, p->roiW, CV_8UC1, at(p->trimap, p->trimapStride, p->roiX, p->roiY),
              static_cast<size_t>(p->trimapStride));
    cv::Mat b(p->roiH, p->roiW, CV_8UC1, at(p->brush, p->brushStride, p->roiX, p->roiY),
              static_cast<size_t>(p->brushStride));
    cv::line(t, cv::Point(x1, y1), cv::Point(x2, y2), cv::Scalar(value1), 41, cv::LINE_8, 0);
    cv::line(t, cv::Point(x3, y3), cv::Point(x4, y4), cv::Scalar(value3), 41, cv::LINE_8, 0);
    cv::line(b, cv::Point(x1, y1), cv::Point(x2, y2), cv::Scalar(255), 41, cv::LINE_8, 0);
    cv::line(b, cv::Point(x3, y3), cv::Point(x4, y4), cv::Scalar(255), 41, cv::LINE_8, 0);
    downsampleFactor = std::min(p->roiW / 100, 30);
    return nxSmartPaintAlphaSmooth(p, 1, 1.0f);
}
