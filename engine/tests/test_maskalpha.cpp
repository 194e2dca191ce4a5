// Two-times reduction and the first-generation mask solve.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "maskperi.h"
#include "nxeffectops.h"
#include "nxlibutils.h"

namespace {
// Mat-backed view for the routines that take GIMG.
struct View {
    // m must stay declared before g: members initialise in declaration order, and g takes its
    // size, data pointer and step from the m just moved in.
    cv::Mat m;
    G8 g;
    explicit View(cv::Mat mat) : m(std::move(mat)), g(m.cols, m.rows, m.data, static_cast<int>(m.step)) {}
};

cv::Mat pattern(int h, int w) {
    cv::Mat m(h, w, CV_8U);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<unsigned char>(y, x) = static_cast<unsigned char>((x * 7 + y * 13) & 255);
    return m;
}
}  // namespace

TEST(Downsample, DecimationWritesTheCountedRowsAndColumns) {
    View src(pattern(100, 100));
    View dst(cv::Mat(50, 50, CV_8U, cv::Scalar(0xAA)));
    EXPECT_EQ(CDnsampleNX2X(&src.g, &dst.g, false), 1);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            // The 50 x 50 target receives 49 x 49 samples; its last row and column keep the 0xAA
            // fill, which shows that nothing was written there.
            const int want = (x < 49 && y < 49) ? src.m.at<unsigned char>(2 * y, 2 * x) : 0xAA;
            ASSERT_EQ(dst.m.at<unsigned char>(y, x), want) << x << "," << y;
        }

    View s3(pattern(3, 3));
    // The pattern is 0 at the origin, like the target's fill; 77 tells a copied pixel from one
    // never written.
    s3.m.at<unsigned char>(0, 0) = 77;
    View d1(cv::Mat(1, 1, CV_8U, cv::Scalar(0)));
    CDnsampleNX2X(&s3.g, &d1.g, true);  // the border band is copied, not filtered
    EXPECT_EQ(d1.m.at<unsigned char>(0, 0), 77);
}

TEST(Downsample, SmoothingFiltersTheInteriorOnly) {
    View src(pattern(20, 20));
    View dst(cv::Mat(10, 10, CV_8U, cv::Scalar(0)));
    CDnsampleNX2X(&src.g, &dst.g, true);
    const cv::Mat& s = src.m;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            // Away from its wrap at 256 the pattern is linear and the symmetric kernel returns the
            // centre value, so filter and copy can differ only where the 3 x 3 window crosses the
            // wrap. At sx = 14, sy = 12 a copy would give 254; four wrapped neighbours bring the
            // filter to (2528 + 8) / 16 = 158.
            const int sx = 2 * x, sy = 2 * y;
            int want;
            if (sx == 0 || sy == 0) {
                want = s.at<unsigned char>(sy, sx);
            } else {
                int acc = 0;
                const int k[3] = {1, 2, 1};
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) acc += k[i + 1] * k[j + 1] * s.at<unsigned char>(sy + j, sx + i);
                want = (acc + 8) / 16;
            }
            ASSERT_EQ(dst.m.at<unsigned char>(y, x), want) << x << "," << y;
        }
}

TEST(Downsample, CombinedResizeSeesNoUnwrittenEdge) {
    // The half-size image's last row and column are not decimated; a constant source must
    // still give a constant result everywhere.
    View src(cv::Mat(100, 100, CV_8U, cv::Scalar(200)));
    // The zero fill makes a pixel that is never written show up as a minimum of 0.
    View dst(cv::Mat(20, 30, CV_8U, cv::Scalar(0)));
    CDnsampleNX2XCombined(&src.g, &dst.g, true);
    double lo, hi;
    cv::minMaxLoc(dst.m, &lo, &hi);
    EXPECT_EQ(lo, 200);
    EXPECT_EQ(hi, 200);
}

TEST(MaskAlphaStretch, MapsTheRangeOntoFullScale) {
    struct Case {
        int high, low, in, want;
    } cases[] = {
        {220, 20, 120, 127}, {220, 20, 20, 0},   {220, 20, 5, 0},    {220, 20, 222, 255},
        {220, 20, 221, 254}, {255, 0, 77, 77},   {10, 10, 74, 255},  {10, 10, 30, 80},
    };
    // 221 is already above high yet gives 254, and 222 gives 255, so the scale lies slightly under
    // 255 / 200. With high equal to low the offset comes out multiplied by 4: 30 gives 20 * 4 =
    // 80, and 74 gives 256, clipped to 255.
    for (const Case& c : cases) {
        View m(cv::Mat(1, 1, CV_8U, cv::Scalar(c.in)));
        stretchMaskRange(&m.g, c.high, c.low);
        EXPECT_EQ(m.m.at<unsigned char>(0, 0), c.want) << c.high << " " << c.low << " " << c.in;
    }
}

