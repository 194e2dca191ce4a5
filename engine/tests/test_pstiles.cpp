// Host image tile readers, region writers and luma planes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "psluma.h"
#include "pstiles.h"

namespace {
// A w x h host image of `spp` samples a pixel; sample (x, y, k) = f(x, y, k).
template <typename T>
std::vector<T> hostImage(int w, int h, int spp, T (*f)(int, int, int)) {
    // The cast comes first so that the product is formed in size_t and not in int. Rows are
    // packed, so a 10-pixel row of 3 samples holds 30, the row step passed for the 8-bit reads.
    std::vector<T> v(static_cast<std::size_t>(w) * h * spp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < spp; ++k) v[(static_cast<std::size_t>(y) * w + x) * spp + k] = f(x, y, k);
    return v;
}
// Steps of 7, 13 and 50 make a read that is one column, row or channel off give another value; the
// cast wraps at 256.
std::uint8_t pat8(int x, int y, int k) { return static_cast<std::uint8_t>(x * 7 + y * 13 + k * 50); }
// The remainder keeps samples in 0..32768. At (9, 5, 3) the sum is 6309 + 6505 + 15000 = 27814,
// still below the wrap.
std::uint16_t pat16(int x, int y, int k) {
    return static_cast<std::uint16_t>((x * 701 + y * 1301 + k * 5000) % 32769);
}
}  // namespace

TEST(PsTileReaders, ClippedTilesRepeatTheLastValidPixel) {
    // 10 x 6 image, 8 x 8 tile at (4, 2): valid 6 x 4, right 2, bottom 4.
    const auto img = hostImage<std::uint8_t>(10, 6, 3, pat8);
    GIMG<float> p0(8, 8), p1(8, 8), p2(8, 8);
    GIMG<float>* planes[3] = {&p0, &p1, &p2};
    ASSERT_EQ(psTileToFloatP3(1, img.data(), 30, 10, 6, 4, 2, planes), 1);
    IMG3<float> block(8, 8);
    ASSERT_EQ(psTileToFloatC3(1, img.data(), 30, 10, 6, 4, 2, &block), 1);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            for (int k = 0; k < 3; ++k) {
                // Source columns stop at 4 + 5 = 9 and rows at 2 + 3 = 5, the last of the image,
                // so tile columns 6 and 7 and tile rows 4 to 7 are repeats.
                const int sx = 4 + std::min(c, 5), sy = 2 + std::min(r, 3);
                const float want = (pat8(sx, sy, k) + 0.49f) / 256.0f;
                EXPECT_NEAR(planes[k]->row(r)[c], want, 1e-7) << r << c << k;
                EXPECT_EQ(block.row(r)[3 * c + k], planes[k]->row(r)[c]);
            }
    // Without the bias, and the leading sample of code 6 ignored.
    const auto img6 = hostImage<std::uint16_t>(10, 6, 4, pat16);
    // 80 bytes a row is 10 pixels of 4 samples of 2 bytes. Sample 0 is skipped, so the third plane
    // takes sample 3.
    ASSERT_EQ(
        psTileToFloatP3Ext(6, reinterpret_cast<const unsigned char*>(img6.data()), 80, 10, 6, 4, 2, planes),
        1);
    EXPECT_EQ(p2.row(7)[7], pat16(9, 5, 3) / 32768.0f);
    EXPECT_EQ(psTileToFloatC3(5, img.data(), 30, 10, 6, 0, 0, &block), 0);
    EXPECT_EQ(psTileToFloatP3(6, img.data(), 30, 10, 6, 0, 0, planes), 0);

    const std::uint8_t grey[4] = {0, 255, 0, 255};
    GIMG<float> g(3, 3);
    // A 2 x 2 image goes into a 3 x 3 tile, so row 2 and column 2 repeat row 1 and column 1. No
    // bias is added here: 255 gives exactly 255/256.
    ASSERT_EQ(psTileToFloatC1(7, grey, 2, 2, 2, 0, 0, &g), 1);
    EXPECT_EQ(g.row(0)[1], 255.0f / 256.0f);
    EXPECT_EQ(g.row(2)[2], 255.0f / 256.0f);
    EXPECT_EQ(g.row(2)[0], 0.0f);
}

