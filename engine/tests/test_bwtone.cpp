// Black-and-white plane kernels: edge burn, posterize, tone mapping, quad tone, blends,
// AWAB/BRCR, chroma tint, borders, circular shift and the block-wise colour median.
#include <gtest/gtest.h>

#include <vector>

#include "BWTone.h"
#include "Blends.h"
#include "BorderShift.h"
#include "ColorSpace.h"
#include "nxtest_mats.h"

namespace {

cv::Mat plane(int h, int w, int v) { return cv::Mat(h, w, CV_16S, cv::Scalar(v)); }

// Takes x before y, the reverse of cv::Mat::at, so the coordinate pairs in the expectations read
// as column, row.
short at(const cv::Mat& m, int x, int y) { return m.at<short>(y, x); }

}  // namespace

TEST(EdgeBurn, GradientFromTheLeftEdge) {
    const float amount[4] = {0.5f, 0, 0, 0}, extent[4] = {0.1f, 0, 0, 0}, falloff[4] = {0, 0, 0, 0};
    cv::Mat g(4, 20, CV_16S);
    // The 20-column plane stands for the top-left part of a 1000 x 1000 image, so column 10 lies
    // 10 / 1000 = 0.01 of the width from the left edge. That is the distance in the exponent
    // below.
    burnEdgeGradient(g, amount, extent, falloff, 1, 0, 0, 1000, 1000);
    EXPECT_EQ(at(g, 0, 2), 16384);  // 0.5 * 32767 = 16383.5, to even
    EXPECT_EQ(at(g, 10, 2), 6027);  // exp(-0.01 / 0.1 / 0.100001) * 32767 = 12054, halved
    // Edges at or below 0.01 contribute nothing.
    const float tiny[4] = {0.01f, 0.01f, 0.01f, 0.01f}, big[4] = {1, 1, 1, 1};
    // g still holds the gradient of the first call, so a zero count also shows that the call
    // overwrites the plane instead of adding to it. The two calls swap the arrays to test the
    // threshold on the extent and on the amount separately.
    burnEdgeGradient(g, big, tiny, falloff, 1, 0, 0, 1000, 1000);
    EXPECT_EQ(cv::countNonZero(g), 0);
    burnEdgeGradient(g, tiny, big, falloff, 1, 0, 0, 1000, 1000);
    EXPECT_EQ(cv::countNonZero(g), 0);
    // Subtraction saturates; a negative gradient lightens.
    cv::Mat src = (cv::Mat_<short>(1, 2) << 100, -32000), grad = (cv::Mat_<short>(1, 2) << -32767, 1000), dst(1, 2, CV_16S);
    // The gradient is subtracted: 100 + 32767 = 32867 stops at 32767, and -32000 - 1000 = -33000
    // stops at -32768.
    burnEdge(src, dst, grad);
    EXPECT_EQ(at(dst, 0, 0), 32767);
    EXPECT_EQ(at(dst, 1, 0), -32768);
}

TEST(Posterize, FlatBandsAndOptionalBlur) {
    cv::Mat src = (cv::Mat_<short>(1, 6) << 0, 8190, 8191, 16383, 24575, 32767), dst(1, 6, CV_16S);
    posterizePlane(src, dst, 4, 1, 0.0f);
    // With 4 levels, band k counted from 0 gives (k + 1) * 32767 / 5 with the fraction dropped:
    // 6553.4, 13106.8, 19660.2, 26213.6. Samples 8190 and 8191 straddle the first band limit, and
    // 32767 stays in the top band instead of opening a fifth.
    const short want[6] = {6553, 6553, 13106, 19660, 26213, 26213};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(at(dst, i, 0), want[i]) << i;
    // Sigma 1.5 pulls the bright side of an edge into a lower band; sigma 0.075 does not blur.
    cv::Mat edge = plane(9, 20, 0);
    // 16383 sits at the very bottom of the third band, so even a small loss from blurring drops
    // the pixel beside the edge from 19660 to 13106.
    edge(cv::Rect(10, 0, 10, 9)).setTo(16383);
    cv::Mat a = plane(9, 20, 0), b = plane(9, 20, 0);
    posterizePlane(edge, a, 4, 1, 0.1f);
    // The blur shrinks with the decimation: the same 0.1 that gives sigma 1.5 at dec 1 gives 1.5 /
    // 20 = 0.075 here.
    posterizePlane(edge, b, 4, 20, 0.1f);
    EXPECT_EQ(at(a, 10, 4), 13106);
    EXPECT_EQ(at(b, 10, 4), 19660);
    EXPECT_EQ(nxtest::thrownText([&] { posterizePlane(edge, a, 4, 0, 0.1f); }), "posterizePlane - dec < 1");
}

