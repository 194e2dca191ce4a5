/*
 * Reduces 16-bit samples to a few evenly spaced 8-bit levels, spreading each pixel's rounding
 * error over its unvisited neighbours (Floyd-Steinberg), with optional random dither. It also
 * translates status codes into text.
 */
#include "nxp/reduce.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

int nxpReduceBits_16u8u_C1R(const std::uint16_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi,
                            int noise, int levels) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1) return nxpStsSizeErr;
    if (levels < 2 || levels > 256 || noise < 0 || noise > 100) return nxpStsBadArgErr;
    const double stepOut = 255.0 / (levels - 1);  // output units per level
    const int w = roi.width;
    // Pixel x sits at index x + 1. The spare cell at each end takes error pushed past the row, so
    // the loop needs no edge tests.
    std::vector<double> cur(w + 2, 0.0), next(w + 2, 0.0);
    // The fixed seed makes repeated calls give the same output.
    std::mt19937 gen(12345u);
    std::uniform_real_distribution<double> dither(-0.5, 0.5);
    for (int y = 0; y < roi.height; ++y) {
        const std::uint16_t* s = reinterpret_cast<const std::uint16_t*>(reinterpret_cast<const unsigned char*>(src) +
                                                                        static_cast<std::ptrdiff_t>(y) * srcStep);
        std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        std::fill(next.begin(), next.end(), 0.0);
        for (int x = 0; x < w; ++x) {
            // 65535 / 257 = 255 brings the sample to output units.
            const double want = s[x] / 257.0 + cur[x + 1];
            double q = want / stepOut;
            // Dither sways the choice of level by at most half a step. It is left out of want, so
            // the error below also makes up for it.
            if (noise > 0) q += dither(gen) * noise / 100.0;
            const double lv = std::clamp(std::nearbyint(q), 0.0, static_cast<double>(levels - 1));
            const double out = lv * stepOut;
            d[x] = static_cast<std::uint8_t>(std::lround(out));
            // With 2 levels and want = 100, the output is 0 and e = 100: 43.75 goes right, and
            // 18.75, 31.25 and 6.25 go to the row below.
            const double e = want - out;
            cur[x + 2] += e * 7.0 / 16.0;
            next[x] += e * 3.0 / 16.0;
            next[x + 1] += e * 5.0 / 16.0;
            next[x + 2] += e * 1.0 / 16.0;
        }
        // The errors for the next row become current; the old row is cleared before reuse.
        std::swap(cur, next);
    }
    return nxpStsNoErr;
}

// Returns string literals, which the caller must not free.
const char* nxpGetStatusString(int status) {
    switch (status) {
        case nxpStsNoErr: return "No error, it is OK";
        case nxpStsSizeErr: return "Wrong value of data size";
        case nxpStsNullPtrErr: return "Null pointer error";
        case nxpStsMemAllocErr: return "Not enough memory for the operation";
        case nxpStsStepErr: return "Step value is not valid";
        case nxpStsBadArgErr: return "Function arg/param is bad";
        case nxpStsDivisorErr: return "Divisor is equal to zero, function has been aborted";
        default: return "Unknown status";
    }
}
