// Host image records: pixel-type queries, the 15-bit plane conversions and the display-buffer
// exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nxeffects.h"
#include "psimage.h"

// Declared in the test itself, so the parameter types must be kept in step with the definition or
// the program will not link.
int GrayPSImage2QImage(const NXPSImage* ps, unsigned char* bgra, int bytesPerLine, int width, int height,
                       float scale);

TEST(PsPixelTypes, QueriesAnswerTheCodeTable) {
    // Codes 2, 4 and 19 stand for unknown ones: no channels, but still 1 byte per channel. A
    // cvType of 0 is ambiguous, since it is also the value of CV_8UC1, so it cannot be used to
    // detect an unsupported code.
    struct Case {
        int code, channels, bytes, cvType, pixelBytes;
    } cases[] = {{1, 3, 1, 0, 3},   {3, 3, 2, 0, 6},  {5, 3, 1, 0, 4},   {6, 3, 2, 0, 8},  {7, 1, 1, 0, 0},
                 {8, 1, 2, 0, 0},   {16, 1, 1, 0, 0}, {17, 3, 1, 16, 0}, {18, 3, 1, 0, 0}, {32, 1, 2, 2, 0},
                 {33, 3, 2, 18, 0}, {34, 3, 2, 0, 0}, {2, 0, 1, 0, 0},   {4, 0, 1, 0, 0},  {19, 0, 1, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(psChannels(c.code), c.channels) << c.code;
        EXPECT_EQ(psBytesPerChannel(c.code), c.bytes) << c.code;
        EXPECT_EQ(psTypeToCvType(c.code), c.cvType) << c.code;  // CV_8UC3 16, CV_16UC1 2, CV_16UC3 18
        EXPECT_EQ(psPixelBytes(c.code), c.pixelBytes) << c.code;
    }
    std::vector<unsigned char> mem(256);
    unsigned char* buf = mem.data();
    // Compares addresses as integers because some lie far outside the 256 bytes of mem; they are
    // computed but not read.
    auto offset = [&](const unsigned char* p) {
        return static_cast<long long>(reinterpret_cast<std::uintptr_t>(p) -
                                      reinterpret_cast<std::uintptr_t>(buf));
    };
    // One row of 100 bytes plus two pixels of 4 bytes. The next line shows that code 8 advances 2
    // bytes per column although psPixelBytes answers 0 for it.
    EXPECT_EQ(offset(psPixelAddress(5, buf, 1, 2, 100)), 108);
    EXPECT_EQ(offset(psPixelAddress(8, buf, 0, 3, 100)), 6);
    // Code 17 keeps its channels in separate planes, so no single address can describe a pixel.
    EXPECT_EQ(psPixelAddress(17, buf, 1, 2, 100), nullptr);
    // A row offset beyond the int range (70000 rows of 40000 bytes).
    EXPECT_EQ(offset(psPixelAddress(1, buf, 70000, 0, 40000)), 2800000000LL);
}

TEST(PsPlaneConversions, FifteenBitScaleBothWays) {
    const unsigned char in8[5] = {0, 1, 127, 254, 255};
    unsigned short out16[5];
    EXPECT_EQ(psC1U8toU15(in8, 5, 5, 1, out16, 10), 1);
    // The scale is 128 * (v + 1), so 0 maps to 128 and 255 to exactly 32768.
    const unsigned short want16[5] = {128, 256, 16384, 32640, 32768};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out16[i], want16[i]) << i;

    const unsigned short in16[12] = {0, 127, 128, 192, 193, 320, 448, 32640, 32704, 32705, 32768, 65535};
    // The way back is x / 128 - 1, clamped to 0..255, with halves going to the even neighbour: 192
    // gives 0.5 and becomes 0, 320 gives 1.5 and becomes 2, 448 gives 2.5 and becomes 2.
    const unsigned char want8[12] = {0, 0, 0, 0, 1, 2, 2, 254, 254, 255, 255, 255};
    unsigned char out8[12];
    // Two rows of six with a padded destination step.
    unsigned char padded[2][8];
    // Both steps are in bytes: 12 for six shorts in the source, 8 in the destination, which leaves
    // two unused bytes per row.
    EXPECT_EQ(psC1U15toU8(in16, 12, 6, 2, &padded[0][0], 8), 1);
    for (int i = 0; i < 12; ++i) out8[i] = padded[i / 6][i % 6];
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out8[i], want8[i]) << in16[i];

    std::vector<unsigned char> all(256), back(256);
    std::vector<unsigned short> mid(256);
    for (int v = 0; v < 256; ++v) all[v] = static_cast<unsigned char>(v);
    psC1U8toU15(all.data(), 256, 256, 1, mid.data(), 512);
    psC1U15toU8(mid.data(), 512, 256, 1, back.data(), 256);
    // Each byte must survive the round trip, since 128 * (v + 1) is an exact multiple of 128 and
    // nothing is rounded.
    EXPECT_EQ(back, all);
}

