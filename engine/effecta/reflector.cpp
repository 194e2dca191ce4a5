/*
 * Lights 16-bit planes by a signed map in which 32767 stands for one. For the reflector,
 * buildReflectorMap makes a temporary map, has fillReflectorRamp draw the light into it and hands
 * it to blendReflector, which edits the planes in place. For the glow, applyGlowMap walks image
 * and map in matching tiles, and addGlowToYuv changes each tile between a conversion to float YUV
 * and one back. scalePlaneByMap and foldSample stand alone as plain arithmetic.
 */
#include "reflector.h"

#include <algorithm>
#include <cmath>

#include "BlockProcP1.h"
#include "aperture.h"
#include "nxlibutils.h"
#include "starpoints.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}

// Each sample is computed from its place in the full-size source, so a reduced picture (dec above
// 1) or a cut-out (x0, y0) gets matching light, provided width and height stay those of the
// source.
int fillReflectorRamp(cv::Mat& map, int direction, int x0, int y0, int dec, int height, int width,
                      float intensity, float falloff, float position) {
    CV_Assert(map.type() == CV_16SC1);
    const float theta = static_cast<float>(direction / 180.0 * kPi);
    const int M = std::max(width, height);
    // Position 0.5 gives A = 0, a line through the centre. For a 1600 x 1200 source, direction 0
    // and position 0.25, A is 400, so the line passes through (800, 1000) and d grows downwards.
    const float A = (1 - position - position) * 0.5f * M;
    const double ux = std::cos(theta + kPi / 2), uy = std::sin(theta + kPi / 2);
    const int cx = static_cast<int>(width / 2 + A * ux), cy = static_cast<int>(height / 2 + A * uy);
    const float hi = M / 16 + falloff * M, lo = -hi;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < map.rows; ++i) {
        short* m = map.ptr<short>(i);
        const float Y = static_cast<float>(y0 + i * dec - cy);
        for (int j = 0; j < map.cols; ++j) {
            const float X = static_cast<float>(x0 + j * dec - cx);
            // The signed distance along the light's direction from its edge line.
            const double d = std::sqrt(X * X + Y * Y) * std::cos(std::atan2(Y, X) - kPi / 2 - theta);
            const double v = smoothStep(lo, hi, static_cast<float>(d)) * intensity * 32767.0;
            // The limit is applied as a double because converting an out-of-range value to int is
            // undefined: 65534 becomes 32767 here.
            m[j] = cv::saturate_cast<short>(static_cast<int>(std::clamp(v, -32768.0, 32767.0)));
        }
    }
    return 0;
}

// planes[0] sets the area, and a larger map is read only that far. The caller must pass CV_16SC1
// planes, the others at least as large as planes[0].
int blendReflector(std::vector<cv::Mat>& planes, const cv::Mat& map, int type) {
    CV_Assert(planes.size() >= 3 && map.type() == CV_16SC1);
    const int rows = planes[0].rows, cols = planes[0].cols;
    CV_Assert(map.rows >= rows && map.cols >= cols);
    const int lifted = type == 2 ? 3 : 2;
    const float inv = 1.0f / 32767.0f;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < rows; ++i) {
        const short* mp = map.ptr<short>(i);
        for (int k = 0; k < lifted; ++k) {
            short* c = planes[k].ptr<short>(i);
            for (int j = 0; j < cols; ++j) {
                const float m = mp[j] * inv;
                // For types other than 2, a map sample of 16384 (m about 0.5) gives g of about
                // 1.95 for red and 1.5 for green, which makes the light warm; m = 0 gives 1.
                const float g = type == 2 || k == 1 ? 1 + m : static_cast<float>(1 + 1.9 * m);
                const float v = clampValue(gammaCurve(g, c[j] * inv), 0, 1);
                // v lies in [0, 1]; a NaN would have no defined conversion, so it cannot pass as 0.
                c[j] = v >= 0.0f ? static_cast<short>(v * 32767.0) : static_cast<short>(-32768);
            }
        }
    }
    return 0;
}

