// Tone and colour operations at 12 megapixels (4000 x 3000): the bilateral grid and the local
// histogram equalisation on their own, the adaptive-exposure kernel, and the exported
// nxAdaptiveExposure, nxSharpenDetial, nxAdjustment and nxHLSColorSpaceAdjust on a photograph
// (a synthetic scene when the photograph is not installed).
#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "AdaptiveExposure.h"
#include "BilateralFilter.h"
#include "BilateralLocalHistEq.h"
#include "nxeffects.h"
#include "nxp/system.h"

namespace {

const int kW = 4000, kH = 3000;
const double kMegapixels = kW * kH / 1e6;

// Red, green, blue as 15-bit planes.
const std::vector<cv::Mat>& photo() {
    static const std::vector<cv::Mat> planes = [] {
        cv::Mat bgr =
            cv::imread("/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg", cv::IMREAD_COLOR);
        if (bgr.empty()) {
            bgr.create(kH, kW, CV_8UC3);
            cv::RNG(3).fill(bgr, cv::RNG::UNIFORM, 0, 256);
            cv::GaussianBlur(bgr, bgr, cv::Size(0, 0), 4.0);
        }
        cv::resize(bgr, bgr, cv::Size(kW, kH), 0, 0, cv::INTER_AREA);
        std::vector<cv::Mat> ch, out(3);
        cv::split(bgr, ch);
        for (int i = 0; i < 3; ++i) ch[2 - i].convertTo(out[i], CV_16S, 128.0);
        return out;
    }();
    return planes;
}

const cv::Mat& lightness() {
    static const cv::Mat L = [] {
        cv::Mat f;
        photo()[1].convertTo(f, CV_32F, 1.0 / 32767);
        return f;
    }();
    return L;
}

struct Record {
    NXPImage r{};
    Record() {
        nxNXPImageReAlloc(&r, IMTYPE_16S, kW, kH, 3);
        for (int i = 0; i < 3; ++i) photo()[i].copyTo(cv::Mat(kH, kW, CV_16S, r.plane[i], r.step));
    }
    ~Record() { nxNXPImageReAlloc(&r, IMTYPE_16S, 0, 0, 0); }
};

// Loads the photograph, its lightness and one input record and does nothing else: the peak
// memory of the fixture that the other cases add to.
void BM_Fixture(benchmark::State& state) {
    Record in;
    for (auto _ : state) benchmark::DoNotOptimize(lightness().data);
}

void rate(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// The grid alone: set-up once, then accumulation, blur, normalisation and slicing per run. The
// photograph's lightness is the edge image of every run, so the runs need no fresh copy.
void BM_BilateralGrid(benchmark::State& state) {
    const int sampleS = static_cast<int>(state.range(0));
    BilateralFilter f;
    f.setup(kW, kH, sampleS, 0, 0.f, 1.f, 0.1f);
    cv::Mat img = lightness().clone(), edge = lightness().clone();
    GIMG<float> g(kW, kH, img.ptr<float>(), static_cast<int>(img.step));
    GIMG<float> e(kW, kH, edge.ptr<float>(), static_cast<int>(edge.step));
    for (auto _ : state) f.run(g, e, 0.f);
    rate(state);
}

// The equalisation with the cell size nxAdaptiveExposure derives at 20 regions (175) and a fine one.
void BM_LocalHistEq(benchmark::State& state) {
    const int sampleS = static_cast<int>(state.range(0));
    BilateralLocalHistEq eq;
    eq.setup(kW, kH, sampleS, 0, 0.f, 1.f, 0.01f, 0.f, 1.f, 0.f, 0.4f);
    cv::Mat img = lightness().clone();
    GIMG<float> g(kW, kH, img.ptr<float>(), static_cast<int>(img.step));
    // Equalised in place run after run: an equalised plane keeps a photograph's spread of values.
    for (auto _ : state) eq.run(g, 0.99f, 0.f, 0.15f);
    rate(state);
}

// The kernel as nxAdaptiveExposure calls it (adaptExp 0.5, brightness 0.5), and with the detail split.
void BM_AdaptiveExposureKernel(benchmark::State& state) {
    const bool detail = state.range(0) != 0;
    cv::Mat img;
    for (auto _ : state) {
        state.PauseTiming();
        img = lightness().clone();
        state.ResumeTiming();
        adaptiveExposure(img, detail ? 1 : 0, 175, 16, 0.99326f, 0.15f, 0.f, 0.5f, 0.f, 0.f,
                         detail ? 0.1f : 0.f, detail ? 1.5f : 1.f, 1.f);
    }
    rate(state);
}

void BM_nxAdaptiveExposure(benchmark::State& state) {
    Record in;
    NXPImage out{};
    for (auto _ : state) nxAdaptiveExposure(nullptr, &in.r, &out, 0.5f, 20.f, 0.f, 0.5f, 0.f, 0.f, 0.2f);
    nxNXPImageReAlloc(&out, IMTYPE_16S, 0, 0, 0);
    rate(state);
}

void BM_nxSharpenDetial(benchmark::State& state) {
    const bool detail = state.range(0) != 0;
    Record in;
    NXPImage out{};
    for (auto _ : state)
        nxSharpenDetial(nullptr, &in.r, nullptr, &out, 1.5f, 1.5f, 2.f, 0.01f, detail ? 0.5f : 0.f, 0.f);
    nxNXPImageReAlloc(&out, IMTYPE_16S, 0, 0, 0);
    rate(state);
}

void BM_nxAdjustment(benchmark::State& state) {
    Record in;
    NXPImage out{};
    for (auto _ : state)
        nxAdjustment(nullptr, &in.r, &out, 0, 0.2f, 0.3f, 0.1f, 0.1f, 0.4f, 0.2f, 0.3f, 0.1f, 0.5f);
    nxNXPImageReAlloc(&out, IMTYPE_16S, 0, 0, 0);
    rate(state);
}

void BM_nxHLSColorSpaceAdjust(benchmark::State& state) {
    Record in;
    NXPImage out{};
    for (auto _ : state) nxHLSColorSpaceAdjust(nullptr, &in.r, &out, 2000.f, 2500.f, 0.5f, 0.6f, 20.f);
    nxNXPImageReAlloc(&out, IMTYPE_16S, 0, 0, 0);
    rate(state);
}

}  // namespace

BENCHMARK(BM_Fixture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilateralGrid)
    ->ArgName("sampleS")
    ->Arg(16)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LocalHistEq)
    ->ArgName("sampleS")
    ->Arg(175)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AdaptiveExposureKernel)
    ->ArgName("detail")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_nxAdaptiveExposure)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_nxSharpenDetial)
    ->ArgName("detail")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_nxAdjustment)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_nxHLSColorSpaceAdjust)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    cv::setNumThreads(nxpGetNumThreads());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
