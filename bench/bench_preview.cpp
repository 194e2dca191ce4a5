// Preview conversion of a 2-megapixel colour record, without and with an ICC profile pair,
// and the region copy of a 12-megapixel record at reductions 1, 2 and 4.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "nxeffects.h"

namespace {

const char* kPhoto = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";
const char* kLarge = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

// A three-plane 15-bit record of the photo at w x h (a synthetic gradient when it is missing).
NXPImage* photoRecord(const char* path, int w, int h) {
    cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    if (bgr.empty()) {
        bgr.create(h, w, CV_8UC3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(x % 256, y % 256, (x + y) % 256);
    }
    cv::resize(bgr, bgr, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    // The caller owns the record and has to release it with nxNXPImageDestroy.
    NXPImage* r = nxNXPImageCreate(IMTYPE_16S, w, h, 3);
    std::vector<cv::Mat> ch;
    cv::split(bgr, ch);
    for (int p = 0; p < 3; ++p) {
        // A header over the record's own plane. Size and type match the conversion target, so
        // convertTo fills the record directly; 255 becomes 32640.
        cv::Mat plane(h, w, CV_16SC1, r->plane[p], r->step);
        ch[2 - p].convertTo(plane, CV_16S, 128.0);  // plane 0 red
    }
    return r;
}

// Takes over the handle and closes it, which lets callers pass a freshly created profile inline.
// The first save, without a buffer, only asks for the size.
std::vector<unsigned char> saveProfile(cmsHPROFILE h) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    cmsSaveProfileToMem(h, bytes.data(), &size);
    cmsCloseProfile(h);
    return bytes;
}

// A display profile that differs from sRGB: same primaries, a pure 1.8 power curve.
std::vector<unsigned char> displayProfile() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    // All three channels share one curve, so it is freed once, after the profile has been built
    // from it.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return saveProfile(h);
}

void BM_Image2QImage(benchmark::State& state) {
    const bool withProfiles = state.range(0) != 0;
    const int w = 1800, h = 1125;  // 2.0 megapixels
    NXPImage* rec = photoRecord(kPhoto, w, h);
    std::vector<unsigned char> bits(static_cast<std::size_t>(w) * h * 4);
    NXQtImage q{bits.data(), 4 * w, w, h, IMTYPE_QIMAGE_8UBGRA};
    // Both profiles are built whether or not the case uses them, and outside the timed loop. icc
    // holds plain pointers into these vectors, so they must live until the loop ends.
    const auto src = saveProfile(cmsCreate_sRGBProfile());
    const auto dst = displayProfile();
    NXICCInfo icc{src.data(), static_cast<int>(src.size()), dst.data(), static_cast<int>(dst.size())};
    for (auto _ : state) {
        const int rc = nxNXPImage2QImage(withProfiles ? &icc : nullptr, rec, &q);
        if (rc != 1) state.SkipWithError("nxNXPImage2QImage failed");
        // Makes the compiler treat the output as used, so the work is not dropped.
        benchmark::DoNotOptimize(bits.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
    nxNXPImageDestroy(rec);
}
BENCHMARK(BM_Image2QImage)->Arg(0)->Arg(1)->ArgName("profiles")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ROIcopy(benchmark::State& state) {
    const int dec = static_cast<int>(state.range(0));
    const int w = 4000, h = 3000;  // 12 megapixels
    NXPImage* in = photoRecord(kLarge, w, h);
    NXPImage out{};
    out.origImInfo = NXROI{1, 0, 0, 0, 0};
    // Each case asks for the full 4000 x 3000 area and only the divisor changes.
    NXROI roi{dec, 0, 0, w, h};
    for (auto _ : state) {
        if (nxNXPImageROIcopy(in, &roi, &out) != 1) state.SkipWithError("nxNXPImageROIcopy failed");
        benchmark::DoNotOptimize(out.plane[0]);
    }
    // Counts source pixels, not output pixels, so the rates at divisors 1, 2 and 4 share the same
    // base.
    state.SetItemsProcessed(state.iterations() * w * h);
    nxNXPImageReAlloc(&out, IMTYPE_16S, 0, 0, 0);
    nxNXPImageDestroy(in);
}
// Wall-clock time, so that work on other threads is counted.
BENCHMARK(BM_ROIcopy)->Arg(1)->Arg(2)->Arg(4)->ArgName("dec")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