namespace {
// A display buffer whose bytes start at 7, so pixels that a conversion did not touch can be
// recognised.
struct Bgra {
    int w, h;
    std::vector<unsigned char> px;
    Bgra(int w_, int h_) : w(w_), h(h_), px(static_cast<std::size_t>(w_) * h_ * 4, 7) {}
    const unsigned char* at(int x, int y) const { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; }
};
}  // namespace

TEST(PsDisplayConversion, InterleavedGreyAndPlanarPixels) {
    // code 1 and code 5 (leading extra sample skipped) give the same pixel.
    const unsigned char rgb[3] = {10, 20, 30}, xrgb[4] = {99, 10, 20, 30};
    for (auto& [code, data] : {std::pair<int, const void*>{1, rgb}, {5, xrgb}}) {
        NXPSImage ps{code, const_cast<void*>(data), 4, 1, 1};
        Bgra q(1, 1);
        ASSERT_EQ(PSImage2QImage(&ps, q.px.data(), 4, 1, 1, 1.0f), 1) << code;
        EXPECT_EQ(std::vector<unsigned char>(q.px.begin(), q.px.end()),
                  (std::vector<unsigned char>{30, 20, 10, 255}))
            << code;
    }
    // 16-bit samples: min(x >> 7, 255), read as code 3 (interleaved) and as three planes.
    const unsigned short s16[6] = {127, 128, 32639, 32640, 32768, 65535};
    // This is a plain shift, unlike the plane conversion above: 128 gives 1 here but 0 there. From
    // 32768 up the shift yields 256 or more, hence the limit of 255.
    const unsigned char want[6] = {0, 1, 254, 255, 255, 255};
    std::vector<unsigned short> inter;
    for (unsigned short v : s16) inter.insert(inter.end(), {v, v, v});
    NXPSImage ps3{3, inter.data(), 36, 6, 1};
    Bgra q3(6, 1);
    ASSERT_EQ(PSImage2QImage(&ps3, q3.px.data(), 24, 6, 1, 1.0f), 1);
    // For planar codes the data pointer leads to a table of three plane pointers, not to pixels.
    // The same samples serve as each plane, so the three layouts can share one set of expected
    // values.
    void* planes[3] = {const_cast<unsigned short*>(s16), const_cast<unsigned short*>(s16),
                       const_cast<unsigned short*>(s16)};
    NXPSImage ps33{33, planes, 12, 6, 1};
    Bgra qp(6, 1);
    ASSERT_EQ(PlanarPSImage2QImage(&ps33, qp.px.data(), 24, 6, 1, 1.0f), 1);
    NXPSImage ps8{8, const_cast<unsigned short*>(s16), 12, 6, 1};
    Bgra qg(6, 1);
    ASSERT_EQ(GrayPSImage2QImage(&ps8, qg.px.data(), 24, 6, 1, 1.0f), 1);
    for (int i = 0; i < 6; ++i)
        for (const Bgra* q : {&q3, &qp, &qg}) {
            EXPECT_EQ(q->at(i, 0)[0], want[i]) << s16[i];
            EXPECT_EQ(q->at(i, 0)[2], want[i]) << s16[i];
            EXPECT_EQ(q->at(i, 0)[3], 255);
        }
}

