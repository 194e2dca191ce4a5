// Hyper-Laplacian deconvolution and its shrinkage table.
#include <gtest/gtest.h>

#include <cmath>

#include "DeconvHL.h"
#include "SimpleFilter.h"
#include "nxtest_deblur.h"
#include "nxtest_mats.h"

namespace {

// Minimiser of |w|^a + beta/2 (w - v)^2 by a dense search (v >= 0).
double bruteShrink(double v, double a, double beta) {
    // The search starts from w = 0, which costs only the quadratic term. It must stand outside the
    // loop because std::pow(0, 0) is 1 and would charge it a penalty at a = 0.
    double best = 0, bestE = beta / 2 * v * v;
    for (int i = 1; i <= 20000; ++i) {
        // Candidates beyond v need no look, since both terms grow there. For v = 10 the grid step
        // is 0.0005.
        const double w = v * i / 20000.0;
        const double e = std::pow(w, a) + beta / 2 * (w - v) * (w - v);
        if (e < bestE) bestE = e, best = w;
    }
    return best;
}

// Reads a table entry by linear interpolation between breakpoints. With levels 1 and 5.5 and
// values 0 and 4.5, v = 2 gives 0 + 4.5 * 1 / 4.5 = 1. Above the last level the last value is
// returned.
double tableAt(const HLTableEntry& e, double v) {
    for (int k = 0; k + 1 < e.n; ++k)
        if (v <= e.levels[k + 1])
            return e.values[k] +
                   (e.values[k + 1] - e.values[k]) * (v - e.levels[k]) / (e.levels[k + 1] - e.levels[k]);
    return e.values[e.n - 1];
}

}  // namespace

TEST(DeconvHL, SetupSizes) {
    const cv::Mat k(1, 1, CV_32F, cv::Scalar(1.0f));
    struct Case {
        // 512 x 256 has two permitted sides and fails for being oblong; 96 x 96 is square and
        // fails for its size.
        cv::Size size;
        const char* text;
    } cases[] = {{{512, 256}, "CDeconvHL::setup - m_w != m_h"},
                 {{96, 96}, "CDeconvHL::setup - size not 64/128/256/512/1024/2048"},
                 {{64, 64}, ""},
                 {{2048, 2048}, ""}};
    for (const Case& c : cases) {
        CDeconvHL d;
        EXPECT_EQ(nxtest::thrownText([&] {
                      d.setup(k, {0, 0}, c.size, true, 2000, 0.5f);
                  }),
                  c.text)
            << c.size;
    }
    // The width, here the larger side, is rounded up to a permitted block size: 65 needs 128.
    // Above 2048 no single block fits and the answer is 512.
    for (auto [side, want] : {std::pair{1, 64}, {64, 64}, {65, 128}, {1500, 2048}, {2048, 2048}, {2049, 512}})
        EXPECT_EQ(CDeconvHL::fftBlockSize({side, side / 2}), want) << side;
}

TEST(DeconvHL, AlphaIsClampedToTheTableEnds) {
    const cv::Mat k(1, 1, CV_32F, cv::Scalar(1.0f));
    for (auto [alpha, stored] : {std::pair{1.3f, 1.0}, {-0.2f, 0.0}, {0.5f, 0.5}}) {
        CDeconvHL d;
        d.setup(k, {0, 0}, {64, 64}, true, 2000, alpha);
        EXPECT_EQ(d.m_alpha, stored);
        // At alpha 0 and 1 the shrinkage is made of straight pieces, so 6 breakpoints describe it;
        // the curve at 0.5 takes 12.
        EXPECT_EQ(d.m_tableLevels, stored == 0.5 ? 12 : 6);
    }
}

