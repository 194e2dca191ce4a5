/*
 * Collects independent image helpers built on OpenCV and the nxp primitives: convolutions, a
 * bit-depth reduction, a remap and a list of blur levels. Only the two FFT routines work together:
 * convolveFFT128 checks the input, centres the kernel and owns the buffers and the transform
 * set-up, and convolveFFT does the arithmetic. Rejected input is thrown as a string literal, so a
 * handler has to catch const char*.
 */
#include "aperturespare.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "nxp/alloc.h"
#include "nxp/convfull.h"
#include "nxp/convvalid.h"
#include "nxp/reduce.h"

void convolveSame(const cv::Mat& src, const cv::Mat& kernel, cv::Mat& dst) {
    if (src.depth() != CV_32F || kernel.type() != CV_32FC1) throw "convolveSame - float images expected";
    std::vector<cv::Mat> ch;
    cv::split(src, ch);
    const int kr = kernel.rows, kc = kernel.cols;
    for (cv::Mat& c : ch) {
        // A full convolution has rows + kr - 1 rows and cols + kc - 1 columns, so this leaves one
        // spare row and column.
        cv::Mat full(c.rows + kr, c.cols + kc, CV_32FC1, cv::Scalar(0));
        nxpConvFull_32f_C1R(c.ptr<float>(), static_cast<int>(c.step), {c.cols, c.rows}, kernel.ptr<float>(),
                            static_cast<int>(kernel.step), {kc, kr}, full.ptr<float>(), static_cast<int>(full.step));
        // Skipping half a kernel lines the result up with the source: a 5 x 5 kernel drops 2 rows
        // and 2 columns. The clone keeps just the cropped part instead of the larger buffer.
        c = full(cv::Rect(kc / 2, kr / 2, c.cols, c.rows)).clone();
    }
    if (ch.size() == 1)
        ch[0].copyTo(dst);
    else
        cv::merge(ch, dst);
}

void convolveFFT(const cv::Mat& src, cv::Mat& dst, int size, const NxpFFTSpec_R_32f* spec, const float* kernelPlane,
                 float* srcSpectrum, float* kernelSpectrum, float* product, float* result, NxpSize roi, int bufStep) {
    nxpFFTFwd_RToPack_32f_C1R(src.ptr<float>(), static_cast<int>(src.step), srcSpectrum, bufStep, spec, nullptr);
    nxpFFTFwd_RToPack_32f_C1R(kernelPlane, bufStep, kernelSpectrum, bufStep, spec, nullptr);
    // Multiplying the packed spectra is a circular convolution in the image, so content near one
    // edge wraps round to the opposite one.
    nxpMulPack_32f_C1R(srcSpectrum, bufStep, kernelSpectrum, bufStep, product, bufStep, roi);
    nxpFFTInv_PackToR_32f_C1R(product, bufStep, result, bufStep, spec, nullptr);
    // A view of the caller's buffer, not a copy. dst must already be size x size, as the quadrants
    // are copied into parts of it, and size must be even for the four to cover it.
    const cv::Mat r(size, size, CV_32FC1, result, bufStep);
    const int h = size / 2;
    // The kernel centre sits at (h, h): swapping the quadrants moves it back to the origin.
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx)
            r(cv::Rect(qx * h, qy * h, h, h)).copyTo(dst(cv::Rect((1 - qx) * h, (1 - qy) * h, h, h)));
}

void convolveFFT128(const cv::Mat& src, const cv::Mat& kernel, cv::Mat& dst, int size) {
    if (src.type() != CV_32FC1 || kernel.type() != CV_32FC1 || src.rows != size || src.cols != size || size != 128)
        throw "convolveFFT128 - a 128 x 128 float image is needed";
    if (kernel.rows > size || kernel.cols > size) throw "convolveFFT128 - kernel larger than the image";
    // Gives dst its size and type; the quadrant copies then replace every sample.
    dst = src.clone();
    cv::Mat buf[5];
    for (cv::Mat& b : buf) b = cv::Mat(size, size, CV_32FC1, cv::Scalar(0));
    // Puts the kernel's middle sample at (64, 64): a 5 x 5 kernel starts at 62 and its middle
    // index is 2. The quadrant swap relies on this position.
    const int oy = size / 2 - kernel.rows / 2, ox = size / 2 - kernel.cols / 2;
    kernel.copyTo(buf[0](cv::Rect(ox, oy, kernel.cols, kernel.rows)));
    NxpFFTSpec_R_32f* spec = nullptr;
    // The orders are powers of two, 2^7 = 128, which is why no other size is accepted. Dividing by
    // N in the inverse keeps the image level unchanged.
    if (nxpFFTInitAlloc_R_32f(&spec, 7, 7, nxpFFT_DIV_INV_BY_N, nxpAlgHintAccurate) != nxpStsNoErr || !spec)
        throw "convolveFFT128 - transform set-up failed";
    const int step = static_cast<int>(buf[0].step);
    convolveFFT(src, dst, size, spec, buf[0].ptr<float>(), buf[1].ptr<float>(), buf[2].ptr<float>(),
                buf[3].ptr<float>(), buf[4].ptr<float>(), {size, size}, step);
    nxpFFTFree_R_32f(spec);
}