TEST(ToneMap, HueTakesTheShorterWayAcrossTheWrap) {
    // Going from 0.9 to 0.1 directly covers 0.8 of the hue circle, but only 0.2 through the wrap.
    // The curve therefore climbs to full scale, restarts at 0 halfway and ends at 0.1 * 32767 =
    // 3277.
    const float hue[2] = {0.9f, 0.1f}, sat[2] = {1, 1}, bright[2] = {0, 1}, pos[2] = {0, 1};
    // Plane 2 is the input of the curve. Samples 16380 and 16381 sit on either side of the hue
    // jump, where interpolating across it would give a value in between.
    std::vector<cv::Mat> src = {plane(1, 5, 0), plane(1, 5, 0), (cv::Mat_<short>(1, 5) << 0, 8190, 16380, 16381, 32767)};
    std::vector<cv::Mat> dst = {plane(1, 5, 0), plane(1, 5, 0), plane(1, 5, 0)};
    bwToneMap(src, dst, hue, sat, bright, pos, 2);
    // Curve (0, 29490), (16380, 32767), (16381, 0), (32767, 3277).
    EXPECT_EQ(at(dst[0], 0, 0), 29490);
    EXPECT_EQ(at(dst[0], 1, 0), 31129);  // 29490 + 8190 * 3277 / 16380 = 31128.5
    EXPECT_EQ(at(dst[0], 2, 0), 32767);
    EXPECT_EQ(at(dst[0], 3, 0), 0);
    EXPECT_EQ(at(dst[0], 4, 0), 3277);  // 32767 is capped at 32766 first: 16385 * 3277 / 16386
    // The cap is written back into the source, so a caller cannot count on plane 2 being unchanged
    // after the call.
    EXPECT_EQ(at(src[2], 4, 0), 32766);
    EXPECT_EQ(at(dst[2], 0, 0), 0);
}

TEST(ToneMap, EndsInBlackAndWhiteWhileQuadToneHoldsItsLastColour) {
    const float hue[1] = {0.25f}, sat[1] = {1}, bright[1] = {0.5f}, pos[1] = {0.5f};
    std::vector<cv::Mat> src = {plane(1, 2, 0), plane(1, 2, 0), (cv::Mat_<short>(1, 2) << 0, 32766)};
    std::vector<cv::Mat> dst = {plane(1, 2, 0), plane(1, 2, 0), plane(1, 2, 0)};
    // A single point at 0.5 lands on 16384, and the map supplies black at 0 and white at 32767
    // itself. Input 32766 is one step short of white, hence a brightness just under full scale and
    // a saturation of almost 0.
    bwToneMap(src, dst, hue, sat, bright, pos, 1);
    EXPECT_EQ(at(dst[2], 0, 0), 0);
    EXPECT_EQ(at(dst[2], 1, 0), 32766);  // 16384 + 16382 * 16383 / 16383, rising to white
    EXPECT_EQ(at(dst[1], 1, 0), 2);      // falling to the white point's 0: 32767 (1 - 16382 / 16383)

    const float c0[1] = {0.2f}, c1[1] = {0.4f}, c2[1] = {0.6f};
    std::vector<cv::Mat> g = {(cv::Mat_<short>(1, 2) << 0, 32767), plane(1, 2, 0), plane(1, 2, 0)};
    // Source and destination are the same planes, so the tone in plane 0 has to be read before the
    // first colour replaces it.
    quadTone(g, g, c0, c1, c2, pos, 1);
    EXPECT_EQ(at(g[0], 1, 0), 6553);  // 0.2 * 32767, held up to white
    EXPECT_EQ(at(g[1], 1, 0), 13107);
    EXPECT_EQ(at(g[2], 1, 0), 19660);
    EXPECT_EQ(at(g[1], 0, 0), 0);
}

