// Two-pass and multi-scale deconvolution, the sharpness limiter, extreme sharpening and the
// luma deblur driver.
#include <gtest/gtest.h>

#include "DeblurYUV.h"
#include "DeconvMultiScale.h"
#include "SharpLimit.h"
#include "SimpleFilter.h"
#include "nxtest_deblur.h"
#include "nxtest_mats.h"

TEST(DeconvSchemes, HalveAndNormaliseKernels) {
    // The halved side stays odd so that a centre cell exists: 7 has 3 cells beside its centre,
    // which become 2, giving 5.
    for (auto [side, half] : {std::pair{5, 3}, {7, 5}, {9, 5}, {11, 7}, {31, 17}}) {
        const cv::Mat h = halveKernel(createGaussian(side, side / 5.0f));
        EXPECT_EQ(h.rows, half) << side;
        EXPECT_EQ(h.cols, half);
        EXPECT_NEAR(cv::sum(h)[0], 1.0, 1e-6);
        cv::Point peak;
        cv::minMaxLoc(h, nullptr, nullptr, nullptr, &peak);
        // The peak must stay on the centre cell, since an off-centre kernel would shift the
        // picture at the coarser scale.
        EXPECT_EQ(peak, cv::Point(half / 2, half / 2)) << side;
    }
    cv::Mat zero = (cv::Mat_<float>(1, 3) << 1, -2, 1);
    EXPECT_EQ(nxtest::thrownText([&] { normalizeKernel(zero); }), "normalizeKernel - kernel sum is 0");
    // The sum is checked before any division, so a refused kernel keeps its values.
    EXPECT_EQ(zero.at<float>(1), -2.0f);
}

TEST(DeconvSchemes, MultiScaleLevelsAndWeights) {
    CDeconvMultiScale m;
    cv::Mat k = createDisk(15) * 3;  // normalised in place by setup
    m.setup(k, {0, 0}, {512, 512}, 10, 0.5f);
    EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-5);
    ASSERT_EQ(m.m_levels, 3);
    // The level count leaves out the full-size kernel: three halvings make four kernels, 31 to 17
    // to 9 to 5.
    const int rows[4] = {31, 17, 9, 5};
    // Per level lambda doubles and alpha grows by the factor 1.3 until it reaches 1.
    const float lambda[4] = {10, 20, 40, 80}, alpha[4] = {0.5f, 0.65f, 0.845f, 1.0f};  // 1.0985 capped at 1
    for (int i = 0; i <= 3; ++i) {
        EXPECT_EQ(m.m_kernelPyr[i].rows, rows[i]);
        EXPECT_FLOAT_EQ(m.m_levelLambda[i], lambda[i]);
        EXPECT_NEAR(m.m_levelAlpha[i], alpha[i], 1e-6);
    }
    CDeconvMultiScale s;
    // The same disk gets one coarser level in a 128 block against three in a 512 block, so the
    // depth depends on the block size too.
    s.setup(createDisk(15), {0, 0}, {128, 128}, 10, 0.5f);
    EXPECT_EQ(s.m_levels, 1);

    cv::Mat wrong(256, 256, CV_32F, cv::Scalar(0.25f));
    EXPECT_EQ(nxtest::thrownText([&] { m.deconvolve(wrong); }),
              "CDeconvMultiScale::deconvolve inOut size is not the same as in setup");
    // The size is checked before anything is written, so the caller's plane survives the
    // exception.
    EXPECT_EQ(cv::countNonZero(wrong != 0.25f), 0);
}

