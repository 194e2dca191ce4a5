#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "img.h"

TEST(IMG, OwnedFloatImageHasAlignedStepAndGuardRow) {
    auto* img = new GIMG<float>(10, 5);
    EXPECT_EQ(img->step, 64);
    EXPECT_FALSE(img->external);
    EXPECT_EQ(img->status, 1);
    // Column 10 of the guard row is outside the guarded elements: not detected.
    img->row(5)[10] = 1.0f;
    EXPECT_NO_THROW(delete img);

    auto* bad = new GIMG<float>(10, 5);
    bad->row(5)[3] = 1.0f;
    void* kept = bad->buffer;  // a failed check does not release the buffer
    try {
        delete bad;
        ADD_FAILURE() << "guard row write not detected";
    } catch (int e) {
        EXPECT_EQ(e, 103);
    }
    nxpFree(kept);
}

TEST(IMG, GuardValuesPerType) {
    GIMG<unsigned char> u8(3, 2);
    GIMG<short> s16(3, 2);
    GIMG<unsigned short> u16(3, 2);
    GIMG<float> f32(3, 2);
    EXPECT_EQ(u8.row(2)[0], 0x6d);
    EXPECT_EQ(s16.row(2)[2], 0x6d6e);
    EXPECT_EQ(u16.row(2)[1], 0x6d6f);
    std::uint32_t bits;
    std::memcpy(&bits, &f32.row(2)[0], 4);
    EXPECT_EQ(bits, 0x6d676effu);
}

TEST(IMG, ThreeChannelImageGuardsWidthElementsOnly) {
    auto* img = new IMG3<unsigned char>(4, 2);
    EXPECT_EQ(img->step, 32);
    img->row(2)[4] = 0;  // element 4 of the guard row: not guarded
    EXPECT_NO_THROW(delete img);
    auto* bad = new IMG3<unsigned char>(4, 2);
    bad->row(2)[3] = 0;
    void* kept = bad->buffer;
    EXPECT_THROW(delete bad, int);
    nxpFree(kept);
}

TEST(IMG, ExternalImagesAreNeverCheckedOrFreed) {
    short data[40];
    for (int i = 0; i < 40; ++i) data[i] = static_cast<short>(i + 1);
    data[20] = 0;  // where the guard row of an image of its own would be checked
    {
        GIMG<short> ext(4, 5, data, 8);
        EXPECT_TRUE(ext.external);
        EXPECT_EQ(ext.step, 8);
        EXPECT_EQ(ext.data, data);
    }
    // The caller's samples are left as they were: neither guards written nor memory released.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(data[i], i == 20 ? 0 : i + 1) << i;
}

TEST(IMG, RegionOfInterestMovesRelativeToTheCurrentRegion) {
    GIMG<short> img(100, 50);
    ASSERT_EQ(img.step, 224);
    auto* base = reinterpret_cast<unsigned char*>(img.buffer);
    img.setROI(2, 3);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(img.data) - base, 4 + 672);
    EXPECT_EQ(img.roiWidth, 98);
    EXPECT_EQ(img.roiHeight, 47);
    img.setROI(1, 1);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(img.data) - base, 4 + 672 + 2 + 224);
    img.resetROI();
    EXPECT_EQ(img.data, img.buffer);
    EXPECT_EQ(img.roiWidth, 100);
    EXPECT_EQ(img.roiHeight, 50);
}

TEST(IMG, ZeroWidthUsesTheFallBackStep) {
    GIMG<float> img(0, 3);
    EXPECT_EQ(img.step, 16);
    EXPECT_FALSE(img.allocatedByIpp);
}

namespace {
// Damages the first guarded element of an owned image.
template <typename I>
void damage(I& img) {
    img.row(img.height)[0] = 0;
}
}  // namespace

TEST(IMG, DamageFoundWhereNothingMayThrowIsKeptForTheExport) {
    nx::imgGuardDamage().store(0);
    // Held by smart pointers, alone and in a vector: their destructors must not throw.
    {
        std::unique_ptr<GIMG<unsigned char>> held(new GIMG<unsigned char>(8, 4));
        damage(*held);
    }
    EXPECT_THROW(nx::reportImgGuardDamage(), int);
    {
        std::vector<std::unique_ptr<IMG3<float>>> many;
        for (int i = 0; i < 3; ++i) many.emplace_back(new IMG3<float>(5, 2));
        damage(*many[1]);
        std::unique_ptr<IMG<float, 3>> base(new IMG3<float>(5, 2));  // converted holder
        damage(*base);
    }
    try {
        nx::reportImgGuardDamage();
        ADD_FAILURE() << "kept damage not reported";
    } catch (int e) {
        EXPECT_EQ(e, 103);
    }
    EXPECT_NO_THROW(nx::reportImgGuardDamage());  // reported once
    // Destroyed while another failure unwinds: that failure arrives, the damage is kept.
    try {
        GIMG<short> local(6, 3);
        damage(local);
        throw "other failure";
    } catch (const char* t) {
        EXPECT_STREQ(t, "other failure");
    }
    EXPECT_EQ(nx::imgGuardDamage().exchange(0), 1);
    // Destroyed inside a parallel region, where an exception cannot leave.
#pragma omp parallel num_threads(2)
    {
        GIMG<float> local(4, 4);
        damage(local);
    }
    EXPECT_GE(nx::imgGuardDamage().exchange(0), 1);
    // Inside a region that runs on one worker (an if clause left false for a small plane, a
    // machine of one core), where an exception cannot leave either.
    const bool many = nx::imgGuardDamage().load() > 0;  // false, unknown to the compiler
#pragma omp parallel if (many)
    {
        GIMG<float> local(4, 4);
        damage(local);
    }
    EXPECT_EQ(nx::imgGuardDamage().exchange(0), 1);
}

TEST(IMG, NegativeSizesHaveNoRowsToAllocate) {
    // Also rows of more bytes than an int holds (2^32 + 32 floats' bytes here, 32 once wrapped)
    // and a row count whose guard row is past INT_MAX.
    for (auto [w, h] : {std::pair<int, int>{4, -1}, {4, -2}, {-3, 2}, {(1 << 30) + 8, 1}, {4, INT_MAX}}) {
        try {
            GIMG<float> img(w, h);
            ADD_FAILURE() << w << "x" << h;
        } catch (int e) {
            EXPECT_EQ(e, 102) << w << "x" << h;
        }
    }
}
