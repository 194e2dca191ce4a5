// Noise-normalising tables and the colour conversions through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "NoiseNormalize.h"

TEST(NoiseNormalize, IdentityAndShapeOfTheTables) {
    CNoiseNormalize id;
    // With no noise at all, setup answers 0 and both tables map each checked entry to itself.
    EXPECT_EQ(id.setup(0, 0, 0, 3.0f), 0.0f);
    for (int i : {0, 1, 1000, 32767}) {
        EXPECT_EQ(id.m_fwdLut[i], i);
        EXPECT_EQ(id.m_invLut[i], i);
    }
    CNoiseNormalize n;
    // The negative first value is stored as 0, and the tiny second value alone keeps the result
    // positive.
    const float norm = n.setup(-1.0f, 0.000001f, 0.0f, 2.0f);  // not the identity case
    EXPECT_EQ(n.m_noiseDark, 0.0f);
    EXPECT_GT(norm, 0.0f);
    // This is a second setup on the same object, so the tables of the first one must be replaced.
    for (auto* t : {&n}) {
        t->setup(0.01f, 0.02f, 0.03f, 2.0f);
        EXPECT_EQ(t->m_fwdLut[32767], 32767);
        EXPECT_EQ(t->m_invLut[32767], 32767);
        EXPECT_EQ(t->m_invLut[0], 0);
        EXPECT_GE(t->m_fwdLut[0], 0);
        // The forward curve may stay level but never fall. Where it is level, several inputs share
        // one output, so the inverse can only come close, which is why the next check allows 8.
        for (int i = 1; i < 32768; ++i) ASSERT_GE(t->m_fwdLut[i], t->m_fwdLut[i - 1]) << i;
        // The inverse undoes the forward curve to within the curve's local step.
        for (int i = 100; i < 32700; i += 997) EXPECT_NEAR(t->m_invLut[t->m_fwdLut[i]], i, 8) << i;
    }
}

TEST(NoiseNormalize, ConversionsWithIdentityTables) {
    CNoiseNormalize id;
    id.setup(0, 0, 0, 1.0f);
    CNoiseNormalize* three[3] = {&id, &id, &id};
    // Grey 8-bit pixels: Y = 128 v, one less where the float sum falls just below.
    const std::set<int> low = {37, 61, 74, 93, 111, 122, 148, 186, 215, 222, 233, 244, 253};
    std::vector<unsigned char> grey(256 * 3);
    for (int v = 0; v < 256; ++v)
        grey[3 * v] = grey[3 * v + 1] = grey[3 * v + 2] = static_cast<unsigned char>(v);
    GIMG<short> Y(256, 1), U(256, 1), V(256, 1);
    GIMG<short>* planes[3] = {&Y, &U, &V};
    // A row is 256 pixels of 3 bytes, 768 in all.
    ASSERT_EQ(nxRGBToYUV(grey.data(), 768, 256, 1, planes, three), 1);
    for (int v = 0; v < 256; ++v) {
        // v = 255 gives 32640, while v = 37 gives 4735 instead of 4736.
        EXPECT_EQ(Y.row(0)[v], 128 * v - (low.count(v) ? 1 : 0)) << v;
        EXPECT_EQ(U.row(0)[v], 0);
        EXPECT_EQ(V.row(0)[v], 0);
    }
    // G, Db, Dr and back on 16-bit data returns every sample; 32768 reads entry 32767.
    const int n = 32768, w = 256, h = n / w;
    // 256 x 128 pixels make 32768, one for each value from 0 to 32767.
    std::vector<std::uint16_t> host(static_cast<std::size_t>(w) * h * 3), back(host.size());
    for (int i = 0; i < w * h; ++i) {
        // Each channel runs through all 32768 values: one rising, one falling and one in steps of
        // 7, which is odd and so repeats none. The difference of two such samples stays within
        // 32767 either way and fits a short.
        host[3 * i] = static_cast<std::uint16_t>(i);
        host[3 * i + 1] = static_cast<std::uint16_t>(32767 - i);
        host[3 * i + 2] = static_cast<std::uint16_t>((i * 7) % 32768);
    }
    GIMG<short> g(w, h), db(w, h), dr(w, h);
    GIMG<short>* gp[3] = {&g, &db, &dr};
    // The row step is in bytes: three 16-bit samples make 6 a pixel.
    nxPSRGBToGDbDr(true, host.data(), w * 6, w, h, gp, &id);
    nxGDbDrToPSRGB(gp, true, back.data(), w * 6, w, h, 1.0f, &id, nullptr);
    EXPECT_EQ(back, host);
    // 32768 is one past the last table entry and would turn negative as a short.
    const std::uint16_t full[3] = {32768, 32768, 32768};
    GIMG<short> a(1, 1), b(1, 1), c(1, 1);
    GIMG<short>* one[3] = {&a, &b, &c};
    nxPSRGBToGDbDr(true, full, 6, 1, 1, one, &id);
    EXPECT_EQ(a.row(0)[0], 32767);

    // A full mask with strength 1 keeps an 8-bit image.
    std::vector<unsigned char> img(8 * 3), orig;
    // The largest value is 23 * 11 = 253, so nothing wraps in 8 bits.
    for (int i = 0; i < 24; ++i) img[i] = static_cast<unsigned char>(i * 11);
    // The conversion back writes over img, so the input has to be saved first.
    orig = img;
    GIMG<short> p0(8, 1), p1(8, 1), p2(8, 1);
    GIMG<short>* pp[3] = {&p0, &p1, &p2};
    nxPSRGBToGDbDr(false, img.data(), 24, 8, 1, pp, &id);
    GIMG<unsigned char> mask(8, 1);
    std::fill_n(mask.row(0), 8, 255);
    nxGDbDrToPSRGB(pp, false, img.data(), 24, 8, 1, 1.0f, &id, &mask);
    for (int i = 0; i < 24; ++i) EXPECT_NEAR(img[i], orig[i], 1) << i;
}