TEST(DeconvHL, BuiltInTableHoldsThePublishedEntries) {
    // Hard threshold at sqrt(2/beta) and soft threshold by 1/beta.
    for (int b = 0; b < 6; ++b) {
        const double beta = std::pow(2.0 * std::sqrt(2.0), b), t = std::sqrt(2 / beta), s = 1 / beta;
        const HLTableEntry& h = kHLTable[b][0];
        // The jump of the hard threshold is stored as a steep segment from t to t + 1e-4. For b =
        // 2, beta is 8 and t = sqrt(2 / 8) = 0.5.
        const double hl[6] = {-10, -(t + 1e-4), -t, t, t + 1e-4, 10},
                     hv[6] = {-10, -(t + 1e-4), 0, 0, t + 1e-4, 10};
        const HLTableEntry& f = kHLTable[b][10];
        // The point m halves the straight outer piece and changes nothing in the curve; for b = 0
        // it is (10 + 1) / 2 = 5.5.
        const double m = (10 + s) / 2;
        const double fl[6] = {-10, -m, -s, s, m, 10}, fv[6] = {-(10 - s), -(m - s), 0, 0, m - s, 10 - s};
        ASSERT_EQ(h.n, 6);
        ASSERT_EQ(f.n, 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(h.levels[i], hl[i], 1e-5) << b;
            EXPECT_NEAR(h.values[i], hv[i], 1e-5) << b;
            EXPECT_NEAR(f.levels[i], fl[i], 1e-5) << b;
            EXPECT_NEAR(f.values[i], fv[i], 1e-5) << b;
        }
    }
    EXPECT_NEAR(kHLTable[1][0].levels[3], 0.8409, 1e-4);
    EXPECT_NEAR(kHLTable[2][0].levels[3], 0.5, 1e-4);
    // At alpha 0.5 and beta 1 the jump lies at 1.5, where w = 0 and w = 1 cost the same: 0.5 *
    // 2.25 = 1 + 0.5 * 0.25 = 1.125. The outer breakpoints of the two halves are not mirror
    // images.
    const float l5[12] = {-10,  -2.2374f, -1.7233f, -1.5306f, -1.5001f, -1.5f,
                          1.5f, 1.5001f,  1.6601f,  2.0427f,  4.1799f,  10};
    const float v5[12] = {-9.8406f, -1.872f, -1.2816f, -1.0404f, -1.0001f, 0,
                          0,        1.0001f, 1.2045f,  1.6539f,  3.9276f,  9.8406f};
    ASSERT_EQ(kHLTable[0][5].n, 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(kHLTable[0][5].levels[i], l5[i]);
        EXPECT_FLOAT_EQ(kHLTable[0][5].values[i], v5[i]);
    }
}

TEST(DeconvHL, FittedEntriesFollowTheShrinkage) {
    for (int b = 0; b < 6; ++b)
        for (int a = 0; a <= 10; ++a) {
            const HLTableEntry& e = kHLTable[b][a];
            EXPECT_EQ(e.n, hlTableLevels(a));
            EXPECT_EQ(e.levels[0], -10.0f);
            EXPECT_EQ(e.levels[e.n - 1], 10.0f);
            // Levels must rise strictly, because interpolation divides by the difference of
            // neighbours.
            for (int i = 1; i < e.n; ++i) EXPECT_LT(e.levels[i - 1], e.levels[i]) << b << " " << a;
        }
    for (auto [b, a] : {std::pair{0, 3}, {2, 7}, {5, 9}, {3, 1}}) {
        const double beta = std::pow(2.0 * std::sqrt(2.0), b), alpha = a / 10.0;
        const HLTableEntry& e = kHLTable[b][a];
        // The middle index is the first breakpoint of the positive half, such as 1.5 at index 6 of
        // the 12 levels above.
        const double t = e.levels[e.n / 2];  // the threshold breakpoint
        for (double v = 0.01; v < 10; v += 0.0731) {
            // Right at the jump a tiny shift of the threshold changes the result by the whole
            // height of the jump, so these samples are left out.
            if (std::fabs(v - t) < 0.01) continue;
            const double want = bruteShrink(v, alpha, beta);
            EXPECT_NEAR(tableAt(e, v), want, 0.02 + 0.01 * want) << b << " " << a << " v " << v;
            // The shrinkage is odd, and bruteShrink takes v >= 0 only, so the negative side is
            // compared with the negated result.
            EXPECT_NEAR(tableAt(e, -v), -want, 0.02 + 0.01 * want);
        }
    }
}

