// Trimap to alpha on a synthetic composite with a known soft alpha: a soft-rimmed ellipse
// with thin hair-like strands, foreground and background of different textures and colours,
// the trimap from the eroded and dilated alpha. Reports SAD (alpha in 0..1, summed) and MSE
// over the unknown pixels, and the peak memory of the call. The closed-form matting of
// GEGL's command-line tool runs on the same composite side by side when it is installed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nxeffectops.h"

namespace {

// One test picture together with its ground truth. All three images have the size w x h, and
// unknown is the number of 126 pixels in trimap, which score() uses as the divisor of the MSE.
struct Composite {
    int w = 0, h = 0;
    cv::Mat bgra;     // CV_8UC4
    cv::Mat alpha;    // CV_32FC1, 0..1
    cv::Mat trimap;   // CV_8UC1: 255 keep, 1 cut, 126 compute
    long long unknown = 0;
};

// The generator has a fixed seed, so a given size yields the same picture in every run. Strands
// and noise draw from the same generator in sequence: one more draw per strand also changes the
// noise of the whole image.
Composite makeComposite(int w, int h) {
    Composite c;
    c.w = w;
    c.h = h;
    const double s = std::min(w, h);
    const double cx = w * 0.5, cy = h * 0.5, a = 0.28 * w, b = 0.30 * h;
    const double rim = std::max(2.0, 0.012 * s);
    c.alpha.create(h, w, CV_32FC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - cx) / a, dy = (y - cy) / b;
            // Approximate signed distance to the ellipse in pixels, negative inside. At 640 x 480
            // the half axes are 179.2 and 144 and rim is 5.76, so alpha is 1 from 2.88 pixels
            // inside, 0.5 on the outline and 0 from 2.88 pixels outside.
            const double d = (std::sqrt(dx * dx + dy * dy) - 1.0) * std::min(a, b);
            const double t = std::clamp(0.5 - d / rim, 0.0, 1.0);
            // Smoothstep: the ramp meets 0 and 1 with zero slope, so the rim has no visible
            // crease.
            c.alpha.at<float>(y, x) = static_cast<float>(t * t * (3 - 2 * t));
        }
    // Strands: curved, about one and a half pixels wide at 640 x 480 and 2.5 at 12 MP,
    // fading toward their tips.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double width = 0.9 + s / 2000.0, len = 0.12 * s;
    cv::Mat strands = cv::Mat::zeros(h, w, CV_32FC1);
    for (int k = 0; k < 70; ++k) {
        const double th = 2 * M_PI * u(rng);
        // The root sits at 97 % of the ellipse, where alpha is already 1: at 640 x 480 that is
        // 4.32 pixels inside against a half rim of 2.88. A strand therefore grows out of the body
        // without a gap.
        double px = cx + a * 0.97 * std::cos(th), py = cy + b * 0.97 * std::sin(th);
        double dir = th + (u(rng) - 0.5) * 0.8;
        // Turn per one-pixel step. Over the full length it adds up to at most 1.5 radians either
        // way.
        const double bend = (u(rng) - 0.5) * 3.0 / len;
        const double peak = 0.55 + 0.4 * u(rng);
        const int steps = static_cast<int>(len * (0.6 + 0.4 * u(rng)));
        for (int i = 0; i < steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            const double al = peak * (1.0 - t);
            // The box has to hold the whole disc, which fades out at width / 2 + 0.8. At 640 x 480
            // width is 1.14, so the disc reaches 1.37 pixels and r is 2; at 4000 x 3000 it reaches
            // 2.0 and r is 4.
            const int r = static_cast<int>(std::ceil(width * 1.5));
            for (int yy = static_cast<int>(py) - r; yy <= static_cast<int>(py) + r; ++yy)
                for (int xx = static_cast<int>(px) - r; xx <= static_cast<int>(px) + r; ++xx) {
                    // Strands may run past the border, and the part outside is dropped.
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                    const double dd = std::hypot(xx - px, yy - py);
                    const double v = al * std::clamp(1.0 - (dd - width * 0.5) / 0.8, 0.0, 1.0);
                    float& m = strands.at<float>(yy, xx);
                    // Discs one pixel apart overlap heavily. Taking the maximum keeps a strand at
                    // its own opacity, where a sum would climb past 1.
                    m = std::max(m, static_cast<float>(v));
                }
            px += std::cos(dir);
            py += std::sin(dir);
            dir += bend;
        }
    }
    // Both coverages are combined as independent layers: 0.5 and 0.5 give 0.75. The result stays
    // within 0..1, and a strand over the opaque body leaves it at 1.
    c.alpha = 1.0f - (1.0f - c.alpha).mul(1.0f - strands);

