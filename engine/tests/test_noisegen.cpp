// Lattice noise, octave sums and the Hilbert-curve noise fill.
#include <gtest/gtest.h>

#include <cstdint>

#include "NoiseGen.h"
#include "nxtest_mats.h"

namespace {

// The lattice hash worked out in 64 bits and reduced by hand.
double refNoise(long long i, long long j) {
    // The mask gives the 32-bit wrap of a negative lattice index: (-3, -2) sums to -117 and
    // becomes 4294967179.
    const std::uint64_t k = static_cast<std::uint64_t>(i + 57 * j) & 0xffffffffu;
    const std::uint64_t n = ((k << 13) ^ k) & 0xffffffffu;
    // The 64-bit products may wrap, but that leaves the low bits right, and only the low 31 are
    // kept. At (0, 0) t is just 1376312589, which gives 1 - 1.281791 = -0.281791.
    const std::uint64_t t = (n * ((n * n * 15731u + 789221u) & 0xffffffffu) + 1376312589u) & 0x7fffffffu;
    // t lies in 0 to 2^31 - 1, so the result is above -1 and at most 1.
    return 1.0 - static_cast<double>(t) / 1073741824.0;
}

}  // namespace

TEST(PerlinNoise, LatticeValuesAndOctaveSums) {
    EXPECT_NEAR(PerlinOctaves::noise(0, 0), -0.281791, 1e-6);
    // Both points hash the same number, 5 + 57 * 3 = 62 + 57 * 2 = 176.
    EXPECT_DOUBLE_EQ(PerlinOctaves::noise(5, 3), PerlinOctaves::noise(5 + 57, 2));
    for (int i : {-3, 0, 7, 1000})
        for (int j : {-2, 0, 11}) EXPECT_DOUBLE_EQ(PerlinOctaves::noise(i, j), refNoise(i, j)) << i << "," << j;
    // One octave at a lattice point is the smoothed value there (seed 0: offset 2; the second
    // argument gives X).
    const PerlinOctaves p(1, 0, 0.5, 1.0, 1.0);
    // The weights add up to 1: four corners at 1/16, four sides at 1/8 and the centre at 1/4.
    auto C = [](int i, int j) {
        return (refNoise(i - 1, j - 1) + refNoise(i + 1, j - 1) + refNoise(i - 1, j + 1) + refNoise(i + 1, j + 1)) / 16 +
               (refNoise(i - 1, j) + refNoise(i + 1, j) + refNoise(i, j - 1) + refNoise(i, j + 1)) / 8 +
               refNoise(i, j) / 4;
    };
    // X is 5 + 2 and Y is 3 + 2, hence C(7, 5).
    EXPECT_NEAR(p.total(3, 5), C(7, 5), 1e-12);
    // With no octaves the sum is empty, so the result is exactly 0.
    EXPECT_EQ(PerlinOctaves(0, 0, 0.5, 1.0, 1.0).total(1.5, 2.5), 0.0);

    // out starts at 7, so the zero count below proves that each sample was written.
    cv::Mat size(6, 9, CV_16S), out(6, 9, CV_16S, cv::Scalar(7));
    genPerlinNoise(size, out, 3, 1, 0, 0, 0.5, 0.1, 0.0, 0, 0);
    EXPECT_EQ(cv::countNonZero(out), 0);
    EXPECT_EQ(nxtest::thrownText([&] { genPerlinNoise(size, out, 3, 1, 0, 0, 0.5, 0.1, 1.0, -1, 0); }),
              "genPerlinNoise - negative jitter");
}

TEST(HilbertNoise, CurveIndexAndItsInverse) {
    EXPECT_EQ(hilbertIndex(2, 0, 0), 0);
    EXPECT_EQ(hilbertIndex(2, 0, 1), 1);
    EXPECT_EQ(hilbertIndex(2, 1, 1), 2);
    EXPECT_EQ(hilbertIndex(2, 1, 0), 3);
    // Getting each of the 256 cells back also proves that no two cells share an index.
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) {
            int px = -1, py = -1;
            hilbertPoint(16, hilbertIndex(16, x, y), px, py);
            EXPECT_EQ(px, x);
            EXPECT_EQ(py, y);
        }
}

TEST(HilbertNoise, SeededSaturatedGaussianFill) {
    // Different start values and different middle arguments must not show in the result; the two
    // calls share only the size and the last argument.
    cv::Mat a(300, 200, CV_16S, cv::Scalar(1)), b(300, 200, CV_16S, cv::Scalar(9));
    hilbertFillNoise(a, 100, 100, 1);
    hilbertFillNoise(b, 7, 3, 1);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    // A deviation of 32767 saturates about a sixth of the values at each end.
    const double top = cv::countNonZero(a == 32767) / 60000.0, bottom = cv::countNonZero(a == -32768) / 60000.0;
    // About 15.9% of a normal distribution lies more than one deviation above its mean, and here
    // one deviation is the largest short.
    EXPECT_NEAR(top, 0.159, 0.02);
    EXPECT_NEAR(bottom, 0.159, 0.02);
    cv::Mat one(1, 1, CV_16S, cv::Scalar(5)), again(1, 1, CV_16S);
    hilbertFillNoise(one, 0, 0, 1);
    hilbertFillNoise(again, 0, 0, 1);
    EXPECT_EQ(one.at<short>(0, 0), again.at<short>(0, 0));
}
