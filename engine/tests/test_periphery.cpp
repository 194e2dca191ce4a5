// General routines reached by no export: plane-stack filter, DCT, gain and gamma, separable
// filters, medians, raster shapes, YUV planes, host-layout transfers and text dumps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "DCT.h"
#include "GainGamma.h"
#include "nxhostplanes.h"
#include "nxmedian.h"
#include "nxraster.h"
#include "nxsepfilter.h"
#include "nxstackfilter.h"
#include "nxp/system.h"
#include "nxyuv.h"
#include "txtdump.h"

namespace {
// The matrix is only a header over the plane's own buffer: nothing is copied, so writing through
// it changes the GIMG, and it must not be used after the plane is gone. The step is passed on
// because rows may be padded.
cv::Mat view(GIMG<float>& g) { return cv::Mat(g.height, g.width, CV_32FC1, g.buffer, g.step); }
cv::Mat view(GIMG<short>& g) { return cv::Mat(g.height, g.width, CV_16SC1, g.buffer, g.step); }
}  // namespace

// Each case uses 1 x 1 images, so that a column of samples stands for the stack. The third case
// tells stored neighbours from filtered ones: its weight picks the plane before, plane 2 becomes
// 1, and plane 3 must still read the old 2 from plane 2 and not the new 1. The first two and last
// two planes have no full window of five and keep their values, which is why the stack of four
// comes back unchanged.
TEST(StackFilter, ReadsUnfilteredNeighbours) {
    struct Case {
        std::vector<float> w, in, want;
    } cases[] = {{{0, 0, 1, 0, 0}, {3, 1, 4, 1, 5, 9}, {3, 1, 4, 1, 5, 9}},
                 {{0.2f, 0.2f, 0.2f, 0.2f, 0.2f}, {0, 5, 10, 15, 20}, {0, 5, 10, 15, 20}},
                 {{0, 1, 0, 0, 0}, {0, 1, 2, 3, 4, 5}, {0, 1, 1, 2, 4, 5}},
                 {{1, 1, 1, 1, 1}, {1, 2, 3, 4}, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<GIMG<float>>> one;
        std::vector<std::unique_ptr<IMG3<float>>> three;
        // These raw pointers stay valid while the owning vectors grow, because growth moves the
        // unique_ptr objects and not the images they hold.
        std::vector<GIMG<float>*> p1;
        std::vector<IMG3<float>*> p3;
        for (float v : c.in) {
            one.emplace_back(new GIMG<float>(1, 1));
            one.back()->row(0)[0] = v;
            p1.push_back(one.back().get());
            three.emplace_back(new IMG3<float>(1, 1));
            // Channel k holds the sample times k + 1. The filter is linear, so channel 2 must come
            // out as three times the expected single-channel value.
            for (int k = 0; k < 3; ++k) three.back()->row(0)[k] = v * (k + 1);
            p3.push_back(three.back().get());
        }
        EXPECT_EQ(stackFilter5_32f(p1.data(), static_cast<int>(p1.size()), c.w.data()), 0);
        stackFilter5_32fC3(p3.data(), static_cast<int>(p3.size()), c.w.data());
        for (std::size_t i = 0; i < c.in.size(); ++i) {
            EXPECT_FLOAT_EQ(p1[i]->row(0)[0], c.want[i]) << i;
            EXPECT_FLOAT_EQ(p3[i]->row(0)[2], 3 * c.want[i]) << i;
        }
    }
}

TEST(Dct, ConstantsRoundTripsAndBlockWalk) {
    std::vector<float> b(512, 2.0f);
    nDCT8x8x8(b.data());
    // In an orthonormal transform of 512 equal samples the first coefficient is 512 * 2 /
    // sqrt(512), which is 2 * 22.627417, and every other coefficient is zero.
    EXPECT_NEAR(b[0], 2.0f * 22.627417f, 1e-3);
    for (int i = 1; i < 512; ++i) ASSERT_NEAR(b[i], 0.0f, 1e-4) << i;
    nIDCT8x8x8(b.data());
    for (float v : b) ASSERT_NEAR(v, 2.0f, 1e-5);
    // Orthonormal: a random block keeps its energy and comes back.
    cv::RNG rng(1);
    std::vector<float> r(512), orig;
    for (float& v : r) v = rng.uniform(-1.0f, 1.0f);
    orig = r;
    double e0 = 0, e1 = 0;
    for (float v : r) e0 += v * v;
    nDCT8x8x8(r.data());
    for (float v : r) e1 += v * v;
    EXPECT_NEAR(e1, e0, 1e-3);
    nIDCT8x8x8(r.data());
    for (int i = 0; i < 512; ++i) ASSERT_NEAR(r[i], orig[i], 1e-5);

    // Scaled 8-point form against the definition X_k = 2 sum x_n cos(pi (2n+1) k / 16).
    float x[8], X[8];
    // The samples are -1.5, -0.5, 2.5, 2.5, -0.5, -1.5, -0.5, 2.5, a row without symmetry, so both
    // even and odd coefficients take part in the comparison.
    for (int n = 0; n < 8; ++n) x[n] = static_cast<float>(n * n % 5) - 1.5f;
    DCT8(X, x);
    for (int k = 0; k < 8; ++k) {
        double ref = 0;
        for (int n = 0; n < 8; ++n) ref += 2 * x[n] * std::cos(M_PI * (2 * n + 1) * k / 16);
        EXPECT_NEAR(X[k], ref, 1e-5) << k;
    }
    float blk[64], t[64], back[64];
    for (int i = 0; i < 64; ++i) blk[i] = static_cast<float>((i * 37) % 11);
    DCT8x8(t, blk);
    IDCT8x8(back, t);
    // This pair is not normalised. Each dimension gains 16 over a forward and inverse pass, so the
    // 8 x 8 round trip returns 256 times the input, and a caller that wants the samples back has
    // to divide by that.
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(back[i], 256 * blk[i], 1e-2);
    std::copy(blk, blk + 64, t);
    DCT8x8(t, t);  // in place equals the separate form
    float sep[64];
    DCT8x8(sep, blk);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(t[i], sep[i]);
    float q[16];
    std::fill(q, q + 16, 3.0f);
    nDCT4x4I(q);
    // For the 4 x 4 orthonormal form the first coefficient is 16 * 3 / 4 = 12.
    EXPECT_NEAR(q[0], 12.0f, 1e-5);
    for (int i = 1; i < 16; ++i) EXPECT_NEAR(q[i], 0.0f, 1e-6);

    // 20 x 13 image: blocks at columns 0 and 8 of rows 0..7 only.
    std::vector<float> img(13 * 20, 1.0f), out(13 * 20, -7.0f);
    // A block of ones gains 2 * 8 = 16 per direction, so its first coefficient is 256, written
    // here as 64 * 4. The output starts at -7 to show which samples are written at all.
    DCT8x8Blocks(out.data(), img.data(), 20, 13, 20);
    EXPECT_NEAR(out[0], 64.0f * 4, 1e-3);
    EXPECT_NEAR(out[8], 64.0f * 4, 1e-3);
    // Only columns 16 to 19 are left after two blocks, too few for a third, so the output there
    // keeps its old value.
    EXPECT_EQ(out[16], -7.0f);
    // Rows 8 to 12 are five rows, too few for a second row of blocks.
    EXPECT_EQ(out[8 * 20], -7.0f);
}

TEST(GainGamma, CurveClampsAndKeepsNearOneGamma) {
    cv::Mat same = (cv::Mat_<float>(1, 3) << -0.5f, 0.3f, 7.0f);
    cv::Mat before = same.clone();
    // A gamma this close to 1 skips the whole curve, clamping included: -0.5 and 7.0 come back as
    // they were, although both lie outside 0..1.
    correct(same, 1.0005f, 1.0f, 1.0f);
    EXPECT_EQ(cv::norm(same, before, cv::NORM_INF), 0.0);

    cv::Mat m = (cv::Mat_<float>(1, 5) << -0.5f, 1.5f, 1.0f / 9.0f, 1.0f, 0.5f);
    // The samples are clamped to 0..inMax, divided by it, raised to gamma and scaled by outMax.
    // With gamma 2, -0.5 gives 0, 1.5 gives 1 and 1/9 gives 1/81.
    correct(m, 2.0f, 1.0f, 1.0f);
    EXPECT_EQ(m.at<float>(0), 0.0f);
    EXPECT_NEAR(m.at<float>(1), 1.0f, 1e-6);
    EXPECT_NEAR(m.at<float>(2), 1.0f / 81.0f, 1e-6);
    EXPECT_NEAR(m.at<float>(3), 1.0f, 1e-6);
    EXPECT_NEAR(m.at<float>(4), 0.25f, 1e-3);  // between knots: the cubic through x^2 is exact
    // inMax large enough that inMax + 1e-7 rounds back: a clamped sample still maps to outMax.
    cv::Mat big = (cv::Mat_<float>(1, 2) << 300.0f, 1000.0f);
    // Floats near 255 are about 1.5e-5 apart, so adding 1e-7 has no effect there. Both samples
    // clamp to 255, the ratio is 1, and 1 squared times 100 is 100.
    correct(big, 2.0f, 255.0f, 100.0f);
    EXPECT_NEAR(big.at<float>(0), 100.0f, 1e-3);
    EXPECT_NEAR(big.at<float>(1), 100.0f, 1e-3);
    cv::Mat low = (cv::Mat_<float>(1, 1) << 0.25f);
    // Gamma 0.5 is a square root, so 0.25 maps to 0.5. The tolerance is wider than for gamma 2
    // because the cubic between knots only approximates this curve.
    correct(low, 0.5f, 1.0f, 1.0f);
    EXPECT_NEAR(low.at<float>(0), 0.5f, 2e-3);

    cv::Mat rgb(2, 2, CV_32FC3, cv::Scalar(0.2f, 0.5f, 0.7f)), dst, kept(1, 1, CV_32F, cv::Scalar(4));
    labChannelSum(rgb, dst, 0.00005f, 0, -3);
    cv::Mat lab;
    cv::cvtColor(rgb, lab, cv::COLOR_RGB2Lab);
    const cv::Vec3f p = lab.at<cv::Vec3f>(0, 0);
    EXPECT_NEAR(dst.at<float>(1, 1), p[0] + p[2] - 0.5f, 1e-4);
    // An empty source must leave the destination alone, so the 4 set at its creation is still
    // there.
    labChannelSum(cv::Mat(), kept, 1, 0, 1);
    EXPECT_EQ(kept.at<float>(0, 0), 4.0f);
}

// The return value is checked first and then used as the frame height. A result of 0 means that
// neither direction was filtered, so the plane must match its copy exactly.
TEST(SeparableFilters, GaussPassesFramesAndSmallPlanes) {
    struct Case {
        float sx, sy;
        int result;
    } cases[] = {{0.3f, 0.3f, 0}, {0.4f, 0.0f, 2}, {0.3f, 2.0f, 5}, {2.0f, 0.0f, 4}, {10.0f, 10.0f, 8}};
    for (const Case& c : cases) {
        GIMG<float> p(40, 30);
        cv::Mat v = view(p);
        cv::RNG(2).fill(v, cv::RNG::UNIFORM, 0.0, 1.0);
        const cv::Mat before = v.clone();
        EXPECT_EQ(guassFilter(&p, c.sx, c.sy), c.result) << c.sx << " " << c.sy;
        // Both sigmas of 0.3 are too small to filter, while 0.4 in one direction is already enough
        // for a result of 2.
        if (c.result == 0) {
            EXPECT_EQ(cv::norm(v, before, cv::NORM_INF), 0.0);
        } else if (c.sx < 0.35f) {
            // vertical only: the top and bottom frame rows keep their values
            EXPECT_EQ(cv::norm(v.rowRange(0, c.result), before.rowRange(0, c.result), cv::NORM_INF), 0.0);
        }
    }
    GIMG<float> flat(20, 20);
    view(flat).setTo(0.75f);
    // The kernel weights add up to 1, so a constant plane stays constant, frame or interior.
    guassFilter(&flat, 1.5f, 1.5f);
    EXPECT_NEAR(cv::norm(view(flat) - 0.75f, cv::NORM_INF), 0.0, 1e-6);
    // A kernel longer than the plane: that direction stays unchanged.
    GIMG<float> thin(3, 40);
    cv::Mat tv = view(thin);
    cv::RNG(5).fill(tv, cv::RNG::UNIFORM, 0.0, 1.0);
    const cv::Mat tb = tv.clone();
    // With sy 0 there is no vertical pass, and the horizontal kernel for sigma 3 does not fit into
    // 3 columns, so nothing may change.
    guassFilter(&thin, 3.0f, 0.0f);
    EXPECT_EQ(cv::norm(tv, tb, cv::NORM_INF), 0.0);
}

// The image is one column of 1, 2, 3, with a step of 4 bytes and a single horizontal tap of 1, so
// only the vertical border rule affects the result.
TEST(SeparableFilters, BorderModesOnAColumn) {
    const float col[3] = {1, 2, 3}, box[3] = {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}, one = 1.0f;
    struct Case {
        int mode;
        float want[3];
    } cases[] = {
        {1, {4 / 3.0f, 2, 8 / 3.0f}}, {2, {4 / 3.0f, 2, 8 / 3.0f}}, {3, {2, 2, 2}}, {0, {1, 2, 5 / 3.0f}}};
    // For output row 0, modes 1 and 2 read 1 above the image and give (1 + 1 + 2) / 3 = 4/3, mode
    // 3 wraps to the last row and gives (3 + 1 + 2) / 3 = 2, and mode 0 uses the border value 0
    // and gives (0 + 1 + 2) / 3 = 1. With one row of reach modes 1 and 2 cannot differ.
    for (const Case& c : cases) {
        float out[3] = {-1, -1, -1};
        ASSERT_EQ(filterSeparableBorder_32f(col, 4, out, 4, {1, 3}, box, 3, &one, 1, c.mode, 0.0f), 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.want[i], 1e-6) << c.mode << " " << i;
    }
    float out[3];
    // Modes just outside 0..3 on either side are refused with -121.
    EXPECT_EQ(filterSeparableBorder_32f(col, 4, out, 4, {1, 3}, box, 3, &one, 1, 4, 0.0f), -121);
    EXPECT_EQ(filterSeparableBorder_32f(col, 4, out, 4, {1, 3}, box, 3, &one, 1, -1, 0.0f), -121);
    // A kernel taller than the image: border rows repeat the mirror and the wrap.
    const float k7[7] = {1, 1, 1, 1, 1, 1, 1};
    const float two[2] = {1, 2};
    float o2[2];
    // Repeating only the edge row would add up to 1 * 4 + 2 * 3 = 10, while mirroring gives 11, so
    // this kernel does separate modes 1 and 2.
    ASSERT_EQ(filterSeparableBorder_32f(two, 4, o2, 4, {1, 2}, k7, 7, &one, 1, 2, 0.0f), 0);
    // Rows -3..3 of output row 0; mirrored with the edge repeated: ... 2 2 1 | 1 2 | 2 1 ...
    EXPECT_FLOAT_EQ(o2[0], 2 + 2 + 1 + 1 + 2 + 2 + 1);
    ASSERT_EQ(filterSeparableBorder_32f(two, 4, o2, 4, {1, 2}, k7, 7, &one, 1, 3, 0.0f), 0);
    EXPECT_FLOAT_EQ(o2[0], 2 + 1 + 2 + 1 + 2 + 1 + 2);  // wrapped: ... 1 2 | 1 2 | 1 2 ...
    // Even vertical kernel: no row above, one below; 16-bit twin, both stages divide by 2.
    const std::int16_t s16[3] = {20, 40, 60}, k2[2] = {1, 1}, k1 = 1;
    std::int16_t o16[3];
    // The first stage halves the column to 10, 20, 30, and the second adds each row to the one
    // below and halves again. Mode 1 supplies the missing row under the last one.
    ASSERT_EQ(filterSeparableBorder_16s(s16, 2, o16, 2, {1, 3}, k2, 2, &k1, 1, 1, 0, 2), 0);
    EXPECT_EQ(o16[0], 15);  // (10 + 20) / 2
    EXPECT_EQ(o16[2], 30);  // (30 + 30) / 2, the row below replicated
}

TEST(Medians, ImpulsesFramesAndRanges) {
    GIMG<float> p(9, 9);
    view(p).setTo(0.25f);
    p.row(4)[4] = 1.0f;
    p.row(0)[3] = 0.9f;  // on the frame
    GIMG<float>* planes[1] = {&p};
    const int r1[1] = {1};
    // The spike at (4, 4) has a full neighbourhood of 0.25 and disappears. The one at row 0 has no
    // full neighbourhood with radius 1, so it stays.
    medianFilter(planes, 1, r1, 1.0f, 0.0f);
    EXPECT_NEAR(p.row(4)[4], 0.25f, 1e-4);
    EXPECT_NEAR(p.row(0)[3], 0.9f, 1e-4);
    // hi < lo gives the same result; hi == lo and radius 0 leave the plane bit for bit.
    GIMG<float> q(9, 9);
    view(q).setTo(0.25f);
    q.row(4)[4] = 1.0f;
    GIMG<float>* qs[1] = {&q};
    medianFilter(qs, 1, r1, 0.0f, 1.0f);
    EXPECT_NEAR(q.row(4)[4], 0.25f, 1e-4);
    // An empty range must disable the filter whatever the radius is. Radius 0 is then run again
    // with a real range, to show that it does nothing by itself either.
    for (int rad : {0, 3}) {
        GIMG<float> s(9, 9);
        cv::Mat sv = view(s);
        cv::RNG(rad).fill(sv, cv::RNG::UNIFORM, 0.0, 1.0);
        const cv::Mat before = sv.clone();
        GIMG<float>* ss[1] = {&s};
        const int r[1] = {rad};
        medianFilter(ss, 1, r, 0.5f, 0.5f);  // empty range
        EXPECT_EQ(cv::norm(sv, before, cv::NORM_INF), 0.0);
        if (rad == 0) {
            medianFilter(ss, 1, r, 1.0f, 0.0f);
            EXPECT_EQ(cv::norm(sv, before, cv::NORM_INF), 0.0);
        }
    }
    GIMG<float> tiny(5, 5);  // smaller than the 11 x 11 square
    cv::Mat tv = view(tiny);
    cv::RNG(9).fill(tv, cv::RNG::UNIFORM, 0.0, 1.0);
    const cv::Mat tb = tv.clone();
    GIMG<float>* ts[1] = {&tiny};
    const int r7[1] = {7};
    medianFilter(ts, 1, r7, 1.0f, 0.0f);
    EXPECT_EQ(cv::norm(tv, tb, cv::NORM_INF), 0.0);

    GIMG<short> c(3, 3);
    const short vals[9] = {1, 9, 2, 8, 100, 7, 3, 6, 4};
    for (int i = 0; i < 9; ++i) c.row(i / 3)[i % 3] = vals[i];
    // The cross leaves out the corners 1, 2, 3 and 4. A full 3 x 3 median would be 6, so the 8
    // expected below shows that only the five cross samples count.
    medianCross_16s(&c, 1);
    EXPECT_EQ(c.row(1)[1], 8);  // median of 100, 9, 8, 7, 6
    // This sample lies on the border, where the cross does not fit, and keeps its value.
    EXPECT_EQ(c.row(0)[1], 9);

    GIMG<float> step(8, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) step.row(y)[x] = x < 4 ? 0.0f : 1.0f;
    // Each sample moves to the nearer of its neighbourhood's minimum and maximum. At x = 3 these
    // are 0 and 1 and the sample is already 0, so a clean step is a fixed point.
    toggleContrast_32f(&step, 100);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(step.row(y)[x], x < 4 ? 0.0f : 1.0f);
    GIMG<float> ramp(9, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) ramp.row(y)[x] = static_cast<float>(x);
    // On a ramp with a slope of 1 each interior sample is equally far from both extremes, so the
    // tie rule alone decides.
    toggleContrast_32f(&ramp, 1);
    EXPECT_EQ(ramp.row(1)[3], 4.0f);  // 3 between 2 and 4: a tie takes the dilation
}

TEST(Raster, SpansDiscsAndLines) {
    std::vector<unsigned char> buf(10 * 8, 0);
    // The ends may come in either order and both belong to the span: 7 and 3 fill columns 3 to 7,
    // which is five pixels.
    EXPECT_EQ(fillSpan_8u(buf.data(), 10, 10, 8, 7, 3, 2, 1), 1);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 1), 5);
    EXPECT_EQ(buf[2 * 10 + 3], 1);
    // A span wholly left of the image, or on row 8 of an 8-row image, writes nothing and returns
    // 0.
    EXPECT_EQ(fillSpan_8u(buf.data(), 10, 10, 8, -5, -1, 2, 1), 0);
    EXPECT_EQ(fillSpan_8u(buf.data(), 10, 10, 8, 0, 3, 8, 1), 0);
    // Radius 2 must cover 17 pixels. Testing x*x + y*y <= 4 would give only 13, so changing the
    // rim rule breaks this count.
    for (auto [r, n] : {std::pair<int, int>{1, 5}, {2, 17}}) {
        std::vector<unsigned char> d(11 * 11, 0);
        EXPECT_EQ(fillDisc_8u(d.data(), 11, 11, 11, 5, 5, r, 9), 1);
        EXPECT_EQ(std::count(d.begin(), d.end(), 9), n) << r;
    }
    std::vector<unsigned char> d(25, 0);
    // The centre column 7 lies outside a width of 5 and radius 0 cannot reach back in, so nothing
    // is drawn. A negative radius returns 0 as well.
    EXPECT_EQ(fillDisc_8u(d.data(), 5, 5, 5, 7, 1, 0, 9), 0);
    EXPECT_EQ(fillDisc_8u(d.data(), 5, 5, 5, 1, 1, -1, 9), 0);
    EXPECT_EQ(std::count(d.begin(), d.end(), 9), 0);
    std::vector<unsigned char> l(5 * 3, 0);
    EXPECT_EQ(drawThickLine_8u(l.data(), 5, 5, 3, 0, 0, 4, 2, 0, 1), 1);
    // The line rises half a row per column. At x = 1 and x = 3 the exact height is 0.5 and 1.5,
    // and both ties go to the smaller row.
    const std::vector<std::pair<int, int>> set = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(l[y * 5 + x], std::count(set.begin(), set.end(), std::make_pair(x, y)) ? 1 : 0)
                << x << y;
    std::vector<unsigned char> pt(25, 0);
    // A line whose ends coincide still draws one stamp, here the five pixels of a radius 1 disc.
    drawThickLine_8u(pt.data(), 5, 5, 5, 2, 2, 2, 2, 1, 1);
    EXPECT_EQ(std::count(pt.begin(), pt.end(), 1), 5);
}

