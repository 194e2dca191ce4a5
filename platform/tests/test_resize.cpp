/*
 * Checks plane resizing through three entry points: one given a factor and shift, one that maps
 * the whole source onto the whole destination, and one that makes several area reductions in a
 * single pass. Small cases have expected values worked out by hand; large ones are compared with
 * another route to the same result, such as a separate call, a call from inside a thread team or
 * the float version. Destinations are often prefilled, so that samples left unwritten can be told
 * from computed ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "nxp/resize.h"

namespace {
// Resizes a single row, choosing the entry point by sample size: 1 byte for 8u, 2 for 16s,
// otherwise 32f. The vertical factor is 1 and the vertical shift 0, so the horizontal mapping
// alone decides the result. Output X reads the source at u = (X - shift) / f, in sample centres.
template <typename T>
std::vector<T> sqr1d(const std::vector<T>& src, int dstW, double f, double shift, int interp, T prefill,
                     int* sts = nullptr) {
    // Columns the shifted source does not reach keep the prefill, which lets the callers test
    // coverage as well as values.
    std::vector<T> dst(dstW, prefill);
    int s;
    const NxpSize ss{static_cast<int>(src.size()), 1}, ds{dstW, 1};
    if constexpr (sizeof(T) == 1)
        s = nxpResizeSqrPixel_8u_C1R(src.data(), ss.width, ss, dst.data(), dstW, ds, f, 1.0, shift, 0.0,
                                     interp);
    else if constexpr (sizeof(T) == 2)
        s = nxpResizeSqrPixel_16s_C1R(src.data(), 2 * ss.width, ss, dst.data(), 2 * dstW, ds, f, 1.0, shift,
                                      0.0, interp);
    else
        s = nxpResizeSqrPixel_32f_C1R(src.data(), 4 * ss.width, ss, dst.data(), 4 * dstW, ds, f, 1.0, shift,
                                      0.0, interp);
    if (sts) *sts = s;
    return dst;
}
}  // namespace

TEST(NxpResizeSqrPixel, IdentityAndWholePixelShiftKeepSamples) {
    // At factor 1 with a whole shift each position falls on a sample, so all four modes must
    // return the input exactly. The 16-bit extremes would expose a sum that clips or wraps.
    const std::vector<std::int16_t> src{-5, 7, 300, -32768, 32767, 12};
    for (int interp : {NXP_INTER_NN, NXP_INTER_LINEAR, NXP_INTER_CUBIC, NXP_INTER_SUPER}) {
        EXPECT_EQ(sqr1d<std::int16_t>(src, 6, 1.0, 0.0, interp, 0), src) << interp;
        // Shifted right by two: columns 0 and 1 are not covered and keep their value.
        const std::vector<std::int16_t> shifted{99, 99, -5, 7, 300, -32768};
        EXPECT_EQ(sqr1d<std::int16_t>(src, 6, 1.0, 2.0, interp, 99), shifted) << interp;
    }
}

// The bilinear case reads u = 0.125, 0.625, 1.125 and 1.625, giving 10 and 50, then the last
// sample repeated. In the area case, shift -1/4 centres output 0 at u = 0.5, between samples 0 and
// 1, so the pairs 10, 20 and 30, 41 are averaged.
TEST(NxpResizeSqrPixel, InterpolatesWithTheCentreMapping) {
    // Bilinear doubling with shift -1/4 (source x lands at 2x - 1/4): u = (X + 1/4) / 2.
    EXPECT_EQ(sqr1d<std::uint8_t>({0, 80}, 4, 2.0, -0.25, NXP_INTER_LINEAR, 7),
              (std::vector<std::uint8_t>{10, 50, 80, 80}));
    // Catmull-Rom half-way weights -1/16, 9/16, 9/16, -1/16; 8-bit saturates the undershoot.
    const std::vector<std::int16_t> spike{0, 0, 100, 0, 0};
    // With shift 0, u = X / 2: even outputs hit samples and odd ones lie half-way. Output 3 is at
    // 1.5, next to the spike, and takes 9/16 of it; output 7 is at 3.5, where the spike is the
    // outermost tap and takes -1/16.
    const auto up = sqr1d<std::int16_t>(spike, 10, 2.0, 0.0, NXP_INTER_CUBIC, 0);
    EXPECT_EQ(up[4], 100);
    EXPECT_EQ(up[3], 56);  // 56.25
    EXPECT_EQ(up[5], 56);
    EXPECT_EQ(up[7], -6);  // -6.25
    EXPECT_EQ(sqr1d<std::uint8_t>({0, 0, 100, 0, 0}, 10, 2.0, 0.0, NXP_INTER_CUBIC, 0)[7], 0);
    // A kernel's centre mapped onto the output centre: 15 samples at 0.5 into 11, shift 1.5.
    std::vector<float> k(15, 0.0f);
    k[7] = 1.0f;
    // u = 2 * (X - 1.5), so output 5 reads sample 7, the impulse.
    const auto small = sqr1d<float>(k, 11, 0.5, 1.5, NXP_INTER_CUBIC, 9.0f);
    // Outputs 1 and 9 read u = -1 and 15, one sample past the ends, and are still written; outputs
    // 0 and 10 read -3 and 17 and keep the prefill of 9.
    const std::vector<float> expect{9, 0, 0, 0, 0, 1, 0, 0, 0, 0, 9};
    EXPECT_EQ(small, expect);
    // Area mean: 4 -> 2 with the corners aligned (shift -1/4); 35.5 rounds to even.
    EXPECT_EQ(sqr1d<std::uint8_t>({10, 20, 30, 41}, 2, 0.5, -0.25, NXP_INTER_SUPER, 0),
              (std::vector<std::uint8_t>{15, 36}));
}

TEST(NxpResizeSqrPixel, RefusesBadArguments) {
    // dstW goes into the destination size alone, while the buffer stays four bytes long. The last
    // row shows that the smooth-edge flag may be combined with area averaging.
    struct Case {
        double f;
        int interp, dstW, sts;
    } cases[] = {{0.0, NXP_INTER_CUBIC, 4, nxpStsBadArgErr},
                 {-1.0, NXP_INTER_CUBIC, 4, nxpStsBadArgErr},
                 {1.0, 3, 4, nxpStsBadArgErr},
                 {1.0, NXP_INTER_CUBIC, 0, nxpStsSizeErr},
                 {1.0, NXP_INTER_SUPER | NXP_SMOOTH_EDGE, 4, nxpStsNoErr}};
    for (const Case& c : cases) {
        int sts = 1;
        std::vector<std::uint8_t> dst(4, 3);
        const std::vector<std::uint8_t> src{1, 2, 3, 4};
        sts = nxpResizeSqrPixel_8u_C1R(src.data(), 4, {4, 1}, dst.data(), 4, {c.dstW, 1}, c.f, 1.0, 0.0, 0.0,
                                       c.interp);
        EXPECT_EQ(sts, c.sts) << c.f << " " << c.interp;
    }
    std::uint8_t d = 0;
    EXPECT_EQ(nxpResizeSqrPixel_8u_C1R(nullptr, 1, {1, 1}, &d, 1, {1, 1}, 1, 1, 0, 0, NXP_INTER_NN),
              nxpStsNullPtrErr);
}

// This entry takes no factor or shift; both follow from the two sizes so that the outer edges
// coincide. For the enlargement below, u = -0.25, 0.25, 0.75 and 1.25, and clamping the first and
// last gives 0, 20, 60, 80.
TEST(NxpResizePlane, EdgesMapOntoEdges) {
    // Reduction by area: pairs average.
    const std::int16_t src[4] = {10, 20, 30, 40};
    std::int16_t half[2] = {0, 0};
    ASSERT_EQ(nxpResizePlane_16s_C1R(src, 8, {4, 1}, half, 4, {2, 1}, NXP_INTER_SUPER | NXP_SMOOTH_EDGE),
              nxpStsNoErr);
    EXPECT_EQ(half[0], 15);
    EXPECT_EQ(half[1], 35);
    // Enlargement: u = (X + 1/2) / 2 - 1/2, clamped at the edges.
    const std::uint8_t two[2] = {0, 80};
    std::uint8_t four[4] = {1, 1, 1, 1};
    ASSERT_EQ(nxpResizePlane_8u_C1R(two, 2, {2, 1}, four, 4, {4, 1}, NXP_INTER_LINEAR), nxpStsNoErr);
    EXPECT_EQ((std::vector<int>(four, four + 4)), (std::vector<int>{0, 20, 60, 80}));
    // Bicubic enlargement of a 3x2 plane writes every destination sample.
    const std::int16_t flat[6] = {500, 500, 500, 500, 500, 500};
    // The prefill of -1 reveals any sample left out. A flat 500 must survive at the borders too,
    // which needs weights that sum to one and edge samples standing in for missing taps.
    std::vector<std::int16_t> big(7 * 5, -1);
    ASSERT_EQ(nxpResizePlane_16s_C1R(flat, 6, {3, 2}, big.data(), 14, {7, 5}, NXP_INTER_CUBIC), nxpStsNoErr);
    for (std::int16_t v : big) EXPECT_EQ(v, 500);
    EXPECT_EQ(nxpResizePlane_16s_C1R(flat, 6, {3, 2}, big.data(), 14, {7, 5}, 5), nxpStsBadArgErr);
}

TEST(NxpResizePlane, AreaReductionInsideALoopOfTheWorkersGivesTheSameSamples) {
    // Started from inside a parallel loop, the rows become the team's tasks.
    const NxpSize ss{997, 601}, ds{611, 337};
    std::vector<std::int16_t> src(static_cast<std::size_t>(ss.width) * ss.height),
        alone(ds.width * ds.height), inTeam(ds.width * ds.height, -5);
    // A repeatable pattern between 0 and 30010. An average of such values cannot be negative, so
    // the prefill of -5 in inTeam marks unwritten samples.
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::int16_t>((i * 7919) % 30011);
    ASSERT_EQ(nxpResizePlane_16s_C1R(src.data(), 2 * ss.width, ss, alone.data(), 2 * ds.width, ds,
                                     NXP_INTER_SUPER | NXP_SMOOTH_EDGE),
              nxpStsNoErr);
    // Declared outside the parallel region and therefore shared; it is read after the region has
    // ended and the team has joined.
    int sts = -1;
#pragma omp parallel num_threads(4)
#pragma omp single
    // One thread makes the call while the others wait at the barrier that ends the single block,
    // where they can pick up tasks.
    sts = nxpResizePlane_16s_C1R(src.data(), 2 * ss.width, ss, inTeam.data(), 2 * ds.width, ds,
                                 NXP_INTER_SUPER | NXP_SMOOTH_EDGE);
    ASSERT_EQ(sts, nxpStsNoErr);
    EXPECT_EQ(inTeam, alone);
}

namespace {
// Several reductions of one plane in one pass, against each made alone (sample for sample),
// from the calling thread or as a team's tasks.
template <typename T>
void expectReductionsAsAlone(NxpSize ss, const std::vector<NxpSize>& sizes,
                             int (*many)(const T*, int, NxpSize, const NxpPlaneOut<T>*, int),
                             int (*one)(const T*, int, NxpSize, T*, int, NxpSize, int), int mod) {
    // T is named explicitly by the callers. A fatal assertion in here leaves this helper but not
    // the calling test, and needs the void return type.
    std::vector<T> src(static_cast<std::size_t>(ss.width) * ss.height);
    // The term i / ss.width * 13 offsets the pattern from row to row. mod must keep the values
    // within T: the callers pass 256 for 8 bits and 32767 for 16.
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<T>((i * 7919 + i / ss.width * 13) % mod);
    const int srcStep = static_cast<int>(sizeof(T)) * ss.width;
    for (bool inTeam : {false, true}) {
        std::vector<std::vector<T>> fused, alone;
        std::vector<NxpPlaneOut<T>> outs;
        for (const NxpSize& d : sizes) {
            // For 16 bits, -3 lies outside the source range and marks unwritten samples; for 8
            // bits it becomes 253, an ordinary value.
            fused.emplace_back(static_cast<std::size_t>(d.width) * d.height, T(-3));
            alone.emplace_back(static_cast<std::size_t>(d.width) * d.height, T(-3));
            ASSERT_EQ(one(src.data(), srcStep, ss, alone.back().data(), static_cast<int>(sizeof(T)) * d.width,
                          d, NXP_INTER_SUPER | NXP_SMOOTH_EDGE),
                      nxpStsNoErr);
        }
        // The descriptors hold raw pointers into fused, so they are built once it is complete; it
        // does not grow afterwards.
        for (std::size_t k = 0; k < sizes.size(); ++k)
            outs.push_back({fused[k].data(), static_cast<int>(sizeof(T)) * sizes[k].width, sizes[k]});
        int sts = -1;
        if (inTeam) {
#pragma omp parallel num_threads(4)
#pragma omp single
            sts = many(src.data(), srcStep, ss, outs.data(), static_cast<int>(outs.size()));
        } else {
            sts = many(src.data(), srcStep, ss, outs.data(), static_cast<int>(outs.size()));
        }
        ASSERT_EQ(sts, nxpStsNoErr);
        for (std::size_t k = 0; k < sizes.size(); ++k)
            EXPECT_EQ(fused[k], alone[k])
                << sizes[k].width << " x " << sizes[k].height << (inTeam ? " in a team" : "");
    }
}
}  // namespace

// {1003, 1} reduces the height alone and {17, 757} the width alone, so each direction is also
// tried with the other at ratio 1. The 7 x 3000 plane mixes a ratio of 7/3 across with exactly 2
// down.
TEST(NxpReducePlanes, EachReductionAsMadeAlone) {
    // The lens blur's level sizes of a plane, the extremes (one pixel, one row, the source's own
    // size) and a plane narrower than one block row.
    expectReductionsAsAlone<std::int16_t>(
        {1003, 757}, {{673, 507}, {336, 253}, {119, 89}, {1, 1}, {1003, 1}, {1003, 757}, {17, 757}},
        nxpReducePlanes_16s_C1R, nxpResizePlane_16s_C1R, 32767);
    expectReductionsAsAlone<std::uint8_t>({1003, 757}, {{673, 507}, {476, 357}, {2, 3}},
                                          nxpReducePlanes_8u_C1R, nxpResizePlane_8u_C1R, 256);
    expectReductionsAsAlone<std::int16_t>({7, 3000}, {{3, 1500}, {1, 9}}, nxpReducePlanes_16s_C1R,
                                          nxpResizePlane_16s_C1R, 32767);
}

TEST(NxpReducePlanes, RefusesBadArguments) {
    std::int16_t src[4] = {1, 2, 3, 4}, dst[1] = {9};
    // Two of the outputs are faulty in one respect each: none lacks a buffer and empty has zero
    // width.
    const NxpPlaneOut<std::int16_t> ok{dst, 2, {1, 1}}, none{nullptr, 2, {1, 1}}, empty{dst, 2, {0, 1}};
    EXPECT_EQ(nxpReducePlanes_16s_C1R(nullptr, 8, {4, 1}, &ok, 1), nxpStsNullPtrErr);
    EXPECT_EQ(nxpReducePlanes_16s_C1R(src, 8, {4, 1}, &none, 1), nxpStsNullPtrErr);
    EXPECT_EQ(nxpReducePlanes_16s_C1R(src, 8, {4, 1}, &empty, 1), nxpStsSizeErr);
    EXPECT_EQ(nxpReducePlanes_16s_C1R(src, 8, {0, 1}, &ok, 1), nxpStsSizeErr);
    EXPECT_EQ(nxpReducePlanes_16s_C1R(src, 8, {4, 1}, &ok, -1), nxpStsBadArgErr);
    // The refused calls must not have written; the same source and ok output then pass with a
    // count of 1.
    EXPECT_EQ(dst[0], 9);
    EXPECT_EQ(nxpReducePlanes_16s_C1R(src, 8, {4, 1}, &ok, 1), nxpStsNoErr);
    EXPECT_EQ(dst[0], 2);  // 2.5 rounds to even
}

TEST(NxpResizeSqrPixel, IntegerSamplesAreTheFloatResultRounded) {
    // Integer planes sum their horizontal taps column-wide, floats one column at a time: the
    // sums must agree, so the 16-bit result is the float result of the same samples, rounded.
    const NxpSize ss{211, 67};
    std::vector<std::int16_t> s16(static_cast<std::size_t>(ss.width) * ss.height);
    std::vector<float> s32(s16.size());
    for (std::size_t i = 0; i < s16.size(); ++i) {
        // Full-scale values of both signs lie among moderate ones, so cubic overshoot has to
        // saturate. The arithmetic is unsigned and wraps for small remainders; the cast restores
        // the sign: i = 1 gives 7919 - 25000 = -17081.
        s16[i] = static_cast<std::int16_t>(i % 13 == 0   ? 32767
                                           : i % 17 == 0 ? -32768
                                                         : (i * 7919) % 50021 - 25000);
        // A float holds every 16-bit integer exactly, so both versions start from equal samples.
        s32[i] = s16[i];
    }
    struct Case {
        int interp;
        double f, shift;
    } cases[] = {{NXP_INTER_SUPER, 0.119, -0.44}, {NXP_INTER_SUPER, 0.671, -0.16},
                 {NXP_INTER_CUBIC, 1.7, 0.3},     {NXP_INTER_CUBIC, 0.4, -2.5},
                 {NXP_INTER_LINEAR, 2.3, 1.0},    {NXP_INTER_NN, 0.77, 0.2}};
    for (const Case& c : cases) {
        // The extra 3 columns and rows reach past the scaled source. Samples there that are not
        // covered keep the prefill of 5 in both images and still compare equal.
        const NxpSize ds{static_cast<int>(ss.width * c.f) + 3, static_cast<int>(ss.height * c.f) + 3};
        std::vector<std::int16_t> d16(static_cast<std::size_t>(ds.width) * ds.height, 5);
        std::vector<float> d32(d16.size(), 5.0f);
        ASSERT_EQ(nxpResizeSqrPixel_16s_C1R(s16.data(), 2 * ss.width, ss, d16.data(), 2 * ds.width, ds, c.f,
                                            c.f, c.shift, c.shift, c.interp),
                  nxpStsNoErr);
        ASSERT_EQ(nxpResizeSqrPixel_32f_C1R(s32.data(), 4 * ss.width, ss, d32.data(), 4 * ds.width, ds, c.f,
                                            c.f, c.shift, c.shift, c.interp),
                  nxpStsNoErr);
        // Counts the mismatches so that a failing case reports one number instead of thousands of
        // lines. saturate_cast rounds and clamps to the 16-bit range.
        int differ = 0;
        for (std::size_t i = 0; i < d16.size(); ++i)
            differ += d16[i] != cv::saturate_cast<std::int16_t>(d32[i]);
        EXPECT_EQ(differ, 0) << c.interp << " " << c.f;
    }
}
