#pragma once
// Row addressing and argument checks shared by the image stand-ins.
#include <cstddef>

#include "nxp/status.h"

namespace nxp_detail {

// Regions smaller than this many pixels are not worth forking threads for.
constexpr long long kParallelPixels = 1 << 16;
inline bool manyPixels(NxpSize roi) {
    return static_cast<long long>(roi.width) * roi.height > kParallelPixels;
}

template <typename T>
inline T* rowAt(T* base, int step, int y) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(base) +
                                static_cast<std::ptrdiff_t>(y) * step);
}
template <typename T>
inline const T* rowAt(const T* base, int step, int y) {
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(base) +
                                      static_cast<std::ptrdiff_t>(y) * step);
}

// Null pointers, an empty region, or a step shorter than the region's row.
inline NxpStatus checkArgs(const void* src, int srcStep, std::size_t srcPixel, const void* dst, int dstStep,
                           std::size_t dstPixel, NxpSize roi) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1) return nxpStsSizeErr;
    const long long w = roi.width;
    if (srcStep < 1 || static_cast<long long>(srcStep) < w * static_cast<long long>(srcPixel))
        return nxpStsStepErr;
    if (dstStep < 1 || static_cast<long long>(dstStep) < w * static_cast<long long>(dstPixel))
        return nxpStsStepErr;
    return nxpStsNoErr;
}

}  // namespace nxp_detail
