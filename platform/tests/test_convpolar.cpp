#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "nxp/convvalid.h"
#include "nxp/polar.h"

namespace {

using Plane = std::vector<std::int16_t>;

// Straight evaluation of the valid convolution with halves rounded away from zero.
Plane referenceConv(const Plane& s, int sw, int sh, const Plane& k, int kw, int kh, int div) {
    const int dw = sw - kw + 1, dh = sh - kh + 1;
    Plane d(dw * dh);
    for (int i = 0; i < dh; ++i)
        for (int j = 0; j < dw; ++j) {
            long acc = 0;
            for (int u = 0; u < kh; ++u)
                for (int v = 0; v < kw; ++v)
                    acc += long(k[u * kw + v]) * s[(i + kh - 1 - u) * sw + j + kw - 1 - v];
            const double x = double(acc) / div;
            double r = std::round(x);
            r = std::min(32767.0, std::max(-32768.0, r));
            d[i * dw + j] = std::int16_t(r);
        }
    return d;
}

int conv(const Plane& s, int sw, int sh, const Plane& k, int kw, int kh, Plane& d, int div) {
    d.assign((sw - kw + 1) * (sh - kh + 1), 1234);
    return nxpConvValid_16s_C1R(s.data(), sw * 2, {sw, sh}, k.data(), kw * 2, {kw, kh}, d.data(),
                                (sw - kw + 1) * 2, div);
}

}  // namespace

TEST(NxpConvValid, RoundsToNearestAndMirrorsTheKernel) {
    struct Case {
        Plane src;
        Plane ker;
        int kw, div;
        Plane want;
    } cases[] = {
        {{1, 2, 3, 4}, {1, 1}, 2, 2, {2, 3, 4}},        // 1.5, 2.5, 3.5 round up
        {{-1, -2, -3}, {1, 1}, 2, 2, {-2, -3}},         // -1.5, -2.5 round away from zero
        {{10, 20, 30, 40}, {1, 0, 0}, 3, 1, {30, 40}},  // the first tap reads two samples ahead
        {{10, 20, 30, 40}, {0, 0, 1}, 3, 1, {10, 20}},
        {{32767, 32767}, {1, 1}, 2, 1, {32767}},  // saturated
        {{-32768, -32768}, {1, 1}, 2, 1, {-32768}},
        {{7, 8, 9}, {2, -1}, 2, 3, {3, 3}},  // (2*8 - 7)/3 = 3, (2*9 - 8)/3 = 3.33
    };
    for (const Case& c : cases) {
        const int sw = int(c.src.size());
        Plane d;
        ASSERT_EQ(conv(c.src, sw, 1, c.ker, c.kw, 1, d, c.div), nxpStsNoErr);
        EXPECT_EQ(d, c.want);
    }
}

TEST(NxpConvValid, SparseLineKernelsMatchTheDenseSum) {
    // A small plane runs serially, a large one splits the prefix tables into row bands.
    for (auto [sw, sh] : {std::pair{37, 29}, std::pair{301, 257}}) {
        SCOPED_TRACE(sw);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> sample(-32768, 32767);
        Plane s(sw * sh);
        for (auto& v : s) v = std::int16_t(sample(rng));
        // Rows, columns, both diagonals, a broken line and a mixed-weight scatter.
        const int kw = 7, kh = 6;
        std::vector<Plane> kernels(6, Plane(kw * kh, 0));
        for (int v = 1; v < 6; ++v) kernels[0][2 * kw + v] = 1;
        for (int u = 0; u < kh; ++u) kernels[1][u * kw + 3] = 1;
        for (int u = 0; u < kh; ++u) kernels[2][u * kw + u] = 1;
        for (int u = 0; u < kh; ++u) kernels[3][u * kw + (kw - 1 - u)] = 1;
        for (int v = 0; v < kw; ++v) kernels[4][(v / 2) * kw + v] = 1;  // shallow digital line
        kernels[5][0] = 3;
        kernels[5][kw + 4] = -2;
        kernels[5][5 * kw + 6] = 5;
        kernels[5][3 * kw + 1] = 1;
        for (std::size_t n = 0; n < kernels.size(); ++n) {
            for (int div : {1, 5, 6}) {
                if (sw > 100 && div != 5) continue;  // the large plane checks the bands once
                Plane d;
                ASSERT_EQ(conv(s, sw, sh, kernels[n], kw, kh, d, div), nxpStsNoErr);
                EXPECT_EQ(d, referenceConv(s, sw, sh, kernels[n], kw, kh, div))
                    << "kernel " << n << " div " << div;
            }
        }
    }
}

TEST(NxpConvValid, RefusesBadArgumentsWithoutWriting) {
    Plane s(16, 5), k(4, 1), d;
    EXPECT_EQ(conv(s, 4, 4, k, 2, 2, d, 0), nxpStsDivisorErr);
    EXPECT_EQ(d, Plane(9, 1234));
    EXPECT_EQ(conv(s, 4, 4, Plane(25, 1), 5, 5, d, 1), nxpStsSizeErr);
    std::int16_t one = 1;
    EXPECT_EQ(nxpConvValid_16s_C1R(nullptr, 8, {4, 4}, &one, 2, {1, 1}, d.data(), 8, 1), nxpStsNullPtrErr);
    // 65536 taps of weight INT_MIN: |weights| 2^47, beyond what even 64-bit sums hold.
    const int side = 256;
    std::vector<NxpKernelTap> taps;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) taps.push_back({r, c, INT_MIN});
    Plane big(side * side, 1), dst(1, 1234);
    EXPECT_EQ(nxpConvValidTaps_16s_C1R(big.data(), side * 2, {side, side}, taps.data(), int(taps.size()),
                                       {side, side}, dst.data(), 2, 1),
              nxpStsSizeErr);
    EXPECT_EQ(dst, Plane(1, 1234));
}

