#include "distortion.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "fixedmaps.h"
#include "nxp/remap.h"

CDistortionMap CDistortionMap::fishEye(cv::Size size, int type, const double centre[2], float level) {
    CDistortionMap m(size);
    if (type == 0) return m;
    m.m_active = true;
    const int cols = size.width, rows = size.height;
    const int cx = static_cast<int>(centre[0]), cy = static_cast<int>(centre[1]);
    const int rx0 = std::min(cx, cols - 1 - cx), ry0 = std::min(cy, rows - 1 - cy);
    const float Rx = std::max(static_cast<float>(rx0), 1.0f), Ry = std::max(static_cast<float>(ry0), 1.0f);
    auto g = [level](float d, float R) { return (level * (d / R) + (1 - level)) * R * (d / R); };
    const float sumX = cx < cols - cx ? g(static_cast<float>(cols - cx - 1), Rx) + cx
                                      : g(static_cast<float>(cx), Rx) + (cols - cx);
    const float sumY = cy < rows - cy ? g(static_cast<float>(rows - cy - 1), Ry) + cy
                                      : g(static_cast<float>(cy), Ry) + (rows - cy - 1);
    const float scaleX = cols / sumX, scaleY = rows / sumY;
    const bool right = cx > cols / 2, below = cy > rows / 2;
    m.m_flip = !right && !below ? 2 : !right ? 0 : !below ? 1 : -1;
    m.m_border = nxpBorderConst;
    buildFixedMaps(size, m.m_xy, m.m_a, [&](int i, float* mx, float* my) {
        const float v = (i - ry0) / Ry;
        for (int j = 0; j < cols; ++j) {
            const float u = (j - rx0) / Rx;
            const float f = level * std::sqrt(u * u + v * v) + (1 - level);
            mx[j] = scaleX * (rx0 + Rx * u * f);
            my[j] = scaleY * (ry0 + Ry * v * f);
        }
    });
    return m;
}

CDistortionMap CDistortionMap::radial(cv::Size size, const double centre[2], float kx, float ky, float sx,
                                      float sy) {
    CDistortionMap m(size);
    m.m_active = true;
    m.m_border = nxpBorderTransparent;
    const int cols = size.width, rows = size.height;
    const int cx = static_cast<int>(centre[0]), cy = static_cast<int>(centre[1]);
    float R;
    if (kx < 0 || ky < 0) {
        const float dx = static_cast<float>(std::max(cx, cols - cx)),
                    dy = static_cast<float>(std::max(cy, rows - cy));
        R = std::max(std::sqrt(dx * dx + dy * dy), 1.0f);
    } else {
        R = std::max(static_cast<float>(std::min(std::min(cx, cols - cx), std::min(cy, rows - cy))), 1.0f);
    }
    buildFixedMaps(size, m.m_xy, m.m_a, [&](int i, float* mx, float* my) {
        const float y = static_cast<float>(i - cy);
        for (int j = 0; j < cols; ++j) {
            const float x = static_cast<float>(j - cx);
            const float rho = std::sqrt(x * x + y * y) / R;
            mx[j] = cx + sx * x * (kx * rho + 1 - kx);
            my[j] = cy + sy * y * (ky * rho + 1 - ky);
        }
    });
    return m;
}

CDistortionMap CDistortionMap::tangential(cv::Size size, const double centre[2], float a, float b, float sx,
                                          float sy) {
    CDistortionMap m(size);
    m.m_active = true;
    m.m_border = nxpBorderConst;
    const int cols = size.width, rows = size.height;
    const int cx = static_cast<int>(centre[0]), cy = static_cast<int>(centre[1]);
    auto coefficient = [](float c) {
        const float s = static_cast<float>((c * c) * 0.3);
        return c > 0 ? s : -s;
    };
    const float A = coefficient(a), B = coefficient(b);
    const float ex = static_cast<float>(std::max(cx, cols - cx)),
                ey = static_cast<float>(std::max(cy, rows - cy));
    const float R = std::sqrt(ex * ex + ey * ey);
    buildFixedMaps(size, m.m_xy, m.m_a, [&](int i, float* mx, float* my) {
        const float y = (i - cy) / R;
        for (int j = 0; j < cols; ++j) {
            const float x = (j - cx) / R;
            const float r2 = x * x + y * y;
            const float dx = A * (r2 + 2 * x * x) + 2 * B * x * y;
            const float dy = B * (r2 + 2 * y * y) + 2 * A * x * y;
            mx[j] = (dx * R + (j - cx)) * sx + cx;
            my[j] = (dy * R + (i - cy)) * sy + cy;
        }
    });
    return m;
}

void CDistortionMap::apply(const cv::Mat& src, cv::Mat& dst) const {
    if (!m_active) return;
    CV_Assert(src.size() == m_size);
    const cv::Mat in = src.data == dst.data ? src.clone() : src;  // remap cannot work in place
    if (dst.size() != src.size() || dst.type() != src.type()) dst.create(src.size(), src.type());
    if (m_flip != 2) {
        cv::Mat mirrored, t;
        cv::flip(in, mirrored, m_flip);
        remapCubic16s(mirrored, t, m_xy, m_a, m_border);
        cv::flip(t, dst, m_flip);
        return;
    }
    if (m_border == nxpBorderTransparent) {
        // Samples whose source falls outside keep the copy of the input.
        in.copyTo(dst);
        remapCubic16s(in, dst, m_xy, m_a, m_border);
        return;
    }
    remapCubic16s(in, dst, m_xy, m_a, m_border);
}

void fishEyeRemap(const cv::Mat& src, cv::Mat& dst, int type, const double centre[2], float level) {
    if (type == 0) return;
    CDistortionMap::fishEye(src.size(), type, centre, level).apply(src, dst);
}

void radialDistortion(const cv::Mat& src, cv::Mat& dst, const double centre[2], float kx, float ky, float sx,
                      float sy) {
    CDistortionMap::radial(src.size(), centre, kx, ky, sx, sy).apply(src, dst);
}

void tangentialDistortion(const cv::Mat& src, cv::Mat& dst, const double centre[2], float a, float b,
                          float sx, float sy) {
    CDistortionMap::tangential(src.size(), centre, a, b, sx, sy).apply(src, dst);
}
