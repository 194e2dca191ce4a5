// Deblur toolkit: blur kernels, simple filters and the shock filter.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ShockFilter.h"
#include "SimpleFilter.h"
#include "nxtest_mats.h"

TEST(DeblurKernels, GaussianDiskAndLine) {
    // A size of 0 yields an empty matrix instead of an error.
    EXPECT_TRUE(createGaussian(0, 1.0f).empty());
    const cv::Mat g = createGaussian(3, 1.0f);
    EXPECT_NEAR(cv::sum(g)[0], 1.0, 1e-6);
    EXPECT_EQ(g.at<float>(0, 0), g.at<float>(2, 2));
    // Centre to edge ratio exp(0.5) by the definition.
    EXPECT_NEAR(g.at<float>(1, 1) / g.at<float>(0, 1), std::exp(0.5), 1e-5);

    // The half width is int(r + 0.5), so radii below 0.5 give 0 and the kernel shrinks to a single
    // cell of weight 1.
    for (float r : {0.3f, 0.49f}) {
        const cv::Mat d = createDisk(r);
        ASSERT_EQ(d.size(), cv::Size(1, 1)) << r;
        EXPECT_FLOAT_EQ(d.at<float>(0, 0), 1.0f);
    }
    for (float r : {1.0f, 2.5f, 3.7f}) {
        const cv::Mat d = createDisk(r);
        // For example r = 2.5 gives half width 3 and 7 rows, and r = 3.7 gives 4 and 9 rows.
        const int c = static_cast<int>(r + 0.5f);
        ASSERT_EQ(d.rows, 2 * c + 1) << r;
        EXPECT_NEAR(cv::sum(d)[0], 1.0, 1e-5) << r;
        cv::Mat rot;
        // A quarter turn must map the disk onto itself, which catches weights that treat rows and
        // columns differently.
        cv::rotate(d, rot, cv::ROTATE_90_CLOCKWISE);
        EXPECT_LT(cv::norm(d, rot, cv::NORM_INF), 1e-6) << r;
        // Interior cells carry the full weight 1/area (area pi r^2 up to the edge cells).
        EXPECT_NEAR(d.at<float>(c, c) * M_PI * r * r, 1.0, 0.05) << r;
    }
    EXPECT_EQ(createDisk(2.5f).rows, 7);

    // With length 1 the angle has no effect: the kernel is one cell that leaves a picture
    // unchanged.
    const cv::Mat one = createLine(1.0f, 33.0f);
    ASSERT_EQ(one.size(), cv::Size(1, 1));
    EXPECT_FLOAT_EQ(one.at<float>(0, 0), 1.0f);
    const cv::Mat h = createLine(10.0f, 0.0f);
    // A length of 10 spans 11 cells because the two end cells count half: 9 * 0.1 + 2 * 0.05 = 1.
    ASSERT_EQ(h.size(), cv::Size(11, 1));
    EXPECT_NEAR(h.at<float>(0, 0), 0.05, 1e-6);
    EXPECT_NEAR(h.at<float>(0, 10), 0.05, 1e-6);
    for (int k = 1; k < 10; ++k) EXPECT_NEAR(h.at<float>(0, k), 0.1, 1e-6) << k;
    // A line has no direction, so half a turn either way must give the identical kernel, without
    // rounding differences.
    EXPECT_EQ(cv::norm(h, createLine(10.0f, 180.0f), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(h, createLine(10.0f, -180.0f), cv::NORM_INF), 0.0);
    const cv::Mat v = createLine(10.0f, 90.0f);
    // cv::Size takes the width first: 3 columns by 11 rows, of which the first column carries
    // practically no weight.
    ASSERT_EQ(v.size(), cv::Size(3, 11));
    EXPECT_LT(cv::norm(v.col(0), cv::NORM_INF), 1e-5);
    EXPECT_NEAR(cv::sum(v)[0], 1.0, 1e-6);
    const cv::Mat d45 = createLine(9.0f, 45.0f);
    EXPECT_GT(d45.at<float>(d45.rows - 1, 0), 0.05f);  // bottom-left to top-right
    EXPECT_GT(d45.at<float>(0, d45.cols - 1), 0.05f);
    EXPECT_LT(d45.at<float>(0, 0), 1e-6f);
}

TEST(DeblurFilters, ExtremeMedianAndBilateral) {
    cv::Mat img = nxtest::noisy(20, 24, 0.0f, 1.0f, 3), same = img.clone();
    // Radius 0 and a weight as small as 0.01 must both leave the plane bit for bit unchanged.
    extremeFilter(img, 0, 1.0f);
    extremeFilter(img, 3, 0.01f);
    EXPECT_EQ(cv::norm(img, same, cv::NORM_INF), 0.0);
    cv::Mat flat(10, 10, CV_32F, cv::Scalar(0.4f));
    // In a flat plane the local minimum and maximum coincide, so even full weight has nowhere to
    // move a pixel.
    extremeFilter(flat, 2, 1.0f);
    EXPECT_EQ(cv::countNonZero(flat != 0.4f), 0);
    // Weight 1: an interior pixel jumps to its nearer 3x3 extreme.
    cv::Mat ramp(5, 5, CV_32F);
    // Column 2 holds 0.3 between zeros and ones. The distance to the minimum is 0.3 and to the
    // maximum 0.7, so the centre must drop to 0.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) ramp.at<float>(y, x) = x == 2 ? 0.3f : (x < 2 ? 0.0f : 1.0f);
    extremeFilter(ramp, 1, 1.0f);
    EXPECT_EQ(ramp.at<float>(2, 2), 0.0f);

    cv::Mat i8(4, 4, CV_8U);
    EXPECT_EQ(nxtest::thrownText([&] { CSimpleFilter::medianFilter(i8, 1, 0, 1); }),
              "CSimpleFilter::medianFilter - input image is not 32FC1");
    EXPECT_EQ(nxtest::thrownText([&] { CSimpleFilter::medianFilter(img, 0, 0, 1); }),
              "CSimpleFilter::medianFilter - radius < 1");
    EXPECT_NE(nxtest::thrownText([&] { CSimpleFilter::bilateralFilter(i8, 1, 1, 0, 1); }), "");
    cv::Mat c = flat.clone();
    CSimpleFilter::medianFilter(c, 2, 1, 0);  // own range is empty: unchanged
    EXPECT_EQ(cv::norm(c, flat, cv::NORM_INF), 0.0);
    cv::Mat band = (cv::Mat_<float>(1, 3) << -1.0f, 0.0f, 1.0f);
    // The plane passes through 8 bits: a byte q stands for (q - 128) * 0.6 / 255, so 0 sits at
    // byte 128 and the two ends differ slightly in size.
    CSimpleFilter::medianFilter(band, 1, -0.3f, 0.3f);
    EXPECT_NEAR(band.at<float>(0, 0), -128 * 0.6f / 255, 1e-6);  // saturates at 0 -> about -0.301
    EXPECT_NEAR(band.at<float>(0, 2), 127 * 0.6f / 255, 1e-6);   // 255 -> about 0.299
    cv::Mat cb = flat.clone();
    CSimpleFilter::bilateralFilter(cb, 0.1f, 2.0f, 1, 0);
    EXPECT_EQ(cv::norm(cb, flat, cv::NORM_INF), 0.0);
    cv::Mat nb = img.clone();
    CSimpleFilter::bilateralFilter(nb, 0.2f, 1.0f, 0.0f, 1.0f);
    // k = 2*int(2.25) + 1 = 5, frame 2: the frame is the quantised input.
    EXPECT_NEAR(nb.at<float>(0, 5), std::round(img.at<float>(0, 5) * 255) / 255, 1e-6);
    // Guards against a filter that merely quantises: rounding to 1/255 moves a pixel by at most
    // about 0.002, well below 0.01.
    EXPECT_GT(cv::norm(nb, img, cv::NORM_INF), 0.01);
}

TEST(ShockFilter, EmptyConstantAndSteeperSteps) {
    CShockFilter s;
    s.setup(10, 0.5f, 1.0f);
    cv::Mat out;
    EXPECT_EQ(nxtest::thrownText([&] { s.proc(cv::Mat(0, 5, CV_32F), out); }),
              "CShockFilter::proc Shock filter Height and Width are zeros");
    cv::Mat flat(16, 16, CV_32F, cv::Scalar(0.3f));
    s.proc(flat, out);
    EXPECT_NEAR(cv::norm(out - 0.3f, cv::NORM_INF), 0.0, 1e-6);

    cv::Mat step(8, 64, CV_32F);
    for (int x = 0; x < 64; ++x) step.col(x).setTo(x < 32 ? 0.2f : 0.8f);
    cv::Mat soft;
    // An empty kernel size lets OpenCV derive it from sigma 4, which spreads the step over many
    // columns.
    cv::GaussianBlur(step, soft, cv::Size(0, 0), 4.0);
    // A second filter with first argument 0 supplies the baseline, so the comparison shows what
    // the value 10 adds and not what both settings do to the plane.
    CShockFilter none;
    none.setup(0, 0.5f, 1.0f);
    cv::Mat pre;
    none.proc(soft, pre);
    s.proc(soft, out);
    // Columns 31 and 32 lie on either side of the original step, where the blurred edge is
    // steepest.
    const float slopeBefore = pre.at<float>(4, 32) - pre.at<float>(4, 31);
    const float slopeAfter = out.at<float>(4, 32) - out.at<float>(4, 31);
    EXPECT_GT(slopeAfter, 2 * slopeBefore);
    EXPECT_NEAR(out.at<float>(4, 2), pre.at<float>(4, 2), 1e-3);  // plateaus stay flat
    EXPECT_NEAR(out.at<float>(4, 61), pre.at<float>(4, 61), 1e-3);
}