    c.bgra.create(h, w, CV_8UC4);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float al = c.alpha.at<float>(y, x);
            // Foreground: warm, fine stripes. Background: cool, a coarse checker.
            const float f[3] = {60.f + 25.f * std::sin(x * 0.21f + y * 0.13f), 130.f + 30.f * std::sin(y * 0.17f),
                                215.f + 20.f * std::cos(x * 0.11f)};
            // Cells of 24 pixels; chk is used as 0 or 1 to lift the blue and red channels.
            const bool chk = ((x / 24) + (y / 24)) % 2;
            const float g[3] = {170.f + 40.f * chk, 110.f + 25.f * std::sin(x * 0.05f), 50.f + 30.f * chk};
            cv::Vec4b& p = c.bgra.at<cv::Vec4b>(y, x);
            // Channels are in OpenCV's order, blue first. The noise is added after mixing, so it
            // is equally strong in foreground, background and rim, and the cast rounds and clamps
            // to 0..255.
            for (int k = 0; k < 3; ++k)
                p[k] = cv::saturate_cast<unsigned char>(al * f[k] + (1 - al) * g[k] + noise(rng));
            p[3] = 255;
        }

    // Trimap: keep where the alpha is 1 after an erosion, cut where it is 0 after dilating
    // the non-zero part, compute in between.
    const int r = std::max(3, static_cast<int>(std::lround(40.0 * s / 3000.0)));
    // The radius follows the shorter side: 480 gives 6 and a 13 x 13 kernel, 3000 gives 40 and 81
    // x 81. It sets how wide the band to be solved is.
    const cv::Mat k = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1));
    // Comparisons yield masks of 255 and 0, which is what makes them usable in setTo and lets ~any
    // invert them.
    cv::Mat fg = c.alpha >= 0.999f, any = c.alpha > 0.001f;
    cv::erode(fg, fg, k);
    cv::dilate(any, any, k);
    c.trimap.create(h, w, CV_8UC1);
    // Everything starts as unknown and the two certain regions are written over it. They cannot
    // overlap, since the eroded foreground lies inside the dilated non-zero part.
    c.trimap.setTo(126);
    c.trimap.setTo(255, fg);
    c.trimap.setTo(1, ~any);
    c.unknown = cv::countNonZero(c.trimap == 126);
    return c;
}

// Built once per size, so repeated cases skip the costly drawing. The reference points into a
// vector: a later call with a new size may move the elements, so don't hold it across such a call.
const Composite& composite(int w, int h) {
    static std::vector<Composite> cache;
    for (const auto& c : cache)
        if (c.w == w && c.h == h) return c;
    cache.push_back(makeComposite(w, h));
    return cache.back();
}

// On Linux, writing 5 here sets the process's peak resident size back to its current one. The
// temporary stream closes at the end of the statement, which flushes the write before the measured
// call.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
// VmHWM is given in kB, hence the division by 1024. The result is 0 when the line is not found.
double peakMB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// SAD (in alpha units 0..1) and MSE over the unknown pixels.
void score(const Composite& c, const cv::Mat& est8, double& sad, double& mse) {
    sad = mse = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            if (c.trimap.at<unsigned char>(y, x) != 126) continue;
            const double e = est8.at<unsigned char>(y, x) / 255.0 - c.alpha.at<float>(y, x);
            sad += std::fabs(e);
            mse += e * e;
        }
    // The divisor is at least 1, so a trimap without unknown pixels gives 0 instead of a division
    // by zero.
    mse /= std::max<long long>(c.unknown, 1);
}

