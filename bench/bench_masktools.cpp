// Mask display and flood fill on 24 megapixels against their plain OpenCV equivalents, and
// the redraw after one brush stroke at 2 megapixels (stroke plus trimap tint).
#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "nxeffectops.h"

namespace {

// A display image and a trimap: keep on the left, cut on the right, a compute band and
// brush-fixed levels between them.
struct Scene {
    int w, h;
    cv::Mat disp, mask;
    Scene(int w_, int h_) : w(w_), h(h_), disp(h_, w_, CV_8UC4), mask(h_, w_, CV_8UC1) {
        cv::randu(disp, 0, 256);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int band = x * 8 / w;
                // Eight vertical bands: for w = 6000 each is 750 columns wide, giving 255 up to x
                // = 2249, 126 up to 2999, 129 up to 3749 and 1 beyond.
                mask.at<unsigned char>(y, x) = band < 3 ? 255 : (band > 4 ? 1 : (band == 3 ? 126 : 129));
            }
    }
};

Scene& scene24() {
    // Built once and shared by the full-size benchmarks, so any of them that alters pixels must
    // work on a clone.
    static Scene s(6000, 4000);
    return s;
}

void BM_ShowImageAlpha(benchmark::State& state) {
    Scene& s = scene24();
    const int type = static_cast<int>(state.range(0));
    unsigned char tint[3] = {100, 100, 100};
    // The picture is drawn into this copy, which carries over from one iteration to the next.
    cv::Mat d = s.disp.clone();
    for (auto _ : state)
        nxShowImageAlpha(d.data, static_cast<int>(d.step), s.w, s.h, s.mask.data, static_cast<int>(s.mask.step), 255,
                         0, type, tint);
    // The 64-bit iteration count comes first, so the whole product is computed in 64 bits.
    state.SetItemsProcessed(state.iterations() * s.w * s.h);
}

// The same pictures with OpenCV's whole-image calls.
void BM_ShowImageAlphaOpenCV(benchmark::State& state) {
    Scene& s = scene24();
    const int type = static_cast<int>(state.range(0));
    cv::Mat d = s.disp.clone(), odd, keep, cut, fixed, even;
    for (auto _ : state) {
        if (type == 5) {
            cv::cvtColor(s.mask, d, cv::COLOR_GRAY2BGRA);
            continue;
        }
        // Darkens the colours by an eighth to make room for the tint; the factor 1.0 leaves alpha
        // alone.
        cv::multiply(d, cv::Scalar(0.875, 0.875, 0.875, 1.0), d);
        cv::bitwise_and(s.mask, 1, odd);
        cv::compare(s.mask, 255, keep, cv::CMP_EQ);
        cv::compare(s.mask, 1, cut, cv::CMP_EQ);
        cv::compare(odd, 0, even, cv::CMP_EQ);
        // Odd levels other than 255 and 1: for 129 it is 255 ^ 0 = 255, for 255 it is 255 ^ 255 =
        // 0, and for 126 both sides are 0.
        cv::bitwise_xor(odd * 255, keep | cut, fixed);
        // The four masks do not overlap and together cover every level, so each pixel gets exactly
        // one tint.
        cv::add(d, cv::Scalar(85, 0, 0, 0), d, even);
        cv::add(d, cv::Scalar(0, 85, 0, 0), d, keep);
        cv::add(d, cv::Scalar(0, 0, 85, 0), d, cut);
        cv::add(d, cv::Scalar(0, 85, 85, 0), d, fixed);
    }
    state.SetItemsProcessed(state.iterations() * s.w * s.h);
}

void BM_FloodFillAlpha(benchmark::State& state) {
    Scene& s = scene24();
    for (auto _ : state) {
        state.PauseTiming();
        cv::Mat m = s.mask.clone();
        state.ResumeTiming();
        NXMaskRect r;
        // The seed x is 3000 - 375 = 2625, the middle of the 126 band, so the region to fill is
        // 750 columns by 4000 rows.
        nxFloodFillAlpha(m.data, static_cast<int>(m.step), s.w, s.h, s.w / 2 - s.w / 16, s.h / 2, 0, 0, 0, 0, &r);
    }
}

void BM_FloodFillOpenCV(benchmark::State& state) {
    Scene& s = scene24();
    for (auto _ : state) {
        state.PauseTiming();
        cv::Mat m = s.mask.clone();
        state.ResumeTiming();
        cv::Rect r;
        // Zero tolerances keep the fill to pixels equal to their neighbours, and 8 also joins
        // diagonal ones.
        cv::floodFill(m, cv::Point(s.w / 2 - s.w / 16, s.h / 2), cv::Scalar(1), &r, cv::Scalar(0), cv::Scalar(0), 8);
    }
}

// One stroke of radius 20 across a 2-megapixel trimap, then the tinted view rebuilt.
void BM_StrokeRedraw2MP(benchmark::State& state) {
    // Strokes change the mask, so this benchmark has its own scene.
    Scene s(1800, 1125);
    unsigned char tint[3] = {100, 100, 100};
    cv::Mat d = s.disp.clone();
    int k = 0;
    for (auto _ : state) {
        // The start moves through 50 positions, x = 100 to 149. Strokes pile up in the mask, which
        // is not reset between iterations.
        nxDrawLine8u(s.mask.data, static_cast<int>(s.mask.step), s.w, s.h, 100 + k % 50, 200, 900, 700, 20, 1, 0);
        nxShowImageAlpha(d.data, static_cast<int>(d.step), s.w, s.h, s.mask.data, static_cast<int>(s.mask.step), 255,
                         0, 1, tint);
        ++k;
    }
}

}  // namespace

BENCHMARK(BM_ShowImageAlpha)->Arg(1)->Arg(5)->ArgName("type")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowImageAlphaOpenCV)->Arg(1)->Arg(5)->ArgName("type")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloodFillAlpha)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloodFillOpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrokeRedraw2MP)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
