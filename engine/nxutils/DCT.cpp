/*
 * Builds 4- and 8-point cosine transforms from short line kernels and extends them to blocks by
 * running a kernel along one axis after another. A kernel takes samples a given stride apart, so
 * rows, columns and depth lines share the same code: the orthonormal kernels change their line in
 * place, the scaled ones go from a source line to a destination line. The 8x8x8 transforms leave
 * each slice to the library and do only the depth axis here. No state is kept between calls.
 */
#include "DCT.h"

#include "nxp/dct.h"

namespace {

// 2cos(k pi/16), k = 1..7.
const float C1 = 1.9615705f, C2 = 1.847759f, C3 = 1.6629392f, C4 = 1.4142135f, C5 = 1.1111405f,
            C6 = 0.76536685f, C7 = 0.39018065f;

// Scaled forward 8-point DCT-II from mirrored sums and differences.
void dct8Scaled(float* dst, int ds, const float* src, int ss) {
    // Cosines of even k are symmetric about the middle of the line and those of odd k
    // antisymmetric, so the sums feed only the even outputs and the differences only the odd ones.
    // Eight ones give X_0 = 16 and zeros elsewhere.
    const float s0 = src[0] + src[7 * ss], d0 = src[0] - src[7 * ss];
    const float s1 = src[ss] + src[6 * ss], d1 = src[ss] - src[6 * ss];
    const float s2 = src[2 * ss] + src[5 * ss], d2 = src[2 * ss] - src[5 * ss];
    const float s3 = src[3 * ss] + src[4 * ss], d3 = src[3 * ss] - src[4 * ss];
    const float e0 = s0 + s3, e1 = s1 + s2, f0 = s0 - s3, f1 = s1 - s2;
    dst[0] = 2.0f * (e0 + e1);
    dst[4 * ds] = C4 * (e0 - e1);
    dst[2 * ds] = C2 * f0 + C6 * f1;
    dst[6 * ds] = C6 * f0 - C2 * f1;
    // Signs come from folding the angle back into the first quadrant: for k = 3 the angles are 3,
    // 9, 15 and 21 times pi/16, hence C3, -C7, -C1, -C5.
    dst[ds] = C1 * d0 + C3 * d1 + C5 * d2 + C7 * d3;
    dst[3 * ds] = C3 * d0 - C7 * d1 - C1 * d2 - C5 * d3;
    dst[5 * ds] = C5 * d0 - C1 * d1 + C7 * d2 + C3 * d3;
    dst[7 * ds] = C7 * d0 - C5 * d1 + C3 * d2 - C1 * d3;
}

// Scaled inverse: x_n = X_0 + 2 sum_k X_k cos((2n+1)k pi/16).
void idct8Scaled(float* dst, int ds, const float* src, int ss) {
    const float X0 = src[0], X1 = src[ss], X2 = src[2 * ss], X3 = src[3 * ss], X4 = src[4 * ss],
                X5 = src[5 * ss], X6 = src[6 * ss], X7 = src[7 * ss];
    const float e0 = X0 + C4 * X4, e1 = X0 - C4 * X4;
    const float g0 = C2 * X2 + C6 * X6, g1 = C6 * X2 - C2 * X6;
    const float a0 = e0 + g0, a3 = e0 - g0, a1 = e1 + g1, a2 = e1 - g1;
    const float o0 = C1 * X1 + C3 * X3 + C5 * X5 + C7 * X7;
    const float o1 = C3 * X1 - C7 * X3 - C1 * X5 - C5 * X7;
    const float o2 = C5 * X1 - C1 * X3 + C7 * X5 + C3 * X7;
    const float o3 = C7 * X1 - C5 * X3 + C3 * X5 - C1 * X7;
    // The even part is the same for n and 7 - n while the odd part changes sign, so each a/o pair
    // yields two mirrored samples.
    dst[0] = a0 + o0;
    dst[7 * ds] = a0 - o0;
    dst[ds] = a1 + o1;
    dst[6 * ds] = a1 - o1;
    dst[2 * ds] = a2 + o2;
    dst[5 * ds] = a2 - o2;
    dst[3 * ds] = a3 + o3;
    dst[4 * ds] = a3 - o3;
}

// Orthonormal 8-point DCT-II / inverse along a strided line: the scaled kernels times
// 1/(2 sqrt 8) forward (X_0 also halved by sqrt 2) use the constants of the scaled form.
const float kInvSqrt8 = 0.35355338f;
// Each R is the C of the same index divided by sqrt 2, for example 1.9615705 / 1.4142135 =
// 1.3870399. R4 would be exactly 1, so the terms of index 4 carry no factor.
const float R1 = 1.3870399f, R2 = 1.306563f, R3 = 1.1758755f, R5 = 0.78569496f, R6 = 0.5411961f,
            R7 = 0.27589938f;

void ndct8(float* v, int s) {
    // All eight samples are read into locals before the first store, which is what lets the line
    // be overwritten.
    const float s0 = v[0] + v[7 * s], d0 = v[0] - v[7 * s];
    const float s1 = v[s] + v[6 * s], d1 = v[s] - v[6 * s];
    const float s2 = v[2 * s] + v[5 * s], d2 = v[2 * s] - v[5 * s];
    const float s3 = v[3 * s] + v[4 * s], d3 = v[3 * s] - v[4 * s];
    const float e0 = s0 + s3, e1 = s1 + s2, f0 = s0 - s3, f1 = s1 - s2;
    v[0] = kInvSqrt8 * (e0 + e1);
    v[4 * s] = kInvSqrt8 * (e0 - e1);
    v[2 * s] = kInvSqrt8 * (R2 * f0 + R6 * f1);
    v[6 * s] = kInvSqrt8 * (R6 * f0 - R2 * f1);
    v[s] = kInvSqrt8 * (R1 * d0 + R3 * d1 + R5 * d2 + R7 * d3);
    v[3 * s] = kInvSqrt8 * (R3 * d0 - R7 * d1 - R1 * d2 - R5 * d3);
    v[5 * s] = kInvSqrt8 * (R5 * d0 - R1 * d1 + R7 * d2 + R3 * d3);
    v[7 * s] = kInvSqrt8 * (R7 * d0 - R5 * d1 + R3 * d2 - R1 * d3);
}

void nidct8(float* v, int s) {
    const float X0 = v[0], X1 = v[s], X2 = v[2 * s], X3 = v[3 * s], X4 = v[4 * s], X5 = v[5 * s],
                X6 = v[6 * s], X7 = v[7 * s];
    // Transpose of ndct8 with the same factor, so the pair restores its input: eight ones become
    // 2.828 in X_0, and 0.35355338 * 2.828 is 1 again.
    const float e0 = X0 + X4, e1 = X0 - X4;
    const float g0 = R2 * X2 + R6 * X6, g1 = R6 * X2 - R2 * X6;
    const float a0 = e0 + g0, a3 = e0 - g0, a1 = e1 + g1, a2 = e1 - g1;
    const float o0 = R1 * X1 + R3 * X3 + R5 * X5 + R7 * X7;
    const float o1 = R3 * X1 - R7 * X3 - R1 * X5 - R5 * X7;
    const float o2 = R5 * X1 - R1 * X3 + R7 * X5 + R3 * X7;
    const float o3 = R7 * X1 - R5 * X3 + R3 * X5 - R1 * X7;
    v[0] = kInvSqrt8 * (a0 + o0);
    v[7 * s] = kInvSqrt8 * (a0 - o0);
    v[s] = kInvSqrt8 * (a1 + o1);
    v[6 * s] = kInvSqrt8 * (a1 - o1);
    v[2 * s] = kInvSqrt8 * (a2 + o2);
    v[5 * s] = kInvSqrt8 * (a2 - o2);
    v[3 * s] = kInvSqrt8 * (a3 + o3);
    v[4 * s] = kInvSqrt8 * (a3 - o3);
}

void ndct4(float* v, int s) {
    const float x0 = v[0], x1 = v[s], x2 = v[2 * s], x3 = v[3 * s];
    const float a = x0 + x3, b = x1 + x2, c = x0 - x3, d = x1 - x2;
    // Here the scale factors are already folded into the constants: 0.6532815 is cos(pi/8) / sqrt
    // 2 and 0.27059805 is sin(pi/8) / sqrt 2.
    v[0] = 0.5f * (a + b);
    v[s] = 0.6532815f * c + 0.27059805f * d;
    v[2 * s] = 0.5f * (a - b);
    v[3 * s] = 0.27059805f * c - 0.6532815f * d;
}

}  // namespace

