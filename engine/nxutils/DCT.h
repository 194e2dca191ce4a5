#pragma once
// Fixed-size DCTs on single-precision data. Orthonormal kernels (names with n): DCT-II with
// s_0 = sqrt(1/N), s_k = sqrt(2/N), inverse DCT-III. Scaled 8-point kernels: X_k = 2 sum x_n c_k(n),
// inverse x_n = X_0 + 2 sum_{k>=1} X_k c_k(n) (forward then inverse gives 16x per dimension).
// An 8x8x8 block is 512 floats, element (z, y, x) at 64z + 8y + x. dst may equal src.

void nDCT8x8x8(float* block);
void nIDCT8x8x8(float* block);
void DCT8(float* dst, const float* src);
void DCT8s(float* dst, const float* src, int dstStride, int srcStride);
// Every complete 8 x 8 block of a rows x cols image (row stride `stride` floats in both arrays).
void DCT8x8Blocks(float* dst, const float* src, int stride, int rows, int cols);
void DCT8x8(float* dst, const float* src);
void IDCT8x8(float* dst, const float* src);
void IDCT8x8Slices(float* blocks);  // eight consecutive 8x8 blocks in place
void nDCT4s(float* v, int stride);
void nDCT4x4(float* dst, const float* src);
void nDCT4x4I(float* block);
