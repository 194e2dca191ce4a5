// The secondary colour-selective adjustment: a grey plane pulled towards white or black by the
// hue bands its colour source has, through six soft hue masks built once per record.
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "HueBandFilter.h"
#include "effectb.h"
#include "kernelresize.h"
#include "nxp/vecmedian.h"
#include "nxpimage.h"

namespace {

using nx::planeMat;

// The parameter block holds one float strength per band, in this order, and the step record holds
// one mask per band.
constexpr int kBands = 6;
// Band centres on a hue circle of 256 steps, about 256 / 6 = 42.7 apart. They fit the 0..255 hue
// of COLOR_RGB2HLS_FULL, not the 0..179 hue of plain COLOR_RGB2HLS.
const int kCentres[kBands] = {0, 43, 85, 128, 171, 213};

// The masks are raw owning pointers because the record is released with std::free, which runs no
// destructors. releaseColorSelectiveCache does the deleting.
struct SelectMembers {
    cv::Mat* masks[kBands];
};

// The 24 is the size of the six strengths and must stay equal to the parameter size in the
// StepSpec of nxgColorSelectiveAdjust.
SelectMembers* selectMembers(NXStepCache* c) { return nx::stepMembers<SelectMembers>(c, 24); }

// Hue needs three planes, and sides of at least 2 leave one pixel after the halving in buildMasks.
bool ownerUsable(const NXPImage* in_p) {
    const NXPImage* o = in_p->owner;
    return o && o->type == IMTYPE_16S && o->numPlane >= 3 && o->plane[0] && o->plane[1] && o->plane[2] &&
           o->width >= 2 && o->height >= 2;
}

// The six band masks at half the source's size.
std::vector<std::unique_ptr<cv::Mat>> buildMasks(const NXPImage* owner, CProgMsg& pm) {
    pm.set(8, 1.0f);
    cv::Mat p8[3];
    for (int k = 0; k < 3; ++k) {
        cv::Mat half;
        resizeMatIPP(planeMat(owner, k), half, 8, 0.5, 0.5, 0.0, 0.0);
        // Division by 128 takes 16384 to 128, while 32767 gives 255.99 and saturates at 255.
        // Negative samples become 0.
        half.convertTo(p8[k], CV_8U, 1.0 / 128.0);
    }
    // One range is taken over all three planes: a common offset and gain keep the ratios between
    // channel differences, and so the hue.
    double lo = 255, hi = 0;
    for (const cv::Mat& p : p8) {
        double a, b;
        cv::minMaxLoc(p, &a, &b);
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    }
    // A range that is already nearly full is left alone, and hi > lo keeps a flat image from
    // dividing by zero.
    if (!(lo <= 1 && hi >= 254) && hi > lo) {
        // The gain is in 1/128 steps, 32640 being 255 * 128. For lo 20 and hi 220, k is 163, and
        // 200 * 163 / 128 rounds to 255. The cap at 255 holds the gain just under 2, so a narrow
        // range is not blown up to full contrast.
        const int k = std::min(255, static_cast<int>(32640.0 / (hi - lo)));
        for (cv::Mat& p : p8) {
            cv::subtract(p, cv::Scalar(lo), p);
            p.convertTo(p, CV_8U, k / 128.0);
        }
    }
    cv::Mat merged, rgbF, medF;
    cv::merge(p8, 3, merged);
    merged.convertTo(rgbF, CV_32F);
    // The clone supplies the two-pixel rim that the 5x5 median leaves unwritten. Row 2 plus 6
    // floats is pixel (2, 2) at three floats per pixel. An image with a side of 4 or less stays
    // unfiltered.
    medF = rgbF.clone();
    if (rgbF.rows > 4 && rgbF.cols > 4)
        nxpFilterMedianColor5x5_32f_C3R(rgbF.ptr<float>(2) + 6, static_cast<int>(rgbF.step), medF.ptr<float>(2) + 6,
                                        static_cast<int>(medF.step), {rgbF.cols - 4, rgbF.rows - 4});
    cv::Mat filtered, hls;
    medF.convertTo(filtered, CV_8U);
    cv::cvtColor(filtered, hls, cv::COLOR_RGB2HLS_FULL);
    cv::Mat hlsPlanes[3];
    cv::split(hls, hlsPlanes);
    const cv::Mat &H = hlsPlanes[0], &L = hlsPlanes[1], &S = hlsPlanes[2];
    cv::Mat E(H.size(), CV_8UC1);
#pragma omp parallel for schedule(static)
    // E rates how far a pixel's hue can be relied on: near black, near white or almost grey it
    // drops to 0, so noise in the hue there selects no band.
    for (int y = 0; y < E.rows; ++y) {
        const unsigned char* l = L.ptr<unsigned char>(y);
        const unsigned char* s = S.ptr<unsigned char>(y);
        unsigned char* e = E.ptr<unsigned char>(y);
        for (int x = 0; x < E.cols; ++x) {
            const float a = static_cast<float>(std::max(0, 251 - std::abs(2 * l[x] - 255)));
            // For lightness 128 and saturation 20, a is 250 and v is 250 * 0.03921 * 12 = 117.6,
            // stored as 118. Stronger colours soon reach the clamp at 255.
            const float v = a * 0.03921f * static_cast<float>(std::max(0, s[x] - 8));
            e[x] = static_cast<unsigned char>(std::clamp(std::nearbyint(v), 0.0f, 255.0f));
        }
    }
    cv::medianBlur(E, E, 3);
    hueBandFilter(E, E, 15, 80.0f, 6.0f, cv::BORDER_REPLICATE);
    pm.proggress();
    std::vector<std::unique_ptr<cv::Mat>> masks;
    for (int i = 0; i < kBands; ++i) {
        const int c = kCentres[i];
        const double w = 28.0;
        cv::Mat table(1, 256, CV_8UC1);
#pragma omp parallel for schedule(static)
        for (int h = 0; h < 256; ++h) {
            // The shortest way round the hue circle: for centre 0 and hue 250 the three distances
            // are 506, 250 and 6, so d is 6.
            const int d = std::min({std::abs(256 - c + h), std::abs(h - c), std::abs(256 + c - h)});
            // A Gaussian with its peak of 255 at the centre and 154 at distance 28. At 43, the
            // next centre, it is still 78, so neighbouring bands overlap without a hard edge.
            table.at<unsigned char>(0, h) = static_cast<unsigned char>(255.3 * std::exp(-d * d / (2.0 * w * w)));
        }
        auto m = std::make_unique<cv::Mat>();
        cv::LUT(H, table, *m);
        cv::multiply(*m, E, *m, 1.0 / 256.0);
        cv::medianBlur(*m, *m, 3);
        hueBandFilter(*m, *m, 17, 50.0f, 7.0f, cv::BORDER_REPLICATE);
        masks.push_back(std::move(m));
        pm.proggress();
    }
    return masks;
}

}  // namespace

