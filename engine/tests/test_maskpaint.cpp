// Colour-aware brush dabs on 8-bit masks.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>

#include "maskperi.h"

namespace {
struct Canvas {
    cv::Mat mask, image;
    // Created by the first dab and kept between dabs, since a stroke needs what earlier dabs
    // stored. The destructor releases it, so a Canvas must not be copied: both copies would free
    // the same state.
    PaintState* state = nullptr;
    Canvas(int w, int h) : mask(h, w, CV_8U, cv::Scalar(0)), image(h, w, CV_8UC4, cv::Scalar(40, 80, 120, 0)) {}
    ~Canvas() { freePaintState(&state); }
    int dab(int x, int y, int radius, int inner, unsigned char level, int kind, float sensitivity = 0.f,
            float opacity = 1.f) {
        return nxPaintADotTransp(&state, mask.cols, mask.rows, mask.data, static_cast<int>(mask.step), image.data,
                                 static_cast<int>(image.step), x, y, 0, radius, inner, level, kind, 0.f, sensitivity,
                                 opacity);
    }
};
}  // namespace

TEST(BrushKernel, HardDiscAndSmoothFalloff) {
    cv::Mat hard(21, 21, CV_8U), soft(21, 21, CV_8U);
    // An inner radius equal to the outer one gives the hard disc, whose rim belongs to it; the
    // soft kernel is already 0 there. Pixel (16, 18), at distance 10, is 255 in the first and 0 in
    // the second.
    makeBrushKernel(hard, 10, 10);
    makeBrushKernel(soft, 10, 0);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            const double d = std::hypot(x - 10, y - 10);
            ASSERT_EQ(hard.at<unsigned char>(y, x), d <= 10 ? 255 : 0) << x << "," << y;
            if (d >= 10) ASSERT_EQ(soft.at<unsigned char>(y, x), 0) << x << "," << y;
        }
    // With c = 1 - d / 10 and L the logistic function, the falloff is L(4c - 2) rescaled to 0..1;
    // the centre has c = 1 and so the full 255.
    EXPECT_EQ(soft.at<unsigned char>(10, 10), 255);
    // d = 2: c = 0.8, (L(1.2) - L(-2)) / (L(2) - L(-2)) = 0.85258 -> 217.4
    EXPECT_EQ(soft.at<unsigned char>(10, 12), 217);
    for (int x = 11; x <= 20; ++x) EXPECT_LE(soft.at<unsigned char>(10, x), soft.at<unsigned char>(10, x - 1));
}

TEST(BrushKernel, FalloffTableAndSigma) {
    const float* t = paintFalloffTable();
    EXPECT_FLOAT_EQ(t[0], 1.0f);
    // The checked entries follow exp(-i / 100): exp(-0.01) here and exp(-8) at 800.
    EXPECT_FLOAT_EQ(t[1], 0.990050f);
    EXPECT_FLOAT_EQ(t[800], 0.000335f);
    EXPECT_FLOAT_EQ(paintSigma(0.f), 10.f);
    EXPECT_FLOAT_EQ(paintSigma(-1.f), 10.f);
    EXPECT_FLOAT_EQ(paintSigma(0.95f), 0.1f);
    EXPECT_FLOAT_EQ(paintSigma(0.5f), 0.5f);
}