void BM_KeepCutToAlpha(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int quality = static_cast<int>(state.range(2));
    const Composite& c = composite(w, h);
    double sad = 0, mse = 0, peak = 0;
    for (auto _ : state) {
        // The cached composite must stay unchanged for later cases, so each run gets fresh copies,
        // made before the clock starts. The result is read back from the trimap buffer.
        cv::Mat trimap = c.trimap.clone(), brush = c.trimap.clone(), image2 = c.bgra.clone();
        NXMaskParam p{};
        p.image = const_cast<unsigned char*>(c.bgra.data);
        p.imageStride = static_cast<int>(c.bgra.step);
        p.trimap = trimap.data;
        p.trimapStride = static_cast<int>(trimap.step);
        p.image2 = image2.data;
        p.image2Stride = static_cast<int>(image2.step);
        p.brush = brush.data;
        p.brushStride = static_cast<int>(brush.step);
        p.imgW = p.roiW = w;
        p.imgH = p.roiH = h;
        // Reset after the copies and read after the second clock reading, so neither step counts
        // as run time. The peak still includes what was resident before the call, such as the
        // cached composites.
        resetPeak();
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = nxKeepCutToAlpha(&p, quality);
        const auto t1 = std::chrono::steady_clock::now();
        peak = peakMB();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (rc != 1) state.SkipWithError("nxKeepCutToAlpha failed");
        score(c, trimap, sad, mse);
    }
    state.counters["SAD"] = sad;
    state.counters["MSE"] = mse;
    state.counters["unknown"] = static_cast<double>(c.unknown);
    state.counters["peakMB"] = peak;
}

// The same composite through GEGL's closed-form matting (white keep, black cut, grey compute).
void BM_GeglMattingLevin(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Composite& c = composite(w, h);
    if (access("/usr/bin/gegl", X_OK) != 0) {
        state.SkipWithError("gegl not installed (scripts/install-bench-peers.sh)");
        for (auto _ : state) {
        }
        return;
    }
    // The process id keeps simultaneous runs out of each other's files.
    const std::string dir = "/tmp/nx_bench_matting_" + std::to_string(getpid());
    std::system(("mkdir -p " + dir).c_str());
    const std::string img = dir + "/image.png", tri = dir + "/trimap.png", out = dir + "/out.png";
    cv::Mat bgr, grey = cv::Mat(c.h, c.w, CV_8UC1, cv::Scalar(128));
    cv::cvtColor(c.bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::imwrite(img, bgr);
    grey.setTo(255, c.trimap == 255);
    grey.setTo(0, c.trimap == 1);
    cv::imwrite(tri, grey);
    double sad = 0, mse = 0, peak = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string loadImg = "path=" + img, loadTri = "path=" + tri;
            execl("/usr/bin/gegl", "gegl", "-o", out.c_str(), "--", "gegl:load", loadImg.c_str(),
                  "gegl:matting-levin", "aux=[", "gegl:load", loadTri.c_str(), "]", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves without running the exit handlers or
            // flushing the stdio buffers copied from the parent.
            _exit(127);
        }
        int status = 0;
        rusage ru{};
        // wait4 returns the resource usage of this one child, so the peak is the tool's own. The
        // time covers process start, loading and saving as well as the matting.
        wait4(pid, &status, 0, &ru);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        peak = ru.ru_maxrss / 1024.0;
        // The tool writes the matte as a grey image (16-bit), or as the alpha of a colour one.
        cv::Mat res = cv::imread(out, cv::IMREAD_UNCHANGED), a;
        if (res.empty() || (res.channels() != 1 && res.channels() != 4)) {
            state.SkipWithError("gegl produced no matte");
            break;
        }
        if (res.channels() == 4)
            cv::extractChannel(res, a, 3);
        else
            a = res;
        // 65535 / 257 is exactly 255, so full 16-bit opacity becomes full 8-bit opacity for
        // score().
        if (a.depth() == CV_16U) a.convertTo(a, CV_8U, 1.0 / 257.0);
        score(c, a, sad, mse);
    }
    std::system(("rm -rf " + dir).c_str());
    state.counters["SAD"] = sad;
    state.counters["MSE"] = mse;
    state.counters["unknown"] = static_cast<double>(c.unknown);
    state.counters["peakMB"] = peak;
}

}  // namespace

// The three arguments arrive as range(0) to range(2). Manual time makes the reported figure the
// one passed to SetIterationTime, leaving copies and scoring out.
BENCHMARK(BM_KeepCutToAlpha)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({4000, 3000, 0})
    ->Args({4000, 3000, 1})
    ->ArgNames({"w", "h", "quality"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeglMattingLevin)
    ->Args({640, 480})
    ->Args({4000, 3000})
    ->ArgNames({"w", "h"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
