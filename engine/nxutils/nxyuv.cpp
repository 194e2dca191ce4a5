/*
 * Converts between interleaved RGB buffers and three planes of shorts, and also in place within
 * the planes. The buffer functions first work out a common centred rectangle from the first plane,
 * then run a shared forward or inverse template with the scale factors for their sample type. The
 * other two planes are addressed with that same rectangle, so they must cover at least the first
 * plane's region. Loops are split by rows, which do not depend on one another, once there are more
 * than 65536 pixels.
 */
#include "nxyuv.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "nxborder.h"

namespace {

inline short* prow(GIMG<short>* p, int y) {
    return reinterpret_cast<short*>(reinterpret_cast<unsigned char*>(p->data) +
                                    static_cast<std::ptrdiff_t>(y) * p->step);
}
// The const is cast away just for the byte arithmetic; a const T comes back as a const pointer.
template <typename T>
inline T* brow(T* base, int step, int y) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(const_cast<std::remove_const_t<T>*>(base)) +
                                static_cast<std::ptrdiff_t>(y) * step);
}

// Size of the rectangle shared by buffer and planes, and its offset inside the planes.
struct Centre {
    int w, h, ox, oy;
};
// The smaller extent wins in each direction. A 7 wide buffer in a 10 wide region gives ox = 1,
// leaving 1 column on the left and 2 on the right; a buffer larger than the region is used from
// its top left corner, as the offsets apply to the planes alone.
Centre centre(const NxPlanes3& p, int width, int height) {
    Centre c;
    c.w = std::min(p.p[0]->roiWidth, width);
    c.h = std::min(p.p[0]->roiHeight, height);
    c.ox = (p.p[0]->roiWidth - c.w) / 2;
    c.oy = (p.p[0]->roiHeight - c.h) / 2;
    return c;
}

inline bool many(int w, int h) { return static_cast<long long>(w) * h > (1 << 16); }

// ys, us and vs combine the colour coefficients with the scale of the planes. The chroma
// differences use the unrounded Yf, so truncating Y does not affect them.
template <typename T>
void forward(const T* rgb, int step, const Centre& c, const NxPlanes3& p, float ys, float us, float vs) {
#pragma omp parallel for schedule(static) if (many(c.w, c.h))
    for (int y = 0; y < c.h; ++y) {
        const T* s = brow(rgb, step, y);
        short *Y = prow(p.p[0], c.oy + y) + c.ox, *U = prow(p.p[1], c.oy + y) + c.ox,
              *V = prow(p.p[2], c.oy + y) + c.ox;
        for (int x = 0; x < c.w; ++x) {
            const float R = s[3 * x], G = s[3 * x + 1], B = s[3 * x + 2];
            const float Yf = 0.299f * R + 0.587f * G + 0.114f * B;
            // With 8-bit input the largest value is white, 255 * 128 = 32640, which still fits a
            // short.
            Y[x] = static_cast<short>(static_cast<int>(Yf * ys));
            U[x] = static_cast<short>(static_cast<int>((B - Yf) * us));
            V[x] = static_cast<short>(static_cast<int>((R - Yf) * vs));
        }
    }
}

// in undoes the scale of the planes and hi is the largest output sample.
template <typename T>
void inverse(const NxPlanes3& p, T* rgb, int step, const Centre& c, float in, float hi) {
#pragma omp parallel for schedule(static) if (many(c.w, c.h))
    for (int y = 0; y < c.h; ++y) {
        T* d = brow(rgb, step, y);
        const short *Y = prow(p.p[0], c.oy + y) + c.ox, *U = prow(p.p[1], c.oy + y) + c.ox,
                    *V = prow(p.p[2], c.oy + y) + c.ox;
        for (int x = 0; x < c.w; ++x) {
            float Yv = Y[x], Uv = U[x], Vv = V[x];
            if (in != 1.0f) {
                Yv *= in;
                Uv *= in;
                Vv *= in;
            }
            const float R = Yv + 1.14f * Vv, G = Yv - 0.394f * Uv - 0.581f * Vv, B = Yv + 2.032f * Uv;
            // Clamping comes before the cast, which would otherwise wrap: Y = 250 with V = 50
            // gives R = 307, stored as 255 in 8 bits.
            d[3 * x] = static_cast<T>(static_cast<int>(std::min(hi, std::max(0.0f, R))));
            d[3 * x + 1] = static_cast<T>(static_cast<int>(std::min(hi, std::max(0.0f, G))));
            d[3 * x + 2] = static_cast<T>(static_cast<int>(std::min(hi, std::max(0.0f, B))));
        }
    }
}