TEST(PsRegionWriters, ReadThenWriteGivesEveryValueBack) {
    // Code 3 with the biased region reader: every host value 0..32768 comes back.
    const int n = 32769, w = 181, h = (n + w - 1) / w;
    // Rounding h up gives 182, and 181 * 182 = 32942 pixels hold all 32769 values; the last 173
    // start again from 0. `back` starts at 7 so that a plane left unwritten would show.
    std::vector<std::uint16_t> host(static_cast<std::size_t>(w) * h * 3), back(host.size(), 7);
    for (std::size_t i = 0; i < host.size(); ++i) host[i] = static_cast<std::uint16_t>(i / 3 % n);
    GIMG<float> a(w, h), b(w, h), c(w, h);
    GIMG<float>* planes[3] = {&a, &b, &c};
    ASSERT_EQ(psRegionToFloatP3(3, reinterpret_cast<unsigned char*>(host.data()), w * 6, planes), 1);
    ASSERT_EQ(psFloatP3ToRegion(planes, 3, reinterpret_cast<unsigned char*>(back.data()), w * 6), 1);
    EXPECT_EQ(back, host);
    // The same through one interleaved block, 8-bit.
    const auto img = hostImage<std::uint8_t>(16, 4, 3, pat8);
    std::vector<std::uint8_t> out(img.size());
    IMG3<float> blk(16, 4);
    ASSERT_EQ(psRegionToFloatC3(1, img.data(), 48, 0, 0, &blk), 1);
    ASSERT_EQ(psFloatC3ToRegion(&blk, 1, out.data(), 48), 1);
    EXPECT_EQ(out, img);
}

TEST(PsRegionWriters, RoundSaturateClampAndScaleTheSourceInPlace) {
    // `after` is the source value once scaled, by 256 for code 1 and by 32768 for code 3, with no
    // clamp: 1.5 becomes 49152 although 32768 is stored. 0.99999 scales to about 32767.67, which
    // rounds up to 32768.
    struct Case {
        int type;
        float in;
        int stored;
        float after;
    } cases[] = {{1, 1.0f, 255, 256.0f},     {1, 0.5f, 128, 128.0f},
                 {1, -0.25f, 0, -64.0f},     {3, 1.0f, 32768, 32768.0f},
                 {3, 1.5f, 32768, 49152.0f}, {3, 0.99999f, 32768, 0.99999f * 32768.0f}};
    for (const Case& c : cases) {
        IMG3<float> blk(1, 1);
        for (int k = 0; k < 3; ++k) blk.row(0)[k] = c.in;
        std::uint16_t host16[4] = {11, 11, 11, 11};
        ASSERT_EQ(psFloatC3ToRegion(&blk, c.type, reinterpret_cast<unsigned char*>(host16), 8), 1);
        const int got = c.type == 1 ? reinterpret_cast<std::uint8_t*>(host16)[1] : host16[1];
        EXPECT_EQ(got, c.stored) << c.type << " " << c.in;
        EXPECT_EQ(blk.row(0)[1], c.after);
    }
    // Codes 5 and 6 keep the leading sample; 16-bit samples clamp at 32768 through every writer.
    std::uint16_t px6[4] = {60000, 1, 1, 1};
    GIMG<float> a(1, 1), b(1, 1), c(1, 1);
    a.row(0)[0] = 2.0f;
    b.row(0)[0] = 0.5f;
    c.row(0)[0] = 1.0f;
    GIMG<float>* planes[3] = {&a, &b, &c};
    // The leading 60000 lies above the clamp limit, so it would change if it were clamped or
    // overwritten. The 2.0 scales to 65536 and is held at 32768.
    ASSERT_EQ(psFloatP3ToRegion(planes, 6, reinterpret_cast<unsigned char*>(px6), 8), 1);
    EXPECT_EQ(px6[0], 60000);
    EXPECT_EQ(px6[1], 32768);
    EXPECT_EQ(px6[2], 16384);
    GIMG<float> grey(1, 1);
    grey.row(0)[0] = 1.7f;
    std::uint16_t g16 = 0;
    ASSERT_EQ(psFloatC1ToRegion(&grey, 8, reinterpret_cast<unsigned char*>(&g16), 2), 1);
    EXPECT_EQ(g16, 32768);
    // Wrong codes: nothing scaled, nothing written.
    GIMG<float> one(1, 1);
    one.row(0)[0] = 0.5f;
    // All three entries name one image, so the single check at the end catches scaling of
    // whichever plane a writer reached before refusing the code.
    GIMG<float>* same[3] = {&one, &one, &one};
    EXPECT_EQ(psFloatP3ToRegion(same, 7, reinterpret_cast<unsigned char*>(px6), 8), 0);
    EXPECT_EQ(psFloatC1ToRegion(&one, 1, reinterpret_cast<unsigned char*>(px6), 8), 0);
    EXPECT_EQ(one.row(0)[0], 0.5f);
}