TEST(Blends, MaskConstantAwabBrcrAndTint) {
    cv::Mat fg = plane(1, 1, 32767), bg = plane(1, 1, 0), m(1, 1, CV_8U, cv::Scalar(128));
    // The result goes into bg. Mask 128 weighs the foreground by 128 / 255, and 32767 * 128 =
    // 4194176 is the product in the expectation.
    maskBlend(fg, bg, m);
    EXPECT_EQ(at(bg, 0, 0), 16448);  // 4194176 * 0.003921569 = 16447.75

    cv::Mat a = (cv::Mat_<short>(1, 2) << 1, 3), b = (cv::Mat_<short>(1, 2) << 2, 4), out(1, 2, CV_16S);
    constantBlend(a, b, out, 0.5f);
    EXPECT_EQ(at(out, 0, 0), 2);  // 1.5 to even
    EXPECT_EQ(at(out, 1, 0), 4);  // 3.5 to even

    cv::Mat t = (cv::Mat_<short>(1, 3) << 24576, 8192, 16384), r(1, 3, CV_16S);
    // The expected values treat 16384 as the neutral middle. An amount of 1 takes a sample 8192
    // above it to the top of the range and leaves one 8192 below alone, while -1 as the second
    // amount brings that lower sample up to the middle.
    adjustAWAB(t, r, 1.0f, 0.0f);
    EXPECT_EQ(at(r, 0, 0), 32767);
    EXPECT_EQ(at(r, 1, 0), 8192);
    adjustAWAB(t, r, 0.0f, -1.0f);
    EXPECT_EQ(at(r, 1, 0), 16384);

    cv::Mat s = (cv::Mat_<short>(1, 3) << 100, -5, 32767);
    adjustBRCR(s, r, 0.5f, 0.0f);
    EXPECT_EQ(at(r, 0, 0), 16483);  // 100 + 16383.5, truncated
    // Zero amounts are not a plain copy: the negative sample still comes out as 0.
    adjustBRCR(s, r, 0.0f, 0.0f);
    EXPECT_EQ(at(r, 1, 0), 0);
    EXPECT_EQ(at(r, 2, 0), 32767);

    std::vector<cv::Mat> p = {plane(1, 1, 0), plane(1, 1, 10000), plane(1, 1, 10000)};
    addChromaTint(p, 1.0f, 0.0f);
    EXPECT_EQ(at(p[1], 0, 0), 10000 - 8192);
    EXPECT_EQ(at(p[2], 0, 0), 10000);
    // p is tinted in place and not reset, so plane 1 enters this call at 1808 and has to stay
    // there. A third argument of 0 lowered plane 1 alone; 0.5 raises plane 2 alone, by the same
    // 8192.
    addChromaTint(p, 1.0f, 0.5f);
    EXPECT_EQ(at(p[1], 0, 0), 10000 - 8192);
    EXPECT_EQ(at(p[2], 0, 0), 10000 + 8192);
}

TEST(Border, FramePlacedInSourceCoordinates) {
    const cv::Mat in = plane(1200, 1600, 20000);
    cv::Mat out = in.clone();
    addBorder(in, out, 0, 0, 1, 0, 1.0f, 0, 1200, 1600, 0);
    struct P {
        int x, y, v;
    };
    // The points lie on both sides of each band limit. Left and top bands cover 0 to 74, which is
    // 75 samples; the right one covers 1526 to 1599 and the bottom one 1126 to 1199, which is 74.
    for (const P p : {P{74, 600, 0}, P{75, 600, 20000}, P{800, 600, 20000}, P{1525, 600, 20000}, P{1526, 600, 0},
                      P{800, 74, 0}, P{800, 75, 20000}, P{800, 1125, 20000}, P{800, 1126, 0}})
        EXPECT_EQ(at(out, p.x, p.y), p.v) << p.x << "," << p.y;

    // A preview at dec 2 from (100, 50): the top line lands on row (75 - 50) / 2 = 12, the left
    // one outside; rows above it are the band, the rest keeps its values.
    const cv::Mat pin = plane(300, 400, 20000);
    cv::Mat pout = pin.clone();
    addBorder(pin, pout, 0, 0, 2, 100, 1.0f, 50, 1200, 1600, 0);
    EXPECT_EQ(at(pout, 200, 11), 0);
    // Row 12 maps back to source row 50 + 2 * 12 = 74, which is band at full size. Here it is
    // already inside, because 12.5 is truncated to 12.
    EXPECT_EQ(at(pout, 200, 12), 20000);
    EXPECT_EQ(at(pout, 0, 150), 20000);

    cv::Mat white = in.clone();
    addBorder(in, white, 1, 0, 1, 0, 1.0f, 0, 1200, 1600, 0);
    EXPECT_EQ(at(white, 10, 10), 32766);  // the cap applies to the fill too
    cv::Mat top = plane(4, 4, 32767);
    addBorder(top, top, 2, 0, 1, 0, 1.0f, 0, 4, 4, 0);
    EXPECT_EQ(at(top, 0, 0), 32766);
    cv::Mat keep = plane(4, 4, 32767);
    EXPECT_EQ(nxtest::thrownText([&] { addBorder(keep, keep, 5, 0, 1, 0, 1.0f, 0, 4, 4, 0); }), "wrong type");
    // A sample still at 32767 shows that the type is checked before the cap to 32766 is applied.
    EXPECT_EQ(at(keep, 0, 0), 32767);
}