// sizeFrom[0] lends only its size, which must cover planes[0] or the assertion in blendReflector
// fails.
int buildReflectorMap(NXProgress* /*progress*/, const std::vector<cv::Mat>& sizeFrom,
                      std::vector<cv::Mat>& planes, int type, int direction, int x0, int y0, int dec,
                      int height, int width, float intensity, float falloff, float position) {
    CV_Assert(!sizeFrom.empty());
    cv::Mat map(sizeFrom[0].size(), CV_16SC1);
    fillReflectorRamp(map, direction, x0, y0, dec, height, width, intensity, falloff, position);
    blendReflector(planes, map, type);
    return 0;
}

int addGlowToYuv(std::vector<cv::Mat>& yuv, const cv::Mat& glow) {
    CV_Assert(yuv.size() >= 3 && glow.type() == CV_32FC1);
    const int rows = glow.rows, cols = glow.cols;
    for (int k = 0; k < 3; ++k)
        CV_Assert(yuv[k].type() == CV_32FC1 && yuv[k].rows >= rows && yuv[k].cols >= cols);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < rows; ++i) {
        const float* g = glow.ptr<float>(i);
        float* y = yuv[0].ptr<float>(i);
        float* u = yuv[1].ptr<float>(i);
        float* v = yuv[2].ptr<float>(i);
        for (int j = 0; j < cols; ++j) {
            // With g = 0.5 a luma of 0.95 would reach 1.025 and is held at 1.
            y[j] = clampValue(y[j] + 0.15f * g[j], -1, 1);
            u[j] = clampValue(u[j] + g[j], -1, 1);
            v[j] = clampValue(v[j] + g[j], -1, 1);
        }
    }
    return 0;
}

int applyGlowMap(NXProgress* progress, const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out,
                 cv::Mat& map) {
    CV_Assert(in.size() >= 3 && map.type() == CV_16SC1);
    // The four walkers must see planes of one size to visit the same tiles.
    for (int k = 0; k < 3; ++k) CV_Assert(in[k].type() == CV_16SC1 && in[k].size() == map.size());
    if (out.size() < 3) out.resize(3);
    for (int k = 0; k < 3; ++k)
        if (out[k].size() != in[k].size() || out[k].type() != CV_16SC1) out[k].create(in[k].size(), CV_16SC1);
    CProgMsg prog(progress);
    CBlockProcP1 proc[3], glow;
    for (int k = 0; k < 3; ++k) proc[k].init(in[k], out[k], 1024, 1024, true, 16, 0, 0);
    // The map's walker takes the same tile settings as the image walkers, so all four stay on the
    // same area.
    glow.init(map, map, 1024, 1024, true, 16, 0, 0);
    prog.set(proc[0].m_numX * proc[0].m_numY, 1.0f);
    for (;;) {
        std::vector<cv::Mat> blk;
        const bool last = !getBlocks(proc, 3, blk);
        cv::Mat* g = glow.getABlock();
        if (last || !g) break;
        rgbToYuv_32fP3(blk, true);
        addGlowToYuv(blk, *g);
        yuvToRgb_32fP3(blk, true);
        for (auto& p : proc) p.doneABlock();
        glow.doneABlock();
        // Asked only after the tile is finished on all walkers. The result is 0 even when stopped
        // early, so it does not tell the caller about the stop.
        if (!prog.proggress()) break;
    }
    return 0;
}

int scalePlaneByMap(std::vector<cv::Mat>& planes, const cv::Mat& map) {
    CV_Assert(planes.size() >= 2 && map.type() == CV_16SC1);
    const int rows = map.rows, cols = map.cols;
    for (int k = 0; k < 2; ++k)
        CV_Assert(planes[k].type() == CV_16SC1 && planes[k].rows >= rows && planes[k].cols >= cols);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < rows; ++i) {
        const short* a = planes[0].ptr<short>(i);
        const short* m = map.ptr<short>(i);
        short* b = planes[1].ptr<short>(i);
        for (int j = 0; j < cols; ++j) {
            // A map sample of 16384 scales by about 1.5, turning 10000 into 15000, and -32767
            // gives 0.
            const float v = a[j] * (m[j] / 32767.0f + 1);
            // Beyond the 16-bit range the product would wrap; it saturates instead.
            b[j] = static_cast<short>(std::clamp(std::trunc(v), -32768.0f, 32767.0f));
        }
    }
    return 0;
}

// Needs the int result: -32768 gives 81920, beyond 16 bits, while 0 gives 16384 and 32767 gives
// 32767.
int foldSample(short s) { return s < 16384 ? 16384 - 2 * s : 2 * s - 32767; }
