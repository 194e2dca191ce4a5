// Tile plans of the host-image and plane tile drivers, blend ramps and guarded band buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "TileLayout.h"
#include "img.h"

// For 3000 with base 512, eight tiles give a step of (3000 - 512) / 7 = 355, plus 1. The last tile
// then ends at 7 * 356 + 512 = 3004, whereas a step of 355 would stop at 2997, short of the end.
// Pairs such as 767 and 768 pin the lengths where the tile count changes.
TEST(TileLayout, FractionPlannerCases) {
    struct Case {
        int L, B;
        float ov;
        int n, tile, step;
    } cases[] = {
        {500, 512, 0.1f, 1, 512, 512},   {512, 512, 0.1f, 1, 512, 512},      {700, 512, 0.1f, 1, 704, 704},
        {767, 512, 0.1f, 1, 768, 768},   {768, 512, 0.1f, 2, 432, 384},      {1000, 512, 0.1f, 2, 560, 512},
        {1381, 512, 0.1f, 2, 768, 704},  {1382, 512, 0.1f, 3, 512, 436},     {4000, 512, 0.1f, 9, 512, 437},
        {3000, 512, 0.25f, 8, 512, 356}, {6000, 1024, 0.125f, 7, 1024, 830}, {2000, 256, 0.5f, 15, 256, 125},
        {100, 64, 0.5f, 2, 64, 37},      {1000, 512, 0.0f, 2, 512, 512},     {1536, 512, 0.0f, 3, 512, 512},
        {27, 18, 0.5f, 2, 32, -4}};
    for (const Case& c : cases) {
        int tile = 0, step = 0;
        EXPECT_EQ(computeTileLayout(c.L, c.B, &tile, &step, c.ov), c.n) << c.L;
        EXPECT_EQ(tile, c.tile) << c.L;
        EXPECT_EQ(step, c.step) << c.L;
    }
}

// A single tile keeps its plain length here: 600, not rounded up to 608. With two tiles, the tile
// is the step plus the overlap, as in 500 + 8 = 508; an odd overlap of 7 also comes out as 8.
TEST(TileLayout, PixelOverlapPlannerCases) {
    struct Case {
        int L, B, ov, n, tile, step;
    } cases[] = {{600, 512, 8, 1, 600, 600},   {640, 512, 8, 2, 328, 320},  {1000, 512, 8, 2, 508, 500},
                 {1279, 512, 8, 2, 648, 640},  {1280, 512, 8, 3, 438, 429}, {4000, 512, 8, 8, 510, 501},
                 {3001, 512, 16, 6, 518, 502}, {1001, 512, 7, 2, 508, 500}};
    for (const Case& c : cases) {
        int tile = 0, step = 0;
        EXPECT_EQ(computeTileLayoutOverlap(c.L, c.B, c.ov, &tile, &step), c.n) << c.L;
        EXPECT_EQ(tile, c.tile) << c.L;
        EXPECT_EQ(step, c.step) << c.L;
    }
    EXPECT_EQ(roundUp16(512), 512);
    EXPECT_EQ(roundUp16(500), 512);
    EXPECT_EQ(roundUp2(7), 8);
    EXPECT_EQ(roundUp2(8), 8);
}

