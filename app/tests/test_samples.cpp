/*
 * Checks the conversion between image samples and the engine's planes, whose full scale is 32768,
 * and the helpers that fill host records. Single samples come first, with tables of edge values
 * and then a run over the whole input range. Whole buffers follow, where padded rows must survive
 * and unusable descriptions must be refused. The last test covers text fields of fixed size and
 * the default record.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "nxhostrecords.h"
#include "nxsamples.h"

// Eight-bit samples are scaled by 128, so 255 becomes 32640 and not full scale. On the way back
// 128 is the first plane value to give 1, 32768 would give 256 and is held at 255, and the values
// tried above 32768 give 0.
TEST(PlaneSamples, EightBitValuesKeepTheirPlaceOnTheWayBack) {
    struct Case {
        unsigned plane;
        unsigned sample;
    } back[] = {{0, 0}, {127, 0}, {128, 1}, {32640, 255}, {32767, 255}, {32768, 255}, {32769, 0}, {65535, 0}};
    for (const Case& c : back) EXPECT_EQ(nxPlaneToSample8(c.plane), c.sample) << c.plane;
    EXPECT_EQ(nxSample8ToPlane(255), 32640);
    EXPECT_EQ(nxSample8ToPlane(1), 128);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(nxPlaneToSample8(nxSample8ToPlane(v)), v);
}

TEST(PlaneSamples, SixteenBitValuesUseTheWholeScale) {
    // Nearest of v * 32768 / 65535 and of p * 65535 / 32768, worked out by hand; 32767, the
    // engine's largest sample, goes back as full scale.
    struct Case {
        unsigned sample, plane;
    } to[] = {{0, 0},         {1, 1},         {2, 1},         {3, 2},        {1000, 500},
              {32768, 16384}, {40000, 20000}, {65534, 32767}, {65535, 32768}};
    for (const Case& c : to) EXPECT_EQ(nxSample16ToPlane(c.sample), c.plane) << c.sample;
    struct Back {
        unsigned plane, sample;
    } from[] = {{0, 0},         {1, 2},         {500, 1000}, {16384, 32768}, {32766, 65531},
                {32767, 65535}, {32768, 65535}, {32769, 0},  {65535, 0}};
    for (const Back& c : from) EXPECT_EQ(nxPlaneToSample16(c.plane), c.sample) << c.plane;
    for (int v = 0; v < 65536; ++v) {
        const int back = nxPlaneToSample16(nxSample16ToPlane(static_cast<std::uint16_t>(v)));
        // The plane has about half as many steps as the sample, so a round trip may be off by one.
        // 65533 is the exception: 65533 * 32768 / 65535 is just under 32767 and rounds to it, and
        // 32767 goes back as 65535, two away.
        ASSERT_LE(std::abs(back - v), v == 65533 ? 2 : 1) << v;
    }
}

TEST(PlaneSamples, PixelBuffersWithPaddedRowsConvertBothWays) {
    // A row is 9 bytes of samples and 5 of padding, 14 in all, so code that steps by width instead
    // of rowBytes goes wrong in the second row.
    const int w = 3, h = 2, rowBytes = 3 * w + 5;
    std::vector<unsigned char> px(rowBytes * h, 0xee);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i) px[y * rowBytes + i] = static_cast<unsigned char>(40 * y + i * 20);
    ImageIOInfo info = {};
    info.pixels8 = px.data();
    info.rowBytes = rowBytes;
    info.width = w;
    info.height = h;
    info.bitsPerSample = 8;
    ASSERT_TRUE(nxPixelsUsable(info));
    std::vector<std::uint16_t> p0(w * h), p1(w * h), p2(w * h);
    nxPixelsToPlanes(info, p0.data(), p1.data(), p2.data());
    // Pixel (2, 1) holds bytes 40 + 120, 40 + 140, 40 + 160.
    EXPECT_EQ(p0[1 * w + 2], 160 << 7);
    EXPECT_EQ(p1[1 * w + 2], 180 << 7);
    EXPECT_EQ(p2[1 * w + 2], 200 << 7);
    const std::vector<unsigned char> before = px;
    // Clearing the buffer first means that matching samples must have been written by the
    // conversion, and that padding still at 0 was left alone.
    std::fill(px.begin(), px.end(), 0);
    nxPlanesToPixels(p0.data(), p1.data(), p2.data(), info);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i) EXPECT_EQ(px[y * rowBytes + i], before[y * rowBytes + i]);
    EXPECT_EQ(px[rowBytes - 1], 0);  // padding is not written

    // In order: no width, no height, a row one byte short of 3 * 3, no pixel pointer, and 16-bit
    // rows of 17 bytes where 3 * 3 * 2 = 18 are needed.
    struct Bad {
        int w, h, rowBytes, bits;
        bool pixels;
    } bad[] = {{0, 2, 9, 8, true},
               {3, 0, 9, 8, true},
               {3, 2, 8, 8, true},
               {3, 2, 9, 8, false},
               {3, 2, 17, 16, true}};
    for (const Bad& b : bad) {
        ImageIOInfo i = {};
        i.width = b.w;
        i.height = b.h;
        i.rowBytes = b.rowBytes;
        i.bitsPerSample = b.bits;
        // Both pointers are set, so a refusal of these cases comes from the sizes and not from a
        // null pointer.
        if (b.pixels) {
            i.pixels8 = px.data();
            i.pixels16 = reinterpret_cast<unsigned short*>(px.data());
        }
        EXPECT_FALSE(nxPixelsUsable(i)) << b.w << " " << b.h << " " << b.rowBytes << " " << b.bits;
    }
}

TEST(HostRecords, ModeCodesAndBoundedTextFields) {
    struct Case {
        int depth, layout, mode;
    } cases[] = {{1, 1, 0x10}, {1, 0, 0x11}, {2, 1, 0x20}, {2, 7, 0x21}};
    for (const Case& c : cases)
        EXPECT_EQ(nxHostModeCode(c.depth, c.layout), c.mode) << c.depth << "/" << c.layout;

    char field[5];
    // Filling with 'x' leaves no terminator behind, so the write has to supply its own: five bytes
    // hold four letters and the zero.
    std::memset(field, 'x', sizeof(field));
    nxFieldWrite(field, sizeof(field), "abcdefg", 7);
    EXPECT_STREQ(field, "abcd");
    // Without a terminator the length must stop at the field size, 5, and not run on into other
    // memory.
    std::memset(field, 'x', sizeof(field));
    EXPECT_EQ(nxFieldLength(field, sizeof(field)), 5u);

    piParam p;
    // A non-zero fill makes a field that the function forgets to set show up in the checks below.
    std::memset(&p, 0x33, sizeof(p));
    nxDefaultHostRecord(&p);
    EXPECT_EQ(p.filterRow, 0);
    EXPECT_STREQ(p.effectName, "Bokeh - Center Focus");
    for (double v : p.value) EXPECT_EQ(v, 0.0);
    for (auto& t : p.text) EXPECT_STREQ(t, "");
}
