// Hyper-Laplacian deconvolution and the luma deblur driver on a photograph blurred by a known
// Gaussian kernel (circular boundaries, 8-bit quantised), at 1024^2 and 2048^2, side by side
// with a straightforward cv::dft implementation of the same half-quadratic iteration and with
// G'MIC's Richardson-Lucy deconvolution (`gmic`, scripts/install-bench-peers.sh) on the same
// blurred image. Counters: PSNR of the blurred input and of the result against the sharp image.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BlockProcP1.h"
#include "BlurEst.h"
#include "DeblurYUV.h"
#include "DeconvHL.h"
#include "SimpleFilter.h"

namespace {

const char* kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
const float kSigma = 2.0f;
// kAlpha also selects the shrinkage table column: hqsNaive has 10 * 0.5 = 5 written as a literal
// index, so the two must change together.
const float kLambda = 2000.0f, kAlpha = 0.5f;

cv::Mat kernel() { return createGaussian(13, kSigma); }

// Pads each side by half the kernel with pixels from the opposite edge, then crops the pad away.
// With a 13 x 13 kernel a 1024-pixel side grows to 1036 and the result starts at (6, 6), so the
// constant border of filter2D reaches just the discarded rim.
cv::Mat blurWrapped(const cv::Mat& img, const cv::Mat& k) {
    cv::Mat pad, out;
    cv::copyMakeBorder(img, pad, k.rows / 2, k.rows / 2, k.cols / 2, k.cols / 2, cv::BORDER_WRAP);
    cv::filter2D(pad, out, CV_32F, k, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
    return out(cv::Rect(k.cols / 2, k.rows / 2, img.cols, img.rows)).clone();
}

double psnr(const cv::Mat& a, const cv::Mat& b) {
    // Mean squared error per pixel of single-channel planes whose peak is 1.0: an error of 0.001
    // gives 30 dB, and identical planes give infinity.
    const double mse = cv::norm(a, b, cv::NORM_L2SQR) / static_cast<double>(a.total());
    return 10 * std::log10(1.0 / mse);
}

struct Scene {
    cv::Mat sharp[3], blurred[3];  // Y, Cr, Cb in [0, 1]
};

// Centre crop of the photograph, split into luma and chroma, each plane blurred and quantised.
const Scene& scene(int side) {
    static Scene s1024, s2048;
    // Any side other than 1024 shares the second slot, which is filled once and keeps that size,
    // so a third size needs a slot of its own.
    Scene& s = side == 1024 ? s1024 : s2048;
    if (s.sharp[0].empty()) {
        cv::Mat photo = cv::imread(kPhoto, cv::IMREAD_COLOR);
        if (photo.empty()) std::abort();
        cv::Mat crop = photo(cv::Rect((photo.cols - side) / 2, (photo.rows - side) / 2, side, side)), ycc;
        cv::cvtColor(crop, ycc, cv::COLOR_BGR2YCrCb);
        std::vector<cv::Mat> p;
        cv::split(ycc, p);
        for (int c = 0; c < 3; ++c) {
            p[c].convertTo(s.sharp[c], CV_32F, 1.0 / 255);
            // The trip through 8 bits clips to [0, 1] and adds a rounding error of up to half a
            // level, about 0.002.
            cv::Mat b = blurWrapped(s.sharp[c], kernel()), b8;
            b.convertTo(b8, CV_8U, 255);
            b8.convertTo(s.blurred[c], CV_32F, 1.0 / 255);
        }
    }
    return s;
}

void report(benchmark::State& state, const Scene& s, const cv::Mat& out) {
    state.counters["psnr_blurred"] = psnr(s.blurred[0], s.sharp[0]);
    state.counters["psnr_out"] = psnr(out, s.sharp[0]);
}

void BM_DeconvHL(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const Scene& s = scene(side);
    CDeconvHL d;
    const cv::Mat k = kernel();
    d.setup(k, {6, 6}, {side, side}, true, kLambda, kAlpha);
    cv::Mat out;
    // Setup stays outside the loop, so the time covers deconvolution alone; the last iteration's
    // result is the one scored.
    for (auto _ : state) d.deconvolve(s.blurred[0], out);
    report(state, s, out);
}

// The same half-quadratic iteration written plainly on cv::dft: complex spectra, a fresh
// temporary per operation.
void hqsNaive(const cv::Mat& y, const cv::Mat& k, cv::Mat& x) {
    // One side length serves both dimensions, so y must be square.
    const int n = y.cols;
    cv::Mat kp = cv::Mat::zeros(n, n, CV_32F);
    // Puts the kernel centre at (0, 0) and wraps the rest round the edges, so that its spectrum
    // adds no shift. For n = 1024, kernel row 0 goes to row 1018, row 6 to row 0 and row 12 to row
    // 6.
    for (int i = 0; i < k.rows; ++i)
        for (int j = 0; j < k.cols; ++j)
            kp.at<float>((i - k.rows / 2 + n) % n, (j - k.cols / 2 + n) % n) = k.at<float>(i, j);
    cv::Mat dx = cv::Mat::zeros(n, n, CV_32F), dy = cv::Mat::zeros(n, n, CV_32F);
    // As circular convolutions these two taps give the forward differences x(c + 1) - x(c) and x(r
    // + 1) - x(r), matching fx and fy below.
    dx.at<float>(0, 0) = dy.at<float>(0, 0) = -1;
    dx.at<float>(0, n - 1) = dy.at<float>(n - 1, 0) = 1;
    cv::Mat K, DX, DY, Y;
    cv::dft(kp, K, cv::DFT_COMPLEX_OUTPUT);
    cv::dft(dx, DX, cv::DFT_COMPLEX_OUTPUT);
    cv::dft(dy, DY, cv::DFT_COMPLEX_OUTPUT);
    cv::dft(y, Y, cv::DFT_COMPLEX_OUTPUT);
    auto power = [](const cv::Mat& c) {
        std::vector<cv::Mat> ri;
        cv::split(c, ri);
        return cv::Mat(ri[0].mul(ri[0]) + ri[1].mul(ri[1]));
    };
    // Both powers stay fixed over the iteration; just their relative weight changes. den2 is zero
    // at the mean term because the difference kernels sum to zero, so there the division rests on
    // den1 and the kernel sum must not be zero.
    const cv::Mat den1 = power(K), den2 = power(DX) + power(DY);
    cv::Mat num1;
    // The last argument conjugates K, which makes this the blurred image correlated with the
    // kernel.
    cv::mulSpectrums(Y, K, num1, 0, true);
    y.copyTo(x);
    // shrink reads this pointer by reference, so each step must set it before calling shrink.
    const HLTableEntry* row = nullptr;
    auto shrink = [&](const cv::Mat& g) {
        cv::Mat w(g.size(), CV_32F);
        const int m = row->n;
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c) {
                // Gradients beyond the table are clamped to its end levels, so the interpolation
                // below does not extrapolate.
                const float v = std::min(row->levels[m - 1], std::max(row->levels[0], g.at<float>(r, c)));
                // Finds the segment holding v. Stopping at m - 2 keeps q + 1 inside the table; a v
                // equal to the last level then has fraction 1 and gets the last value.
                int q = 0;
                while (q < m - 2 && v >= row->levels[q + 1]) ++q;
                w.at<float>(r, c) = row->values[q] + (row->values[q + 1] - row->values[q]) *
                                                         (v - row->levels[q]) /
                                                         (row->levels[q + 1] - row->levels[q]);
            }
        return w;
    };
    const cv::Mat fx = (cv::Mat_<float>(1, 2) << -1, 1), fy = (cv::Mat_<float>(2, 1) << -1, 1);
    // With their anchors on the second tap these give w(c - 1) - w(c), the transpose of the
    // forward difference, as the least-squares step requires.
    const cv::Mat tx = (cv::Mat_<float>(1, 2) << 1, -1), ty = (cv::Mat_<float>(2, 1) << 1, -1);
    double beta = 1;
    // beta grows by 2 * sqrt(2): 1, 2.83, 8, 22.6, 64, 181. The next value, 512, ends the loop, so
    // table rows 0 to 5 are used.
    for (int b = 0; beta < 256; ++b, beta *= 2.8284271247461903) {
        row = &kHLTable[b][5];
        cv::Mat gx, gy;
        cv::filter2D(x, gx, CV_32F, fx, cv::Point(0, 0), 0, cv::BORDER_REFLECT_101);
        cv::filter2D(x, gy, CV_32F, fy, cv::Point(0, 0), 0, cv::BORDER_REFLECT_101);
        // The last column and row have no forward neighbour, and the reflected border would supply
        // a false difference.
        gx.col(n - 1).setTo(0);
        gy.row(n - 1).setTo(0);
        const cv::Mat wx = shrink(gx), wy = shrink(gy);
        cv::Mat ax, ay;
        cv::filter2D(wx, ax, CV_32F, tx, cv::Point(1, 0), 0, cv::BORDER_REFLECT_101);
        cv::filter2D(wy, ay, CV_32F, ty, cv::Point(0, 1), 0, cv::BORDER_REFLECT_101);
        ax.col(0).setTo(0);
        ay.row(0).setTo(0);
        cv::Mat N2;
        // The transform is linear, so adding the two directions first takes one DFT instead of
        // two.
        cv::dft(cv::Mat(ax + ay), N2, cv::DFT_COMPLEX_OUTPUT);
        // The gradient term's weight rises from 1 / 2000 = 0.0005 in the first step to about 0.09
        // in the last.
        const float c = static_cast<float>(beta / kLambda);
        cv::Mat num = num1 + N2 * c, den = den1 + den2 * c, den2c;
        // The denominator is real, and divide works channel by channel, so it is doubled to divide
        // the real and imaginary parts alike.
        cv::Mat dd[2] = {den, den};
        cv::merge(dd, 2, den2c);
        cv::divide(num, den2c, num);
        // DFT_SCALE divides by n * n; without it the next step's gradients would be far outside
        // the table's range.
        cv::idft(num, x, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    }
}

void BM_DeconvHLPlainDft(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const Scene& s = scene(side);
    cv::Mat out;
    // The timed call also builds the kernel and the fixed spectra, work that BM_DeconvHL does
    // before its loop.
    for (auto _ : state) hqsNaive(s.blurred[0], kernel(), out);
    report(state, s, out);
}

void BM_DeblurYUV(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const Scene& s = scene(side);
    CDeblurYUV d;
    const cv::Mat k = kernel();
    d.m_lumaDeconv.setup(k, {6, 6}, {side, side}, 0, kAlpha, kLambda / 2, kLambda, 0);
    d.m_chromaDeconv.setup(k, {6, 6}, {side, side}, true, kLambda, kAlpha);
    cv::Mat planes[3];
    for (auto _ : state) {
        // proc works in place, so the blurred planes are restored before each run, off the clock;
        // otherwise a second iteration would deblur an already restored image.
        state.PauseTiming();
        for (int c = 0; c < 3; ++c) s.blurred[c].copyTo(planes[c]);
        state.ResumeTiming();
        d.proc(planes, true, false, 3);
    }
    report(state, s, planes[0]);
}

// G'MIC as a separate process on the same 8-bit blurred luma (its Gaussian model, sigma 2).
void BM_GmicRichardsonLucy(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const Scene& s = scene(side);
    const std::string in = "/tmp/nx_bench_deblur_in.png", out = "/tmp/nx_bench_deblur_out.pfm";
    cv::Mat b8;
    s.blurred[0].convertTo(b8, CV_8U, 255);
    cv::imwrite(in, b8);
    const std::string cmd = "gmic -v -1 " + in + " deblur_richardsonlucy " + std::to_string(kSigma) +
                            ",20,20 -o " + out + " > /dev/null 2>&1";
    // The time includes starting the process, reading the PNG and writing the result.
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("gmic failed (run scripts/install-bench-peers.sh)");
            return;
        }
    cv::Mat r = cv::imread(out, cv::IMREAD_UNCHANGED), f;
    if (r.channels() > 1) cv::extractChannel(r, r, 0);
    r.convertTo(f, CV_32F, 1.0 / 255);
    report(state, s, f);
}

// End to end on a photograph blurred by a known 15-pixel line at 30 degrees: the kernel is
// estimated from the blurred 8-bit luma, moved so that its centroid is the centre (the estimate
// may come out translated, which would shift the result), and the three planes are deblurred
// tile by tile. Counters: kernel correlation and luma PSNR; with NX_BENCH_CROPS set to a folder
// the sharp, blurred and restored crops around the ladybird are written there side by side.
void BM_EstimateAndDeblurPhoto(benchmark::State& state) {
    cv::Mat bgr = cv::imread("/usr/share/backgrounds/mate/nature/LadyBird.jpg"), ycc;
    if (bgr.empty()) {
        state.SkipWithError("mate-backgrounds is not installed");
        return;
    }
    cv::cvtColor(bgr, ycc, cv::COLOR_BGR2YCrCb);
    std::vector<cv::Mat> p;
    cv::split(ycc, p);
    cv::Mat truth = cv::Mat::zeros(17, 17, CV_32F), line = createLine(15, 30);
    // The line kernel must fit in 17 x 17, or this rectangle is invalid and OpenCV throws.
    line.copyTo(truth(cv::Rect((17 - line.cols) / 2, (17 - line.rows) / 2, line.cols, line.rows)));
    std::vector<cv::Mat> sharp(3), blur8(3), blurF(3), res(3);
    for (int c = 0; c < 3; ++c) {
        p[c].convertTo(sharp[c], CV_32F, 1.0 / 255);
        cv::Mat b;
        cv::filter2D(sharp[c], b, CV_32F, truth, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
        b.convertTo(blur8[c], CV_8U, 255);
        blur8[c].convertTo(blurF[c], CV_32F, 1.0 / 255);
    }
    double corr = 0;
    for (auto _ : state) {
        cv::Mat k(17, 17, CV_32F, cv::Scalar(0));
        CBlurEst est;
        est.setup(blur8[0], k, nullptr);
        est.estimate(1.0f);
        const cv::Moments m = cv::moments(k);
        // Moves the centroid to (8, 8), the middle of the 17 x 17 kernel. A centroid at x = 9.25
        // gives a shift of -1.25. The kernel must have a non-zero sum.
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 8 - m.m10 / m.m00, 0, 1, 8 - m.m01 / m.m00);
        cv::warpAffine(k, k, shift, k.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
        // The shift can push weight over the edge, so the sum is brought back to 1 to keep the
        // image brightness.
        k /= cv::sum(k)[0];
        // Cosine similarity: 1 for the same shape, whatever the scale.
        corr = k.dot(truth) / (cv::norm(k) * cv::norm(truth));
        const int N = 1024;
        CDeblurYUV d;
        d.m_lumaDeconv.setup(k, {8, 8}, {N, N}, 0, kAlpha, kLambda / 2, kLambda, 0);
        d.m_chromaDeconv.setup(k, {8, 8}, {N, N}, true, kLambda, kAlpha);
        std::vector<cv::Mat> in16(3), out16(3), blks;
        CBlockProcP1 bp[3];
        for (int c = 0; c < 3; ++c) {
            // 1.0 maps to 32767 here, and the conversion after the tile loop must undo the same
            // factor.
            blurF[c].convertTo(in16[c], CV_16S, 32767);
            out16[c].create(in16[c].size(), CV_16S);
            bp[c].init(in16[c], out16[c], N, N, false, 16, 32, 1);
        }
        while (getBlocks(bp, 3, blks)) {
            // These are headers on the blocks' own pixels, so what proc writes in place is what
            // doneABlock finds. All three planes must advance together to stay on the same tile.
            cv::Mat planes[3] = {blks[0], blks[1], blks[2]};
            d.proc(planes, true, false, 3);
            for (int c = 0; c < 3; ++c) bp[c].doneABlock();
        }
        for (int c = 0; c < 3; ++c) out16[c].convertTo(res[c], CV_32F, 1.0 / 32767);
    }
    const cv::Rect inner(32, 32, bgr.cols - 64, bgr.rows - 64);
    state.counters["kernel_corr"] = corr;
    state.counters["psnr_blurred"] = psnr(blurF[0](inner), sharp[0](inner));
    state.counters["psnr_out"] = psnr(res[0](inner), sharp[0](inner));
    if (const char* dir = std::getenv("NX_BENCH_CROPS")) {
        auto toBgr = [](const std::vector<cv::Mat>& f) {
            std::vector<cv::Mat> u(3);
            for (int c = 0; c < 3; ++c) f[c].convertTo(u[c], CV_8U, 255);
            cv::Mat m, o;
            cv::merge(u, m);
            cv::cvtColor(m, o, cv::COLOR_YCrCb2BGR);
            return o;
        };
        // Needs a photograph of at least 2010 x 980 pixels.
        const cv::Rect crop(1590, 660, 420, 320);
        cv::Mat row;
        cv::hconcat(std::vector<cv::Mat>{toBgr(sharp)(crop), toBgr(blurF)(crop), toBgr(res)(crop)}, row);
        cv::imwrite(std::string(dir) + "/deblur_ladybird_crops.png", row);
    }
}

}  // namespace

BENCHMARK(BM_EstimateAndDeblurPhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DeconvHL)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeconvHLPlainDft)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeblurYUV)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time matters here because the work is done in a child process, which this process's
// CPU time leaves out.
BENCHMARK(BM_GmicRichardsonLucy)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