TEST(BrushDab, StrokeReachesItsTargetAndNoFurther) {
    Canvas c(30, 30);
    c.mask.setTo(50);
    ASSERT_EQ(c.dab(15, 15, 4, 4, 100, 0), 1);
    EXPECT_EQ(c.mask.at<unsigned char>(15, 15), 150);  // same colour, k = 1: the target 50 + 100
    EXPECT_EQ(c.mask.at<unsigned char>(15, 19), 150);
    EXPECT_EQ(c.mask.at<unsigned char>(15, 20), 50);  // outside the disc
    // Kind 1 continues the stroke. The pixel lies in both discs but stays at 150, because the
    // level is added to the mask as it was when the stroke began, not to the present value.
    ASSERT_EQ(c.dab(16, 15, 4, 4, 100, 1), 1);        // same stroke: no build-up
    EXPECT_EQ(c.mask.at<unsigned char>(15, 15), 150);
    ASSERT_EQ(c.dab(15, 15, 4, 4, 100, 0), 1);  // a new stroke starts from the mask as it is
    EXPECT_EQ(c.mask.at<unsigned char>(15, 15), 250);
    // Level 0 clears the mask instead of adding nothing, even in the middle of a stroke.
    ASSERT_EQ(c.dab(15, 15, 4, 4, 0, 1), 1);  // erase
    EXPECT_EQ(c.mask.at<unsigned char>(15, 15), 0);
    EXPECT_EQ(c.mask.at<unsigned char>(15, 21), 50);
}

TEST(BrushDab, StaysOnItsSideOfAColourEdge) {
    Canvas c(30, 30);
    c.image.colRange(17, 30).setTo(cv::Scalar(255, 255, 255, 0));
    ASSERT_EQ(c.dab(14, 15, 6, 6, 200, 0, 0.95f), 1);
    EXPECT_EQ(c.mask.at<unsigned char>(15, 16), 200);
    // Columns 17 and 20 are 3 and 6 pixels from the centre, within the hard disc of radius 6, so
    // the white colour alone keeps them at 0.
    EXPECT_EQ(c.mask.at<unsigned char>(15, 17), 0);
    EXPECT_EQ(c.mask.at<unsigned char>(15, 20), 0);
}

TEST(BrushDab, RefusedDabsLeaveTheMask) {
    struct Case {
        int w, h, x, y, kind, want;
    } cases[] = {
        {20, 20, 5, 5, 3, 0},    // unknown kind, state still created
        {30, 30, 5, 5, 0, -6},   // an image of another size than the stroke's
        {20, 20, 25, 5, 0, -6},  // centre outside
        {20, 20, 5, -1, 0, -6},
    };
    for (const Case& k : cases) {
        Canvas c(20, 20);
        c.mask.setTo(7);
        // Gives the -6 cases a running 20 x 20 stroke to be checked against. The unknown kind
        // skips it, so the state found afterwards must come from the refused call itself.
        if (k.want != 0) ASSERT_EQ(c.dab(10, 10, 3, 3, 0, 1), 1);
        cv::Mat other(k.h, k.w, CV_8U, cv::Scalar(7)), img(k.h, k.w, CV_8UC4, cv::Scalar(1, 2, 3, 0));
        EXPECT_EQ(nxPaintADotTransp(&c.state, k.w, k.h, other.data, static_cast<int>(other.step), img.data,
                                    static_cast<int>(img.step), k.x, k.y, 0, 3, 3, 100, k.kind, 0.f, 0.f, 1.f),
                  k.want)
            << k.w << " " << k.x << " " << k.y;
        EXPECT_NE(c.state, nullptr);
        EXPECT_EQ(cv::countNonZero(other != 7), 0);
    }
}

// A guard-row failure kept while another failure unwound (set by hand here) is dropped with
// that failure: a later call is not reported as failed for it.
TEST(PaintDot, AFailureDropsTheDamageKeptWhileItUnwound) {
    Canvas c(16, 12);
    nx::imgGuardDamage().store(1);
    // The null state pointer provokes the failure; its -6 must also clear the flag set above, or
    // the valid dab below would report it.
    EXPECT_EQ(nxPaintADotTransp(nullptr, 16, 12, c.mask.data, 16, c.image.data, 64, 8, 6, 0, 3, 3, 255, 0, 0.f,
                                0.f, 1.f),
              -6);
    EXPECT_EQ(nx::imgGuardDamage().load(), 0);
    EXPECT_EQ(c.dab(8, 6, 3, 3, 255, 0), 1);
}