TEST(PsDisplayConversion, CopiesTheCommonAreaOnlyAndRefusesWrongCodes) {
    std::vector<unsigned char> img(100 * 50 * 3, 200);
    NXPSImage ps{1, img.data(), 300, 100, 50};
    Bgra q(120, 40);
    // The record is 100 x 50 and the buffer 120 x 40, so the copy covers 100 x 40 and neither side
    // is read or written beyond its own size.
    ASSERT_EQ(PSImage2QImage(&ps, q.px.data(), 480, 120, 40, 1.0f), 1);
    EXPECT_EQ(q.at(99, 39)[1], 200);
    EXPECT_EQ(q.at(100, 0)[1], 7);  // right of the record: untouched
    EXPECT_EQ(q.at(119, 39)[3], 7);

    std::vector<unsigned char> dummy(64);
    void* planes[3] = {dummy.data(), dummy.data(), dummy.data()};
    NXPSImage grey{7, dummy.data(), 4, 2, 2}, p16{16, planes, 4, 2, 2};
    NXPSImage c1{1, dummy.data(), 6, 2, 2}, c17{17, planes, 4, 2, 2};
    Bgra q2(2, 2);
    EXPECT_EQ(PSImage2QImage(&grey, q2.px.data(), 8, 2, 2, 1.0f), -3);
    EXPECT_EQ(GrayPSImage2QImage(&c1, q2.px.data(), 8, 2, 2, 1.0f), -3);
    EXPECT_EQ(GrayPSImage2QImage(&c17, q2.px.data(), 8, 2, 2, 1.0f), -3);
    EXPECT_EQ(PlanarPSImage2QImage(&p16, q2.px.data(), 8, 2, 2, 1.0f), -3);
    NXICCInfo icc{nullptr, 0, nullptr, 0};
    NXPSImage c5{5, dummy.data(), 8, 2, 2};
    // The profile variant accepts a different set of codes: it refuses 5, which PSImage2QImage
    // converts, and takes grey 7, which PSImage2QImage refuses.
    EXPECT_EQ(PSImageICC2QImage(&icc, &c5, q2.px.data(), 8, 2, 2, 1.0f), -3);
    EXPECT_EQ(PSImageICC2QImage(&icc, &grey, q2.px.data(), 8, 2, 2, 1.0f), 1);
}

TEST(PsDisplayConversion, ScalesNearOneCopyOthersResample) {
    // A 40 x 20 horizontal ramp: a one-to-one copy keeps every column, a resample does not.
    const int W = 40, H = 20;
    std::vector<unsigned char> img(W * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) img[(y * W + x) * 3 + c] = static_cast<unsigned char>(x * 6);
    NXPSImage ps{1, img.data(), W * 3, W, H};
    // Scales up to 0.01 away from 1 are treated as 1, so the last column keeps its exact ramp
    // value, 39 * 6 = 234.
    for (float s : {1.0f, 0.995f, 1.01f, 0.99f}) {
        Bgra q(W, H);
        ASSERT_EQ(PSImage2QImage(&ps, q.px.data(), W * 4, W, H, s), 1);
        EXPECT_EQ(q.at(39, 10)[0], 234) << s;
    }
    Bgra half(W / 2, H / 2);
    ASSERT_EQ(PSImage2QImage(&ps, half.px.data(), W * 2, W / 2, H / 2, 0.5f), 1);
    // Input column 20 holds 20 * 6 = 120; the tolerance of 6 allows for one column of shift.
    EXPECT_NEAR(half.at(10, 5)[1], 120, 6);  // output column 10 sees input column ~20
    EXPECT_EQ(half.at(10, 5)[3], 255);
    Bgra twice(W, H);
    ASSERT_EQ(PSImage2QImage(&ps, twice.px.data(), W * 4, W, H, 1.02f), 1);
    // At 1.02 the resampling starts: output column 39 looks at about input column 38.2 and so
    // falls below 234.
    EXPECT_NE(twice.at(39, 10)[0], 234);
}

TEST(PsDisplayConversion, IccTransformSkipsPlanarGreyAndReportsItsFailure) {
    std::vector<unsigned char> plane(4, 128);
    void* planes[3] = {plane.data(), plane.data(), plane.data()};
    NXPSImage p16{16, plane.data(), 2, 2, 2};
    const unsigned char junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // not a profile: the transform fails
    NXICCInfo icc{junk, 8, nullptr, 0};
    Bgra q(2, 2);
    EXPECT_EQ(PSImageICC2QImage(&icc, &p16, q.px.data(), 8, 2, 2, 1.0f), 1);  // code 16 skips the transform
    NXPSImage g7{7, plane.data(), 2, 2, 2};
    // A failed transform comes back as 0, which callers can tell from -3 for a wrong code and
    // -1001 for missing data.
    EXPECT_EQ(PSImageICC2QImage(&icc, &g7, q.px.data(), 8, 2, 2, 1.0f), 0);  // grey 7 is transformed
    NXPSImage p17{17, planes, 2, 2, 2};
    EXPECT_EQ(PlanarPSImageICC2QImage(&icc, &p17, q.px.data(), 8, 2, 2, 1.0f), 0);
    NXICCInfo none{nullptr, 0, nullptr, 0};
    EXPECT_EQ(PlanarPSImageICC2QImage(&none, &p17, q.px.data(), 8, 2, 2, 1.0f), 1);
}

