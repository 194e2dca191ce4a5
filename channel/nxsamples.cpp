/*
 * Moves pixels between interleaved rows of three samples, 8 or 16 bits deep, and three separate
 * 16-bit planes, leaving the scaling to the header's inline helpers. Neither conversion checks the
 * record, so nxPixelsUsable has to accept it first. Rows can be shared among threads because each
 * one writes only its own stretch of the output.
 */
#include "nxsamples.h"

#include <cstddef>

bool nxPixelsUsable(const ImageIOInfo& info) {
    if (info.width <= 0 || info.height <= 0) return false;
    const bool eight = info.bitsPerSample == 8;
    // Any depth other than 8 is handled as 16 bits, here and in both conversions.
    if (eight ? info.pixels8 == nullptr : info.pixels16 == nullptr) return false;
    // 3LL makes the product 64-bit, so a huge width cannot wrap. A 16-bit row of 5 pixels needs 30
    // bytes; padding is accepted, but an odd row length would misalign every second 16-bit row.
    const long long minRow = 3LL * info.width * (eight ? 1 : 2);
    return info.rowBytes >= minRow && (eight || info.rowBytes % 2 == 0);
}

void nxPixelsToPlanes(const ImageIOInfo& info, std::uint16_t* plane0, std::uint16_t* plane1,
                      std::uint16_t* plane2) {
    std::uint16_t* planes[3] = {plane0, plane1, plane2};
    const int w = info.width;
    const bool eight = info.bitsPerSample == 8;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < info.height; ++y) {
        const std::size_t out = std::size_t(y) * w;
        if (eight) {
            const std::uint8_t* src = info.pixels8 + std::size_t(info.rowBytes) * y;
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) planes[c][out + x] = nxSample8ToPlane(src[3 * x + c]);
        } else {
            // rowBytes counts bytes, so the offset is added to a byte pointer before the cast.
            const std::uint16_t* src = reinterpret_cast<const std::uint16_t*>(
                reinterpret_cast<const unsigned char*>(info.pixels16) + std::size_t(info.rowBytes) * y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) planes[c][out + x] = nxSample16ToPlane(src[3 * x + c]);
        }
    }
}

void nxPlanesToPixels(const std::uint16_t* plane0, const std::uint16_t* plane1, const std::uint16_t* plane2,
                      ImageIOInfo& info) {
    const std::uint16_t* planes[3] = {plane0, plane1, plane2};
    const int w = info.width;
    const bool eight = info.bitsPerSample == 8;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < info.height; ++y) {
        const std::size_t in = std::size_t(y) * w;
        if (eight) {
            std::uint8_t* dst = info.pixels8 + std::size_t(info.rowBytes) * y;
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) dst[3 * x + c] = nxPlaneToSample8(planes[c][in + x]);
        } else {
            std::uint16_t* dst = reinterpret_cast<std::uint16_t*>(
                reinterpret_cast<unsigned char*>(info.pixels16) + std::size_t(info.rowBytes) * y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) dst[3 * x + c] = nxPlaneToSample16(planes[c][in + x]);
        }
    }
}
