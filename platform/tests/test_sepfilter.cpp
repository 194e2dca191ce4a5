// Separable filters, medians, 3x3 morphology, 8x8 DCT and the Blackman window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "nxp/dct.h"
#include "nxp/filter.h"
#include "nxp/signal.h"

// With anchor 1 the filter reads one sample on either side, so the pointer starts at src + 1 and
// the five outputs use all seven samples. The impulse is at position 2 from there: outputs 1, 2
// and 3 pick up k[0], k[1] and k[2]. Correlation would give 3, 2, 1 instead.
TEST(NxpSeparable, RowAndColumnAreConvolutions) {
    // An impulse shows the kernel reversed around the anchor.
    const float src[7] = {0, 0, 0, 1, 0, 0, 0}, k[3] = {1, 2, 3};
    float dst[5];
    ASSERT_EQ(nxpiFilterRow_32f_C1R(src + 1, 28, dst, 20, {5, 1}, k, 3, 1), nxpStsNoErr);
    const float want[5] = {0, 1, 2, 3, 0};  // dst(x) = sum k[i] src(x + 1 - i)
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dst[i], want[i]) << i;
    // The same impulse stood upright; with one sample per row, the row step is 4 bytes.
    float col[7][1] = {{0}, {0}, {0}, {1}, {0}, {0}, {0}}, cdst[5][1];
    ASSERT_EQ(nxpiFilterColumn_32f_C1R(&col[1][0], 4, &cdst[0][0], 4, {1, 5}, k, 3, 1), nxpStsNoErr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cdst[i][0], want[i]) << i;
    // The anchor must be an index into the kernel, so 3 is refused for a length of 3.
    EXPECT_EQ(nxpiFilterRow_32f_C1R(src, 28, dst, 20, {5, 1}, k, 3, 3), nxpStsBadArgErr);
}

TEST(NxpSeparable, RowBorderTypesAndColumnPipeline) {
    const float row[3] = {1, 2, 3}, box[3] = {1, 1, 1};
    // left and right are the sums at the first and last column, where the box reaches one sample
    // outside. Wrap brings in the opposite end. The mirror type repeats the edge sample itself, so
    // at this reach it equals replication.
    struct Case {
        NxpBorderType t;
        float left, right;
    } cases[] = {{nxpBorderConst, 0 + 1 + 2, 2 + 3 + 0},
                 {nxpBorderRepl, 1 + 1 + 2, 2 + 3 + 3},
                 {nxpBorderWrap, 3 + 1 + 2, 2 + 3 + 1},
                 {nxpBorderMirrorR, 1 + 1 + 2, 2 + 3 + 3}};
    for (const Case& c : cases) {
        float out[3];
        // The pipeline form writes through an array of row pointers, one for each output row.
        float* rows[1] = {out};
        ASSERT_EQ(nxpiFilterRowBorderPipeline_32f_C1R(row, 12, rows, {3, 1}, box, 3, 1, c.t, 0.0f),
                  nxpStsNoErr);
        EXPECT_EQ(out[0], c.left) << c.t;
        EXPECT_EQ(out[2], c.right) << c.t;
    }
    // With two taps and anchor 0 the filter reads the current sample and its left neighbour, so no
    // right border is needed. The final argument divides the sum, and 0 is refused.
    const std::int16_t r16[2] = {3, 4}, k16[2] = {1, 1};
    std::int16_t o16[2];
    std::int16_t* rows16[1] = {o16};
    ASSERT_EQ(nxpiFilterRowBorderPipeline_16s_C1R(r16, 4, rows16, {2, 1}, k16, 2, 0, nxpBorderRepl, 0, 2),
              nxpStsNoErr);
    EXPECT_EQ(o16[0], 3);  // (3 + 3)/2 with the left sample replicated
    EXPECT_EQ(o16[1], 4);  // (4 + 3)/2 = 3.5 rounds away from zero
    EXPECT_EQ(nxpiFilterRowBorderPipeline_16s_C1R(r16, 4, rows16, {2, 1}, k16, 2, 0, nxpBorderRepl, 0, 0),
              nxpStsDivisorErr);
    const float a[1] = {1}, b[1] = {10}, c[1] = {100}, kc[2] = {1, 2};
    // Two outputs with a two-tap kernel need 2 + 2 - 1 = 3 input rows. Output 0 uses rows 0 and 1,
    // output 1 uses rows 1 and 2, with the kernel running backwards: 10 + 2 = 12 and 100 + 20 =
    // 120.
    const float* cr[3] = {a, b, c};
    float outc[2];
    ASSERT_EQ(nxpiFilterColumnPipeline_32f_C1R(cr, outc, 4, {1, 2}, kc, 2), nxpStsNoErr);
    EXPECT_EQ(outc[0], 1 * 10 + 2 * 1);  // kernel[k] * rows[y + 1 - k]
    EXPECT_EQ(outc[1], 1 * 100 + 2 * 10);
}

