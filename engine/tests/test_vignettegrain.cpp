/*
 * Checks the vignette subtraction and the synthetic grain on images held as three separate signed
 * 16-bit planes. The vignette cases compare single pixels with hand-worked values, including ties
 * and saturation. The grain cases measure the spread of output minus input, or rebuild the noise
 * tile and repeat the block walk with CBlockProcP1 to get a reference image. Grain calls with
 * equal arguments have to repeat exactly, since the reference depends on the same noise sequence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "BlockProcP1.h"
#include "nxp/noise.h"
#include "vignettegrain.h"

namespace {
// Constructs three matrices with a buffer each, so a test can refill one plane without changing
// the others.
std::vector<cv::Mat> planes3(int rows, int cols, short v) {
    return {cv::Mat(rows, cols, CV_16SC1, cv::Scalar(v)), cv::Mat(rows, cols, CV_16SC1, cv::Scalar(v)),
            cv::Mat(rows, cols, CV_16SC1, cv::Scalar(v))};
}
double stdDevOf(const cv::Mat& a) {
    cv::Scalar mean, sd;
    cv::meanStdDev(a, mean, sd);
    return sd[0];
}
}  // namespace

TEST(ApplyVignetteMask, SubtractsTwiceFullScale) {
    // D = m * strength / 255 * 65535 = m * strength * 257; rounded to even and saturated.
    struct Case {
        uchar m;
        float strength;
        short in, want;
    } cases[] = {
        {0, 1.0f, 1234, 1234},      {255, 0.0f, 1234, 1234},
        {255, 1.0f, 32767, -32768}, {128, 1.0f, 32767, -129},  // 32767 - 128 * 257
        {255, 0.5f, 32767, 0},                                 // -0.5 rounds to even
        {255, 0.5f, 1000, -31768},                             // -31767.5
        {1, 1.0f, 300, 43},
    };
    for (const Case& k : cases) {
        std::vector<cv::Mat> in = planes3(2, 3, k.in), out = planes3(2, 3, 0);
        // Plane 1 gets another value than its neighbours, which shows that each result comes from
        // its own input plane.
        in[1].setTo(k.in / 2);
        const cv::Mat mask(2, 3, CV_8UC1, cv::Scalar(k.m));
        applyVignetteMask(in, mask, out, k.strength);
        EXPECT_EQ(out[0].at<short>(1, 2), k.want) << int(k.m) << " " << k.strength << " " << k.in;
        EXPECT_EQ(out[2].at<short>(0, 0), k.want);
        // For m = 255, strength 0.5 and input 32767 this is 16383 - 32767.5 = -16384.5, which
        // rounds to the even -16384. The mask term is never negative, so the result can only leave
        // the range at the lower end and one clamp is enough.
        const double d = std::nearbyint(k.in / 2 - static_cast<double>(k.m * k.strength) * 257.0);
        EXPECT_EQ(out[1].at<short>(0, 1), static_cast<short>(std::max(-32768.0, d)));
    }
    std::vector<cv::Mat> in = planes3(4, 4, 0), out = planes3(4, 4, 0);
    // The mask has three rows against four in the planes; the mismatch is reported by throwing a C
    // string.
    EXPECT_THROW(applyVignetteMask(in, cv::Mat(3, 4, CV_8UC1, cv::Scalar(0)), out, 1.0f), const char*);
}

TEST(AddSyntheticGrain, SeededMonochromeGrainOfTheAskedSpread) {
    const int rows = 500, cols = 600;
    // Mid-scale input leaves about 4.5 deviations of 3628 below the upper limit of 32767, so
    // clipping hardly touches the measured spread.
    std::vector<cv::Mat> in = planes3(rows, cols, 16384);
    std::vector<cv::Mat> a = planes3(rows, cols, 0), b = planes3(rows, cols, 0);
    addSyntheticGrain(in, a, 0, 1.0f, 0.5f);
    addSyntheticGrain(in, b, 0, 1.0f, 0.5f);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(cv::norm(a[p], b[p], cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(a[0], a[2], cv::NORM_INF), 0.0);  // the same tile in every plane
    // Where only the first tile reaches (the walk spreads the tiles, so later ones overlap it
    // widely), the grain is the tile itself: 0.1 * N(0, sqrt(0.5) + 0.4) * 32767.
    cv::Mat d;
    // The difference is taken in float because it can reach -32768 - 16384, which a 16-bit result
    // would saturate.
    cv::subtract(a[0], in[0], d, cv::noArray(), CV_32F);
    const cv::Rect firstTile(4, 4, 160, 160);
    EXPECT_NEAR(stdDevOf(d(firstTile)), 0.1 * (std::sqrt(0.5) + 0.4) * 32767.0, 0.03 * 3628.0);
    // Size 1: noise of deviation 1.4 blurred by a Gaussian of 1.4 keeps 1 / (2 sqrt(pi) 1.4) of it.
    addSyntheticGrain(in, a, 0, 1.0f, 1.0f);
    cv::subtract(a[0], in[0], d, cv::noArray(), CV_32F);
    const double blurred = 0.1 * 1.4 / (2.0 * std::sqrt(M_PI) * 1.4) * 32767.0;
    // The two 1.4 cancel, leaving 0.0282 * 32767, about 924. Blurred neighbours are correlated, so
    // the region holds fewer independent samples and the tolerance is 8 percent instead of 3.
    EXPECT_NEAR(stdDevOf(d(firstTile)), blurred, 0.08 * blurred);
}

TEST(AddSyntheticGrain, NoAmountCopiesAndLargeGrainFinishes) {
    std::vector<cv::Mat> in = planes3(300, 520, 0);
    cv::randu(in[0], 0, 32767);
    in[1] = in[0] / 2;
    in[2] = in[0] / 3;
    std::vector<cv::Mat> out = planes3(300, 520, 0);
    addSyntheticGrain(in, out, 0, 0.0f, 0.5f);
    for (int p = 0; p < 3; ++p) EXPECT_LE(cv::norm(in[p], out[p], cv::NORM_INF), 1.0);
    // A grain size whose border and overlap would leave the tile walk no step still finishes.
    for (float size : {20.0f, 100.0f}) {
        // Size 20 gives u = 80 by the formula of the next test: two borders of 80 and an overlap
        // of 164 exceed the tile side of 256.
        addSyntheticGrain(in, out, 0, 1.0f, size);
        EXPECT_GT(cv::norm(in[0], out[0], cv::NORM_INF), 0.0) << size;
    }
}

TEST(AddSyntheticGrain, LargeGrainKeepsTheWalksBorderAndOverlap) {
    // border u = trunc(4 size + 0.5), overlap 2u + 4, as long as the 256 walk advances (u <= 62).
    struct Case {
        // 256 - 2u - (2u + 4) is 4 at u = 62 and 0 at u = 63. Size 16 would give 64 by the formula
        // and is therefore expected to be held at 62.
        float size;
        int u;
    } cases[] = {{10.0f, 40}, {15.5f, 62}, {16.0f, 62}};
    std::vector<cv::Mat> in = planes3(140, 300, 0);
    for (int p = 0; p < 3; ++p) cv::randu(in[p], 0, 32767);
    for (const Case& c : cases) {
        cv::Mat tile = cv::Mat::zeros(256, 256, CV_32FC1);
        const float sigma = std::sqrt(c.size) + 0.4f;
        // The seed is passed by address, so it starts from 0 again for each case to reproduce the
        // tile of a fresh call.
        unsigned int seed = 0;
        nxpAddRandGauss_32f_C1IR(tile.ptr<float>(), static_cast<int>(tile.step), {256, 256}, 0.0f, sigma, &seed);
        cv::GaussianBlur(tile, tile, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
        std::vector<cv::Mat> out = planes3(140, 300, 0);
        addSyntheticGrain(in, out, 0, 1.0f, c.size);
        for (int p = 0; p < 3; ++p) {
            cv::Mat want(140, 300, CV_16SC1);
            CBlockProcP1 proc;
            proc.init(in[p], want, 256, 256, false, 2 * c.u + 4, c.u, 0);
            // The tile is added before doneABlock hands the block back, and a null block ends the
            // walk. Blocks are in units of full scale, hence 0.1 without the factor 32767.
            while (cv::Mat* blk = proc.getABlock()) {
                *blk += 0.1f * tile;
                proc.doneABlock();
            }
            EXPECT_LE(cv::norm(out[p], want, cv::NORM_INF), 1.0) << c.size << " " << p;
        }
    }
}
