#pragma once
// Row-aligned image allocation.
#include <cstddef>
#include <cstdint>

// Allocates `height` rows of `width` elements of `elemSize` bytes. Rows start on 32-byte
// boundaries; *step_p receives the row size in bytes rounded up to a multiple of 32.
// Returns null (and leaves *step_p unchanged) when width or height is not positive, or
// when memory is short, so that callers take their own fall-back path.
void* nxpMallocImage(int width, int height, int elemSize, int* step_p);
inline std::uint8_t* nxpMalloc_8u_C1(int w, int h, int* step_p) {
    return static_cast<std::uint8_t*>(nxpMallocImage(w, h, 1, step_p));
}
inline std::int16_t* nxpMalloc_16s_C1(int w, int h, int* step_p) {
    return static_cast<std::int16_t*>(nxpMallocImage(w, h, 2, step_p));
}
inline float* nxpMalloc_32f_C1(int w, int h, int* step_p) {
    return static_cast<float*>(nxpMallocImage(w, h, 4, step_p));
}
// Releases a block from nxpMallocImage; null is ignored.
void nxpFree(void* p);
// For tests of callers' failure paths: after `n` more successful calls nxpMallocImage returns
// null until this is called again; a negative n switches the failures off.
void nxpFailImageAllocationsAfter(int n);

// 64-byte aligned plain allocation (math-kernel style); null on failure or size 0.
void* nxpAlignedMalloc(std::size_t bytes);
void nxpAlignedFree(void* p);
