/*
 * Places a scaled copy of a one-channel matrix into a destination through an explicit scale and
 * shift. Both public functions size the destination when it is empty, check the types, and hand
 * the pixels to one dispatcher that picks the resize routine by element type. The kernel variant
 * derives its shifts from the two centres, while the general one takes them from the caller.
 */
#include "kernelresize.h"

#include <cmath>

#include "nxp/resize.h"

namespace {
// The explicit-mapping resize of the platform layer on matrices of one supported type.
bool resizeSqr(const cv::Mat& in, cv::Mat& out, double fx, double fy, double sx, double sy, int interp) {
    const NxpSize ss{in.cols, in.rows}, ds{out.cols, out.rows};
    const int is = static_cast<int>(in.step), os = static_cast<int>(out.step);
    switch (in.type()) {
        case CV_8UC1:
            nxpResizeSqrPixel_8u_C1R(in.ptr<std::uint8_t>(), is, ss, out.ptr<std::uint8_t>(), os, ds, fx, fy,
                                     sx, sy, interp);
            return true;
        case CV_16SC1:
            nxpResizeSqrPixel_16s_C1R(in.ptr<std::int16_t>(), is, ss, out.ptr<std::int16_t>(), os, ds, fx, fy,
                                      sx, sy, interp);
            return true;
        case CV_32FC1:
            nxpResizeSqrPixel_32f_C1R(in.ptr<float>(), is, ss, out.ptr<float>(), os, ds, fx, fy, sx, sy,
                                      interp);
            return true;
        default:
            return false;
    }
}
}  // namespace

void resizeFilterKernel(const cv::Mat& kernel, cv::Mat& out, float scale) {
    // The negated comparison makes NaN fail here as well.
    if (!(scale >= 0.0f) || !std::isfinite(scale))
        throw "resizeFilterKernel - scale is negative or not finite";
    const int hr = kernel.rows / 2, hc = kernel.cols / 2;
    int cr, cc;
    if (!out.empty()) {
        cr = out.rows / 2;
        cc = out.cols / 2;
    } else {
        // A 5 x 5 kernel at scale 1.5 has hr = 2, so er = (int)3.5 = 3, giving 9 rows with the
        // centre at row 4.
        const int er = static_cast<int>(static_cast<float>(hr) * scale + 0.5f);
        const int ec = static_cast<int>(static_cast<float>(hc) * scale + 0.5f);
        out.create(2 * er + 3, 2 * ec + 3, kernel.type());
        cr = er + 1;
        cc = ec + 1;
    }
    // Whatever the resize does not write must read as zero, also in a destination supplied by the
    // caller.
    out.setTo(0);
    // Chosen so that the kernel's centre lands on the output's: with hc = 2, scale 1.5 and cc = 4
    // the shift is 1, and 1.5 * 2 + 1 = 4.
    const float xShift = static_cast<float>(cc) - static_cast<float>(hc) * scale;
    const float yShift = static_cast<float>(cr) - static_cast<float>(hr) * scale;
    const int t = kernel.type();
    if (t != CV_8UC1 && t != CV_16SC1 && t != CV_32FC1) throw "resizeFilterKernel - type not supported";
    if (out.type() != t) throw "resizeFilterKernel - out.type() != kernel.type()";
    if (kernel.empty()) return;
    resizeSqr(kernel, out, scale, scale, xShift, yShift, NXP_INTER_CUBIC);
}

void resizeMatIPP(const cv::Mat& in, cv::Mat& out, int interpolation, double xFactor, double yFactor,
                  double xShift, double yShift) {
    if (out.empty()) {
        const double r = in.rows * yFactor + 0.5, c = in.cols * xFactor + 0.5;
        // NaN fails this negated test too, and the 1e9 limit keeps both casts within int.
        if (!(r >= 0.0 && c >= 0.0 && r < 1e9 && c < 1e9)) throw "resizeMat - factors out of range";
        out.create(static_cast<int>(r), static_cast<int>(c), in.type());
    }
    const int t = in.type();
    if (t != CV_8UC1 && t != CV_16SC1 && t != CV_32FC1) throw "resizeMat - type not supported";
    if (out.type() != t) throw "resizeMat - out.type() != in.type()";
    if (in.empty() || out.empty()) return;
    resizeSqr(in, out, xFactor, yFactor, xShift, yShift, interpolation);
}