TEST(DeconvSchemes, DeconvolutionsUndoADiskBlur) {
    const cv::Mat sharp = nxtest::shapes(256, 8), disk = createDisk(3);
    const cv::Mat blurred = nxtest::blurWrapped(sharp, disk);
    const double before = nxtest::psnr(blurred, sharp);

    CDeconvMultiScale ms;
    // setup normalises its kernel in place, and a plain cv::Mat copy would share the pixels of
    // disk, which is needed again below.
    cv::Mat k = disk.clone();
    ms.setup(k, {0, 0}, {256, 256}, 2000, 0.5f);
    cv::Mat a = blurred.clone();
    ms.deconvolve(a);
    EXPECT_GE(nxtest::psnr(a, sharp), before + 0.5);
    cv::Mat again = blurred.clone();
    ms.deconvolve(again);  // the reused level deconvolvers give the same result
    EXPECT_EQ(cv::norm(a, again, cv::NORM_INF), 0.0);

    struct Case {
        int medianLevel, radius;
        float smooth;
    } cases[] = {{0, 0, 0}, {3, 3, 0}, {9, 1, 0.2f}};
    for (const Case& c : cases) {
        CDeconv2Pass tp;
        tp.setup(disk, {3, 3}, {256, 256}, c.medianLevel, 0.5f, 1000, 2000, c.smooth);
        EXPECT_EQ(tp.m_medianRadius, c.radius);
        EXPECT_TRUE(tp.m_twoPass);
        cv::Mat out;
        tp.deconvolve(blurred, out);
        EXPECT_GE(nxtest::psnr(out, sharp), before + 2) << c.medianLevel;
    }
    CDeconv2Pass single;
    // A disk of radius 1 in a 64 block is handled in one pass, unlike the radius 3 disk in a 256
    // block above.
    single.setup(createDisk(1), {1, 1}, {64, 64}, 0, 0.5f, 1000, 2000, 0);
    EXPECT_FALSE(single.m_twoPass);
}

TEST(SharpLimit, PassThroughAndClamp) {
    const cv::Mat plane = nxtest::noisy(32, 32, 0, 1, 4), ref = nxtest::noisy(32, 32, 0, 1, 5);
    // A limiter whose m_imSize was never set hands the plane through, however much the reference
    // differs.
    CSharpLimit fresh;
    cv::Mat out;
    fresh.proc(ref, plane, out);
    EXPECT_EQ(cv::norm(out, plane, cv::NORM_INF), 0.0);

    // softness 0, no iterations: clamped to the larger of the cross median and the reference.
    cv::Mat img(5, 5, CV_32F, cv::Scalar(0.2f)), r(5, 5, CV_32F, cv::Scalar(0.4f));
    // The spike's cross median is 0.2, as four of its five samples are 0.2, so the reference 0.4
    // is the larger bound and 0.9 is cut down to it.
    img.at<float>(2, 2) = 0.9f;
    CSharpLimit lim;
    lim.m_imSize = img.size();
    lim.m_softness = 0;
    cv::Mat o(5, 5, CV_32F);
    lim.proc(r, img, o);
    EXPECT_NEAR(o.at<float>(2, 2), 102 / 255.0f, 1e-6);  // 0.4 * 255 rounds to 102
    EXPECT_NEAR(o.at<float>(0, 0), 51 / 255.0f, 1e-6);   // raised to the 8-bit local minimum
    // At softness 0.99 the clamp has no effect at all, and the output equals the input exactly.
    lim.m_softness = 0.99f;
    lim.proc(r, img, o);
    EXPECT_EQ(cv::norm(o, img, cv::NORM_INF), 0.0);
    lim.m_softness = 0;
    EXPECT_EQ(nxtest::thrownText([&] { lim.proc(r, cv::Mat(6, 5, CV_32F), o); }),
              "CSharpLimit::Proc - imBlur.size() != m_imSize");
    // This plane has the right size, so the size check passes and the type is what gets reported.
    EXPECT_EQ(nxtest::thrownText([&] { lim.proc(r, cv::Mat(5, 5, CV_8U), o); }),
              "CSharpLimit::Proc - imBlur.type() != 32FC1");
}

