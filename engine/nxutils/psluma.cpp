/*
 * Reduces RGB samples to a single luma plane, one weighted sum per pixel. The public functions
 * create the output, work out one start pointer per colour and a pixel stride (3 when interleaved,
 * 1 when planar), and pass them on with two weight sets, one per sample depth. luma then picks
 * sample type and weights from the type code, and lumaRows runs the same loop for both layouts.
 */
#include "psluma.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "nxtypes.h"

namespace {

inline bool eightBit(int type) { return type == PS_RGB8 || type == PS_PLANAR_RGB8; }

struct Weights {
    float r, g, b, clamp;
};
// Pre-multiplied in single precision from the stored constants.
const float kR = 0.299f, kG = 0.587f, kB = 0.114f;

// step counts bytes between rows, while pixelStride counts samples of T between pixels, so the row
// pointer is moved before the cast and indexed after it.
template <typename T, typename O>
void lumaRows(const unsigned char* const rows[3], int step, int pixelStride, int width, int height,
              const Weights& w, cv::Mat& out) {
    // The product is formed in 64 bits so that large sizes cannot overflow int. A 128 x 128 image
    // is exactly 16384 pixels and still runs on one thread.
    const bool many = static_cast<long long>(width) * height > (1 << 14);
#pragma omp parallel for schedule(static) if (many)
    for (int y = 0; y < height; ++y) {
        const T* r = reinterpret_cast<const T*>(rows[0] + static_cast<std::ptrdiff_t>(y) * step);
        const T* g = reinterpret_cast<const T*>(rows[1] + static_cast<std::ptrdiff_t>(y) * step);
        const T* b = reinterpret_cast<const T*>(rows[2] + static_cast<std::ptrdiff_t>(y) * step);
        O* o = out.ptr<O>(y);
        for (int x = 0; x < width; ++x) {
            const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(x) * pixelStride;
            const float v = (static_cast<float>(r[i]) * w.r + static_cast<float>(g[i]) * w.g) +
                            static_cast<float>(b[i]) * w.b;
            // No lower clamp is needed, because samples are unsigned and the weights positive. The
            // cast drops the fraction, so 99.9 becomes 99.
            o[x] = static_cast<O>(static_cast<int>(std::min(v, w.clamp)));
        }
    }
}

template <typename O>
void luma(int type, const unsigned char* const rows[3], int step, int pixelStride, int width, int height,
          const Weights& w8, const Weights& w16, cv::Mat& out) {
    if (eightBit(type))
        lumaRows<std::uint8_t, O>(rows, step, pixelStride, width, height, w8, out);
    else
        lumaRows<std::uint16_t, O>(rows, step, pixelStride, width, height, w16, out);
}

}  // namespace

void PSRGB2Y16S(int type, const void* src, int srcStep, int width, int height, cv::Mat& out) {
    out.create(height, width, CV_16SC1);
    const int sb = eightBit(type) ? 1 : 2;
    const auto* p = static_cast<const unsigned char*>(src);
    const unsigned char* rows[3] = {p, p + sb, p + 2 * sb};
    // The weights add up to about 1, so 8-bit white gives about 255 * 128 = 32640, under the
    // clamp. Unsigned 16-bit samples can reach 65535 and do need it to fit a short.
    luma<std::int16_t>(type, rows, srcStep, 3, width, height,
                       {kR * 128.0f, kG * 128.0f, kB * 128.0f, 32767.0f}, {kR, kG, kB, 32767.0f}, out);
}

void PSRGB2Y8U(int type, const void* src, int srcStep, int width, int height, cv::Mat& out) {
    out.create(height, width, CV_8UC1);
    const int sb = eightBit(type) ? 1 : 2;
    const auto* p = static_cast<const unsigned char*>(src);
    const unsigned char* rows[3] = {p, p + sb, p + 2 * sb};
    // A 16-bit sample of 32768 scales to about 256, which the clamp brings down to 255 instead of
    // letting the byte wrap to 0.
    luma<std::uint8_t>(type, rows, srcStep, 3, width, height, {kR, kG, kB, 255.0f},
                       {kR / 128.0f, kG / 128.0f, kB / 128.0f, 255.0f}, out);
}

void planarPSRGB2Y8U(int type, const void* const planes[3], int step, int width, int height, int x0, int y0,
                     cv::Mat& out) {
    out.create(height, width, CV_8UC1);
    const int sb = eightBit(type) ? 1 : 2;
    // One byte offset serves all three planes, which is why they must share step and sample size.
    const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(y0) * step + static_cast<std::ptrdiff_t>(x0) * sb;
    const unsigned char* rows[3] = {static_cast<const unsigned char*>(planes[0]) + off,
                                    static_cast<const unsigned char*>(planes[1]) + off,
                                    static_cast<const unsigned char*>(planes[2]) + off};
    luma<std::uint8_t>(type, rows, step, 1, width, height, {kR, kG, kB, 255.0f},
                       {kR / 128.0f, kG / 128.0f, kB / 128.0f, 255.0f}, out);
}