TEST(CircularShift, RotatesRowsRight) {
    struct Case {
        float fraction;
        std::vector<short> want;
    };
    // The shift is the fraction of the width in whole columns: 0.25 * 8 = 2, while 0.1 * 8 = 0.8
    // moves nothing. A full turn restores the row, and a negative fraction leaves it as it was.
    // The return value is 1 in these cases too.
    const Case cases[] = {{0.25f, {6, 7, 0, 1, 2, 3, 4, 5}},
                          {1.0f, {0, 1, 2, 3, 4, 5, 6, 7}},
                          {0.1f, {0, 1, 2, 3, 4, 5, 6, 7}},
                          {-0.5f, {0, 1, 2, 3, 4, 5, 6, 7}}};
    for (const Case& c : cases) {
        cv::Mat m = (cv::Mat_<short>(2, 8) << 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
        EXPECT_EQ(circularShiftMat(m, c.fraction), 1);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(at(m, x, 1), c.want[x]) << c.fraction << " " << x;
    }
}

TEST(ColourMedian, IsolatedPixelTakesTheSurroundingColour) {
    cv::Mat img(9, 9, CV_32FC3, cv::Scalar(0.2f, 0.4f, 0.6f)), out(9, 9, CV_32FC3);
    img.at<cv::Vec3f>(4, 4) = cv::Vec3f(0.9f, 0.1f, 0.0f);
    vectorMedian5x5(img, out);
    EXPECT_EQ(out.at<cv::Vec3f>(4, 4), cv::Vec3f(0.2f, 0.4f, 0.6f));
    EXPECT_EQ(out.at<cv::Vec3f>(0, 0), cv::Vec3f(0.2f, 0.4f, 0.6f));

    // The block-wise form on hue, saturation and value planes.
    std::vector<cv::Mat> rgb = {plane(30, 40, 20000), plane(30, 40, 10000), plane(30, 40, 5000)};
    rgb[0].at<short>(15, 20) = 5000;
    rgb[1].at<short>(15, 20) = 20000;
    rgb[2].at<short>(15, 20) = 30000;
    std::vector<cv::Mat> hsv(3), ref(3);
    convertColorSpace(rgb, hsv, 0, 2);
    // A one-pixel image of the surrounding colour goes through the same conversion, which gives
    // the expected planes without hard-coded hue or saturation values.
    std::vector<cv::Mat> uniform = {plane(1, 1, 20000), plane(1, 1, 10000), plane(1, 1, 5000)};
    convertColorSpace(uniform, ref, 0, 2);
    std::vector<cv::Mat> out3 = {plane(30, 40, 0), plane(30, 40, 0), plane(30, 40, 0)};
    const std::vector<cv::Mat> before = {hsv[0].clone(), hsv[1].clone(), hsv[2].clone()};
    bwConvertBlocks(hsv, out3, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(at(out3[k], 20, 15), at(ref[k], 0, 0), 3) << k;
        EXPECT_NEAR(at(out3[k], 3, 3), at(ref[k], 0, 0), 3) << k;
        // The source planes may come back slightly altered, so they are compared with clones taken
        // before the call and allowed 3 units of drift.
        EXPECT_LE(cv::norm(before[k], hsv[k], cv::NORM_INF), 3.0) << k;
    }
}

TEST(RegionRecord, FilledFromTheImageDoesNotDiffer) {
    NXPImage im{};
    im.width = 300;
    im.height = 200;
    im.origImInfo = NXROI{2, 10, 20, 4000, 3000};
    NXROI r{};
    roiFromImage(r, im);
    EXPECT_EQ(roiDiffers(r, im), 0);
    // Changing the image after the record was filled must show up as a difference, so r has to
    // hold its own copy of the values.
    im.origImInfo.x = 11;
    EXPECT_EQ(roiDiffers(r, im), 1);
}
