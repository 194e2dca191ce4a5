/*
 * Turns 8x8 blocks of 8-bit samples into quantised DCT coefficients and back, and scales a
 * quantisation table by quality. The scaler edits a byte table in place, while both transforms
 * read 16-bit entries, so a scaled table has to be widened before use. Entry i applies to
 * coefficient i, with no reordering.
 */
#include "nxp/jpeg.h"

#include <algorithm>
#include <cmath>

#include "nxp/dct.h"

const std::uint8_t nxpJpegLumaQuant[64] = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
const std::uint8_t nxpJpegChromaQuant[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                             24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

NxpStatus nxpiQuantFwdRawTableInit_JPEG_8u(std::uint8_t* raw, int quality) {
    if (!raw) return nxpStsNullPtrErr;
    if (quality <= 0) return nxpStsNoErr;
    // Quality 50 gives s = 100 and leaves the entries as they are; 25 gives 200, so 16 becomes
    // (3200 + 50) / 100 = 32.
    const int s = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    // The lower bound of 1 keeps the forward transform from dividing by zero. Scaling the same
    // table twice compounds.
    for (int i = 0; i < 64; ++i)
        raw[i] = static_cast<std::uint8_t>(std::min(255, std::max(1, (raw[i] * s + 50) / 100)));
    return nxpStsNoErr;
}

NxpStatus nxpiDCTQuantFwd8x8LS_JPEG_8u16s_C1R(const std::uint8_t* src, int srcStep, std::int16_t* coeffs,
                                              const std::uint16_t* table) {
    if (!src || !coeffs || !table) return nxpStsNullPtrErr;
    float b[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) b[8 * y + x] = static_cast<float>(src[y * srcStep + x]) - 128.0f;
    // 32 is the row step in bytes: 8 floats of 4 bytes.
    nxpiDCT8x8Fwd_32f_C1I(b, 32);
    // Table entries must be non-zero.
    for (int i = 0; i < 64; ++i) coeffs[i] = static_cast<std::int16_t>(std::lrint(b[i] / table[i]));
    return nxpStsNoErr;
}

NxpStatus nxpiDCTQuantInv8x8LS_JPEG_16s8u_C1R(const std::int16_t* coeffs, std::uint8_t* dst, int dstStep,
                                              const std::uint16_t* table) {
    if (!coeffs || !dst || !table) return nxpStsNullPtrErr;
    float b[64];
    for (int i = 0; i < 64; ++i) b[i] = static_cast<float>(coeffs[i]) * table[i];
    nxpiDCT8x8Inv_32f_C1I(b, 32);
    // Quantisation error can push samples outside 0..255, so they are clamped before narrowing.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            dst[y * dstStep + x] =
                static_cast<std::uint8_t>(std::min(255L, std::max(0L, std::lrint(b[8 * y + x] + 128.0f))));
    return nxpStsNoErr;
}
