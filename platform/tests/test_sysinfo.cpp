#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "nxp/sysinfo.h"
#include "nxp/system.h"

TEST(NxpSysInfo, AnswersMatchTheKernelAndStayWithinPhysicalMemory) {
    utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(nxpMachineName(), u.machine);
    EXPECT_EQ(nxpOsRelease(), u.release);
    EXPECT_FALSE(nxpModelName().empty());
    // The processor's top frequency in Hz as the kernel reports it, else the current one.
    std::ifstream maxFreq("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    long long khz = 0;
    if (maxFreq >> khz && khz > 0) {
        EXPECT_EQ(nxpCpuFrequency(), khz * 1000);
    } else {
        std::ifstream info("/proc/cpuinfo");
        double mhz = 0.0;
        for (std::string line; std::getline(info, line);)
            if (line.rfind("cpu MHz", 0) == 0) {
                mhz = std::atof(line.substr(line.find(':') + 1).c_str());
                break;
            }
        if (mhz > 0.0) {
            // The current clock moves between two reads.
            EXPECT_GT(nxpCpuFrequency(), static_cast<std::int64_t>(mhz * 1e6 / 2));
            EXPECT_LT(nxpCpuFrequency(), static_cast<std::int64_t>(mhz * 1e6 * 2));
        } else {
            EXPECT_EQ(nxpCpuFrequency(), 0);
        }
    }
    const std::int64_t user = nxpUserMemory();
    EXPECT_GT(user, 0);
    EXPECT_LE(user, nxpPhysicalMemory());
}
