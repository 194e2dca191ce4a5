/*
 * Copies samples between an interleaved three-channel host buffer and separate 16-bit planes, row
 * by row, converting the scale on the way. The three-channel pair shifts 8-bit samples by 7,
 * whereas the one-channel pair multiplies by 127 and lines up the top left corners, so data
 * brought in by one pair should go out through the same pair. Pixels outside the common size are
 * left as they were. The worker count is saved and restored through one file-level variable.
 */
#include "nxhostplanes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "nxp/system.h"

namespace {

// Until setThreadLimit has run, restoreThreadLimit sets this initial 4.
int savedThreadCount = 4;

inline short* prow(GIMG<short>* p, int y) {
    // The step counts bytes, so the offset is applied to a byte pointer; widening y first keeps a
    // large offset from overflowing int.
    return reinterpret_cast<short*>(reinterpret_cast<unsigned char*>(p->data) +
                                    static_cast<std::ptrdiff_t>(y) * p->step);
}
inline unsigned char* hrow(const void* base, int step, int y) {
    return static_cast<unsigned char*>(const_cast<void*>(base)) + static_cast<std::ptrdiff_t>(y) * step;
}
// Loops go parallel above 65536 pixels.
inline bool many(int w, int h) { return static_cast<long long>(w) * h > (1 << 16); }

}  // namespace

int nxRGBPSToP3(bool is16, const void* host, int hostStep, int width, int height, const NxPlanes3& planes) {
    const int w = std::min(planes.p[0]->roiWidth, width), h = std::min(planes.p[0]->roiHeight, height);
    // A region 10 wide and a buffer 6 wide give w = 6 and ox = 2; a wider buffer gives ox = 0 and
    // loses its right-hand columns. The first plane's region sets size and offset for all three,
    // so the other planes must be at least as large.
    const int ox = (planes.p[0]->roiWidth - w) / 2, oy = (planes.p[0]->roiHeight - h) / 2;
#pragma omp parallel for schedule(static) if (many(w, h))
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < 3; ++c) {
            short* d = prow(planes.p[c], oy + y) + ox;
            if (is16) {
                const auto* s = reinterpret_cast<const std::uint16_t*>(hrow(host, hostStep, y));
                // Clamping before the cast keeps samples above 32767 from turning negative.
                for (int x = 0; x < w; ++x) d[x] = static_cast<short>(std::min<int>(s[3 * x + c], 32767));
            } else {
                const unsigned char* s = hrow(host, hostStep, y);
                for (int x = 0; x < w; ++x) d[x] = static_cast<short>(s[3 * x + c] << 7);
            }
        }
    return 1;
}

int nxRGBP3ToPS(const NxPlanes3& planes, bool is16, void* host, int hostStep, int width, int height) {
    const int w = std::min(planes.p[0]->roiWidth, width), h = std::min(planes.p[0]->roiHeight, height);
    const int ox = (planes.p[0]->roiWidth - w) / 2, oy = (planes.p[0]->roiHeight - h) / 2;
#pragma omp parallel for schedule(static) if (many(w, h))
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < 3; ++c) {
            const short* s = prow(planes.p[c], oy + y) + ox;
            if (is16) {
                auto* d = reinterpret_cast<std::uint16_t*>(hrow(host, hostStep, y));
                for (int x = 0; x < w; ++x) d[3 * x + c] = static_cast<std::uint16_t>(std::max<int>(s[x], 0));
            } else {
                unsigned char* d = hrow(host, hostStep, y);
                // A sample of 255 was stored as 32640 and comes back as 255; 32767 >> 7 is also
                // 255, so no upper clamp is needed.
                for (int x = 0; x < w; ++x)
                    d[3 * x + c] = static_cast<unsigned char>(s[x] < 0 ? 0 : s[x] >> 7);
            }
        }
    return 1;
}

int nxPSGet1Ch(bool is16, const void* host, int hostStep, int width, int height, GIMG<short>* plane,
               int channel) {
    const int c = std::min(2, std::max(0, channel));
    const int w = std::min(plane->roiWidth, width), h = std::min(plane->roiHeight, height);
#pragma omp parallel for schedule(static) if (many(w, h))
    for (int y = 0; y < h; ++y) {
        short* d = prow(plane, y);
        if (is16) {
            const auto* s = reinterpret_cast<const std::uint16_t*>(hrow(host, hostStep, y));
            for (int x = 0; x < w; ++x) d[x] = static_cast<short>(std::min<int>(s[3 * x + c], 32767));
        } else {
            const unsigned char* s = hrow(host, hostStep, y);
            // Here 255 becomes 32385; taken back with the shift of nxRGBP3ToPS it would come out
            // as 253.
            for (int x = 0; x < w; ++x) d[x] = static_cast<short>(s[3 * x + c] * 127);
        }
    }
    return 1;
}

int nxPSSet1Ch(bool is16, void* host, int hostStep, int width, int height, GIMG<short>* plane, int channel) {
    const int c = std::min(2, std::max(0, channel));
    const int w = std::min(plane->roiWidth, width), h = std::min(plane->roiHeight, height);
#pragma omp parallel for schedule(static) if (many(w, h))
    for (int y = 0; y < h; ++y) {
        const short* s = prow(plane, y);
        if (is16) {
            auto* d = reinterpret_cast<std::uint16_t*>(hrow(host, hostStep, y));
            for (int x = 0; x < w; ++x) d[3 * x + c] = static_cast<std::uint16_t>(std::max<int>(s[x], 0));
        } else {
            unsigned char* d = hrow(host, hostStep, y);
            // The upper limit matters because 32767 / 127 is 258, which would wrap in a byte.
            for (int x = 0; x < w; ++x)
                d[3 * x + c] = static_cast<unsigned char>(std::min(255, std::max<int>(s[x], 0) / 127));
        }
    }
    return 1;
}

void setThreadLimit(int n) {
    // The count is saved before it is lowered: with 8 workers a limit of 2 sets 2, and the restore
    // brings back 8. A second call before the restore would save the 2 and lose the 8.
    savedThreadCount = nxpGetNumThreads();
    nxpSetNumThreads(std::min(n, savedThreadCount));
}

void restoreThreadLimit() { nxpSetNumThreads(savedThreadCount); }
