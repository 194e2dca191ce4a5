#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "nxp/sysinfo.h"
#include "nxp/system.h"

TEST(NxpSysInfo, AnswersMatchTheKernelAndStayWithinPhysicalMemory) {
    utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(nxpMachineName(), u.machine);
    EXPECT_EQ(nxpOsRelease(), u.release);
    EXPECT_FALSE(nxpModelName().empty());
    EXPECT_GE(nxpCpuFrequency(), 0);
    const std::int64_t user = nxpUserMemory();
    EXPECT_GT(user, 0);
    EXPECT_LE(user, nxpPhysicalMemory());
}