TEST(NxpConvValid, HeavyKernelsAreSummedExactly) {
    // Weights past 32767 in all: 32-bit sums would overflow, 64-bit ones give the dense sum. A
    // kernel scaled by c with its divisor scaled by c gives the very quotients of the light one.
    std::mt19937 rng(5);
    const int sw = 61, sh = 47, kw = 7, kh = 5;
    std::uniform_int_distribution<int> sample(-32768, 32767);
    Plane s(sw * sh);
    for (auto& v : s) v = std::int16_t(sample(rng));
    std::vector<Plane> light(3, Plane(kw * kh, 0));
    for (int v = 0; v < kw; ++v) light[0][2 * kw + v] = 1;                        // a row: one run
    for (int u = 0; u < kh; ++u) light[1][u * kw + u + 1] = 1;                    // a diagonal
    light[2] = {3, 0, -2, 0, 0, 1, 0, 0, 4, 0, 0, 0, 0, 0, 2, 0, 0, -1, 0, 0, 0,  // a mixed scatter
                0, 0, 0,  4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    for (std::size_t n = 0; n < light.size(); ++n) {
        const int c = 7000;  // every heavy kernel above 32767, no weight above int16
        Plane heavy(light[n].size());
        for (std::size_t i = 0; i < heavy.size(); ++i) heavy[i] = std::int16_t(light[n][i] * c);
        for (int div : {5, 7}) {
            Plane a, b;
            ASSERT_EQ(conv(s, sw, sh, light[n], kw, kh, a, div), nxpStsNoErr);
            ASSERT_EQ(conv(s, sw, sh, heavy, kw, kh, b, div * c), nxpStsNoErr);
            EXPECT_EQ(a, b) << "kernel " << n << " div " << div;
            EXPECT_EQ(b, referenceConv(s, sw, sh, heavy, kw, kh, div * c))
                << "kernel " << n << " div " << div;
        }
    }
    // A line of 70000 equal taps over samples near the top: its one run (biased, about 4.6e9)
    // does not fit 32 bits either.
    const int n = 70000, w = n + 9;
    Plane row(w);
    for (int x = 0; x < w; ++x) row[x] = std::int16_t(32767 - (x * 7919) % 600);
    Plane line(n, 1), d;
    ASSERT_EQ(conv(row, w, 1, line, n, 1, d, n), nxpStsNoErr);
    EXPECT_EQ(d, referenceConv(row, w, 1, line, n, 1, n));
}

TEST(NxpConvValid, ATapListIsTheKernelItDescribes) {
    // Random weighted taps on a 9 x 7 kernel against the straight evaluation of their matrix.
    std::mt19937 rng(11);
    Plane s(40 * 30);
    for (auto& v : s) v = std::int16_t(int(rng() % 65536) - 32768);
    for (int round = 0; round < 6; ++round) {
        const int kw = 9, kh = 7;
        Plane k(kw * kh, 0);
        std::vector<NxpKernelTap> taps;
        for (int n = 0; n < 12; ++n) {
            const int r = int(rng() % kh), c = int(rng() % kw), w = int(rng() % 7) - 3;
            if (k[r * kw + c] || !w) continue;
            k[r * kw + c] = std::int16_t(w);
            taps.push_back({r, c, w});
        }
        Plane d((40 - kw + 1) * (30 - kh + 1), 1234);
        ASSERT_EQ(nxpConvValidTaps_16s_C1R(s.data(), 80, {40, 30}, taps.data(), int(taps.size()), {kw, kh}, d.data(),
                                           (40 - kw + 1) * 2, 5),
                  nxpStsNoErr);
        EXPECT_EQ(d, referenceConv(s, 40, 30, k, kw, kh, 5)) << round;
    }
    const NxpKernelTap outside{0, 9, 1};
    Plane d(32 * 24, 1234);
    EXPECT_EQ(nxpConvValidTaps_16s_C1R(s.data(), 80, {40, 30}, &outside, 1, {9, 7}, d.data(), 64, 1), nxpStsSizeErr);
    EXPECT_EQ(d, Plane(32 * 24, 1234));
}

TEST(NxpCartToPolar, MagnitudeAndAngleOfPairs) {
    const float pi = 3.14159265f;
    const float x[] = {1, 0, -1, 0, 3, -2};
    const float y[] = {0, 1, 0, -1, 4, -2};
    const float mag[] = {1, 1, 1, 1, 5, 2.8284271f};
    const float ang[] = {0, pi / 2, pi, -pi / 2, 0.92729522f, -3 * pi / 4};
    float m[6], a[6];
    ASSERT_EQ(nxpCartToPolar_32f(x, y, m, a, 6), nxpStsNoErr);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(m[i], mag[i], 1e-6f) << i;
        EXPECT_NEAR(a[i], ang[i], 1e-6f) << i;
    }
    EXPECT_EQ(nxpCartToPolar_32f(nullptr, y, m, a, 6), nxpStsNullPtrErr);
    EXPECT_EQ(nxpCartToPolar_32f(x, y, m, a, -1), nxpStsSizeErr);
}
