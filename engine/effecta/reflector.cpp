#include "reflector.h"

#include <algorithm>
#include <cmath>

#include "aperture.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}

int fillReflectorRamp(cv::Mat& map, int direction, int x0, int y0, int dec, int height, int width,
                      float intensity, float falloff, float position) {
    CV_Assert(map.type() == CV_16SC1);
    const float theta = static_cast<float>(direction / 180.0 * kPi);
    const int M = std::max(width, height);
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
            m[j] = cv::saturate_cast<short>(static_cast<int>(std::clamp(v, -32768.0, 32767.0)));
        }
    }
    return 0;
}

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
                const float g = type == 2 || k == 1 ? 1 + m : static_cast<float>(1 + 1.9 * m);
                const float v = clampValue(gammaCurve(g, c[j] * inv), 0, 1);
                c[j] = static_cast<short>(v * 32767.0);
            }
        }
    }
    return 0;
}

int buildReflectorMap(NXProgress* /*progress*/, const std::vector<cv::Mat>& sizeFrom,
                      std::vector<cv::Mat>& planes, int type, int direction, int x0, int y0, int dec,
                      int height, int width, float intensity, float falloff, float position) {
    CV_Assert(!sizeFrom.empty());
    cv::Mat map(sizeFrom[0].size(), CV_16SC1);
    fillReflectorRamp(map, direction, x0, y0, dec, height, width, intensity, falloff, position);
    blendReflector(planes, map, type);
    return 0;
}