TEST(SharpLimit, ExtremeSharpen) {
    cv::Mat ramp(3, 5, CV_32F);
    // Steps of 0.25 are exact in binary, so the tie tested below is a true tie and not decided by
    // rounding.
    for (int x = 0; x < 5; ++x) ramp.col(x).setTo(x * 0.25f);
    cv::Mat a = ramp.clone();
    CExtremeSharpen::proc(a, 1, 0.01f);
    EXPECT_EQ(cv::norm(a, ramp, cv::NORM_INF), 0.0);
    CExtremeSharpen::proc(a, 1, 1.0f);
    // Interior pixel (1, 2) lies halfway between 0.25 and 0.75: it becomes the maximum.
    EXPECT_FLOAT_EQ(a.at<float>(1, 2), 0.75f);
    EXPECT_FLOAT_EQ(a.at<float>(0, 2), 0.5f);  // frame unchanged
    cv::Mat flat(8, 8, CV_32F, cv::Scalar(0.3f));
    CExtremeSharpen::proc(flat, 3, 1.0f);
    EXPECT_EQ(cv::countNonZero(flat != 0.3f), 0);
}

TEST(DeblurYUV, PlanesAndFailures) {
    const cv::Mat sharp = nxtest::shapes(128, 12), disk = createDisk(2);
    const cv::Mat blurred = nxtest::blurWrapped(sharp, disk);
    // proc works in place, so each run needs planes of its own. The factors 0.5 and 0.25 make the
    // three planes differ, so a mix-up would show.
    auto fresh = [&] {
        std::vector<cv::Mat> p = {blurred.clone(), blurred.clone() * 0.5, blurred.clone() * 0.25};
        return p;
    };
    CDeblurYUV d;
    d.m_lumaDeconv.setup(disk, {2, 2}, {128, 128}, 0, 0.5f, 1000, 2000, 0);
    d.m_chromaDeconv.setup(disk, {2, 2}, {128, 128}, true, 2000, 0.5f);
    std::vector<cv::Mat> p = fresh();
    // With both flags off the call still returns 1 and leaves the planes alone.
    EXPECT_EQ(d.proc(p.data(), false, false, 3), 1);
    EXPECT_EQ(cv::norm(p[0], blurred, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(p[2], blurred * 0.25, cv::NORM_INF), 0.0);

    // The luma equals the two-pass result (unconfigured limiter); chroma deconvolved beside it.
    std::vector<cv::Mat> q = fresh();
    d.proc(q.data(), true, false, 3);
    // A separate deconvolver with the same settings as m_lumaDeconv provides the expected luma.
    CDeconv2Pass tp;
    tp.setup(disk, {2, 2}, {128, 128}, 0, 0.5f, 1000, 2000, 0);
    cv::Mat want;
    tp.deconvolve(blurred, want);
    EXPECT_LT(cv::norm(q[0], want, cv::NORM_INF), 1e-6);
    CDeconvHL c;
    c.setup(disk, {2, 2}, {128, 128}, true, 2000, 0.5f);
    cv::Mat cw;
    c.deconvolve(blurred * 0.5, cw);
    EXPECT_LT(cv::norm(q[1], cw, cv::NORM_INF), 1e-6);

    // With a plane count of 1 the empty chroma matrices must not be touched.
    std::vector<cv::Mat> one = {blurred.clone(), cv::Mat(), cv::Mat()};
    EXPECT_EQ(d.proc(one.data(), true, false, 1), 1);
    EXPECT_LT(cv::norm(one[0], want, cv::NORM_INF), 1e-6);

    // A failure inside the parallel luma section reaches the caller.
    d.m_limiter.m_imSize = cv::Size(64, 64);
    std::vector<cv::Mat> f = fresh();
    EXPECT_EQ(nxtest::thrownText([&] { d.proc(f.data(), true, false, 3); }),
              "CSharpLimit::Proc - imBlur.size() != m_imSize");
    std::vector<cv::Mat> bad = {cv::Mat(128, 128, CV_8U, cv::Scalar(1)), cv::Mat(), cv::Mat()};
    // With the first flag off and the second on, the 8-bit plane is refused by the edge sharpener,
    // although the limiter's size still does not match.
    EXPECT_EQ(nxtest::thrownText([&] { d.proc(bad.data(), false, true, 1); }),
              "CSharpenEdge::Proc - in.type() != 32FC1");
}