void nDCT8x8x8(float* block) {
#pragma omp parallel for schedule(static)
    // Rows of a slice are 8 floats, or 32 bytes, apart. The loop's closing barrier matters,
    // because the depth pass needs all eight slices finished.
    for (int z = 0; z < 8; ++z) nxpiDCT8x8Fwd_32f_C1I(block + 64 * z, 32);
#pragma omp parallel for schedule(static)
    // Line p starts at element 8y + x of the first slice and steps 64 floats through the slices;
    // the 64 lines are disjoint, so threads never share an element.
    for (int p = 0; p < 64; ++p) ndct8(block + p, 64);
}

void nIDCT8x8x8(float* block) {
#pragma omp parallel for schedule(static)
    // The axes are independent linear passes, so the inverse may also do slices first and depth
    // last instead of reversing the forward order.
    for (int z = 0; z < 8; ++z) nxpiDCT8x8Inv_32f_C1I(block + 64 * z, 32);
#pragma omp parallel for schedule(static)
    for (int p = 0; p < 64; ++p) nidct8(block + p, 64);
}

void DCT8(float* dst, const float* src) {
    float t[8];
    dct8Scaled(t, 1, src, 1);
    for (int i = 0; i < 8; ++i) dst[i] = t[i];
}

void DCT8s(float* dst, const float* src, int dstStride, int srcStride) {
    // The temporary line separates reading from writing, so dst may equal src even when the two
    // strides differ.
    float t[8];
    dct8Scaled(t, 1, src, srcStride);
    for (int i = 0; i < 8; ++i) dst[i * dstStride] = t[i];
}