TEST(NxpMedian, CrossSquareAndMorphology) {
    std::int16_t img[5][5];
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) img[y][x] = static_cast<std::int16_t>(10 * y + x);
    // The outlier replaces 22 in the centre. As the largest value it moves the median up to the
    // next one, 23, for each mask tried.
    img[2][2] = 999;
    std::int16_t out;
    // The pointer addresses the centre and the size is a single pixel; the filter reads the
    // neighbours around that pointer, so the caller must provide them.
    ASSERT_EQ(nxpiFilterMedianCross_16s_C1R(&img[2][2], 10, &out, 2, {1, 1}, 3), nxpStsNoErr);
    EXPECT_EQ(out, 23);  // of 999, 21, 23, 12, 32
    ASSERT_EQ(nxpiFilterMedianCross_16s_C1R(&img[2][2], 10, &out, 2, {1, 1}, 5), nxpStsNoErr);
    EXPECT_EQ(out, 23);  // of 999, 20, 21, 23, 24, 2, 12, 32, 42
    EXPECT_EQ(nxpiFilterMedianCross_16s_C1R(&img[2][2], 10, &out, 2, {1, 1}, 7), nxpStsBadArgErr);
    ASSERT_EQ(nxpiFilterMedian_16s_C1R(&img[2][2], 10, &out, 2, {1, 1}, {5, 5}, {2, 2}), nxpStsNoErr);
    EXPECT_EQ(out, 23);  // the 13th of 0..4, 10..14, 20, 21, 23, 24, 30..34, 40..44, 999

    float m[4][4] = {{0, 0, 0, 0}, {0, 5, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, -3}};
    // Works in place on the inner 2 x 2 pixels. The surrounding ring is read but not written, so
    // it has to exist: the window of m[2][2] extends to m[3][3].
    ASSERT_EQ(nxpiDilate3x3_32f_C1IR(&m[1][1], 16, {2, 2}), nxpStsNoErr);
    EXPECT_EQ(m[1][1], 5);
    EXPECT_EQ(m[2][2], 5);   // reads the unfiltered neighbours
    EXPECT_EQ(m[3][3], -3);  // the ring is left alone
    float e[3][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, -2}};
    // The minimum comes from the corner of the ring, which shows that diagonal neighbours count.
    ASSERT_EQ(nxpiErode3x3_32f_C1IR(&e[1][1], 12, {1, 1}), nxpStsNoErr);
    EXPECT_EQ(e[1][1], -2);
}

TEST(NxpDct, OrthonormalAgainstTheDefinition) {
    float b[8][8];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) b[y][x] = static_cast<float>((x * 3 + y * 5) % 7) - 2.0f;
    // The transform overwrites its input, so it runs on a copy and b stays available for the
    // reference sum and the round trip.
    float f[8][8];
    std::copy(&b[0][0], &b[0][0] + 64, &f[0][0]);
    ASSERT_EQ(nxpiDCT8x8Fwd_32f_C1I(&f[0][0], 32), nxpStsNoErr);
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            // Direct double sum for one coefficient, with u the horizontal frequency (column) and
            // v the vertical one (row).
            double s = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    s += b[y][x] * std::cos((2 * x + 1) * u * M_PI / 16) *
                         std::cos((2 * y + 1) * v * M_PI / 16);
            // This scaling makes the transform orthonormal: for u = v = 0 the factor is 1/2 / 4,
            // an eighth of the plain sum. Its inverse therefore needs no further scaling to
            // restore b.
            const double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
            EXPECT_NEAR(f[v][u], cu * cv / 4 * s, 1e-4) << v << u;
        }
    ASSERT_EQ(nxpiDCT8x8Inv_32f_C1I(&f[0][0], 32), nxpStsNoErr);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR((&f[0][0])[i], (&b[0][0])[i], 1e-5);
}

TEST(NxpWindow, BlackmanValues) {
    // The window multiplies the data in place, so starting from 2 distinguishes scaling from
    // overwriting.
    std::vector<float> w(5, 2.0f);
    ASSERT_EQ(nxpsWinBlackman_32f_I(w.data(), 5, -0.05f), nxpStsNoErr);
    // alpha -0.05: w[k] = 0.475 - 0.5 cos(pi k / 2) + 0.025 cos(pi k), times 2.
    const float want[5] = {0.0f, 2 * (0.475f - 0.025f), 2 * (0.475f + 0.5f + 0.025f), 2 * (0.475f - 0.025f),
                           0.0f};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(w[k], want[k], 1e-6) << k;
    // Two samples are too few for this window and are refused.
    EXPECT_EQ(nxpsWinBlackman_32f_I(w.data(), 2, -0.05f), nxpStsSizeErr);
}
