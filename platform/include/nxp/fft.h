#pragma once
// Two-dimensional FFT of real single-precision images in the packed format, and the product of
// two packed spectra.
//
// Packed format of an M x N spectrum Y (M, N even; the transform of an M-row, N-column image):
//   row 0:          Re Y(0,0)   Re Y(0,1) Im Y(0,1) ... Re Y(0,N/2-1) Im Y(0,N/2-1)  Re Y(0,N/2)
//   row 2j-1:       Re Y(j,0)   Re Y(2j-1,1) Im Y(2j-1,1) ...                        Re Y(j,N/2)
//   row 2j:         Im Y(j,0)   Re Y(2j,1)   Im Y(2j,1)   ...                        Im Y(j,N/2)
//   row M-1:        Re Y(M/2,0) Re Y(M-1,1) Im Y(M-1,1)   ...                        Re Y(M/2,N/2)
// (j = 1 .. M/2-1): the first and last columns hold the spectra of the real columns 0 and N/2,
// the inner columns the complex half spectrum Y(k, 1..N/2-1) for every k.
// Y(k,l) = sum_y sum_x img(y,x) exp(-2 pi i (k y / M + l x / N)).
#include "nxp/status.h"

enum {
    nxpFFT_DIV_FWD_BY_N = 1,  // forward transform divided by M*N
    nxpFFT_DIV_INV_BY_N = 2,  // inverse transform divided by M*N
    nxpFFT_NODIV_BY_ANY = 8,
};
enum { nxpAlgHintNone = 0, nxpAlgHintFast = 1, nxpAlgHintAccurate = 2 };

struct NxpFFTSpec_R_32f;

// Transform of 2^orderX columns by 2^orderY rows, orders 1 to 12. *spec_p receives the new
// specification (null on failure). Status: nxpStsNullPtrErr, nxpStsBadArgErr for an order or
// flag out of range, nxpStsMemAllocErr.
int nxpFFTInitAlloc_R_32f(NxpFFTSpec_R_32f** spec_p, int orderX, int orderY, int flag, int hint);
// Releases a specification; null is ignored.
int nxpFFTFree_R_32f(NxpFFTSpec_R_32f* spec);
// Bytes of the work buffer the transforms want (may be 0: then a null buffer is accepted).
int nxpFFTGetBufSize_R_32f(const NxpFFTSpec_R_32f* spec, int* size_p);
// Forward transform of a real image into the packed spectrum; src and dst may be the same.
// Steps are in bytes. Status nxpStsNullPtrErr, nxpStsStepErr (a step below one row).
int nxpFFTFwd_RToPack_32f_C1R(const float* src, int srcStep, float* dst, int dstStep,
                              const NxpFFTSpec_R_32f* spec, unsigned char* buffer);
// Inverse transform of a packed spectrum into a real image; src and dst may be the same.
int nxpFFTInv_PackToR_32f_C1R(const float* src, int srcStep, float* dst, int dstStep,
                              const NxpFFTSpec_R_32f* spec, unsigned char* buffer);
// Element-wise complex product of two packed spectra of roiSize (even sides), packed again;
// dst may be either source. Status nxpStsNullPtrErr, nxpStsSizeErr.
int nxpMulPack_32f_C1R(const float* src1, int src1Step, const float* src2, int src2Step, float* dst,
                       int dstStep, NxpSize roiSize);
// dst = src1 * conj(src2) per frequency of two packed spectra; dst may be either source.
int nxpMulPackConj_32f_C1R(const float* src1, int src1Step, const float* src2, int src2Step, float* dst,
                           int dstStep, NxpSize roiSize);
// |Y|^2 of a packed spectrum written into both slots of each frequency's pair (the one slot of
// the real-only entries), so that dividing a packed spectrum element by element by dst divides
// every frequency by that real value. dst may be src.
int nxpPowerPackSlots_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roiSize);