namespace {
// Left half black, right half white; the mask is certain away from the edge and 128 across it.
struct Composite {
    int w, h;
    cv::Mat planes[3], mask;
    unsigned char* pp[3];
    // Holds raw pointers into pp, planes and mask, so the object must outlive each call on rec and
    // must not be copied: a copy's rec would still point at the first object's pp.
    NXMaskAlphaParam rec{};
    Composite(int w_, int h_, int band) : w(w_), h(h_) {
        for (int c = 0; c < 3; ++c) {
            planes[c] = cv::Mat(h, w, CV_8U, cv::Scalar(0));
            planes[c].colRange(w / 2, w).setTo(200 + 20 * c);
            pp[c] = planes[c].data;
        }
        mask = cv::Mat(h, w, CV_8U, cv::Scalar(0));
        mask.colRange(w / 2, w).setTo(255);
        // Set last, so it overrides both halves: w = 40 and band = 4 make columns 16 to 23
        // uncertain around the colour edge at 20.
        mask.colRange(w / 2 - band, w / 2 + band).setTo(128);
        rec.colorPlanes = pp;
        rec.colorStep = static_cast<int>(planes[0].step);
        rec.mask = mask.data;
        rec.maskStep = static_cast<int>(mask.step);
        rec.width = w;
        rec.height = h;
    }
};
}  // namespace

TEST(MaskAlpha, SolvedExtremesOfUncertainPixelsStepBackByOne) {
    Composite c(40, 30, 4);
    ASSERT_EQ(nxMaskAlpha(&c.rec, 0, 250, 5, 255, 0, 100.f), 1);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 14; ++x) ASSERT_EQ(c.mask.at<unsigned char>(y, x), 0) << x << "," << y;
        // Inside the band a solved 0 or 255 is stored as 1 or 254, which keeps it apart from the
        // values that were certain on entry.
        for (int x = 17; x < 19; ++x) ASSERT_EQ(c.mask.at<unsigned char>(y, x), 1) << x << "," << y;
        for (int x = 21; x < 23; ++x) ASSERT_EQ(c.mask.at<unsigned char>(y, x), 254) << x << "," << y;
        for (int x = 26; x < 40; ++x) ASSERT_EQ(c.mask.at<unsigned char>(y, x), 255) << x << "," << y;
    }
}

TEST(MaskAlpha, ReducedPathsFollowTheEdgeToTheLastRowAndColumn) {
    const double B = memPixelBudget() * 1000.0;
    // x = sqrt((count * 1920 + A * 12) / B) picks half resolution at 1.5 and a further
    // reduction at 3.
    for (double x : {1.5, 3.0}) {
        Composite c(64, 48, 6);
        // The formula above solved for count, so both paths are reached whatever memPixelBudget
        // returns; the number need not match this small mask.
        const float count = static_cast<float>((x * x * B - 64.0 * 48 * 12) / 1920);
        ASSERT_EQ(nxMaskAlpha(&c.rec, 0, 250, 5, 255, 0, count), 1) << x;
        for (int y = 0; y < 48; ++y) {
            EXPECT_LE(c.mask.at<unsigned char>(y, 2), 1) << x << " row " << y;
            EXPECT_GE(c.mask.at<unsigned char>(y, 63), 254) << x << " row " << y;
        }
        for (int xx = 0; xx < 64; ++xx) {
            // Columns 26 to 37 are the uncertain band and are skipped; the tolerance of 1 admits
            // extremes that were stepped back.
            const int want = xx < 26 ? 0 : xx >= 38 ? 255 : -1;
            if (want < 0) continue;
            EXPECT_NEAR(c.mask.at<unsigned char>(47, xx), want, 1) << x << " col " << xx;
            EXPECT_NEAR(c.mask.at<unsigned char>(0, xx), want, 1) << x << " col " << xx;
        }
    }
}

TEST(MaskAlpha, AFailedAllocationIsReturnedAsItsCode) {
    // The saved copy of a mask this size cannot be allocated; nothing is read before it.
    Composite c(40, 30, 4);
    // 2^30 * 10000 is about 1.07e13 bytes. Just the record's size changes while the buffers stay
    // 40 x 30, so reading pixels before the allocation fails would run past them.
    c.rec.width = 1 << 30;
    c.rec.height = 10000;
    EXPECT_EQ(nxMaskAlpha(&c.rec, 0, 250, 5, 255, 0, 100.f), -898);
}

TEST(MaskAlpha, UnreadableRecordsFail) {
    NXMaskAlphaParam empty{};
    EXPECT_EQ(nxMaskAlpha(nullptr, 0, 250, 5, 255, 0, 1.f), -1000);
    EXPECT_EQ(nxMaskAlpha(&empty, 0, 250, 5, 255, 0, 1.f), -1000);
}
