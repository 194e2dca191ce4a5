/*
 * Checks that image rows are allocated with 32-byte alignment and padding, and that the thread
 * count and floating-point modes read back as set.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "nxp/alloc.h"
#include "nxp/system.h"

TEST(NxpAlloc, RowsAreAlignedAndStepRoundsUpTo32) {
    // The step is w * elem bytes rounded up to 32: 100 * 2 = 200 becomes 224. The constant 3
    // passed below is the height and does not enter.
    struct Case {
        int w, elem, step;
    } cases[] = {{1, 1, 32}, {32, 1, 32}, {33, 1, 64}, {100, 2, 224}, {10, 4, 64}};
    for (const Case& c : cases) {
        int step = -1;
        void* p = nxpMallocImage(c.w, 3, c.elem, &step);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(step, c.step) << c.w << "x" << c.elem;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u);
        nxpFree(p);
    }
    // A recognisable value shows that a refused allocation leaves the step untouched.
    int step = 77;
    EXPECT_EQ(nxpMallocImage(0, 3, 1, &step), nullptr);
    EXPECT_EQ(nxpMallocImage(3, 0, 1, &step), nullptr);
    EXPECT_EQ(step, 77);
}

TEST(NxpSystem, QueriesAnswerAndSettingsStick) {
    EXPECT_GT(nxpPhysicalMemory(), 0);
    EXPECT_GT(nxpProcessorCount(), 0);
    nxpSetNumThreads(3);
    EXPECT_EQ(nxpGetNumThreads(), 3);
    nxpSetFlushToZero(true);
    nxpSetDenormalsAreZero(true);
    EXPECT_TRUE(nxpFlushToZero());
    EXPECT_TRUE(nxpDenormalsAreZero());
    // volatile keeps the product from being folded at compile time, so it runs under the modes
    // just set.
    volatile float tiny = 1e-38f;
    volatile float r = tiny * 1e-3f;  // a denormal result is flushed
    EXPECT_EQ(r, 0.0f);
    const double a = nxpMonotonicSeconds();
    EXPECT_GE(nxpMonotonicSeconds(), a);
}
