/*
 * Checks the FFT-based circular convolution of square float planes against wrapped shifts, a
 * direct double-precision sum and exact error texts. An object is first given a kernel, its anchor
 * and the plane size by setup, and convolve then overwrites the plane it is handed. The tests
 * therefore keep a copy of the input, or work out the expected result, before they call it. Random
 * planes come from fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <opencv2/core.hpp>

#include "FDConv.h"
#include "nxtest_mats.h"

using nxtest::thrownText;

namespace {

cv::Mat randomFloat(int rows, int cols, unsigned seed) {
    cv::Mat m(rows, cols, CV_32FC1);
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, -1.0, 1.0);
    return m;
}

// out(y, x) = sum k(i, l) * in((y - i + R/2) mod N, (x - l + K/2) mod N), in double.
cv::Mat directCircular(const cv::Mat& in, const cv::Mat& k) {
    // The input must be square, because N is taken from the rows and wraps both axes.
    const int N = in.rows, R = k.rows, K = k.cols;
    cv::Mat out(N, N, CV_32FC1);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            // Summing in double keeps the rounding of the reference far below the tolerance the
            // tests allow.
            double s = 0;
            // The remainder of a negative number is negative in C++, hence the added N and second
            // remainder. With N = 64, R = 5, y = 0 and i = 4, the row is -2 and becomes 62.
            for (int i = 0; i < R; ++i)
                for (int l = 0; l < K; ++l)
                    s += double(k.at<float>(i, l)) *
                         in.at<float>(((y - i + R / 2) % N + N) % N, ((x - l + K / 2) % N + N) % N);
            out.at<float>(y, x) = float(s);
        }
    return out;
}

}  // namespace

TEST(FDConv, ImpulseKernelsMoveThePlane) {
    struct Case {
        int size, rows, cols, row, col;  // kernel geometry and its single 1
        // A single 1 leaves one term of the sum, so dy = rows / 2 - row and dx = cols / 2 - col.
        // The last case gives dy = 5 / 2 - 4 = -2 and dx = 5 / 2 - 2 = 0.
        int dy, dx;                      // out(y, x) = in(y + dy, x + dx), wrapping
    } cases[] = {
        {128, 3, 3, 0, 0, 1, 1},  // up and left by one pixel
        {128, 1, 1, 0, 0, 0, 0},  // identity
        {64, 2, 4, 1, 3, 0, -1},  // even sizes: centre (1, 2); right by one
        {64, 5, 5, 4, 2, -2, 0},  // down by two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " kernel " << c.rows << "x" << c.cols);
        cv::Mat k = cv::Mat::zeros(c.rows, c.cols, CV_32FC1);
        k.at<float>(c.row, c.col) = 1.0f;
        CFDConv conv;
        // cv::Point takes x first, so the column half comes before the row half.
        conv.setup(k, cv::Point(c.cols / 2, c.rows / 2), cv::Size(c.size, c.size));
        const cv::Mat in = randomFloat(c.size, c.size, 3);
        cv::Mat io = in.clone();
        conv.convolve(io);
        double worst = 0;
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x) {
                // Adding the size once is enough, since the shifts are far smaller than it: y = 0
                // with dy = -2 and size 64 reads row 62.
                const int sy = (y + c.dy + c.size) % c.size, sx = (x + c.dx + c.size) % c.size;
                worst = std::max(worst, double(std::abs(io.at<float>(y, x) - in.at<float>(sy, sx))));
            }
        EXPECT_LT(worst, 1e-5);
    }
}

TEST(FDConv, MatchesDirectCircularConvolutionOnEveryBlock) {
    // The kernel has 5 rows and 7 columns, so the anchor (3, 2) below is the same centre that
    // directCircular uses. Unequal sides would expose swapped axes.
    const cv::Mat k = randomFloat(5, 7, 8);
    CFDConv conv;
    conv.setup(k, cv::Point(3, 2), cv::Size(64, 64));
    // The order is the base-2 logarithm of the side: 2^6 = 64, and further down 2^11 = 2048 and
    // 2^8 = 256.
    EXPECT_EQ(conv.m_order, 6);
    for (unsigned seed : {1u, 2u}) {  // the kernel's spectrum serves every call
        const cv::Mat in = randomFloat(64, 64, seed);
        cv::Mat io = in.clone();
        conv.convolve(io);
        EXPECT_LT(cv::norm(io, directCircular(in, k), cv::NORM_INF), 1e-4);
    }
    // a block inside a wider matrix (row step larger than the width)
    cv::Mat wide = randomFloat(64, 80, 4);
    cv::Mat roi = wide.colRange(8, 72);
    // This has to be computed before the call, because roi shares its pixels with wide and
    // convolve overwrites them.
    const cv::Mat want = directCircular(roi.clone(), k);
    conv.convolve(roi);
    EXPECT_LT(cv::norm(roi, want, cv::NORM_INF), 1e-4);
}

TEST(FDConv, SizeAndTypeChecks) {
    const cv::Mat k3 = cv::Mat::ones(3, 3, CV_32FC1);
    struct Case {
        std::function<void()> run;
        const char* text;
    } cases[] = {
        {[&] {
             CFDConv().setup(k3, {1, 1}, {100, 100});
         },
         "CFDConv::setup - size not 64/128/256/512/1024/2048"},
        {[&] {
             CFDConv().setup(cv::Mat::ones(3, 3, CV_64FC1), {1, 1}, {128, 128});
         },
         "CFDConv::setup - blurKernelIn32F1C.type() != CV_32FC1"},
        {[&] {
             CFDConv().setup(k3, {1, 1}, {128, 64});
         },
         "CFDConv::setup - size.height != size.width"},
        {[&] {
             CFDConv().setup(cv::Mat::ones(65, 3, CV_32FC1), {1, 32}, {64, 64});
         },
         "CFDConv::setup - kernel larger than size"},
        {[&] {
             CFDConv c;
             c.setup(k3, {1, 1}, {128, 128});
             cv::Mat m(128, 64, CV_32FC1);
             c.convolve(m);
         },
         "CFDConv::convolve - inOut.rows!=m_h || inOut.cols!=m_w"},
        {[&] {
             CFDConv c;
             c.setup(k3, {1, 1}, {128, 128});
             cv::Mat m(128, 128, CV_8UC1);
             c.convolve(m);
         },
         " CFDConv::convolve - inOut.type() != CV_32FC1"},
        {[] {
             // The plane is empty but of the right type, and the missing setup must be what is
             // reported.
             CFDConv c;
             cv::Mat m(0, 0, CV_32FC1);
             c.convolve(m);
         },
         "CFDConv::convolve - not set up"},
    };
    // The texts are compared whole, so spacing counts too, including the leading space in one of
    // them.
    for (const Case& c : cases) EXPECT_EQ(thrownText(c.run), c.text);

    CFDConv big;
    big.setup(k3, {1, 1}, {2048, 2048});
    EXPECT_EQ(big.m_order, 11);
    big.setup(k3, {1, 1}, {256, 256});  // set up again: the planes follow the new size
    EXPECT_EQ(big.m_order, 8);
    cv::Mat ones(256, 256, CV_32FC1, cv::Scalar(1.0f));
    big.convolve(ones);
    // Nine ones over a plane of ones give 9, and since the plane wraps, the sum does not drop near
    // the borders either.
    EXPECT_NEAR(ones.at<float>(100, 7), 9.0f, 1e-4);
}

// The longer side decides and the result stays within 64 to 2048. A width of 300 gives 512, 1 is
// raised to 64, and 2049 is held at 2048, so the returned size can be smaller than the input.
TEST(FDConv, FftSizeRoundsUpToAPowerOfTwo) {
    struct Case {
        int w, h, side;
    } cases[] = {{300, 20, 512}, {2049, 10, 2048}, {5000, 4000, 2048}, {64, 64, 64},
                 {1, 1, 64},     {65, 3, 128},     {10, 2048, 2048}};
    for (const Case& c : cases)
        EXPECT_EQ(CFDConv::fftSize({c.w, c.h}), cv::Size(c.side, c.side)) << c.w << "x" << c.h;
}