TEST(YuvPlanes, ForwardInverseCentringAndSignFlip) {
    struct Case {
        unsigned char r, g, b;
        short y, u, v;
    } cases[] = {{255, 255, 255, 32640, 0, 0},
                 {128, 128, 128, 16384, 0, 0},
                 {255, 0, 0, 9759, -4801, 20066},
                 {0, 0, 255, 3720, 14228, -3263}};
    // Planes hold 128 units per 8-bit step and drop the fraction: red gives 0.299 * 255 * 128 =
    // 9759.36, stored as 9759, and blue 3720.96, stored as 3720. Greys have zero U and V.
    for (const Case& c : cases) {
        GIMG<short> Y(1, 1), U(1, 1), V(1, 1);
        const NxPlanes3 p{{&Y, &U, &V}};
        const unsigned char px[3] = {c.r, c.g, c.b};
        nxRGBToYUV(px, 3, 1, 1, p);
        EXPECT_EQ(Y.row(0)[0], c.y);
        EXPECT_EQ(U.row(0)[0], c.u);
        EXPECT_EQ(V.row(0)[0], c.v);
    }
    GIMG<short> Y(1, 1), U(1, 1), V(1, 1);
    const NxPlanes3 p{{&Y, &U, &V}};
    unsigned char back[3];
    Y.row(0)[0] = 9759;
    U.row(0)[0] = -4801;
    V.row(0)[0] = 20066;
    nxYUVToRGB(p, back, 3, 1, 1);
    // The way back is not exact: these are the plane values that red 255 gave above, and they
    // return 254.
    EXPECT_EQ(back[0], 254);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[2], 0);

    // 100 x 60 into a 120 x 80 region: centred at (10, 10), margins replicated.
    std::vector<unsigned char> img(100 * 60 * 3);
    // One row of 300 bytes shifts this pattern by 92 modulo 251, so neighbouring rows always
    // differ and a wrong vertical offset shows up in the comparisons.
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<unsigned char>(i * 7 % 251);
    GIMG<short> a(120, 80), b(120, 80), c(120, 80);
    const NxPlanes3 big{{&a, &b, &c}};
    nxRGBToYUV(img.data(), 300, 100, 60, big);
    cv::Mat A = view(a);
    // The image covers rows 10 to 69 and columns 10 to 109 of the region, so the outermost rows
    // and columns must equal those edges.
    EXPECT_EQ(cv::norm(A.row(0), A.row(10), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(A.row(79), A.row(69), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(A.col(0), A.col(10), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(A.col(119), A.col(109), cv::NORM_INF), 0.0);
    const float Yf = 0.299f * img[0] + 0.587f * img[1] + 0.114f * img[2];
    // The first pixel is 0, 7, 14, so Yf is 5.705, and 730.24 is cut to 730.
    EXPECT_EQ(A.at<short>(10, 10), static_cast<short>(static_cast<int>(Yf * 128.0f)));

    short flip[4] = {-32768, -1, 0, 32767};
    const NxpSize sz{4, 1};
    // The conversion works in place and adds 32768, which maps -32768..32767 to 0..65535 in the
    // same order. The step is in bytes: four shorts are 8.
    nxIppi16sTo16u(flip, 8, &sz);
    const unsigned short* u = reinterpret_cast<unsigned short*>(flip);
    EXPECT_EQ(u[0], 0);
    EXPECT_EQ(u[1], 32767);
    EXPECT_EQ(u[2], 32768);
    EXPECT_EQ(u[3], 65535);
    nxIppi16uTo16s(flip, 8, &sz);
    EXPECT_EQ(flip[0], -32768);
    EXPECT_EQ(flip[3], 32767);
}

TEST(HostPlanes, ChannelScalesAndThreadLimit) {
    const unsigned char px[6] = {255, 1, 7, 0, 0, 0};
    GIMG<short> p(2, 1);
    nxPSGet1Ch(false, px, 6, 2, 1, &p, 0);
    // Host planes use 127 units per 8-bit step, not the 128 of the YUV planes: 255 * 127 = 32385.
    EXPECT_EQ(p.row(0)[0], 32385);
    nxPSGet1Ch(false, px, 6, 2, 1, &p, -1);
    EXPECT_EQ(p.row(0)[0], 32385);  // channel -1 reads R
    nxPSGet1Ch(false, px, 6, 2, 1, &p, 5);
    EXPECT_EQ(p.row(0)[0], 7 * 127);  // channel 5 reads B
    struct Case {
        short plane;
        unsigned char host;
    } cases[] = {{32385, 255}, {32767, 255}, {126, 0}, {127, 1}, {-5, 0}};
    // The way back divides by 127, drops the fraction and clamps to 0..255. So 126 gives 0, 127
    // gives 1, and 32767, which would be 258, gives 255.
    for (const Case& c : cases) {
        unsigned char out[3] = {9, 9, 9};
        GIMG<short> one(1, 1);
        one.row(0)[0] = c.plane;
        nxPSSet1Ch(false, out, 3, 1, 1, &one, 1);
        EXPECT_EQ(out[1], c.host) << c.plane;
        // Only the chosen channel is written; its neighbours keep the 9.
        EXPECT_EQ(out[0], 9);
    }
    std::vector<unsigned char> host(16 * 3), back(16 * 3);
    for (std::size_t i = 0; i < host.size(); ++i) host[i] = static_cast<unsigned char>(i * 5);
    GIMG<short> r(16, 1), g(16, 1), b(16, 1);
    const NxPlanes3 pl{{&r, &g, &b}};
    nxRGBPSToP3(false, host.data(), 48, 16, 1, pl);
    nxRGBP3ToPS(pl, false, back.data(), 48, 16, 1);
    // Multiplying by 127 and dividing by 127 loses nothing, so 8-bit pixels must return exactly.
    EXPECT_EQ(back, host);
    const unsigned short full[3] = {32768, 40000, 5};
    // 16-bit samples are copied unscaled and capped at 32767, the largest value a short can hold.
    nxRGBPSToP3(true, full, 6, 1, 1, pl);  // centred in the 16-wide region: column 7
    EXPECT_EQ(r.row(0)[7], 32767);
    EXPECT_EQ(g.row(0)[7], 32767);
    EXPECT_EQ(b.row(0)[7], 5);

    // The thread count outlives this test, so each setThreadLimit is paired with a
    // restoreThreadLimit. A limit may lower the count but not raise it.
    const int before = nxpGetNumThreads();
    setThreadLimit(1);
    EXPECT_EQ(nxpGetNumThreads(), 1);
    restoreThreadLimit();
    EXPECT_EQ(nxpGetNumThreads(), before);
    setThreadLimit(before + 8);
    EXPECT_EQ(nxpGetNumThreads(), before);
    restoreThreadLimit();
}

TEST(TextDumps, FormatsReadersAndChecks) {
    const std::string dir = ::testing::TempDir();
    const std::string f1 = dir + "nx_dump1.txt", f3 = dir + "nx_dump3.txt";
    IMG<float, 1> one(1, 1);
    one.row(0)[0] = 1.0f;
    ASSERT_EQ(writeTxt_32f(f1.c_str(), one), 1);
    std::ifstream in(f1);
    std::stringstream ss;
    ss << in.rdbuf();
    // The header gives width, height and channels, and each value is followed by a space, also at
    // the end of a row.
    EXPECT_EQ(ss.str(), "1 1 1\n1.000000e+00 \n");

    {
        // The block closes the stream, so the text is on disk before the reader opens the file.
        std::ofstream o(f1);
        o << "3 1 1\n0.5 2.0 -2.0\n";
    }
    IMG<short, 1> s(3, 1);
    // Values are clamped to -1..1, scaled by 32767 and truncated: 0.5 gives 16383.5 and so 16383,
    // while -2.0 gives -32767 and not -32768.
    ASSERT_EQ(readTxt32f(f1.c_str(), s, 1), 1);
    EXPECT_EQ(s.row(0)[0], 16383);
    EXPECT_EQ(s.row(0)[1], 32767);
    EXPECT_EQ(s.row(0)[2], -32767);
    {
        std::ofstream o(f1);
        o << "2 1 1\n40000 -40000\n";
    }
    IMG<short, 1> s2(2, 1);
    // This reader takes whole sample values without scaling and clamps them to the range of a
    // short.
    ASSERT_EQ(readTxt_16s(f1.c_str(), s2), 1);
    EXPECT_EQ(s2.row(0)[0], 32767);
    EXPECT_EQ(s2.row(0)[1], -32768);
    {
        std::ofstream o(f1);
        o << "1 1 1\n300\n";
    }
    IMG<unsigned char, 1> b(1, 1);
    // The 8-bit reader wraps where the 16-bit one clamps: 300 - 256 = 44.
    ASSERT_EQ(readTxt_8u(f1.c_str(), b), 1);
    EXPECT_EQ(b.row(0)[0], 44);
    IMG<unsigned char, 1> wrong(2, 2);
    // The header says 1 x 1, so an image of another size is refused.
    EXPECT_EQ(readTxt_8u(f1.c_str(), wrong), 0);

    IMG<float, 3> c3(1, 1);
    c3.row(0)[0] = 5000.0f;
    // The three-channel writer caps samples at 1000, so 5000 is written as 1.000000e+03.
    ASSERT_EQ(writeTxt_32fC3(f3.c_str(), c3), 1);
    std::ifstream in3(f3);
    std::string line;
    std::getline(in3, line);
    std::getline(in3, line);
    EXPECT_EQ(line.substr(0, 13), "1.000000e+03 ");

    IMG<float, 1> a(2, 2), bb(2, 2), cc(2, 2);
    for (int i = 0; i < 4; ++i) {
        a.row(i / 2)[i % 2] = i;
        bb.row(i / 2)[i % 2] = 10 + i;
        cc.row(i / 2)[i % 2] = 20 + i;
    }
    IMG<float, 1>* planes[3] = {&a, &bb, &cc};
    ASSERT_EQ(writeTxtPlanes_32f(f3.c_str(), planes, 3), 1);
    IMG<float, 3> inter(2, 2);
    ASSERT_EQ(readTxt_32fC3(f3.c_str(), inter), 1);
    // Index 3 * 1 + 2 is the third channel of pixel x = 1, which came from the third plane: 20 +
    // 3.
    EXPECT_EQ(inter.row(1)[3 * 1 + 2], 23.0f);
    for (int ch = 1; ch <= 3; ++ch) {
        IMG<float, 1> pl(2, 2);
        // Channels count from 1 here, so pixel (1, 1) reads 3, 13 and 23 in turn.
        ASSERT_EQ(readTxt_32f(f3.c_str(), pl, ch), 1);
        EXPECT_EQ(pl.row(1)[1], 10.0f * (ch - 1) + 3) << ch;
    }
    EXPECT_EQ(readTxt_32f((dir + "missing/none.txt").c_str(), a, 1), 0);
}
