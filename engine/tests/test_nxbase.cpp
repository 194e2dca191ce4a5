/*
 * Checks border filling, Gaussian tables and colour-plane conversions on images small enough to
 * work out by hand. fillIndex gives each pixel a value that names its place, and rows turns the
 * result into a grid, so a wrong value shows which pixel it was copied from. The colour tests load
 * a Planes object, convert it in place and read it back with get, so the input has to be known or
 * saved beforehand. The border calls do not share one order of widths, which matters when a call
 * is added or changed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "nxbase.h"
#include "nxp/alloc.h"

namespace {

template <typename T>
T& px(IMG<T, 1>& im, int x, int y) {
    return im.row(y)[x];
}

template <typename T>
void fillIndex(IMG<T, 1>& im) {
    // The value 23 means x = 3, y = 2. This is unique only up to a width of 10, which the images
    // here respect.
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) px(im, x, y) = static_cast<T>(10 * y + x);
}

template <typename T>
std::vector<std::vector<int>> rows(IMG<T, 1>& im) {
    std::vector<std::vector<int>> r(im.height, std::vector<int>(im.width));
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) r[y][x] = static_cast<int>(px(im, x, y));
    return r;
}

using Grid = std::vector<std::vector<int>>;

}  // namespace

TEST(Border, ReplicationFillsTheFrameFromTheInnerRectangle) {
    // 4 x 3 with inner 2 x 2 (a b / c d) at the top left: right 2 and bottom 1.
    GIMG<float> f(4, 3);
    fillIndex(f);
    // The widths go left, top, right, bottom in the image forms of replicateBorder.
    replicateBorder_32f(&f, 0, 0, 2, 1);
    EXPECT_EQ(rows(f), (Grid{{0, 1, 1, 1}, {10, 11, 11, 11}, {10, 11, 11, 11}}));

    // Every side at once on a 5 x 5 region inside a larger buffer: the corners repeat the
    // inner corners, the pixels outside the region stay.
    GIMG<short> s(7, 6);
    fillIndex(s);
    // The region covers columns and rows 1 to 5. Taking off left 1, top 2, right 1 and bottom 1
    // leaves columns 2 to 4 of rows 3 and 4 as the source, so the top left corner repeats 32.
    s.setROI(1, 1);
    s.roiWidth = 5;
    s.roiHeight = 5;
    replicateBorder_16s(&s, 1, 2, 1, 1);
    // The region must be lifted before reading, or the pixels around it would not be compared.
    s.resetROI();
    EXPECT_EQ(rows(s), (Grid{{0, 1, 2, 3, 4, 5, 6},
                             {10, 32, 32, 33, 34, 34, 16},
                             {20, 32, 32, 33, 34, 34, 26},
                             {30, 32, 32, 33, 34, 34, 36},
                             {40, 42, 42, 43, 44, 44, 46},
                             {50, 42, 42, 43, 44, 44, 56}}));

    // Zero widths change nothing; widths past the size are cut so that nothing is read
    // outside the buffer.
    GIMG<unsigned char> u(3, 3);
    fillIndex(u);
    const Grid before = rows(u);
    replicateBorder_8u(&u, 0, 0, 0, 0);
    EXPECT_EQ(rows(u), before);
    // A top width of 9 on 3 rows is cut to 2, which leaves the last row as the source.
    replicateBorder_8u(&u, 0, 9, 0, 0);
    EXPECT_EQ(rows(u), (Grid{{20, 21, 22}, {20, 21, 22}, {20, 21, 22}}));
    GIMG<unsigned short> w(3, 2);
    fillIndex(w);
    replicateBorder_16u(&w, 0, 0, 1, 0);
    EXPECT_EQ(rows(w), (Grid{{0, 1, 1}, {10, 11, 11}}));
}

TEST(Border, RawAndThreeChannelReplication) {
    unsigned char rgb[2][9] = {{0, 0, 0, 0, 0, 0, 10, 20, 30}, {0, 0, 0, 0, 0, 0, 40, 50, 60}};
    // In this raw form the third width is the left one, not the right one as in the image forms:
    // columns 0 and 1 take the pixel at x = 2. The step of 9 is in bytes.
    replicateBorderRaw_8uC3(&rgb[0][0], 9, NxpSize{3, 2}, 0, 0, 2, 0);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(rgb[0][3 * x], 10);
        EXPECT_EQ(rgb[0][3 * x + 2], 30);
        EXPECT_EQ(rgb[1][3 * x + 1], 50);
    }
    float raw[3][4] = {{0, 0, 0, 0}, {0, 5, 6, 0}, {0, 0, 0, 0}};
    // One pixel off each side leaves only the pair 5, 6 as the source. The step is 4 floats, 16
    // bytes.
    replicateBorderRaw_32f(&raw[0][0], 16, NxpSize{4, 3}, 1, 1, 1, 1);
    const float want[3][4] = {{5, 5, 6, 6}, {5, 5, 6, 6}, {5, 5, 6, 6}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(raw[y][x], want[y][x]);
    unsigned char b[2][3] = {{9, 1, 2}, {9, 3, 4}};
    // Again the third width is the left one, so column 0 takes the value at x = 1.
    replicateBorderRaw_8u(&b[0][0], 3, NxpSize{3, 2}, 0, 0, 1, 0);
    EXPECT_EQ(b[1][0], 3);

    IMG3<float> c(3, 1);
    float* r = c.row(0);
    for (int i = 0; i < 9; ++i) r[i] = static_cast<float>(i);
    // The third width is the right one here, so the last pixel (6, 7, 8) becomes (3, 4, 5).
    replicateBorder_32fC3(&c, 0, 0, 1, 0);
    EXPECT_EQ(r[6], 3.0f);
    EXPECT_EQ(r[8], 5.0f);
}

TEST(Border, BandCopiesAndFillsLeaveTheInterior) {
    GIMG<unsigned char> src(8, 5), dst(8, 5);
    fillIndex(src);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) px(dst, x, y) = 0;
    // The short form takes one width for left and right and one for top and bottom. Three columns
    // on each side of 8 leave columns 3 and 4 untouched.
    copyBorder_8u(&src, &dst, 3, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool band = x < 3 || x >= 5;
            EXPECT_EQ(px(dst, x, y), band ? px(src, x, y) : 0) << x << "," << y;
        }

    GIMG<float> fs(5, 6), fd(5, 6);
    fillIndex(fs);
    // No source value is negative, so -1 marks a pixel that was not written.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 5; ++x) px(fd, x, y) = -1;
    // The long form goes top, bottom, left, right, unlike the replicating calls.
    copyBorder_32f(&fs, &fd, 1, 2, 0, 1);
    EXPECT_EQ(px(fd, 2, 0), 2);   // top row
    EXPECT_EQ(px(fd, 2, 4), 42);  // bottom two rows
    EXPECT_EQ(px(fd, 4, 2), 24);  // right column
    EXPECT_EQ(px(fd, 0, 2), -1);  // no left band
    EXPECT_EQ(px(fd, 2, 3), -1);  // interior

    GIMG<short> ss(4, 4), sd(4, 4);
    GIMG<unsigned short> us(4, 4), ud(4, 4);
    fillIndex(ss);
    fillIndex(us);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) px(sd, x, y) = px(ud, x, y) = 0;
    copyBorder_16s(&ss, &sd, 1, 1);
    copyBorder_16u(&us, &ud, 0, 1);
    EXPECT_EQ(rows(sd), (Grid{{0, 1, 2, 3}, {10, 0, 0, 13}, {20, 0, 0, 23}, {30, 31, 32, 33}}));
    EXPECT_EQ(rows(ud), (Grid{{0, 1, 2, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {30, 31, 32, 33}}));

    short rs[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, rd[3][3] = {};
    // Steps are in bytes, 6 for three shorts. Only the middle sample stays 0.
    copyBorderRaw_16s(&rs[0][0], 6, &rd[0][0], 6, NxpSize{3, 3}, 1, 1);
    EXPECT_EQ(rd[1][1], 0);
    EXPECT_EQ(rd[1][2], 6);
    EXPECT_EQ(rd[2][1], 8);

    GIMG<unsigned char> m(4, 3);
    fillIndex(m);
    setBorder_8u(&m, 255, 1, 0);
    EXPECT_EQ(rows(m), (Grid{{255, 1, 2, 255}, {255, 11, 12, 255}, {255, 21, 22, 255}}));
    setBorder_8u(&m, 7, 0, 5);  // a band taller than the image covers it
    EXPECT_EQ(px(m, 1, 1), 7);
}

TEST(Border, CopyExtendCropsOrRepeatsTheLastRowAndColumn) {
    GIMG<float> a(2, 2), b(3, 3);
    fillIndex(a);
    // A larger target repeats the last source row and column, and a smaller one, as in the next
    // case, takes the top left part.
    copyExtendBorder_32f(&a, &b);
    EXPECT_EQ(rows(b), (Grid{{0, 1, 1}, {10, 11, 11}, {10, 11, 11}}));
    GIMG<float> c(3, 3), d(2, 2);
    fillIndex(c);
    EXPECT_EQ(copyExtendBorder_32f(&c, &d), 1);
    EXPECT_EQ(rows(d), (Grid{{0, 1}, {10, 11}}));
    GIMG<float> tall(2, 1), out(2, 3);
    fillIndex(tall);
    copyExtendBorder_32f(&tall, &out);
    EXPECT_EQ(rows(out), (Grid{{0, 1}, {0, 1}, {0, 1}}));
}

TEST(Gauss, KernelsFollowTheirFormulas) {
    float f[5];
    // The return value is the sum before scaling, about 2.4836 here, while the stored weights are
    // already divided by it.
    const float sum = computeGaussFilter(f, 5, 1.0f);
    const double e2 = std::exp(-2.0), e05 = std::exp(-0.5), total = 1 + 2 * e05 + 2 * e2;
    EXPECT_NEAR(sum, total, 1e-6);
    EXPECT_NEAR(f[0], e2 / total, 1e-7);
    EXPECT_NEAR(f[1], e05 / total, 1e-7);
    EXPECT_NEAR(f[2], 1 / total, 1e-7);
    EXPECT_FLOAT_EQ(f[0], f[4]);
    float four[4];
    // The centre sits at index n / 2, so an even length has one more weight on its left side.
    computeGaussFilter(four, 4, 1.5f);  // offsets -2, -1, 0, 1
    EXPECT_GT(four[2], four[1]);
    EXPECT_FLOAT_EQ(four[1], four[3]);
    EXPECT_LT(four[0], four[1]);
    float one = 0;
    EXPECT_FLOAT_EQ(computeGaussFilter(&one, 1, 2.0f), 1.0f);
    EXPECT_FLOAT_EQ(one, 1.0f);
    // A length of 0 is accepted and gives an empty sum.
    EXPECT_EQ(computeGaussFilter(&one, 0, 2.0f), 0.0f);

    short s[3];
    // The integer form sets the peak to the third argument and does not scale to a unit sum: 256
    // exp(-0.5) = 155.27 is stored as 155, and 155 + 256 + 155 = 566.
    EXPECT_EQ(computeGaussFilter(s, 3, 256, 1.0f), 566);
    EXPECT_EQ(s[0], 155);
    EXPECT_EQ(s[1], 256);
    EXPECT_EQ(s[2], 155);
}

TEST(Gauss, SquareTables) {
    // The table is row by row with the centre at index 4. The caller owns it and must release it
    // with nxpAlignedFree.
    unsigned char* m = creatGaussianMask_8u(3, 1.0f);
    EXPECT_EQ(m[4], 255);
    EXPECT_EQ(m[1], 154);  // trunc(255 exp(-0.5))
    EXPECT_EQ(m[3], 154);
    EXPECT_EQ(m[0], 93);  // trunc(255 exp(-1))
    EXPECT_EQ(m[8], 93);
    nxpAlignedFree(m);

    for (int scale : {255, -255}) {
        int* t = creatGaussianMorph_32s(3, scale, 1.0f);
        // Each entry is scale * (g - 1), cut toward zero, where g is the Gaussian: 0 at the
        // centre, 255 * (0.6065 - 1) = -100.3 beside it and 255 * (0.3679 - 1) = -161.2 in the
        // corner. A negative scale only flips the sign.
        const int sign = scale > 0 ? 1 : -1;
        EXPECT_EQ(t[4], 0);
        EXPECT_EQ(t[5], -100 * sign);
        EXPECT_EQ(t[7], -100 * sign);
        EXPECT_EQ(t[2], -161 * sign);
        nxpAlignedFree(t);
    }

    // Even sizes centre between the middle elements.
    unsigned char* e = creatGaussianMask_8u(4, 2.0f);
    // Elements 5, 6, 9 and 10 are each half a step from the centre in both directions, so they are
    // equal and none reaches the peak of 255.
    EXPECT_EQ(e[5], e[6]);
    EXPECT_EQ(e[5], e[9]);
    EXPECT_EQ(e[5], e[10]);
    EXPECT_LT(e[5], 255);
    EXPECT_GT(e[5], e[0]);
    nxpAlignedFree(e);
    int* em = creatGaussianMorph_32s(4, 255, 2.0f);
    EXPECT_EQ(em[5], em[10]);
    EXPECT_LT(em[5], 0);
    nxpAlignedFree(em);

    // A size of 0 is reported by throwing an int, so there is no table to release.
    EXPECT_THROW(creatGaussianMorph_32s(0, 255, 1.0f), int);
}

namespace {
// Three float planes with the pointer array that the conversions take. p holds the addresses of
// this object's own planes, so the object has to stay where it was built.
struct Planes {
    GIMG<float> a, b, c;
    GIMG<float>* p[3];
    Planes(int w, int h) : a(w, h), b(w, h), c(w, h), p{&a, &b, &c} {}
    void set(int x, int y, float r, float g, float bl) {
        px(a, x, y) = r;
        px(b, x, y) = g;
        px(c, x, y) = bl;
    }
    // v is a copy, so it must be fetched again after each conversion.
    void get(int x, int y, float v[3]) {
        v[0] = px(a, x, y);
        v[1] = px(b, x, y);
        v[2] = px(c, x, y);
    }
};
}  // namespace

TEST(ColorPlanes, LumaAndFixedTwist) {
    Planes rgb(2, 1);
    rgb.set(0, 0, 1, 1, 1);
    rgb.set(1, 0, 1, 0, 0);
    GIMG<float> luma(2, 1);
    rgbToLuma_32f(rgb.p, &luma);
    // The three weights add up to 1 only to within one float rounding step.
    EXPECT_NEAR(px(luma, 0, 0), 1.0f, 1.2e-7f);
    // Pure red picks out a single weight, so the comparison can be exact.
    EXPECT_EQ(px(luma, 1, 0), 0.299f);
    EXPECT_EQ(luma.status, 0);

    Planes t(3, 1);
    t.set(0, 0, 1, 1, 1);
    t.set(1, 0, 0, 0, 0);
    t.set(2, 0, 0.5f, 0.5f, 0.5f);
    rgbToYCbCr_32fP3(t.p, false);
    float v[3];
    t.get(0, 0, v);
    EXPECT_NEAR(v[0], 1.0f, 2e-6);
    EXPECT_NEAR(v[1], 0.61176f, 2e-6);
    EXPECT_NEAR(v[2], 0.53725f, 2e-6);  // the rows sum to about 1e-6, not 0
    t.get(1, 0, v);
    // Black cancels the matrix part, leaving the bare offsets, so these three are exact.
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.61176f);
    EXPECT_EQ(v[2], 0.53725f);
    yCbCrToRgb_32fP3(t.p, false);
    for (int x = 0; x < 3; ++x) {
        t.get(x, 0, v);
        const float want = x == 0 ? 1.0f : x == 1 ? 0.0f : 0.5f;
        for (float s : v) EXPECT_NEAR(s, want, 1e-4);
    }

    // Without offsets a grey v keeps differences of 0.0001 v (the rows sum to 1e-4).
    Planes g(1, 1);
    g.set(0, 0, 0.8f, 0.8f, 0.8f);
    // Passing true leaves the offsets out, so the small error in the row sums is visible by
    // itself.
    rgbToYCbCr_32fP3(g.p, true);
    g.get(0, 0, v);
    EXPECT_NEAR(v[1], 0.0001f * 0.8f, 1e-7);
    EXPECT_NEAR(v[2], 0.0001f * 0.8f, 1e-7);
}

TEST(ColorPlanes, TwistRoundTripsStayClose) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(0, 1);
    for (bool noOffsets : {false, true}) {
        Planes p(31, 7);
        std::vector<float> orig;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 31; ++x) {
                const float r = u(rng), g = u(rng), b = u(rng);
                p.set(x, y, r, g, b);
                // Samples are stored pixel by pixel in r, g, b order. The check below walks with a
                // single running index and needs the same loop order.
                orig.insert(orig.end(), {r, g, b});
            }
        rgbToYCbCr_32fP3(p.p, noOffsets);
        yCbCrToRgb_32fP3(p.p, noOffsets);
        std::size_t i = 0;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 31; ++x) {
                float v[3];
                p.get(x, y, v);
                for (float s : v) EXPECT_NEAR(s, orig[i++], noOffsets ? 3e-4 : 1e-4);
            }
    }
}

TEST(ColorPlanes, HlsPlanesRoundTripAndClampOnTheWayBack) {
    Planes p(3, 2);
    p.set(0, 0, 1, 0, 0);
    p.set(1, 0, 0.2f, 0.4f, 0.9f);
    p.set(2, 0, 0.5f, 0.5f, 0.5f);
    p.set(0, 1, 0, 1, 0);
    p.set(1, 1, 1, 1, 1);
    p.set(2, 1, 0.05f, 0.0f, 0.3f);
    EXPECT_EQ(rgbToHls_32fP3(p.p), 1);
    float v[3];
    p.get(0, 0, v);
    // Hue is a fraction of the full circle: red is 0 and green 1/3. The lightness of pure red is
    // (1 + 0) / 2 = 0.5.
    EXPECT_NEAR(v[0], 0.0f, 1e-6);
    EXPECT_NEAR(v[1], 0.5f, 1e-6);
    EXPECT_NEAR(v[2], 1.0f, 1e-6);
    p.get(0, 1, v);
    EXPECT_NEAR(v[0], 1.0f / 3, 1e-6);
    EXPECT_EQ(hlsToRgb_32fP3(p.p), 1);
    p.get(1, 0, v);
    EXPECT_NEAR(v[0], 0.2f, 1e-6);
    EXPECT_NEAR(v[1], 0.4f, 1e-6);
    EXPECT_NEAR(v[2], 0.9f, 1e-6);
    p.get(2, 1, v);
    EXPECT_NEAR(v[2], 0.3f, 1e-6);

    Planes hls(1, 1);
    hls.set(0, 0, 0.3f, 1.5f, -0.2f);  // treated as L = 1, S = 0
    hlsToRgb_32fP3(hls.p);
    hls.get(0, 0, v);
    // At full lightness the hue of 0.3 has no effect and the pixel is white.
    for (float s : v) EXPECT_FLOAT_EQ(s, 1.0f);
}

TEST(ColorPlanes, NoiseDeviationsBetweenRgbAndYuv) {
    const float ones[3] = {1, 1, 1};
    float yuv[3], rgb[3];
    noiseSigmaRgbToYuv(ones, yuv);
    // Independent deviations combine as the root of the summed squares, here about 0.669.
    EXPECT_NEAR(yuv[0], std::sqrt(0.299 * 0.299 + 0.587 * 0.587 + 0.114 * 0.114), 1e-6);
    EXPECT_NEAR(yuv[1], std::sqrt(0.147 * 0.147 + 0.289 * 0.289 + 0.436 * 0.436), 1e-6);
    EXPECT_NEAR(yuv[2], std::sqrt(0.615 * 0.615 + 0.515 * 0.515 + 0.1 * 0.1), 1e-6);
    // The way back solves for the squared deviations, so it recovers the ones and does not add up
    // noise a second time.
    noiseSigmaYuvToRgb(yuv, rgb);
    for (float s : rgb) EXPECT_NEAR(s, 1.0f, 1e-4);
    // Noise in Y alone has no real solution: the squares come out near -2.49 for red, 3.60 for
    // green and -1.30 for blue. The negative ones become 0 before the root is taken.
    const float y[3] = {1, 0, 0};
    noiseSigmaYuvToRgb(y, rgb);
    EXPECT_EQ(rgb[0], 0.0f);
    EXPECT_NEAR(rgb[1], std::sqrt(3.5966), 1e-6);
    EXPECT_EQ(rgb[2], 0.0f);
}
