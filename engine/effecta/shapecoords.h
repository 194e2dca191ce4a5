#pragma once
// Constants and coordinate guards shared by the kernels that draw shapes and masks.

namespace nx_shape {

constexpr double kPi = 3.14159265358979323846;

// Pixel coordinate truncated toward zero; a coordinate that is not a number or far off the
// image must not reach the integer conversion.
inline int toPixel(double v) {
    if (!(v == v)) return 0;
    if (v > 1e7) return 10000000;
    if (v < -1e7) return -10000000;
    return static_cast<int>(v);
}

}  // namespace nx_shape