TEST(PsDisplayConversion, MissingRecordPixelsOrProfilesAreAnsweredNotCrashedOn) {
    std::vector<unsigned char> pixels(2 * 2 * 3, 64), plane(4, 64);
    void* planes[3] = {plane.data(), plane.data(), plane.data()};
    void* holed[3] = {plane.data(), nullptr, plane.data()};
    NXPSImage rgb{1, pixels.data(), 6, 2, 2}, noData{1, nullptr, 6, 2, 2};
    // The last record has its table but lacks the middle plane, so checking the table pointer
    // alone would not catch it.
    NXPSImage planar{17, planes, 2, 2, 2}, planarNoData{17, nullptr, 2, 2, 2}, planarHole{17, holed, 2, 2, 2};
    NXICCInfo none{nullptr, 0, nullptr, 0};
    Bgra q(2, 2);
    unsigned char* b = q.px.data();
    // The calls run while this array is being filled, all on the same buffer. The loop then checks
    // the codes, and the single comparison after it covers the writes of the whole set.
    const struct {
        const char* name;
        int rc;
    } cases[] = {
        {"PSImage2QImage null record", PSImage2QImage(nullptr, b, 8, 2, 2, 1.0f)},
        {"PSImage2QImage null data", PSImage2QImage(&noData, b, 8, 2, 2, 1.0f)},
        {"PSImage2QImage null buffer", PSImage2QImage(&rgb, nullptr, 8, 2, 2, 1.0f)},
        {"PlanarPSImage2QImage null record", PlanarPSImage2QImage(nullptr, b, 8, 2, 2, 1.0f)},
        {"PlanarPSImage2QImage null table", PlanarPSImage2QImage(&planarNoData, b, 8, 2, 2, 1.0f)},
        {"PlanarPSImage2QImage null plane", PlanarPSImage2QImage(&planarHole, b, 8, 2, 2, 2.0f)},
        {"PSImageICC2QImage null record", PSImageICC2QImage(&none, nullptr, b, 8, 2, 2, 1.0f)},
        {"PSImageICC2QImage null data", PSImageICC2QImage(&none, &noData, b, 8, 2, 2, 1.0f)},
        {"PlanarPSImageICC2QImage null record", PlanarPSImageICC2QImage(&none, nullptr, b, 8, 2, 2, 1.0f)},
        {"PlanarPSImageICC2QImage null table",
         PlanarPSImageICC2QImage(&none, &planarNoData, b, 8, 2, 2, 1.0f)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rc, -1001) << c.name;
    EXPECT_EQ(q.px, std::vector<unsigned char>(16, 7));  // nothing was written
    // No profile record at all means no transform, as for the preview conversion.
    EXPECT_EQ(PSImageICC2QImage(nullptr, &rgb, b, 8, 2, 2, 1.0f), 1);
    EXPECT_EQ(q.at(1, 1)[0], 64);
    Bgra qp(2, 2);
    EXPECT_EQ(PlanarPSImageICC2QImage(nullptr, &planar, qp.px.data(), 8, 2, 2, 1.0f), 1);
    EXPECT_EQ(qp.at(1, 1)[3], 255);
}

TEST(PsPlaneConversions, EmptyPlanesConvertNothing) {
    const unsigned short src[4] = {32768, 32768, 32768, 32768};
    // Sizes of zero or below, down to the smallest int, count as a finished conversion and return
    // 1. That value is written as a subtraction because 2147483648 does not fit an int.
    for (auto [w, h] : {std::pair<int, int>{2, -1}, {2, 0}, {-5, 2}, {0, 2}, {2, -2147483647 - 1}}) {
        unsigned char dst[4] = {9, 9, 9, 9};
        EXPECT_EQ(psC1U15toU8(src, 4, w, h, dst, 2), 1) << w << "x" << h;
        // A converted sample would be 255, so a 9 proves that the pixel was not written.
        for (unsigned char v : dst) EXPECT_EQ(v, 9) << w << "x" << h;
    }
}