TEST(PsRegionReaders, AllocatingReaderAndProbe) {
    // The slots start empty, with the wrong size and with the right size. Each must end as a 5 x 4
    // image, and the one that already fitted must still be the same object.
    GIMG<float>* planes[3] = {nullptr, new GIMG<float>(3, 3), new GIMG<float>(5, 4)};
    GIMG<float>* kept = planes[2];
    const std::uint8_t grey[20] = {};
    EXPECT_EQ(psRegionToFloatP3Alloc(7, grey, 5, 5, 4, 0, 0, 5, 4, planes), 3);
    for (auto* p : planes) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->width, 5);
        EXPECT_EQ(p->height, 4);
    }
    EXPECT_EQ(planes[2], kept);
    for (auto* p : planes) delete p;
    EXPECT_TRUE(canAllocFloatC3(64, 64, 20));
    EXPECT_TRUE(canAllocFloatC3(64, 64, 0));
}

TEST(PsLuma, WeightsTruncationAndClamp) {
    // Luma is cut, not rounded: green 255 gives 0.587 * 255 = 149.685 and so 149. In the 16-bit
    // plane an 8-bit sample counts 128 times, so green gives 0.587 * 32640 = 19159.68 and so
    // 19159. White at 32768 is held at 32767, the largest signed 16-bit value.
    struct Case {
        int type;
        int r, g, b;
        int y8, y16;
    } cases[] = {{1, 255, 0, 0, 76, 9759},   {1, 0, 255, 0, 149, 19159},
                 {1, 0, 0, 255, 29, 3720},   {1, 255, 255, 255, 255, 32640},
                 {3, 32768, 0, 0, 76, 9797}, {3, 32768, 32768, 32768, 255, 32767}};
    for (const Case& c : cases) {
        cv::Mat y8, y16;
        if (c.type == 1) {
            const std::uint8_t px[3] = {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                        static_cast<std::uint8_t>(c.b)};
            PSRGB2Y8U(c.type, px, 3, 1, 1, y8);
            PSRGB2Y16S(17, px, 3, 1, 1, y16);  // 17 reads 8-bit samples too
        } else {
            const std::uint16_t px[3] = {static_cast<std::uint16_t>(c.r), static_cast<std::uint16_t>(c.g),
                                         static_cast<std::uint16_t>(c.b)};
            PSRGB2Y8U(c.type, px, 6, 1, 1, y8);
            PSRGB2Y16S(c.type, px, 6, 1, 1, y16);
        }
        EXPECT_EQ(y8.at<std::uint8_t>(0, 0), c.y8) << c.r << c.g << c.b;
        EXPECT_EQ(y16.at<std::int16_t>(0, 0), c.y16) << c.r << c.g << c.b;
    }
    // Planar with an origin; an existing matrix of the right size and type keeps its storage.
    const auto img = hostImage<std::uint8_t>(20, 10, 1, pat8);
    // With the same data as red, green and blue, the luma equals the sample, pat8(10, 5, 0) = 135,
    // up to a loss of 1 from truncation.
    const void* planes[3] = {img.data(), img.data(), img.data()};
    cv::Mat out(2, 3, CV_8UC1);
    const uchar* storage = out.data;
    planarPSRGB2Y8U(17, planes, 20, 3, 2, 10, 5, out);
    EXPECT_EQ(out.data, storage);
    EXPECT_NEAR(out.at<std::uint8_t>(0, 0), pat8(10, 5, 0), 1);
}
