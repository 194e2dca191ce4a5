/*
 * Makes a stand-alone grain image for a film type: the speed found in its file name sets grain
 * size and contrast, two layers of blurred noise are mixed and rescaled, and the 8-bit result is
 * XORed with the key stream before it is saved. The random seed depends on the type alone, so a
 * type yields the same noise on each run.
 */
#include "grainsynth.h"

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "GrainSampleFiles.h"

int grainSampleSpeed(int grainType) {
    const char* name = grainSampleName(grainType);
    if (!name) return 0;
    // Takes the largest run of digits, so a name holding 35 and 400 gives 400; a name without
    // digits gives 0.
    int best = 0;
    for (const char* p = name; *p;) {
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            int v = 0;
            while (std::isdigit(static_cast<unsigned char>(*p))) v = v * 10 + (*p++ - '0');
            if (v > best) best = v;
        } else {
            ++p;
        }
    }
    return best;
}

namespace {

// Gaussian noise blurred to the grain size and scaled to unit deviation.
cv::Mat blob(cv::RNG& rng, int n, double sigma) {
    cv::Mat m(n, n, CV_32F);
    rng.fill(m, cv::RNG::NORMAL, 0.0, 1.0);
    // At ISO 25 the finer layer has sigma 0.275 and stays unblurred. Blurring lowers the
    // deviation, which is why it is measured and divided out afterwards.
    if (sigma > 0.3) cv::GaussianBlur(m, m, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT);
    cv::Scalar mean, dev;
    cv::meanStdDev(m, mean, dev);
    m = (m - mean[0]) / (dev[0] > 0 ? dev[0] : 1.0);
    return m;
}

}  // namespace

bool writeGrainSample(const char* folder, int grainType) {
    const char* name = grainSampleName(grainType);
    if (!folder || !name) return false;
    const int n = kGrainSampleSide;
    // Each doubling of speed above ISO 25 coarsens the grain and raises its contrast.
    const double stops = std::log2(std::max(grainSampleSpeed(grainType), 25) / 25.0);
    const double size = 0.55 + 0.45 * stops;    // 0.55 px at ISO 25, 3.7 px at ISO 3200
    const double contrast = 7.0 + 3.5 * stops;  // deviation in 8-bit steps: 7 at ISO 25, 31.5 at ISO 3200
    cv::RNG rng(0x9e3779b9u + 7919u * static_cast<unsigned>(grainType));
    cv::Mat g = 0.45 * blob(rng, n, 0.5 * size) + 0.8 * blob(rng, n, size);
    cv::Scalar mean, dev;
    cv::meanStdDev(g, mean, dev);
    // Only the ratio of the weights 0.45 and 0.8 matters, as the mix is rescaled here and centred
    // on 128.
    g = (g - mean[0]) * (contrast / dev[0]) + 128.0;
    cv::Mat s8;
    g.convertTo(s8, CV_8U);
    std::vector<std::uint8_t> key(static_cast<std::size_t>(n) * n);
    grainScrambleStream(key.data(), key.size());
    for (int y = 0; y < n; ++y) {
        std::uint8_t* r = s8.ptr<std::uint8_t>(y);
        // The stream runs on from row to row without restarting; a second XOR with it restores the
        // grain.
        for (int x = 0; x < n; ++x) r[x] ^= key[static_cast<std::size_t>(y) * n + x];
    }
    return cv::imwrite(std::string(folder) + name, s8);
}

int writeGrainSamples(const char* folder) {
    int written = 0;
    // A failed sample is not counted and the remaining types are still tried.
    for (int t = 0; t < kGrainTypes; ++t) written += writeGrainSample(folder, t) ? 1 : 0;
    return written;
}
