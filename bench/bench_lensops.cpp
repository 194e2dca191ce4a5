// The lens blurs as the effect plug-in calls them, with its default aperture (101 pixels, five
// curved blades), on a 12-megapixel record and on its 1000 x 750 preview (dec 4). The CPU column
// is the whole process's CPU time. bench/lens_peers.sh runs them beside GEGL.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nxeffects.h"
#include "nxp/system.h"
#include "nxpimage.h"

namespace {

const int kW = 4000, kH = 3000;

// Three-plane 16-bit record at 1/dec of 4000 x 3000: the large mate-backgrounds photograph
// (a photo-like synthetic scene with scattered highlights when it is missing).
NXPImage makePhoto(int dec) {
    NXPImage r{};
    nxNXPImageReAlloc(&r, IMTYPE_16S, kW / dec, kH / dec, 3);
    r.origImInfo = NXROI{dec, 0, 0, kW, kH};
    std::vector<cv::Mat> planes;
    NXPImToMats(&r, planes);
    cv::Mat img = cv::imread("/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg");
    if (!img.empty()) {
        cv::resize(img, img, cv::Size(kW / dec, kH / dec), 0, 0, cv::INTER_AREA);
        std::vector<cv::Mat> c;
        cv::split(img, c);
        for (int i = 0; i < 3; ++i) c[2 - i].convertTo(planes[i], CV_16S, 128.0);
        return r;
    }
    cv::RNG rng(7);
    for (cv::Mat& p : planes) {
        rng.fill(p, cv::RNG::UNIFORM, 2000, 20000);
        cv::GaussianBlur(p, p, cv::Size(0, 0), 4.0 / dec);
        for (int i = 0; i < 200; ++i)
            cv::circle(p, cv::Point(rng.uniform(0, p.cols), rng.uniform(0, p.rows)), 1, cv::Scalar(32767),
                       -1);
    }
    return r;
}

// 8-bit map of the record's size: a radial ramp (blur map) or a top-to-bottom ramp (depth).
NXPImage makeMap(const NXPImage& img, bool radial) {
    NXPImage m{};
    nxNXPImageReAlloc(&m, IMTYPE_8U, img.width, img.height, 1);
    m.origImInfo = img.origImInfo;
    std::vector<cv::Mat> p;
    NXPImToMats(&m, p);
    const double cx = img.width / 2.0, cy = img.height / 2.0, rmax = std::hypot(cx, cy);
    for (int y = 0; y < img.height; ++y) {
        unsigned char* row = p[0].ptr<unsigned char>(y);
        for (int x = 0; x < img.width; ++x)
            row[x] = static_cast<unsigned char>(radial ? 255.0 * std::hypot(x - cx, y - cy) / rmax
                                                       : 255.0 * y / (img.height - 1));
    }
    return m;
}

// With NX_BENCH_EXPORT naming a folder, the full-size inputs are also written there for the
// outside peers: photo.png (16 bits per channel) and blurmap.png.
void exportInputs(const NXPImage& photo, const NXPImage& map) {
    const char* dir = std::getenv("NX_BENCH_EXPORT");
    if (!dir) return;
    std::vector<cv::Mat> planes, m, bgr(3);
    NXPImToMats(const_cast<NXPImage*>(&photo), planes);
    NXPImToMats(const_cast<NXPImage*>(&map), m);
    for (int i = 0; i < 3; ++i) planes[2 - i].convertTo(bgr[i], CV_16U, 2.0);
    cv::Mat img;
    cv::merge(bgr, img);
    cv::imwrite(std::string(dir) + "/photo.png", img);
    cv::imwrite(std::string(dir) + "/blurmap.png", m[0]);
}

struct Inputs {
    NXPImage photo, blurMap, depthMap, aperture, out;
    explicit Inputs(int dec) : photo(makePhoto(dec)), aperture{}, out{} {
        blurMap = makeMap(photo, true);
        depthMap = makeMap(photo, false);
        nxLensAperture(nullptr, &aperture, 101, 5, -0.2f, 30.0f, -0.5f, 0.0f);
        if (dec == 1) exportInputs(photo, blurMap);
        // NX_BENCH_WORKERS replaces the engine's worker count (for the speed-up over one worker).
        if (const char* w = std::getenv("NX_BENCH_WORKERS")) nxpSetNumThreads(std::atoi(w));
    }
};

// Built on first use, so that a filtered run holds only the records it measures.
Inputs& inputs(int dec) {
    if (dec == 1) {
        static Inputs full(1);
        return full;
    }
    static Inputs preview(4);
    return preview;
}

// Arguments: dec, amount in hundredths.
void BM_LensBlur(benchmark::State& state) {
    Inputs& in = inputs(static_cast<int>(state.range(0)));
    const float amount = static_cast<float>(state.range(1)) / 100.0f;
    for (auto _ : state) {
        const int rc =
            nxLensBlur(nullptr, &in.photo, &in.out, &in.blurMap, &in.aperture, 1, amount, 0.0f, 0.85f);
        if (rc != 1) state.SkipWithError("nxLensBlur failed");
    }
    state.SetLabel(state.range(0) == 1 ? "4000x3000" : "1000x750 dec 4");
}

void BM_LensBlurDOF(benchmark::State& state) {
    Inputs& in = inputs(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Focus in the middle of the depth range so that both passes run.
        const int rc = nxLensBlurDOF(nullptr, &in.photo, &in.out, &in.depthMap, &in.aperture, 128, 10.0f,
                                     0.1f, 0.1f, 0.0f, 0.85f);
        if (rc != 1) state.SkipWithError("nxLensBlurDOF failed");
    }
    state.SetLabel(state.range(0) == 1 ? "4000x3000" : "1000x750 dec 4");
}

}  // namespace

BENCHMARK(BM_LensBlur)
    ->Args({1, 100})
    ->Args({1, 25})
    ->Args({4, 100})
    ->Args({4, 25})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_LensBlurDOF)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK_MAIN();
