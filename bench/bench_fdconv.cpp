// Frequency-domain convolution walked tile by tile over a 12-megapixel 16-bit plane, the way
// the bokeh blur drives it (block = transform size, border = kernel radius, wrap smoothing,
// overlap 2*radius + 3), against cv::filter2D with the same kernel on the same plane.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BlockProcP1.h"
#include "FDConv.h"

namespace {

const int kW = 4000, kH = 3000;

const cv::Mat& plane16() {
    static const cv::Mat m = [] {
        cv::Mat p(kH, kW, CV_16SC1);
        cv::RNG(1).fill(p, cv::RNG::UNIFORM, 0, 32768);
        cv::GaussianBlur(p, p, cv::Size(0, 0), 3.0);  // photo-like, not white noise
        return p;
    }();
    return m;
}

const cv::Mat& plane32() {
    static const cv::Mat m = [] {
        cv::Mat f;
        plane16().convertTo(f, CV_32F, 1.0 / 32767.0);
        return f;
    }();
    return m;
}

// Normalised disc aperture of the given diameter.
cv::Mat disc(int d) {
    cv::Mat k = cv::Mat::zeros(d, d, CV_32FC1);
    cv::circle(k, cv::Point(d / 2, d / 2), d / 2, cv::Scalar(1.0), cv::FILLED);
    return k / cv::sum(k)[0];
}

void BM_FDConvWalk(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0)), d = static_cast<int>(state.range(1));
    const cv::Mat k = disc(d);
    const int border = d / 2;
    int overlap = 2 * (d / 2) + 3;
    // A 101-pixel kernel leaves a 28-pixel inner block at 128: no room for that overlap.
    if (overlap >= size - 2 * border) overlap = 0;
    CFDConv conv;
    conv.setup(k, cv::Point(d / 2, d / 2), cv::Size(size, size));
    cv::Mat out(kH, kW, CV_16SC1);
    int tiles = 0;
    for (auto _ : state) {
        CBlockProcP1 p;
        p.init(plane16(), out, size, size, false, overlap, border, 1);
        tiles = 0;
        while (cv::Mat* blk = p.getABlock()) {
            conv.convolve(*blk);
            p.doneABlock();
            ++tiles;
        }
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["tiles"] = tiles;
    state.counters["overlap"] = overlap;
    // NX_BENCH_CHECK=1: agreement with the direct filter away from the image edges, in 16-bit
    // steps (off by default: its buffers would count in the walk's peak memory).
    if (std::getenv("NX_BENCH_CHECK")) {
        cv::Mat ref, ref16;
        cv::filter2D(plane32(), ref, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        ref.convertTo(ref16, CV_16S, 32767.0);
        const cv::Rect inner(d, d, kW - 2 * d, kH - 2 * d);
        cv::Mat diff;
        cv::absdiff(out(inner), ref16(inner), diff);
        state.counters["meanAbsDiff"] = cv::mean(diff)[0];
        double worst = 0;
        cv::minMaxLoc(diff, nullptr, &worst);
        state.counters["maxAbsDiff"] = worst;
    }
}

void BM_Filter2D(benchmark::State& state) {
    const int d = static_cast<int>(state.range(0));
    const cv::Mat k = disc(d);
    cv::Mat out(kH, kW, CV_32FC1);
    for (auto _ : state) {
        cv::filter2D(plane32(), out, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

BENCHMARK(BM_FDConvWalk)
    ->ArgNames({"tile", "kernel"})
    ->Args({128, 25})
    ->Args({128, 101})
    ->Args({256, 25})
    ->Args({256, 101})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Filter2D)->ArgName("kernel")->Arg(25)->Arg(101)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
