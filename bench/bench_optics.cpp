// Optical effects on a 4000 x 3000 three-plane record (the photograph resized, or a synthetic
// scene when the photograph is not installed).
#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nxeffects.h"
#include "nxpimage.h"

namespace {

constexpr int kW = 4000, kH = 3000;

// Loaded on the first call and then shared by all the benchmarks here. Each one reads the same
// record, so an operation that wrote to its input would change the later measurements.
NXPImage& source() {
    static NXPImage rec = [] {
        NXPImage r{};
        nxNXPImageReAlloc(&r, IMTYPE_16S, kW, kH, 3);
        cv::Mat bgr =
            cv::imread("/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg", cv::IMREAD_COLOR);
        if (bgr.empty()) {
            bgr.create(kH, kW, CV_8UC3);
            cv::randu(bgr, 0, 255);
            // A size of 0 x 0 lets OpenCV derive the kernel from sigma 6, which turns the pixel
            // noise into soft blobs.
            cv::GaussianBlur(bgr, bgr, cv::Size(0, 0), 6);
        }
        cv::resize(bgr, bgr, cv::Size(kW, kH), 0, 0, cv::INTER_AREA);
        std::vector<cv::Mat> ch, planes;
        cv::split(bgr, ch);
        NXPImToMats(&r, planes);
        // OpenCV splits into blue, green, red, so the index is reversed to put red in plane 0; 255
        // becomes 32767. The planes already have the right size and type, so convertTo writes into
        // the record's memory and does not allocate.
        for (int p = 0; p < 3; ++p) ch[2 - p].convertTo(planes[p], CV_16S, 32767.0 / 255.0);
        return r;
    }();
    return rec;
}

template <typename Op>
void run(benchmark::State& state, Op op) {
    source();  // load outside the timed loop
    // Kept across the iterations and released once after the loop by reallocating it to zero size.
    NXPImage out{};
    for (auto _ : state) {
        if (op(&source(), &out) != 1) state.SkipWithError("operation failed");
    }
    nxNXPImageReAlloc(&out, IMTYPE_16S, 0, 0, 0);
    // Items are pixels, so the report shows pixels per second. The product starts with the 64-bit
    // iteration count: 200 runs of 12 million pixels would already overflow an int.
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

// The angle comes from the registered argument and is captured by value. The spin and zoom cases
// pass 0 for it and the middle of the image instead.
void MotionLinear(benchmark::State& s) {
    const int angle = static_cast<int>(s.range(0));
    run(s,
        [angle](NXPImage* in, NXPImage* out) { return nxMotionBlur(nullptr, in, out, 3, 20, 0, 0, angle); });
}
void MotionSpin(benchmark::State& s) {
    run(s,
        [](NXPImage* in, NXPImage* out) { return nxMotionBlur(nullptr, in, out, 0, 20, kW / 2, kH / 2, 0); });
}
void MotionZoom(benchmark::State& s) {
    run(s,
        [](NXPImage* in, NXPImage* out) { return nxMotionBlur(nullptr, in, out, 1, 20, kW / 2, kH / 2, 0); });
}
void FishEye(benchmark::State& s) {
    run(s, [](NXPImage* in, NXPImage* out) {
        return nxFishEyeDistortion(nullptr, in, out, 1, kW / 2, kH / 2, 0.6f);
    });
}

void SplitPrism(benchmark::State& s) {
    const int n = static_cast<int>(s.range(0));
    run(s, [n](NXPImage* in, NXPImage* out) {
        return nxSplitPrism(nullptr, in, out, nullptr, kH / 2, kW / 2, 0.1f, 45, 50, n, 1);
    });
}
void StarFilter(benchmark::State& s) {
    run(s, [](NXPImage* in, NXPImage* out) {
        return nxStarFilter(nullptr, in, out, 0, 0, 4, 0.5f, 1.0f, 0.1f, 20, 0.1f, 1.0f, 0, 0, 0.5f, 0.5f,
                            nullptr);
    });
}

}  // namespace

// Real time is used because work done on other threads would be missing from the main thread's CPU
// time.
BENCHMARK(MotionLinear)->Arg(45)->Arg(30)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MotionSpin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MotionZoom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FishEye)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SplitPrism)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StarFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