void DCT8x8(float* dst, const float* src) {
    for (int r = 0; r < 8; ++r) DCT8s(dst + 8 * r, src + 8 * r, 1, 1);
    // The second pass reads the row results from dst, not src, so the rows must be complete first.
    for (int c = 0; c < 8; ++c) DCT8s(dst + c, dst + c, 8, 8);
}

void IDCT8x8(float* dst, const float* src) {
    float t[8];
    for (int r = 0; r < 8; ++r) {
        idct8Scaled(t, 1, src + 8 * r, 1);
        for (int i = 0; i < 8; ++i) dst[8 * r + i] = t[i];
    }
    // With both passes unnormalised, DCT8x8 followed by this function returns the block multiplied
    // by 16 * 16 = 256.
    for (int c = 0; c < 8; ++c) {
        idct8Scaled(t, 1, dst + c, 8);
        for (int i = 0; i < 8; ++i) dst[c + 8 * i] = t[i];
    }
}

void IDCT8x8Slices(float* blocks) {
    for (int z = 0; z < 8; ++z) IDCT8x8(blocks + 64 * z, blocks + 64 * z);
}

void DCT8x8Blocks(float* dst, const float* src, int stride, int rows, int cols) {
    // Samples right of or below the last complete block are not written to dst: with rows = 20 the
    // blocks start at 0 and 8, and rows 16 to 19 stay as they were.
    for (int by = 0; by + 8 <= rows; by += 8)
        for (int bx = 0; bx + 7 < cols; bx += 8) {
            for (int r = 0; r < 8; ++r)
                DCT8s(dst + (by + r) * stride + bx, src + (by + r) * stride + bx, 1, 1);
            for (int c = 0; c < 8; ++c)
                DCT8s(dst + by * stride + bx + c, dst + by * stride + bx + c, stride, stride);
        }
}

void nDCT4s(float* v, int stride) { ndct4(v, stride); }

void nDCT4x4(float* dst, const float* src) {
    for (int i = 0; i < 16; ++i) dst[i] = src[i];
    nDCT4x4I(dst);
}

void nDCT4x4I(float* block) {
    for (int r = 0; r < 4; ++r) ndct4(block + 4 * r, 1);
    for (int c = 0; c < 4; ++c) ndct4(block + c, 4);
}
