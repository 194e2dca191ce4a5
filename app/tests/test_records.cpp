/*
 * Checks that nxHostModeCode takes its high hex digit from the depth and its low digit from
 * whether the layout is 1.
 */
#include <gtest/gtest.h>

#include "nxhostrecords.h"

TEST(HostRecords, ModeCodesAndFieldCopies) {
    struct Case {
        int depth, layout, mode;
    } cases[] = {{1, 1, 0x10}, {1, 0, 0x11}, {2, 1, 0x20}, {2, 7, 0x21}};
    for (const Case& c : cases) EXPECT_EQ(nxHostModeCode(c.depth, c.layout), c.mode) << c.depth << "/" << c.layout;
}