TEST(TileLayout, BlendRampsFixedSmallAndSShapedFromFour) {
    // Ramps of one to three samples use fixed weights that stay off 0 and 1, so each sample mixes
    // both sides.
    EXPECT_EQ(makeBlendRamp(1, -0.05f), std::vector<float>({0.5f}));
    EXPECT_EQ(makeBlendRamp(2, -0.05f), std::vector<float>({0.33333f, 0.66667f}));
    EXPECT_EQ(makeBlendRamp(3, -0.05f), std::vector<float>({0.25f, 0.5f, 0.75f}));
    // Independent reference: normalised running sum of the Blackman window (alpha -0.05).
    const int L = 9;
    std::vector<double> cum(L);
    double acc = 0;
    for (int k = 0; k < L; ++k) {
        const double a = -0.05, t = 2 * M_PI * k / (L - 1);
        acc += (a + 1) / 2 - 0.5 * std::cos(t) - a / 2 * std::cos(2 * t);
        cum[k] = acc;
    }
    const std::vector<float> w = makeBlendRamp(L, -0.05f);
    ASSERT_EQ(w.size(), 9u);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[8], 1.0f);
    for (int k = 0; k < L; ++k) EXPECT_NEAR(w[k], (cum[k] - cum[0]) / (cum[8] - cum[0]), 1e-5) << k;
    // Alpha 0 selects a straight line. The window formula above would give 0, 0.25, 0.75, 1, 1 for
    // five samples instead.
    const std::vector<float> lin = makeBlendRamp(5, 0.0f);
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(lin[k], k / 4.0f);
}

namespace {
// The counts are not reset, so the exact values expected below hold only while no other test uses
// these callbacks.
int allocs = 0, frees = 0;
void* testAlloc(std::size_t n, void*) {
    ++allocs;
    return std::malloc(n);
}
void testFree(void* p, void*) {
    ++frees;
    std::free(p);
}
void* failingAlloc(std::size_t, void*) { return nullptr; }
}  // namespace

TEST(GuardBuffer, GuardByteCallerAllocatorAndFallback) {
    CGuardBuffer* b = CGuardBuffer::create(10, testAlloc, testFree, nullptr);
    EXPECT_TRUE(b->external);
    EXPECT_EQ(b->data[10], 109);
    CGuardBuffer::release(b);
    EXPECT_EQ(allocs, 1);
    EXPECT_EQ(frees, 1);

    // When the caller's allocator returns null, the buffer comes from the fallback and is not
    // marked external. Releasing it must bypass testFree, so the free count stays at 1.
    CGuardBuffer* heap = CGuardBuffer::create(10, failingAlloc, testFree, nullptr);
    EXPECT_FALSE(heap->external);
    CGuardBuffer::release(heap);
    EXPECT_EQ(frees, 1);

    CGuardBuffer* bad = CGuardBuffer::create(4, nullptr, nullptr, nullptr);
    bad->data[4] = 0;  // a write past the usable size
    int code = 0;
    try {
        // Release throws the int 104 on a damaged guard and leaves the buffer allocated, which is
        // why the guard can be repaired and the buffer released again below.
        CGuardBuffer::release(bad);
    } catch (int e) {
        code = e;
    }
    EXPECT_EQ(code, 104);
    bad->data[4] = 109;
    CGuardBuffer::release(bad);
}

// A walker releases its bands from its destructor, also while another failure unwinds: that
// failure arrives and the damage is kept for the export, instead of the process ending.
TEST(GuardBuffer, DamageFoundWhileAnotherFailureUnwindsIsKept) {
    struct Holder {
        CGuardBuffer* b;
        // Destructors are noexcept by default, so without noexcept(false) an exception from
        // release would end the process.
        ~Holder() noexcept(false) { CGuardBuffer::release(b); }
    };
    nx::imgGuardDamage().store(0);
    try {
        Holder h{CGuardBuffer::create(4, nullptr, nullptr, nullptr)};
        h.b->data[4] = 0;
        // Unwinding destroys the holder before the catch runs; a second exception leaving its
        // destructor at that point would call std::terminate.
        throw "other failure";
    } catch (const char* t) {
        EXPECT_STREQ(t, "other failure");
    }
    EXPECT_EQ(nx::imgGuardDamage().exchange(0), 1);
#pragma omp parallel num_threads(2)
    {
        CGuardBuffer* mine = CGuardBuffer::create(4, nullptr, nullptr, nullptr);
        mine->data[4] = 0;
        // An exception may not leave an OpenMP parallel region, so the damage has to be recorded
        // here rather than thrown.
        CGuardBuffer::release(mine);
    }
    EXPECT_GE(nx::imgGuardDamage().exchange(0), 1);
}