void convolveSame16s(cv::Mat& image, const cv::Mat& kernel, int divisor) {
    if (image.type() != CV_16SC1 || kernel.type() != CV_16SC1) throw "convolveSame16s - 16-bit images expected";
    const int kr = kernel.rows, kc = kernel.cols;
    cv::Mat padded;
    // The borders add kr - 1 rows and kc - 1 columns, exactly what a valid-only convolution loses,
    // so out matches the image. A 4-row kernel gets 2 rows above and 1 below.
    cv::copyMakeBorder(image, padded, kr / 2, kr - 1 - kr / 2, kc / 2, kc - 1 - kc / 2, cv::BORDER_REPLICATE);
    cv::Mat out(image.size(), CV_16SC1);
    nxpConvValid_16s_C1R(padded.ptr<short>(), static_cast<int>(padded.step), {padded.cols, padded.rows},
                         kernel.ptr<short>(), static_cast<int>(kernel.step), {kc, kr}, out.ptr<short>(),
                         static_cast<int>(out.step), divisor);
    out.copyTo(image);
}

// dst is not allocated here: it must already hold 8-bit samples and be at least as large as src.
void reduceTo8Bit(const cv::Mat& src, cv::Mat& dst, int noise) {
    nxpReduceBits_16u8u_C1R(src.ptr<std::uint16_t>(), static_cast<int>(src.step), dst.ptr<std::uint8_t>(),
                            static_cast<int>(dst.step), {src.cols, src.rows}, noise, 256);
}

void remapByWeights(const cv::Mat& src, cv::Mat& dst, const cv::Mat& weights, bool skipMaps) {
    cv::Mat mx(dst.size(), CV_32FC1, cv::Scalar(0)), my(dst.size(), CV_32FC1, cv::Scalar(0));
    if (!skipMaps) {
        for (int y = 0; y < dst.rows; ++y) {
            const unsigned char* w = weights.ptr<unsigned char>(y);
            float* a = mx.ptr<float>(y);
            float* b = my.ptr<float>(y);
            float prev = 0.0f;
            for (int x = 0; x < dst.cols; ++x) {
                // Weight 0 gives a step of 1, weight 255 a step of 1/11.
                const float step = static_cast<float>(1.0 / (w[x] / 255.0 * 10.0 + 1.0));
                // The old fraction is dropped before the step is added, so weights 0, 0, 255 give
                // 1, 2 and about 2.09.
                prev = x == 0 ? step : std::trunc(prev) + step;
                a[x] = b[x] = prev;
            }
        }
    }
    // Destination samples whose map position falls outside src keep their values, so dst needs its
    // size and contents beforehand.
    cv::remap(src, dst, mx, my, cv::INTER_CUBIC, cv::BORDER_TRANSPARENT);
}

int blurLevelList(int size, int lowest, int highest, std::uint8_t* levels, float amount, float threshold,
                  float ratio) {
    if (255.0f * static_cast<float>(size) * amount < 1.0f) {
        levels[0] = levels[1] = 0;
        return 0;
    }
    // levels is left untouched here, so a caller has to look at the count first.
    if (highest == 0) return 0;
    if (highest == lowest && highest > 0) {
        levels[0] = static_cast<std::uint8_t>(highest);
        levels[1] = static_cast<std::uint8_t>(lowest);
        return 1;
    }
    float r = 1.0f / std::sqrt(ratio);
    r = r * (1.5f - 0.5f * ratio * r * r);  // one Newton step on the reciprocal square root
    // The list starts from highest / sqrt(ratio), not from highest itself: 200 with ratio 2 gives
    // about 141.4.
    float L = static_cast<float>(highest) * r;
    if (static_cast<float>(lowest) > L) {
        levels[0] = static_cast<std::uint8_t>(highest);
        levels[1] = levels[2] = static_cast<std::uint8_t>(lowest);
        return 2;
    }
    const float k = static_cast<float>(size) * amount / 255.0f;
    float next = L / ratio;
    int count = 0;
    int m = static_cast<int>(L + 0.49f);
    // With highest 200, lowest 10, ratio 2, k = 1 and threshold 30 this stores 141, 71 and 35,
    // then stops because the next level, 17.7, is below the threshold. ratio must be above 1, or L
    // would not shrink.
    while (m > lowest && m > 0) {
        // Rounding can give the same level twice when ratio is close to 1; the test keeps the list
        // strictly decreasing.
        if (count == 0 || m < levels[count - 1]) levels[count++] = static_cast<std::uint8_t>(m);
        if (k * next <= threshold) break;
        L = next;
        next = next / ratio;
        m = static_cast<int>(L + 0.49f);
    }
    // Reached when the first rounded level is already at or below lowest.
    if (count == 0) levels[count++] = static_cast<std::uint8_t>(lowest);
    // The repeat takes one entry beyond the returned count, so levels needs room for it.
    levels[count] = levels[count - 1];
    return count;
}

// The result is printf's character count, not the status.
int printIppStatus(int status) { return std::printf("%d : %s\n", status, nxpGetStatusString(status)); }

int sameByte(unsigned char a, unsigned char b) { return a == b ? 1 : 0; }