extern "C" {

// Deleting null does nothing, so a partly filled or already released record can be passed here.
void releaseColorSelectiveCache(NXStepCache* c) {
    SelectMembers* m = selectMembers(c);
    for (cv::Mat*& mask : m->masks) {
        delete mask;
        mask = nullptr;
    }
}

// The costly masks are built once from the owner image and kept in the record. Each run only
// resamples them to in_p's window and blends plane 0.
int nxgColorSelectiveAdjust(NXStepCache** cache_pp, NXProgress* prog, NXPImage* in_p, NXPImage* out_p,
                            const void* param_p) {
    const nx::StepSpec s{"nxgColorSelectiveAdjust", "nxgColorSelectiveAdjust", 1, 24, sizeof(SelectMembers),
                         releaseColorSelectiveCache};
    return nx::runStep(
        s, cache_pp, prog, in_p, out_p, param_p,
        [&] {
            if (!in_p || !out_p) throw "!in_p || !out_p";
            if (in_p->type != IMTYPE_16S) throw "in_p->type != 16S";
            if (in_p->numPlane < 1 || !in_p->plane[0] || in_p->width < 1 || in_p->height < 1)
                throw "in_p has no planes";
            if (in_p->origImInfo.dec < 1) throw "in_p->origImInfo.dec < 1";
            // The owner is needed only while there is no record yet; later runs work from the
            // stored masks.
            if (cache_pp && !*cache_pp && !ownerUsable(in_p))
                throw "in_p->owner is not a three-plane 16S image";
        },
        [&](CProgMsg& pm, NXStepCache* c) {
            SelectMembers* m = selectMembers(c);
            // An empty first slot stands for a record without masks, which holds because all six
            // are stored together.
            if (!m->masks[0]) {
                // A record is handed to the caller only with all its masks.
                try {
                    std::vector<std::unique_ptr<cv::Mat>> built = buildMasks(in_p->owner, pm);
                    // release() cannot throw, so the record goes from empty to complete with no
                    // state between.
                    for (int i = 0; i < kBands; ++i) m->masks[i] = built[i].release();
                } catch (...) {
                    // No mask is in the record yet, so a plain free loses nothing. The caller's
                    // pointer is cleared so that the next run starts a new record.
                    std::free(c);
                    *cache_pp = nullptr;
                    throw;
                }
            }
            for (cv::Mat* mask : m->masks)
                if (!mask) throw "nxgColorSelectiveAdjust - record without masks";
            if (NXPImClone(in_p, out_p, 0) != NXRC_OK) throw "NXRC_OK!=NXPImClone(in_p, out_p, 0)";
            const float* v = static_cast<const float*>(param_p);
            const NXROI& o = in_p->origImInfo;
            const double dec = o.dec;
            std::vector<cv::Mat> maps;
            std::vector<float> weight, target;
            for (int i = 0; i < kBands; ++i) {
                // Strengths within 0.015 of zero count as off. Written this way, the test also
                // skips a NaN.
                if (!(v[i] < -0.015f || v[i] > 0.015f)) continue;
                cv::Mat mm(in_p->height, in_p->width, CV_8UC1);
                // The masks are at half size and in_p is reduced by dec, so the scale is 2 / dec:
                // doubled at dec 1, halved at dec 4. The origin is in full-size pixels and is
                // divided by dec to match.
                resizeMatIPP(*m->masks[i], mm, 4, 2.0 / dec, 2.0 / dec, -o.x / dec, -o.y / dec);
                maps.push_back(mm);
                // Dividing by 255 here makes mask value times weight run from 0 to the strength
                // itself.
                weight.push_back(std::fabs(v[i]) / 255.0f);
                target.push_back(v[i] >= 0.0f ? 32767.0f : 0.0f);
            }
            // out_p already equals in_p through the clone.
            if (maps.empty()) return true;
            const cv::Mat in = planeMat(in_p, 0);
            cv::Mat out = planeMat(out_p, 0);
            const int n = static_cast<int>(maps.size());
#pragma omp parallel for schedule(static)
            for (int y = 0; y < out.rows; ++y) {
                const short* a = in.ptr<short>(y);
                short* d = out.ptr<short>(y);
                for (int x = 0; x < out.cols; ++x) {
                    const float p = a[x];
                    float sum = 0.0f, total = 0.0f;
                    for (int b = 0; b < n; ++b) {
                        const float D = maps[b].at<unsigned char>(y, x) * weight[b];
                        if (!(D > 0.01f)) continue;
                        const float F = (1.0f - D) * p + D * target[b];
                        // F moves p towards the target, and the other term limits the change to a
                        // factor of 1 + D. With D 0.5 and a white target, p 1000 gives F 16883 but
                        // is held at 1500, while p 30000 takes F, 31383. This keeps dark pixels
                        // from turning into grey haze.
                        const float A = target[b] > 1.0f ? std::min((1.0f + D) * p, F) : std::max(p / (1.0f + D), F);
                        sum += A * D;
                        total += D;
                    }
                    // Bands that overlap are averaged by their D, not added up. A pixel that no
                    // band touched keeps its value.
                    const float r = static_cast<double>(total) > 0.0001 ? sum / total : p;
                    d[x] = static_cast<short>(std::min(r, 32767.0f));
                }
            }
            return true;
        });
}

}  // extern "C"
