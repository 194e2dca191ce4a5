#pragma once
// Samples of image files against the planes the window works on: 16-bit values whose full
// scale is 32768; values above it are negative in the engine's signed view.
#include <cstdint>

#include "nximageioinfo.h"

// 8-bit: v << 7 (255 becomes 32640); back: above 32768 is 0, 32768 is 255, else p >> 7.
inline std::uint16_t nxSample8ToPlane(std::uint8_t v) { return static_cast<std::uint16_t>(v << 7); }
inline std::uint8_t nxPlaneToSample8(std::uint16_t p) {
    if (p > 32768) return 0;
    if (p == 32768) return 255;
    return static_cast<std::uint8_t>(p >> 7);
}
// 16-bit files use the full 0..65535: scaled to 0..32768 to nearest and back, so a sample
// comes back within one step of where it was and full scale stays full scale. The engine's
// largest sample is 32767, so 32767 goes back as full scale too, as it does in 8 bits: white
// that went through a filter stays white.
inline std::uint16_t nxSample16ToPlane(std::uint16_t v) {
    return static_cast<std::uint16_t>((std::uint32_t(v) * 32768u + 32767u) / 65535u);
}
inline std::uint16_t nxPlaneToSample16(std::uint16_t p) {
    if (p > 32768) return 0;
    if (p >= 32767) return 65535;
    return static_cast<std::uint16_t>((std::uint32_t(p) * 65535u + 16384u) / 32768u);
}

// Interleaved module pixels into three planes (rows of 2 x width bytes) and back.
void nxPixelsToPlanes(const ImageIOInfo& info, std::uint16_t* plane0, std::uint16_t* plane1,
                      std::uint16_t* plane2);
void nxPlanesToPixels(const std::uint16_t* plane0, const std::uint16_t* plane1, const std::uint16_t* plane2,
                      ImageIOInfo& info);
// True when the record describes a buffer the conversions can walk.
bool nxPixelsUsable(const ImageIOInfo& info);
