// Hyper-Laplacian deconvolution of a grey photograph blurred by a known Gaussian (circular
// boundaries), at 1024^2 and 2048^2: CDeconvHL against a straightforward cv::dft version of the
// same half-quadratic iteration (same kernel, beta schedule and shrinkage table). Counters give
// the PSNR of the blurred and the restored plane against the sharp original.
// NX_BENCH_WRITE=dir writes sharp_N.png, blurred_N.png and restored_N.png (16-bit) for a side-by-side run of
// another tool; NX_BENCH_PSNR=file:N prints the PSNR of a 16-bit grey file against sharp_N.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DeconvHL.h"
#include "SimpleFilter.h"

namespace {

const float kSigma = 2.0f, kLambda = 2000.0f, kAlpha = 0.5f;

cv::Mat kernel() { return createGaussian(13, kSigma); }

// Grey centre crop of the photograph (a smooth synthetic plane when it is not installed).
const cv::Mat& sharp(int n) {
    // Inserting into a std::map does not move its elements, so references returned for one size
    // stay valid when another is added.
    static std::map<int, cv::Mat> cache;
    cv::Mat& m = cache[n];
    if (m.empty()) {
        cv::Mat img = cv::imread("/usr/share/backgrounds/mate/nature/LadyBird.jpg", cv::IMREAD_GRAYSCALE);
        if (img.empty()) {
            img.create(n, n, CV_8U);
            // The fixed seed gives the same synthetic plane in every run, which keeps the PSNR
            // figures comparable.
            cv::RNG(1).fill(img, cv::RNG::UNIFORM, 0, 256);
            cv::GaussianBlur(img, img, cv::Size(0, 0), 3.0);
        }
        if (img.cols < n || img.rows < n) {
            // Scales by the shorter side so that the crop fits: for n = 2048 a 3000 x 1500 image
            // grows by 1.365 to 4096 x 2048.
            const double s = static_cast<double>(n) / std::min(img.cols, img.rows);
            cv::resize(img, img, cv::Size(), s, s, cv::INTER_CUBIC);
        }
        img(cv::Rect((img.cols - n) / 2, (img.rows - n) / 2, n, n)).convertTo(m, CV_32F, 1.0 / 255);
    }
    return m;
}

const cv::Mat& blurred(int n) {
    static std::map<int, cv::Mat> cache;
    cv::Mat& b = cache[n];
    if (b.empty()) {
        CDeconvHL d;
        // The blur comes from the class's own convolve, which needs setup first. The result stays
        // in floating point, with no 8-bit rounding.
        d.setup(kernel(), {6, 6}, {n, n}, true, kLambda, kAlpha);
        b.create(n, n, CV_32F);
        d.convolve(sharp(n), b);
    }
    return b;
}

double psnr(const cv::Mat& a, const cv::Mat& b) {
    return 10 * std::log10(1.0 / (cv::norm(a, b, cv::NORM_L2SQR) / static_cast<double>(a.total())));
}

// The same iteration written directly on cv::dft complex spectra.
void deconvolveCvDft(const cv::Mat& y, cv::Mat& x) {
    const int n = y.rows;
    const cv::Mat k = kernel();
    // clone gives each plane its own zeros; plain assignment would make all three share one
    // buffer.
    cv::Mat kp = cv::Mat::zeros(n, n, CV_32F), dxp = kp.clone(), dyp = kp.clone();
    // Wraps the kernel so that its centre lies at (0, 0) and the restored image is not shifted:
    // for n = 2048, row 0 goes to row 2042 and row 12 to row 6.
    for (int i = 0; i < k.rows; ++i)
        for (int j = 0; j < k.cols; ++j)
            kp.at<float>((i - k.rows / 2 + n) % n, (j - k.cols / 2 + n) % n) = k.at<float>(i, j);
    dxp.at<float>(0, 0) = dyp.at<float>(0, 0) = -1;
    // The +1 at the far end is position -1 on a circular grid, so convolution yields next pixel
    // minus current pixel.
    dxp.at<float>(0, n - 1) = dyp.at<float>(n - 1, 0) = 1;
    cv::Mat K, DX, DY, Y, N1, P1, P2, tmp;
    cv::dft(kp, K, cv::DFT_COMPLEX_OUTPUT);
    cv::dft(dxp, DX, cv::DFT_COMPLEX_OUTPUT);
    cv::dft(dyp, DY, cv::DFT_COMPLEX_OUTPUT);
    cv::dft(y, Y, cv::DFT_COMPLEX_OUTPUT);
    cv::mulSpectrums(Y, K, N1, 0, true);
    auto power = [](const cv::Mat& s) {
        std::vector<cv::Mat> c;
        cv::split(s, c);
        return cv::Mat(c[0].mul(c[0]) + c[1].mul(c[1]));
    };
    P1 = power(K);
    P2 = power(DX) + power(DY);
    // The blurred image is the starting estimate, so the first gradients are taken from it.
    y.copyTo(x);
    const cv::Mat kx = (cv::Mat_<float>(1, 2) << -1, 1), ky = kx.t();
    const cv::Mat tx = (cv::Mat_<float>(1, 2) << 1, -1), ty = tx.t();
    // wx and wy are allocated here because the shrinkage loop writes through raw pointers.
    cv::Mat gx, gy, wx(n, n, CV_32F), wy(n, n, CV_32F), a, b, num, X;
    double beta = 1;
    // Six steps run, with beta from 1 to about 181; step also picks the table row, so the growth
    // factor and the table belong together.
    for (int step = 0; beta < 256.0; ++step, beta *= 2.8284271247461903) {
        cv::filter2D(x, gx, CV_32F, kx, cv::Point(0, 0), 0, cv::BORDER_REFLECT_101);
        gx.col(n - 1).setTo(0);
        cv::filter2D(x, gy, CV_32F, ky, cv::Point(0, 0), 0, cv::BORDER_REFLECT_101);
        gy.row(n - 1).setTo(0);
        // One flat row holds the gradient levels from index 0 and their shrunk values from index
        // 23, so level e[j] pairs with e[23 + j].
        const float* e = hlTableEntry(step, static_cast<int>(10 * kAlpha));
        const int levels = hlTableLevels(static_cast<int>(10 * kAlpha));
        // Runs the same look-up for both directions. Indexing from 0 to n * n through one pointer
        // relies on the matrices having no gaps between rows.
        for (auto [g, w] : {std::pair<cv::Mat*, cv::Mat*>{&gx, &wx}, {&gy, &wy}})
            for (int i = 0; i < n * n; ++i) {
                const float v = std::min(e[levels - 1], std::max(e[0], g->ptr<float>()[i]));
                int j = 0;
                while (j < levels - 2 && v >= e[j + 1]) ++j;
                // Linear interpolation between neighbouring entries: with levels 0 and 2, v = 0.5
                // takes the first value plus a quarter of the step to the second.
                w->ptr<float>()[i] = e[23 + j] + (v - e[j]) * (e[24 + j] - e[23 + j]) / (e[j + 1] - e[j]);
            }
        cv::filter2D(wx, a, CV_32F, tx, cv::Point(1, 0), 0, cv::BORDER_REFLECT_101);
        // Column 0 has no left neighbour; clearing it drops the value made up from the reflected
        // border.
        a.col(0).setTo(0);
        cv::filter2D(wy, b, CV_32F, ty, cv::Point(0, 1), 0, cv::BORDER_REFLECT_101);
        b.row(0).setTo(0);
        const float c = static_cast<float>(beta / kLambda);
        cv::dft(a + b, num, cv::DFT_COMPLEX_OUTPUT);
        // Solves the quadratic step per frequency: blurred data plus c times the shrunk gradients,
        // over |K|^2 plus c times the gradient power.
        num = N1 + c * num;
        const cv::Mat den = P1 + c * P2;
        std::vector<cv::Mat> parts;
        cv::split(num, parts);
        // den has one channel, so the real and imaginary parts are divided separately.
        parts[0] /= den;
        parts[1] /= den;
        cv::merge(parts, X);
        cv::dft(X, x, cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    }
}

void BM_DeconvHL(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const cv::Mat& y = blurred(n);
    CDeconvHL d;
    d.setup(kernel(), {6, 6}, {n, n}, true, kLambda, kAlpha);
    cv::Mat x;
    for (auto _ : state) {
        d.deconvolve(y, x);
        benchmark::DoNotOptimize(x.data);
    }
    state.counters["psnrBlurred"] = psnr(y, sharp(n));
    state.counters["psnrRestored"] = psnr(x, sharp(n));
}

void BM_DeconvHLCvDft(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const cv::Mat& y = blurred(n);
    cv::Mat x;
    for (auto _ : state) {
        // Each timed call rebuilds the kernel and fixed spectra, which BM_DeconvHL prepares before
        // its loop.
        deconvolveCvDft(y, x);
        benchmark::DoNotOptimize(x.data);
    }
    state.counters["psnrRestored"] = psnr(x, sharp(n));
}

BENCHMARK(BM_DeconvHL)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeconvHLCvDft)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// Files for a side-by-side run of another tool, and the PSNR of its result.
const bool kFiles = [] {
    // This initialiser runs before main, so files are written ahead of the benchmarks, which then
    // run as usual. The caches are function-local statics, built on first use and therefore ready
    // this early.
    if (const char* dir = std::getenv("NX_BENCH_WRITE")) {
        for (int n : {1024, 2048}) {
            cv::Mat s16, b16;
            sharp(n).convertTo(s16, CV_16U, 65535);
            blurred(n).convertTo(b16, CV_16U, 65535);
            cv::imwrite(std::string(dir) + "/sharp_" + std::to_string(n) + ".png", s16);
            cv::imwrite(std::string(dir) + "/blurred_" + std::to_string(n) + ".png", b16);
            CDeconvHL d;
            d.setup(kernel(), {6, 6}, {n, n}, true, kLambda, kAlpha);
            cv::Mat x, x16;
            d.deconvolve(blurred(n), x);
            // The conversion clips overshoot: a restored value of -0.01 is stored as 0 and 1.02 as
            // 65535.
            x.convertTo(x16, CV_16U, 65535);
            cv::imwrite(std::string(dir) + "/restored_" + std::to_string(n) + ".png", x16);
        }
    }
    if (const char* spec = std::getenv("NX_BENCH_PSNR")) {
        const std::string s(spec);
        // Splitting at the last colon lets the path itself contain colons, as in a:b.png:1024.
        const auto colon = s.rfind(':');
        const int n = std::stoi(s.substr(colon + 1));
        cv::Mat f = cv::imread(s.substr(0, colon), cv::IMREAD_ANYDEPTH | cv::IMREAD_GRAYSCALE), g;
        // An unreadable file gives an empty matrix, so this size test catches it too.
        if (f.size() != cv::Size(n, n)) {
            std::printf("%s: not a %d x %d grey image\n", spec, n, n);
            std::exit(1);
        }
        // Depths other than 16-bit are scaled as 0 to 255.
        f.convertTo(g, CV_32F, f.depth() == CV_16U ? 1.0 / 65535 : 1.0 / 255);
        std::printf("PSNR %s: %.2f dB (blurred %.2f dB)\n", spec, psnr(g, sharp(n)),
                    psnr(blurred(n), sharp(n)));
        // Exits before main, so no benchmark runs in this mode.
        std::exit(0);
    }
    // The value is unused; returning it gives the constant an initialiser to run.
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
