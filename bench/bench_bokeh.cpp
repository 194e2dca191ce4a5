// Layered bokeh blur on a 12-megapixel three-plane image, against a single spatial convolution
// with the largest disc kernel of the level list over the same planes.
//   build/bin/bench_bokeh --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "aperture.h"
#include "bokeh.h"
#include "depthblurmap.h"
#include "kernelresize.h"

namespace {

constexpr int kW = 4000, kH = 3000, kAperture = 101;

// Three 15-bit planes from a photograph (a synthetic scene when it is missing).
const std::vector<cv::Mat>& inputPlanes() {
    static std::vector<cv::Mat> planes = [] {
        cv::Mat img = cv::imread("/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg");
        if (img.empty()) {
            img.create(kH / 8, kW / 8, CV_8UC3);
            cv::randu(img, 0, 255);
        }
        cv::resize(img, img, cv::Size(kW, kH), 0, 0, cv::INTER_AREA);
        std::vector<cv::Mat> c, p(3);
        cv::split(img, c);
        for (int i = 0; i < 3; ++i) c[i].convertTo(p[i], CV_16S, 128.0);
        return p;
    }();
    return planes;
}

// The aperture record as the lens-aperture operation draws it with the plug-in's defaults.
std::vector<cv::Mat>& aperturePlanes() {
    static std::vector<cv::Mat> ap = [] {
        std::vector<cv::Mat> a;
        for (int p = 0; p < 3; ++p) {
            cv::Mat img(2 * kAperture - 1, 2 * kAperture - 1, CV_8UC1), s;
            drawAperture(img, 5, -0.2f, 30.0f, -0.5f, 0.8f);
            cv::blur(img, img, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
            img.convertTo(s, CV_16S, 128.0);
            cv::Mat out = cv::Mat::zeros(kAperture, kAperture, CV_16SC1);
            resizeFilterKernel(s, out, 0.5f);
            a.push_back(out);
        }
        return a;
    }();
    return ap;
}

// Blur map rising from 0 at the top to 255 at the bottom.
const cv::Mat& rampMap() {
    static cv::Mat m = [] {
        cv::Mat r(kH, kW, CV_8UC1);
        for (int y = 0; y < kH; ++y) r.row(y).setTo(y * 255 / (kH - 1));
        return r;
    }();
    return m;
}

void copyPlanes(std::vector<cv::Mat>& dst) {
    dst.resize(3);
    for (int i = 0; i < 3; ++i) inputPlanes()[i].copyTo(dst[i]);
}

void BM_RunBokeh(benchmark::State& state) {
    const double amount = state.range(0) / 100.0;
    std::vector<cv::Mat> planes;
    for (auto _ : state) {
        state.PauseTiming();
        copyPlanes(planes);
        state.ResumeTiming();
        benchmark::DoNotOptimize(runBokeh(planes, aperturePlanes(), rampMap(), nullptr, amount, 1.0f, 0.85f));
    }
}
BENCHMARK(BM_RunBokeh)->Arg(25)->Arg(100)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Depth of field: background pass behind the zone of sharpness, foreground pass in front of it.
void BM_DepthOfField(benchmark::State& state) {
    const cv::Mat& depth = rampMap();
    cv::Mat far(kH, kW, CV_8UC1), near(kH, kW, CV_8UC1);
    depthMapToBlurMap(depth, far, 1, 128.0f, 40.0f);
    depthMapToBlurMap(depth, near, 0, 128.0f, 40.0f);
    cv::GaussianBlur(far, far, cv::Size(0, 0), 1.5);
    cv::GaussianBlur(near, near, cv::Size(0, 0), 1.5);
    std::vector<cv::Mat> planes;
    for (auto _ : state) {
        state.PauseTiming();
        copyPlanes(planes);
        state.ResumeTiming();
        benchmark::DoNotOptimize(runBokeh(planes, aperturePlanes(), far, nullptr, 1.0, 1.0f, 0.85f));
        benchmark::DoNotOptimize(
            runBokehForeground(planes, aperturePlanes(), near, nullptr, 1.0f, 0.0f, 1.0f));
    }
}
BENCHMARK(BM_DepthOfField)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The outside comparison: one spatial convolution of the three planes with the aperture scaled
// to the largest level of the amount-1 list (level 214, radius 2 * 214 * 50 / 255 = 83.9).
void BM_Filter2DLargestDisc(benchmark::State& state) {
    const float radius = 2.0f * 214.0f * 1.0f * static_cast<float>(kAperture / 2) / 255.0f;
    cv::Mat k, kf;
    resizeFilterKernel(aperturePlanes()[0], k, radius / static_cast<float>(kAperture / 2));
    k.convertTo(kf, CV_32F, 1.0 / cv::sum(k)[0]);
    std::vector<cv::Mat> out(3);
    state.counters["kernel"] = k.rows;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) cv::filter2D(inputPlanes()[i], out[i], -1, kf);
        benchmark::DoNotOptimize(out[2].data);
    }
}
BENCHMARK(BM_Filter2DLargestDisc)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