TEST(DeconvHL, ComputedTableAndHardThreshold) {
    const cv::Mat k(1, 1, CV_32F, cv::Scalar(1.0f));
    CDeconvHL d;
    d.setup(k, {0, 0}, {64, 64}, false, 2000, 0.5f);
    // Position of v in the computed table: steps of 0.0001 from -10, after one leading entry, so v
    // = 2 lies at 120001. Rounding is needed because the float sum can fall just below the whole
    // number.
    auto row0 = [&](float v) { return d.m_lutRows[0][static_cast<int>(std::lround((v + 10) / 0.0001)) + 1]; };
    for (float v : {0.0f, 0.5f, -1.0f, 1.45f, -1.45f}) EXPECT_EQ(row0(v), 0.0f) << v;
    for (float v : {2.0f, 4.0f, 9.0f, -6.0f})
        EXPECT_NEAR(row0(v), bruteShrink(std::fabs(v), 0.5, 1.0) * (v < 0 ? -1 : 1), 2e-3) << v;

    // alpha 0, beta 1: a gradient below sqrt 2 is dropped, one above kept.
    CDeconvHL h;
    h.setup(k, {0, 0}, {64, 64}, true, 2000, 0.0f);
    cv::Mat src(64, 64, CV_32F, cv::Scalar(1.3f)), dst(64, 64, CV_32F);
    src.at<float>(0, 1) = 1.5f;
    src.at<float>(0, 2) = -0.9f;
    // Set after setup and by hand, so that solveW can be tested alone at a known beta.
    h.m_beta = 1;
    h.solveW(src, dst);
    EXPECT_EQ(dst.at<float>(0, 0), 0.0f);
    EXPECT_NEAR(dst.at<float>(0, 1), 1.5f, 1e-6);
    EXPECT_EQ(dst.at<float>(0, 2), 0.0f);
}

TEST(DeconvHL, ConstantStaysAndBlurIsUndone) {
    const cv::Mat box(5, 5, CV_32F, cv::Scalar(1.0f / 25));
    CDeconvHL c;
    c.setup(box, {2, 2}, {64, 64}, true, 2000, 0.5f);
    const cv::Mat flat(64, 64, CV_32F, cv::Scalar(0.37f));
    cv::Mat out;
    c.deconvolve(flat, out);
    EXPECT_LT(cv::norm(out, flat, cv::NORM_INF), 1e-4);

    const cv::Mat sharp = nxtest::shapes(256), disk = createDisk(3);
    const cv::Mat blurred = nxtest::blurWrapped(sharp, disk);
    CDeconvHL d;
    d.setup(disk, {3, 3}, {256, 256}, true, 2000, 0.5f);
    cv::Mat restored;
    d.deconvolve(blurred, restored);
    const double before = nxtest::psnr(blurred, sharp), after = nxtest::psnr(restored, sharp);
    // A gain of 3 dB means that the mean squared error is at least halved.
    EXPECT_GE(after, before + 3) << before << " -> " << after;
    // The same matrix as input and output gives the same result.
    cv::Mat same = blurred.clone();
    d.deconvolve(same, same);
    EXPECT_LT(cv::norm(same, restored, cv::NORM_INF), 1e-6);
    // Re-blurring the restored plane comes back near the blurred input.
    cv::Mat reblurred(256, 256, CV_32F);
    // The sharp plane goes in here, so the class's own blur must agree with the blurWrapped helper
    // that made the test input.
    d.convolve(sharp, reblurred);
    EXPECT_LT(cv::norm(reblurred, blurred, cv::NORM_INF), 1e-4);
}