// Toggling the top bit maps -32768 to 0, 0 to 32768 and 32767 to 65535. The operation is its own
// inverse, so both public directions use it. The width counts 16-bit samples, not bytes.
int flip(void* data, int step, const NxpSize* size) {
#pragma omp parallel for schedule(static) if (many(size->width, size->height))
    for (int y = 0; y < size->height; ++y) {
        auto* r = brow(static_cast<std::uint16_t*>(data), step, y);
        for (int x = 0; x < size->width; ++x) r[x] ^= 0x8000u;
    }
    return 1;
}

}  // namespace

int nxRGBToYUV(const unsigned char* rgb, int step, int width, int height, const NxPlanes3& planes) {
    const Centre c = centre(planes, width, height);
    // The chroma factors are the plain ones times 128: 0.492 * 128 = 62.976 and 0.877 * 128 =
    // 112.256.
    forward(rgb, step, c, planes, 128.0f, 62.976f, 112.256f);
    // Replication needs at least one converted pixel to copy from. Right and bottom margins take
    // what the left and top ones leave, one more when the difference is odd.
    if (c.w > 0 && c.h > 0)
        for (GIMG<short>* p : planes.p)
            replicateBorder_16s(p, c.ox, c.oy, p->roiWidth - c.w - c.ox, p->roiHeight - c.h - c.oy);
    return 1;
}

int nxRGBToYUV(const short* rgb, int step, int width, int height, const NxPlanes3& planes) {
    // Margins around a smaller buffer keep their previous plane values here.
    forward(rgb, step, centre(planes, width, height), planes, 1.0f, 0.492f, 0.877f);
    return 1;
}

int nxYUVToRGB(const NxPlanes3& planes, unsigned char* rgb, int step, int width, int height) {
    // 0.0078125 is 1 / 128, which takes the planes back to the 0..255 range.
    inverse(planes, rgb, step, centre(planes, width, height), 0.0078125f, 255.0f);
    return 1;
}

int nxYUVToRGB(const NxPlanes3& planes, short* rgb, int step, int width, int height) {
    inverse(planes, rgb, step, centre(planes, width, height), 1.0f, 32767.0f);
    return 1;
}

int nxP3RGB2YUV(const NxPlanes3& planes) {
    const int w = planes.p[0]->roiWidth, h = planes.p[0]->roiHeight;
#pragma omp parallel for schedule(static) if (many(w, h))
    for (int y = 0; y < h; ++y) {
        short *a = prow(planes.p[0], y), *b = prow(planes.p[1], y), *c = prow(planes.p[2], y);
        for (int x = 0; x < w; ++x) {
            // All three samples are read before the first write, because the results replace them
            // in the same planes.
            const float R = a[x], G = b[x], B = c[x];
            const float Yf = 0.299f * R + 0.587f * G + 0.114f * B;
            a[x] = static_cast<short>(static_cast<int>(Yf));
            b[x] = static_cast<short>(static_cast<int>((B - Yf) * 0.492f));
            c[x] = static_cast<short>(static_cast<int>((R - Yf) * 0.877f));
        }
    }
    return 1;
}

int nxP3YUV2RGB(const NxPlanes3& planes) {
    const int w = planes.p[0]->roiWidth, h = planes.p[0]->roiHeight;
#pragma omp parallel for schedule(static) if (many(w, h))
    for (int y = 0; y < h; ++y) {
        short *a = prow(planes.p[0], y), *b = prow(planes.p[1], y), *c = prow(planes.p[2], y);
        for (int x = 0; x < w; ++x) {
            const float Y = a[x], U = b[x], V = c[x];
            const float R = Y + 1.14f * V, G = Y - 0.394f * U - 0.581f * V, B = Y + 2.032f * U;
            // Negative results become 0, so samples below zero do not survive a trip through YUV
            // and back.
            a[x] = static_cast<short>(static_cast<int>(std::min(32767.0f, std::max(0.0f, R))));
            b[x] = static_cast<short>(static_cast<int>(std::min(32767.0f, std::max(0.0f, G))));
            c[x] = static_cast<short>(static_cast<int>(std::min(32767.0f, std::max(0.0f, B))));
        }
    }
    return 1;
}

int nxIppi16sTo16u(void* data, int step, const NxpSize* size) { return flip(data, step, size); }
int nxIppi16uTo16s(void* data, int step, const NxpSize* size) { return flip(data, step, size); }
