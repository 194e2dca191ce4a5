// Film grain from grain samples: sample files, descrambling, tile plan, response curves and the
// two grain applications; and the synthetic samples the build writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "FilmGrain.h"
#include "grainsynth.h"
#include "nuvexcom.h"
#include "nxtest_mats.h"

namespace {

// A temporary folder with the synthetic samples of the given stocks.
struct SampleFolder {
    // mkdtemp returns the path without a trailing slash, and the tests append grainSampleName to
    // it directly.
    std::string path;
    explicit SampleFolder(std::initializer_list<int> types) {
        // mkdtemp replaces the six X characters in place, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/nxgrainXXXXXX";
        path = mkdtemp(tmpl);
        // A constructor cannot use the ASSERT macros, which return from the function. A failed
        // write is recorded and the test goes on.
        for (int t : types) EXPECT_TRUE(writeGrainSample(path.c_str(), t));
    }
    ~SampleFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// The stored sample with the scramble stream taken off.
cv::Mat descrambled(const std::string& folder, int type) {
    cv::Mat s = cv::imread(folder + grainSampleName(type), cv::IMREAD_GRAYSCALE);
    std::vector<std::uint8_t> key(512 * 512);
    // XOR undoes itself, so applying the same stream a second time brings the plain sample back.
    grainScrambleStream(key.data(), key.size());
    for (int i = 0; i < 512 * 512; ++i) s.data[i] ^= key[i];
    return s;
}

// Correlates each pixel with its right neighbour. Independent noise gives about 0, and the value
// rises towards 1 as grains spread over several pixels. The sample must not be flat, because the
// deviations are divisors.
double neighbourCorrelation(const cv::Mat& s8) {
    cv::Mat f;
    s8.convertTo(f, CV_64F);
    // Both views are 511 columns wide and start one column apart, so equal positions in a and b
    // are neighbours in the sample.
    const cv::Mat a = f(cv::Rect(0, 0, 511, 512)), b = f(cv::Rect(1, 0, 511, 512));
    cv::Scalar ma, sa, mb, sb;
    cv::meanStdDev(a, ma, sa);
    cv::meanStdDev(b, mb, sb);
    return cv::mean((a - ma[0]).mul(b - mb[0]))[0] / (sa[0] * sb[0]);
}

}  // namespace

TEST(FilmGrain, RefusesBadTypesFoldersAndSamples) {
    cv::Mat tile, g(4, 4, CV_16S, cv::Scalar(0)), out;
    EXPECT_EQ(nxtest::thrownText([&] { loadGrainSample(tile, 21, 1, "/tmp"); }), "Wrong grain type");
    EXPECT_EQ(nxtest::thrownText([&] { loadGrainSample(tile, -1, 1, "/tmp"); }), "Wrong grain type");
    EXPECT_EQ(nxtest::thrownText([&] { applyGrain16S(g, g, out, 21, 1.0f); }), "Wrong grain type");
    cv::Mat f(4, 4, CV_32F, cv::Scalar(0));
    // The float version must already refuse 13; the highest response curve read in these tests is
    // 12.
    EXPECT_EQ(nxtest::thrownText([&] { applyGrain32F(f, f, out, 13, 1.0f); }), "Wrong grain type");
    EXPECT_EQ(nxtest::thrownText([&] { loadGrainSample(tile, 0, 1, nullptr); }), "loadGrainSample - folder is null");

    SampleFolder small({});
    // A readable image of the wrong size under the name of type 0 reaches the size check, while
    // type 3 has no file in this folder and reaches the read check.
    cv::imwrite(small.path + grainSampleName(0), cv::Mat(256, 256, CV_8U, cv::Scalar(7)));
    EXPECT_EQ(nxtest::thrownText([&] { loadGrainSample(tile, 0, 1, small.path.c_str()); }),
              "loadGrainSample - grain sample smaller than 512x512");
    EXPECT_EQ(nxtest::thrownText([&] { loadGrainSample(tile, 3, 1, small.path.c_str()); }),
              "loadGrainSample - cannot read the grain sample");
    SampleFolder ok({0});
    // The sample is valid here, which leaves the fineness of 0 as the only reason to refuse.
    EXPECT_EQ(nxtest::thrownText([&] { loadGrainSample(tile, 0, 0, ok.path.c_str()); }),
              "loadGrainSample - fineness < 1");
}

TEST(FilmGrain, CanvasGrowsWithTheRootOfTheFineness) {
    struct Case {
        int fineness, side, passes;
    };
    // The side is 512 times the root of the fineness, cut to a whole number: 2 gives 724. Above
    // 16, each pass takes out a factor of 16, so 17 leaves 1.0625 and a side of 527.76, cut to
    // 527, with one pass. 257 needs two passes and leaves just over 1, hence 512.
    for (const Case c : {Case{1, 512, 0}, Case{2, 724, 0}, Case{16, 2048, 0}, Case{17, 527, 1}, Case{256, 2048, 1},
                         Case{257, 512, 2}}) {
        // Starting from -1 shows a count that was never written, even where 0 is expected.
        int passes = -1;
        EXPECT_EQ(grainCanvasSide(c.fineness, &passes), c.side) << c.fineness;
        EXPECT_EQ(passes, c.passes) << c.fineness;
    }
}

TEST(FilmGrain, TileIsTheDescrambledZeroCentredSample) {
    SampleFolder f({0});
    cv::Mat tile;
    ASSERT_EQ(loadGrainSample(tile, 0, 1, f.path.c_str()), 0);
    ASSERT_EQ(tile.type(), CV_16SC1);
    ASSERT_EQ(tile.size(), cv::Size(512, 512));
    cv::Scalar mean, dev;
    cv::meanStdDev(tile, mean, dev);
    // Scrambled bytes would be uniform over 0..255: a deviation of about 128 * 74 = 9460.
    EXPECT_LT(dev[0], 3000.0);
    // At 128 steps per grey level, 300 allows the mean to be a little over two levels off centre.
    EXPECT_NEAR(mean[0], 0.0, 300.0);
}

TEST(FilmGrain, GenerationIsRepeatable) {
    SampleFolder f({5});
    // The plane is larger than the 512 x 512 sample in both directions, so one unshifted copy of
    // it could not fill the output.
    cv::Mat in(600, 700, CV_16S, cv::Scalar(0)), a(600, 700, CV_16S), b(600, 700, CV_16S);
    ASSERT_EQ(generateFilmGrain(in, a, 2, 5, f.path.c_str(), nullptr, 1.0f), 0);
    ASSERT_EQ(generateFilmGrain(in, b, 2, 5, f.path.c_str(), nullptr, 1.0f), 0);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    cv::Scalar mean, dev;
    cv::meanStdDev(a, mean, dev);
    EXPECT_GT(dev[0], 100.0);  // grain everywhere, not an empty plane
}

TEST(FilmGrain, ResponseCurvesKeepTheirTellingEntries) {
    struct Row {
        // A curve has 257 entries, 0 to 256. In these rows the last one repeats entry 255, except
        // for curve 8, where it is 0.
        int curve, v0, v64, v128, v192, v255, v256, peak, at;
    };
    const Row rows[] = {
        {0, 0, 13283, 16088, 13371, 5085, 5085, 16394, 103},     {3, 90, 15736, 13506, 10091, 2071, 2071, 16390, 75},
        {5, 0, 14071, 16285, 16385, 5660, 5660, 16398, 173},     {8, 0, 4911, 7394, 15461, 3855, 0, 16390, 178},
        {10, 4858, 11629, 14856, 15628, 10002, 10002, 16330, 171}, {12, 0, 14071, 16285, 16385, 5660, 5660, 16398, 173},
    };
    for (const Row& r : rows) {
        const short* c = grainResponseCurve(r.curve);
        EXPECT_EQ(c[0], r.v0) << r.curve;
        EXPECT_EQ(c[64], r.v64) << r.curve;
        EXPECT_EQ(c[128], r.v128) << r.curve;
        EXPECT_EQ(c[192], r.v192) << r.curve;
        EXPECT_EQ(c[255], r.v255) << r.curve;
        EXPECT_EQ(c[256], r.v256) << r.curve;
        EXPECT_EQ(*std::max_element(c, c + 257), r.peak) << r.curve;
        // Checks the value at the given index and not that it is the first maximum, so a curve
        // with a flat top passes too.
        EXPECT_EQ(c[r.at], r.peak) << r.curve;
    }
}

TEST(FilmGrain, GrainFollowsTheBrightnessCurve) {
    // 16-bit: 16385 - 1 = 16384 = level 128 of curve 0 (16088): 16088 * 1000 / 16384 = 981.9.
    cv::Mat img = (cv::Mat_<short>(1, 3) << 16385, 0, 32767);
    cv::Mat grain = (cv::Mat_<short>(1, 3) << 1000, 1000, -1000), out;
    applyGrain16S(img, grain, out, 0, 1.0f);
    // The 1 taken off the input is not put back: 16385 comes out as 16384 + 982 = 17366, and an
    // input of 0 stays at -1.
    EXPECT_EQ(out.at<short>(0, 0), 16384 + 982);
    EXPECT_EQ(out.at<short>(0, 1), -1 + 0);  // -1 * 1000 / 16384 rounds to 0
    // 32766 lies in the last interval, level 255 (curve entry 255 = 5085): 5085 * 1000 / 16384 = 310.4.
    EXPECT_EQ(out.at<short>(0, 2), 32766 - 310);
    // Float: white takes entry 255 of curve 0: 1 + 5085 / 32767 * 0.5.
    cv::Mat f = (cv::Mat_<float>(1, 2) << 1.0f, 0.0f), fg(1, 2, CV_32F, cv::Scalar(0.5f)), fo;
    applyGrain32F(f, fg, fo, 0, 1.0f);
    EXPECT_NEAR(fo.at<float>(0, 0), 1.0 + 5085.0 / 32767.0 * 0.5, 1e-6);
    // Entry 0 of curve 0 is 0, so black takes no grain although the grain plane holds 0.5.
    EXPECT_NEAR(fo.at<float>(0, 1), 0.0, 1e-7);
}

TEST(GrainSamples, SpeedMakesGrainCoarserAndStronger) {
    SampleFolder f({0, 5, 6});
    EXPECT_EQ(grainSampleSpeed(0), 25);
    EXPECT_EQ(grainSampleSpeed(5), 400);
    EXPECT_EQ(grainSampleSpeed(6), 3200);
    EXPECT_EQ(grainSampleSpeed(9), 100);
    // Both start values lie below what a real sample gives, so the first type passes and each
    // later one is compared with the one before. The loop must therefore run in order of rising
    // speed: 25, 400, 3200.
    double lastDev = 0.0, lastCorr = -1.0;
    for (int t : {0, 5, 6}) {
        // The scramble has to come off first, because it would hide both the deviation and the
        // likeness of neighbours.
        const cv::Mat s = descrambled(f.path, t);
        ASSERT_EQ(s.size(), cv::Size(512, 512));
        cv::Scalar mean, dev;
        cv::meanStdDev(s, mean, dev);
        EXPECT_NEAR(mean[0], 128.0, 3.0) << t;
        EXPECT_GT(dev[0], lastDev) << t;
        const double corr = neighbourCorrelation(s);
        EXPECT_GT(corr, lastCorr) << t;
        lastDev = dev[0];
        lastCorr = corr;
    }
}

TEST(FilmGrain, AStopEndsGenerationWithoutTouchingTheBusyByte) {
    SampleFolder f({5});
    cv::Mat in(600, 700, CV_16S, cv::Scalar(0)), out(600, 700, CV_16S, cv::Scalar(123));
    int calls = 0;
    // The callback lets the first call continue and answers 0, meaning stop, from the second on. A
    // lambda without captures converts to a plain function pointer, so the counter travels through
    // the context pointer.
    NXProgress stop{1000, 1000, [](int, int, void* c) { return ++*static_cast<int*>(c) > 1 ? 0 : 1; }, &calls, 0};
    engineBusy = 1;  // as inside a running operation: the operation's frame owns it
    // A stop returns -1, which sets it apart from the 0 of a finished run.
    EXPECT_EQ(generateFilmGrain(in, out, 2, 5, f.path.c_str(), &stop, 1.0f), -1);
    EXPECT_EQ(engineBusy, 1);
    // The flag is global, and left at 1 it would make later runs in this process look busy.
    engineBusy = 0;
}
