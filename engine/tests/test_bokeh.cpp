#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "BlockProcP1.h"
#include "FDConv.h"
#include "bokeh.h"
#include "kernelresize.h"
#include "nxlibutils.h"

namespace {
struct Counter {
    int calls = 0;
    int answer = 1;
};
int count(int, int, void* ctx) {
    auto* c = static_cast<Counter*>(ctx);
    ++c->calls;
    return c->answer;
}

// Aperture record planes: a flat disc of radius 40 in 101 x 101, 8-bit values x 128.
std::vector<cv::Mat> discAperture(int size = 101, int radius = 40) {
    cv::Mat a = cv::Mat::zeros(size, size, CV_16SC1);
    cv::circle(a, cv::Point(size / 2, size / 2), radius, cv::Scalar(255 * 128), cv::FILLED);
    return {a, a.clone(), a.clone()};
}

// Smooth content with a few hard edges and highlights, 15-bit samples.
std::vector<cv::Mat> testPlanes(int rows, int cols) {
    std::vector<cv::Mat> p;
    cv::RNG rng(7);
    for (int i = 0; i < 3; ++i) {
        cv::Mat lo(rows / 16 + 2, cols / 16 + 2, CV_32FC1), hi;
        rng.fill(lo, cv::RNG::UNIFORM, 2000, 20000);
        cv::resize(lo, hi, cv::Size(cols, rows), 0, 0, cv::INTER_CUBIC);
        cv::rectangle(hi, cv::Rect(cols / 3, rows / 4, cols / 5, rows / 3), cv::Scalar(30000 - 5000 * i),
                      cv::FILLED);
        cv::circle(hi, cv::Point(cols / 2, rows / 2), 3, cv::Scalar(32000), cv::FILLED);
        cv::Mat s;
        hi.convertTo(s, CV_16SC1);
        p.push_back(s);
    }
    return p;
}

std::vector<cv::Mat> clones(const std::vector<cv::Mat>& v) {
    std::vector<cv::Mat> c;
    for (const auto& m : v) c.push_back(m.clone());
    return c;
}

double maxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// The kernel of one level as the layer blur scales it, normalised; filter2D correlates, so the
// kernel is flipped to convolve.
cv::Mat referenceBlur(const cv::Mat& plane, const cv::Mat& aperture, float radius) {
    cv::Mat k;
    resizeFilterKernel(aperture, k, radius / static_cast<float>(aperture.rows / 2));
    cv::Mat kf;
    k.convertTo(kf, CV_32F, 1.0 / cv::sum(k)[0]);
    cv::flip(kf, kf, -1);
    cv::Mat f, out;
    plane.convertTo(f, CV_32F);
    cv::filter2D(f, out, CV_32F, kf, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    out.convertTo(out, CV_16SC1);
    return out;
}
// Blur map rising from 0 in the first column to 255 in the last.
cv::Mat columnRamp(int rows, int cols) {
    cv::Mat ramp(rows, cols, CV_8UC1);
    for (int x = 0; x < cols; ++x) ramp.col(x).setTo(x * 255 / (cols - 1));
    return ramp;
}

// Runs f under each schedule of runBokeh: the planes one after another, then side by side.
template <typename F>
void underBothSchedules(F&& f) {
    for (long limit : {0L, std::numeric_limits<long>::max()}) {
        SCOPED_TRACE(limit ? "side by side" : "one after another");
        struct Restore {
            long before;
            ~Restore() { setBokehSideBySideLimit(before); }
        } restore{setBokehSideBySideLimit(limit)};
        f();
    }
}
}  // namespace

TEST(BokehLevels, SpacedByTheRatioDownToOnePixel) {
    const std::vector<unsigned char> bg{214, 152, 107, 76, 54, 38, 27, 19, 13, 9, 7, 5, 3};
    EXPECT_EQ(bokehLevels(101, 1.0, 0, 255, 1.0f), bg);
    // The foreground pass stops at two pixels.
    const std::vector<unsigned char> fg{214, 152, 107, 76, 54, 38, 27, 19, 13, 9, 7};
    EXPECT_EQ(bokehLevels(101, 1.0, 0, 255, 2.0f), fg);
    struct Case {
        int v, w;
        std::vector<unsigned char> want;
    } cases[] = {
        {90, 90, {90}},    {150, 170, {170, 150}}, {220, 255, {255, 220}},
        {214, 255, {214}}, {200, 255, {214}},      {100, 255, {214, 152, 107}},
    };
    for (const Case& k : cases) EXPECT_EQ(bokehLevels(101, 1.0, k.v, k.w, 1.0f), k.want) << k.v << " " << k.w;
}

TEST(RunBokeh, NothingToDo) {
    const std::vector<cv::Mat> in = testPlanes(64, 96);
    std::vector<cv::Mat> ap = discAperture();
    cv::Mat ramp = columnRamp(64, 96);
    struct Case {
        double amount;
        cv::Mat map;
        int calls;
    } cases[] = {
        {0.0, ramp, 0},                             // W * amount < 0.8
        {1.0, cv::Mat::zeros(64, 96, CV_8UC1), 0},  // nothing to blur
        {1.0, (ramp > 128) / 255, 4},               // levels 0 and 1: one level below a pixel
    };
    for (const Case& k : cases) {
        std::vector<cv::Mat> planes = clones(in);
        Counter c;
        NXProgress p{100000, 100000, count, &c, 0};
        CProgMsg guard(&p);
        EXPECT_EQ(runBokeh(planes, ap, k.map, &guard, k.amount, 0.0f, 1.0f), 1);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(maxDiff(planes[i], in[i]), 0.0) << k.amount << " " << i;
        EXPECT_EQ(c.calls, k.calls) << k.amount;
    }
}

TEST(RunBokeh, FullMapProgressAndStop) {
    const std::vector<cv::Mat> in = testPlanes(64, 96);
    std::vector<cv::Mat> ap = discAperture();
    cv::Mat ramp = columnRamp(64, 96);
    underBothSchedules([&] {
        std::vector<cv::Mat> planes = clones(in);
        Counter c;
        NXProgress p{100000, 100000, count, &c, 0};
        {
            CProgMsg guard(&p);
            EXPECT_EQ(runBokeh(planes, ap, ramp, &guard, 1.0, 0.0f, 1.0f), 1);
        }
        EXPECT_EQ(c.calls, 1 + 39);  // the sub-range start, then 13 levels x 3 planes
        EXPECT_GT(maxDiff(planes[0], in[0]), 1000.0);
        // The sharpest column keeps about its values, the most blurred one does not.
        EXPECT_LT(cv::norm(planes[1].col(0), in[1].col(0), cv::NORM_L1) / 64, 600.0);
        // A callback that says stop at the first step: 0, and the planes keep their input.
        planes = clones(in);
        c = Counter{0, 0};
        p.current = 0;
        {
            CProgMsg guard(&p);
            EXPECT_EQ(runBokeh(planes, ap, ramp, &guard, 1.0, 0.0f, 1.0f), 0);
        }
        EXPECT_EQ(c.calls, 2);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(maxDiff(planes[i], in[i]), 0.0);
    });
}

TEST(RunBokeh, ConstantMapIsOneUniformBlur) {
    // Level 20 at W = 101 and amount 1: radius 2 * 20 * 50 / 255 = 7.84, no reduction. A plane
    // large enough for several tile chunks is compared with a direct spatial convolution.
    const std::vector<cv::Mat> in = testPlanes(700, 1100);
    std::vector<cv::Mat> ap = discAperture();
    const cv::Mat map(700, 1100, CV_8UC1, cv::Scalar(20));
    std::vector<cv::Mat> planes = clones(in);
    EXPECT_EQ(runBokeh(planes, ap, map, nullptr, 1.0, 0.0f, 1.0f), 1);
    for (int i = 0; i < 3; ++i) {
        const cv::Mat ref = referenceBlur(in[i], ap[i], 2.0f * 20 * 50 / 255);
        // The tiles' wrap smoothing of their border bands leaves small deviations, well under 1%.
        EXPECT_LT(maxDiff(planes[i], ref), 300.0) << i;
        EXPECT_LT(cv::norm(planes[i], ref, cv::NORM_L1) / ref.total(), 2.0) << i;
    }
}

TEST(ConvolveLayer, BoostBlankApertureAndUnmirroredShape) {
    // A kernel of 300 equal weights: the boost multiplies samples above the threshold by
    // 1 + (0.11 * 300 - 1) = 33 before they spread over the 300 positions.
    cv::Mat k = cv::Mat::zeros(21, 21, CV_16SC1);
    k(cv::Rect(0, 3, 20, 15)).setTo(128);
    cv::Mat layer = cv::Mat::zeros(200, 200, CV_16SC1);
    layer.at<short>(100, 100) = 16384;
    cv::Mat boosted = layer.clone(), plain = layer.clone();
    convolveLayer(boosted, k, 0.4f, 1.0f);
    convolveLayer(plain, k, 1.0f, 1.0f);
    // Kernel element (i, j) lands at (100 + i - 10, 100 + j - 10): rows 93..107, columns 90..109.
    EXPECT_NEAR(boosted.at<short>(100, 95), 16384.0 * 33 / 300, 2.0);
    EXPECT_NEAR(plain.at<short>(100, 95), 16384.0 / 300, 1.0);
    EXPECT_NEAR(plain.at<short>(93, 109), 16384.0 / 300, 1.0);
    EXPECT_LE(std::abs(plain.at<short>(100, 110)), 1);
    EXPECT_LE(std::abs(plain.at<short>(92, 100)), 1);
    // A blank aperture acts as the identity.
    cv::Mat noise(150, 170, CV_16SC1), same;
    cv::randu(noise, 0, 32767);
    same = noise.clone();
    convolveLayer(same, cv::Mat::zeros(11, 11, CV_16SC1), 1.0f, 0.0f);
    EXPECT_LE(maxDiff(same, noise), 1.0);
    // A kernel too large for the tiles: the block processor's text reaches the caller unchanged.
    cv::Mat huge(131, 131, CV_16SC1, cv::Scalar(1)), big(600, 700, CV_16SC1, cv::Scalar(5));
    try {
        convolveLayer(big, huge, 1.0f, 0.0f);
        FAIL();
    } catch (const char* t) {
        EXPECT_NE(std::string(t).find("CBlockProcP1::init"), std::string::npos) << t;
    }
}

TEST(RunBokeh, TinySpotUnderTheLargestBlurFinishes) {
    // A 3 x 3 patch of 255 on a black map: every reduced layer's map lies at or below its fill
    // level, so the hole filling has nothing to fill from.
    const std::vector<cv::Mat> in = testPlanes(150, 200);
    std::vector<cv::Mat> ap = discAperture();
    cv::Mat map = cv::Mat::zeros(150, 200, CV_8UC1);
    map(cv::Rect(99, 74, 3, 3)).setTo(255);
    std::vector<cv::Mat> planes = clones(in);
    EXPECT_EQ(runBokeh(planes, ap, map, nullptr, 1.0, 0.0f, 1.0f), 1);
    // No hole marker is left; the bicubic kernels may undershoot a little at hard edges. Away
    // from the spot the blur value 0 takes the smallest level (radius 1.18) of smooth content.
    const cv::Rect corner(0, 0, 40, 40);
    for (int i = 0; i < 3; ++i) {
        double lo, hi;
        cv::minMaxLoc(planes[i], &lo, &hi);
        EXPECT_GT(lo, -3000.0);
        EXPECT_LT(cv::norm(planes[i](corner), in[i](corner), cv::NORM_L1) / corner.area(), 100.0) << i;
    }
}

TEST(RunBokehForeground, LevelsProgressAndUniformBlur) {
    const std::vector<cv::Mat> in = testPlanes(64, 96);
    std::vector<cv::Mat> ap = discAperture();
    cv::Mat ramp = columnRamp(64, 96);
    std::vector<cv::Mat> planes = clones(in);
    Counter c;
    NXProgress p{100000, 100000, count, &c, 0};
    {
        CProgMsg guard(&p);
        EXPECT_EQ(runBokehForeground(planes, ap, ramp, &guard, 1.0f, 0.0f, 1.0f), 1);
    }
    EXPECT_EQ(c.calls, 1 + 33);  // 11 levels x 3 planes
    planes = clones(in);
    c = Counter{0, 0};
    p.current = 0;
    {
        CProgMsg guard(&p);
        EXPECT_EQ(runBokehForeground(planes, ap, ramp, &guard, 1.0f, 0.0f, 1.0f), 0);
    }
    EXPECT_EQ(maxDiff(planes[0], in[0]), 0.0);
    // A constant map: one level, mask 255 everywhere, the plane replaced by its blurred copy
    // (alpha 255 * 0.0039215, truncated).
    const std::vector<cv::Mat> big = testPlanes(300, 400);
    planes = clones(big);
    EXPECT_EQ(
        runBokehForeground(planes, ap, cv::Mat(300, 400, CV_8UC1, cv::Scalar(20)), nullptr, 1.0f, 0.0f, 1.0f),
        1);
    const cv::Mat ref = referenceBlur(big[0], ap[0], 2.0f * 20 * 50 / 255);
    EXPECT_LT(maxDiff(planes[0], ref), 300.0);
    EXPECT_LT(cv::norm(planes[0], ref, cv::NORM_L1) / ref.total(), 3.0);
    // W * amount below 0.8 or a map of zeros: unchanged.
    planes = clones(in);
    EXPECT_EQ(runBokehForeground(planes, ap, ramp, nullptr, 0.007f, 0.0f, 1.0f), 1);
    EXPECT_EQ(runBokehForeground(planes, ap, cv::Mat::zeros(64, 96, CV_8UC1), nullptr, 1.0f, 0.0f, 1.0f), 1);
    EXPECT_EQ(maxDiff(planes[0], in[0]), 0.0);
}

TEST(DoALayerBlurFront, SoftMaskWidenedByTheKernel) {
    std::vector<cv::Mat> ap = discAperture();
    cv::Mat layer(120, 160, CV_16SC1, cv::Scalar(1000));
    cv::Mat mask = cv::Mat::zeros(120, 160, CV_8UC1);
    mask(cv::Rect(60, 40, 50, 40)).setTo(200);
    // Level 20: radius 7.84, kernel 2 * (int)(50 * 0.1568 + 0.5) + 3 = 19 rows, r = (int)(19 * 0.875 + 0.5)
    // = 17.
    ASSERT_TRUE(doALayerBlurFront(layer, mask, ap[0], 20, 0, 10, 1.0f, 1.0f, 0.0f));
    const int r = 17;
    EXPECT_EQ(mask.at<uchar>(60, 85), 255);
    EXPECT_EQ(mask.at<uchar>(60, 60 - r - 1), 0);
    EXPECT_EQ(mask.at<uchar>(60, 60 + 50 + r), 0);
    // On the first inside column with the window's rows all inside: r + 1 of 2r + 1 columns.
    EXPECT_EQ(mask.at<uchar>(60, 60), (255 * (r + 1) * 2 + (2 * r + 1)) / (2 * (2 * r + 1)));
    EXPECT_EQ(mask.at<uchar>(60, 60 - r), (255 + (2 * r + 1) / 2) / (2 * r + 1));
    EXPECT_LE(maxDiff(layer, cv::Mat(120, 160, CV_16SC1, cv::Scalar(1000))), 1.0);
    // A radius below one pixel: false, both unchanged.
    cv::Mat m2 = mask.clone(), l2 = layer.clone();
    EXPECT_FALSE(doALayerBlurFront(l2, m2, ap[0], 1, 0, 10, 1.0f, 1.0f, 0.0f));
    EXPECT_EQ(maxDiff(m2, mask), 0.0);
}

TEST(RunBokeh, ReducedLevelBlursUpToTheEdges) {
    // Level 200: radius 78.4, blurred on a copy reduced to 10 / 78.4 and enlarged back. Noise
    // averages out everywhere, the last rows and columns included.
    std::vector<cv::Mat> planes(3);
    for (auto& p : planes) {
        p.create(300, 400, CV_16SC1);
        cv::randu(p, 0, 32767);
    }
    std::vector<cv::Mat> ap = discAperture();
    EXPECT_EQ(runBokeh(planes, ap, cv::Mat(300, 400, CV_8UC1, cv::Scalar(200)), nullptr, 1.0, 0.0f, 1.0f), 1);
    for (const auto& p : planes) {
        const double mean = cv::mean(p)[0];
        EXPECT_NEAR(mean, 16383.0, 500.0);
        for (const cv::Mat& edge : {p.row(0), p.row(p.rows - 1), p.col(0), p.col(p.cols - 1)}) {
            double lo, hi;
            cv::minMaxLoc(edge, &lo, &hi);
            EXPECT_GT(lo, mean - 1500.0);
            EXPECT_LT(hi, mean + 1500.0);
        }
    }
}

namespace {
// The layer walk written out plainly: one block processor over the whole layer, one convolver,
// the highlight boost on each block, blocks merged in walk order.
cv::Mat sequentialConvolve(const cv::Mat& layer, const cv::Mat& kernel, float threshold, float boost) {
    const double s = cv::sum(kernel)[0];
    cv::Mat k;
    kernel.convertTo(k, CV_32F, 1.0 / s);
    double kmax = 0.0;
    cv::minMaxLoc(k, nullptr, &kmax);
    const float gain = std::max(0.1f, static_cast<float>(0.11f / kmax - 1.0)) * boost * boost + 1.0f;
    const bool on = threshold < 1.0f && boost > 1e-6f;
    const int e = k.rows < 60 ? 128 : 256;
    CFDConv conv;
    conv.setup(k, cv::Point(k.cols / 2, k.rows / 2), cv::Size(e, e));
    cv::Mat in = layer.clone(), out = layer.clone();
    CBlockProcP1 proc;
    proc.init(in, out, e, e, false, 2 * (k.rows / 2) + 3, k.rows / 2, 1);
    while (cv::Mat* blk = proc.getABlock()) {
        if (on) {
            cv::Mat mask, tmp;
            cv::compare(*blk, threshold, mask, cv::CMP_GT);
            blk->convertTo(tmp, CV_32F, gain);
            tmp.copyTo(*blk, mask);
        }
        conv.convolve(*blk);
        proc.doneABlock();
    }
    return out;
}

// The plane walk over the levels with the composite rule, through the one-level blur.
std::vector<cv::Mat> sequentialBokeh(const std::vector<cv::Mat>& in, const std::vector<cv::Mat>& ap,
                                     const cv::Mat& map, double amount, float boost, float threshold) {
    double mn, mx;
    cv::minMaxLoc(map, &mn, &mx);
    std::vector<unsigned char> L = bokehLevels(ap[0].rows, amount, int(mn), int(mx), 1.0f);
    const int n = static_cast<int>(L.size());
    L.push_back(L.back());
    std::vector<cv::Mat> out;
    for (int i = 0; i < 3; ++i) {
        cv::Mat acc;
        bool ok = true;
        for (int j = 0; j < n && ok; ++j) {
            cv::Mat layer = in[i].clone();
            ok = doALayerBlur(layer, map, ap[i], L[j], L[j + 1], 10, float(amount), threshold, boost);
            if (j == 0) {
                acc = layer;
                continue;
            }
            const int R = L[j], Lp = L[j - 1];
            const float P = std::min(255.0f, float(Lp) + float(Lp - R) / 3.0f), g = 1.0f / (P - float(R));
            for (int y = 0; y < acc.rows; ++y)
                for (int x = 0; x < acc.cols; ++x) {
                    const int b = map.at<uchar>(y, x);
                    short& a = acc.at<short>(y, x);
                    const short sv = layer.at<short>(y, x);
                    if (b < R) {
                        a = sv;
                    } else if (float(b) < P) {
                        const float t = std::min(1.0f, std::max(0.0f, (float(b) - float(R)) * g));
                        a = short(int(float(a) * t + float(sv) * (1.0f - t)));
                    }
                }
        }
        out.push_back(acc);
    }
    return out;
}

// The foreground walk: each level laid over the current plane through its soft mask.
std::vector<cv::Mat> sequentialForeground(const std::vector<cv::Mat>& in, const std::vector<cv::Mat>& ap,
                                          const cv::Mat& map, float amount, float boost, float threshold) {
    double mn, mx;
    cv::minMaxLoc(map, &mn, &mx);
    std::vector<unsigned char> L = bokehLevels(ap[0].rows, amount, int(mn), int(mx), 2.0f);
    std::reverse(L.begin(), L.end());
    std::vector<cv::Mat> out;
    for (int i = 0; i < 3; ++i) {
        cv::Mat plane = in[i].clone();
        for (std::size_t j = 0; j < L.size(); ++j) {
            cv::Mat layer = plane.clone(), mask = map.clone();
            if (!doALayerBlurFront(layer, mask, ap[i], L[j], j ? L[j - 1] : 0, 10, amount, threshold, boost))
                continue;
            for (int y = 0; y < plane.rows; ++y)
                for (int x = 0; x < plane.cols; ++x) {
                    const float al = float(mask.at<uchar>(y, x)) * 0.0039215f;
                    short& p = plane.at<short>(y, x);
                    p = short(int(float(p) * (1.0f - al) + float(layer.at<short>(y, x)) * al));
                }
        }
        out.push_back(plane);
    }
    return out;
}

// Blur map: a smooth diagonal ramp over the whole range with a sharp-edged patch.
cv::Mat diagonalMap(int rows, int cols) {
    cv::Mat m(rows, cols, CV_8UC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) m.at<uchar>(y, x) = uchar(255 * (x + y) / (rows + cols - 2));
    m(cv::Rect(cols / 5, rows / 2, cols / 6, rows / 4)).setTo(240);
    return m;
}
}  // namespace

TEST(ConvolveLayer, EqualsOneBlockWalkOverTheWholeLayer) {
    // Kernels for 128 and 256 blocks, with and without the boost, on layers of several tiles.
    const std::vector<cv::Mat> ap = discAperture();
    const std::vector<cv::Mat> planes = testPlanes(500, 700);
    struct Case {
        float radius, threshold, boost;
        int rows, cols;
    } cases[] = {
        {10.0f, 0.5f, 1.0f, 500, 700}, {4.0f, 1.0f, 0.0f, 500, 700}, {35.0f, 0.6f, 0.7f, 500, 700},
        {10.0f, 0.5f, 1.0f, 130, 90},  {2.0f, 0.3f, 2.0f, 333, 517},
    };
    for (const Case& c : cases) {
        cv::Mat k;
        resizeFilterKernel(ap[0], k, c.radius / 50.0f);
        const cv::Mat in = planes[1](cv::Rect(0, 0, c.cols, c.rows)).clone();
        const cv::Mat want = sequentialConvolve(in, k, c.threshold, c.boost);
        cv::Mat got = in.clone();
        convolveLayer(got, k, c.threshold, c.boost);
        EXPECT_LE(maxDiff(got, want), 1.0) << c.radius << " " << c.rows << "x" << c.cols;
    }
}

TEST(RunBokeh, EqualsTheLevelWalkWithItsComposite) {
    // Several full-size and reduced levels with the boost; the skipped tiles, the cells left out
    // and the composites spared must not show: a gradient, a painted disc with a hard rim, and
    // noise beside a sharp region, on sizes that are not multiples of the cells, with samples at
    // the marker value.
    // The last plane's aperture may be of another size, so that its levels reduce it to sizes of
    // their own.
    struct Case {
        int rows, cols, kind;
        double amount;
        int lastAperture;
    } cases[] = {
        {500, 700, 0, 1.0, 101}, {301, 419, 1, 1.0, 101}, {263, 389, 2, 0.6, 101}, {301, 419, 0, 1.0, 75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.rows << "x" << c.cols << " map " << c.kind << " aperture " << c.lastAperture);
        std::vector<cv::Mat> in = testPlanes(c.rows, c.cols);
        std::vector<cv::Mat> ap = discAperture();
        // Colour planes with apertures of their own, as chromatic aberration draws them.
        ap[1] = discAperture(101, 30)[0];
        ap[2] = discAperture(c.lastAperture, c.lastAperture * 48 / 101)[0];
        cv::Mat map;
        if (c.kind == 0) {
            map = diagonalMap(c.rows, c.cols);
        } else if (c.kind == 1) {
            map = cv::Mat::zeros(c.rows, c.cols, CV_8UC1);
            cv::circle(map, cv::Point(c.cols / 2, c.rows / 2), c.rows / 3, cv::Scalar(230), cv::FILLED);
            cv::blur(map, map, cv::Size(5, 5));
            in[1](cv::Rect(10, 20, 30, 7)).setTo(-32768);
        } else {
            map = cv::Mat::zeros(c.rows, c.cols, CV_8UC1);
            cv::Mat right = map(cv::Rect(c.cols / 2, 0, c.cols - c.cols / 2, c.rows));
            cv::randu(right, 0, 256);
            in[0](cv::Rect(c.cols - 40, 5, 20, 20)).setTo(-32768);
        }
        const std::vector<cv::Mat> want = sequentialBokeh(in, ap, map, c.amount, 1.0f, 0.6f);
        underBothSchedules([&] {
            std::vector<cv::Mat> planes = clones(in);
            ASSERT_EQ(runBokeh(planes, ap, map, nullptr, c.amount, 1.0f, 0.6f), 1);
            for (int i = 0; i < 3; ++i) EXPECT_LE(maxDiff(planes[i], want[i]), 1.0) << i;
        });
    }
}

TEST(RunBokehForeground, EqualsTheLevelWalkWithItsSoftMasks) {
    const std::vector<cv::Mat> in = testPlanes(500, 700);
    std::vector<cv::Mat> ap = discAperture();
    // Colour planes with apertures of their own, as chromatic aberration draws them.
    ap[1] = discAperture(101, 30)[0];
    ap[2] = discAperture(101, 48)[0];
    cv::Mat map = 255 - diagonalMap(500, 700);
    map(cv::Rect(0, 0, 700, 200)).setTo(0);
    std::vector<cv::Mat> planes = clones(in);
    ASSERT_EQ(runBokehForeground(planes, ap, map, nullptr, 1.0f, 1.0f, 0.6f), 1);
    const std::vector<cv::Mat> want = sequentialForeground(in, ap, map, 1.0f, 1.0f, 0.6f);
    for (int i = 0; i < 3; ++i) EXPECT_LE(maxDiff(planes[i], want[i]), 1.0) << i;
}
