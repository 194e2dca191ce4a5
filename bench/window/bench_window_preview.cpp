// The window's preview path on a 24-megapixel photograph: the region copy at the view's scale
// divisor, the filter chain, the display conversion and the placement into the view image, for
// a 1.5-megapixel view (6000 x 4000 at zoom 1/4). Also the peak memory with the split view on
// and one mask stroke painted.
//   bench_window_preview [PHOTO]   (default LadyBird.jpg of mate-backgrounds)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QStandardPaths>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "MyMainWindow.h"
#include "NXPrompt.h"
#include "NxImage.h"
#include "NxImProc.h"
#include "nxtrace.h"

namespace {

// The fixture reads this once, when bench() first builds it, so main() has to set it before the
// benchmarks run.
std::string gPhoto = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";

// The whole window with its 24-megapixel input, built once and shared by the cases below. Filter
// selection and preview images therefore carry over from one case to the next.
struct Bench {
    Bench() {
        cv::Mat photo = cv::imread(gPhoto, cv::IMREAD_COLOR);
        // Without a photograph a flat 600 x 400 image takes its place; it has the same 3:2 shape
        // and is enlarged like a real one.
        if (photo.empty()) photo = cv::Mat(400, 600, CV_8UC3, cv::Scalar(40, 120, 60));
        cv::resize(photo, photo, cv::Size(6000, 4000), 0, 0, cv::INTER_CUBIC);
        // 24 million samples per plane, so the three planes take 144 MB.
        for (auto& p : planes) p.resize(std::size_t(6000) * 4000);
        for (int y = 0; y < 4000; ++y) {
            const cv::Vec3b* row = photo.ptr<cv::Vec3b>(y);
            // Blue, green, red turns into red, green, blue planes, and 255 becomes 32640.
            for (int x = 0; x < 6000; ++x)
                for (int c = 0; c < 3; ++c) planes[c][std::size_t(y) * 6000 + x] = uint16_t(row[x][2 - c] * 128);
        }
        // The real filters count as present only with at least two scripts in the folder;
        // otherwise the test filters are used. The environment is set before the window is
        // constructed so that it is in place for the start-up, and the presets go to a temporary
        // folder.
        const bool real = QDir(NX_BENCH_FILTERS).entryList({"*.js"}).size() > 1;
        qputenv("NX_FILTERS_DIR", real ? NX_BENCH_FILTERS : NX_BENCH_TEST_FILTERS);
        qputenv("NX_PLUGINS_DIR", NX_BENCH_PLUGINS);
        qputenv("NX_PRESETS_DIR", QDir::tempPath().toUtf8() + "/nx-bench-presets");
        piParam record{};
        // 12000 is the row length in bytes: 6000 samples of two bytes.
        window.reset(new MyMainWindow(reinterpret_cast<uchar*>(planes[0].data()),
                                      reinterpret_cast<uchar*>(planes[1].data()),
                                      reinterpret_cast<uchar*>(planes[2].data()), 12000, 6000, 4000, 0x10, &record));
        window->m_windowReady = true;
        NxImage* canvas = window->firstCanvas();
        // 1500 x 1000 at zoom 0.25 covers exactly 6000 x 4000 image pixels, so the whole
        // photograph is in view.
        canvas->resize(1500, 1000);
        canvas->setZoom(0.25);
    }
    // Finds the filter by its displayed name and selects its row as a user would. False means that
    // no row has this name.
    bool select(const QString& name) {
        for (int r = 0; r < window->filterList->count(); ++r)
            if (window->filterList->item(r)->text() == name) {
                window->filterAtIndexSelected(r);
                return true;
            }
        return false;
    }
    // Declared before window so that it is destroyed after it: the window was given raw pointers
    // into these buffers.
    std::vector<uint16_t> planes[3];
    std::unique_ptr<MyMainWindow> window;
};

// Built on first use rather than at program start, because widgets need the QApplication that
// main() creates.
Bench& bench() {
    static Bench b;
    return b;
}

void preview(benchmark::State& state, const char* filter) {
    Bench& b = bench();
    if (!b.select(filter)) {
        state.SkipWithError("filter not installed");
        return;
    }
    for (auto _ : state) {
        // What a slider release does, without the resize delay.
        const int rc = b.window->m_imageData->doFilter(b.window->m_currentFilterFile);
        if (rc != 1) state.SkipWithError("run failed");
    }
    // The size of the reduced input, reported so that a time can be related to the pixels
    // processed. The first factor is a double, so the product is too.
    state.counters["preview_px"] = double(b.window->m_imageData->m_previewIn_p->width) *
                                   b.window->m_imageData->m_previewIn_p->height;
}

void BM_PreviewCreativeBlur(benchmark::State& s) { preview(s, "Lens - Creative Blur"); }
void BM_PreviewWarmth(benchmark::State& s) { preview(s, "Filter - Warmth"); }

// The stages of one preview run, apart.
void BM_StageRegionCopy(benchmark::State& state) {
    Bench& b = bench();
    b.select("Filter - Warmth");
    for (auto _ : state) b.window->m_imageData->setupIOImages();
}

void BM_StageFilterChain(benchmark::State& state) {
    Bench& b = bench();
    b.select("Filter - Warmth");
    // The input is prepared once outside the loop, so only the filter chain is timed.
    b.window->m_imageData->setupIOImages();
    for (auto _ : state) b.window->m_imageData->runModule(b.window->m_currentFilterFile);
}

void BM_StageDisplayAndPlacement(benchmark::State& state) {
    Bench& b = bench();
    b.select("Filter - Warmth");
    b.window->m_imageData->setupIOImages();
    // Runs the chain once so that the timed step has a filter result to convert and place.
    b.window->m_imageData->runModule(b.window->m_currentFilterFile);
    for (auto _ : state) b.window->m_imageData->handleFilterDone(1);
}

// Uses the processed image left behind by an earlier run in the shared window. It therefore
// depends on the registration order, and is skipped when no such image exists.
void BM_StagePlacement(benchmark::State& state) {
    Bench& b = bench();
    MyImageData* d = b.window->m_imageData;
    if (!d->m_procImage_p) {
        state.SkipWithError("no preview yet");
        return;
    }
    for (auto _ : state) d->showImageInPreview(d->m_procImage_p, d->m_previewRect);
}

// The peak covers the life of the process and is not reset, so it includes the fixture and the
// cases run before. ru_maxrss is in kB on Linux.
void BM_PeakMemorySplitAndMask(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        b.window->doSplitView(1);
        QPoint p0(2000, 2000), p1(2600, 2200);
        b.window->m_imageData->drawAlphaLine(p0, p1, 30, 1, 10);
        b.window->m_imageData->onStarMaskUpdated();
        b.window->doSplitView(0);
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_MB"] = double(u.ru_maxrss) / 1024.0;
}

// Three repetitions of ten runs, with only the aggregates such as mean and deviation printed.
BENCHMARK(BM_PreviewCreativeBlur)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PreviewWarmth)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StageRegionCopy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StageFilterChain)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StageDisplayAndPlacement)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StagePlacement)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PeakMemorySplitAndMask)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // A last argument without a leading dash is the photograph. Lowering argc hides it from Qt and
    // the benchmark library, which parse the rest.
    if (argc > 1 && argv[argc - 1][0] != '-') gPhoto = argv[--argc];
    // Has to be set before the QApplication is created, which picks its platform then. Offscreen
    // needs no display, and the test mode below keeps the standard paths apart from the user's
    // own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("NuvexLabsBench");
    QCoreApplication::setApplicationName("nuvexvistrel-bench");
    // Both globals are in place before the first benchmark builds the window.
    gNxTrace_p = new NxTrace;
    gNxLib_p = new NxImProc;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
