#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

TEST(NxpSystem, MappingPagesKeepsContentsAndWorkerCountsFollowTheLoop) {
    // A large buffer (mapped in pieces on the workers) and a small one, from an address and to an
    // end that are not page aligned.
    for (std::size_t bytes : {std::size_t(40) << 20, std::size_t(5000)}) {
        std::vector<unsigned char> buf(bytes + 64);
        for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<unsigned char>(i * 31 + 7);
        nxpMapPages(buf.data() + 17, bytes);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < buf.size(); ++i)
            changed += buf[i] != static_cast<unsigned char>(i * 31 + 7);
        EXPECT_EQ(changed, 0u) << bytes;
    }
    nxpMapPages(nullptr, 100);
    const int before = nxpGetNumThreads();
    nxpSetNumThreads(4);
    EXPECT_EQ(nxpWorkersHere(), 4);
    EXPECT_EQ(nxpWorkerSlots(), 4);
    int inside = 0, slots = 0;
#pragma omp parallel num_threads(3)
#pragma omp single
    {
        inside = nxpWorkersHere();
        slots = nxpWorkerSlots();
    }
    EXPECT_EQ(inside, 1);  // a loop inside a loop runs on its thread alone
    EXPECT_EQ(slots, 3);   // but tasks may go to any thread of the team
    nxpSetNumThreads(before);
}

TEST(NxpSysctl, NamedValuesAsTheSystemGivesThem) {
    int n = -7;
    std::size_t size = sizeof n;
    ASSERT_EQ(nxpSysctlByName("hw.ncpu", &n, &size), 0);
    EXPECT_EQ(n, sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_EQ(size, sizeof(int));
    std::int64_t bytes = 0;
    size = sizeof bytes;
    ASSERT_EQ(nxpSysctlByName("hw.memsize", &bytes, &size), 0);
    EXPECT_EQ(bytes, static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE));
    // An int is too small for the memory size; unknown names and missing buffers are refused.
    size = sizeof n;
    n = -7;
    EXPECT_EQ(nxpSysctlByName("hw.memsize", &n, &size), -1);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(nxpSysctlByName("hw.nosuchkey", &n, &size), -1);
    EXPECT_EQ(nxpSysctlByName("hw.ncpu", nullptr, &size), -1);
    EXPECT_EQ(nxpSysctlByName(nullptr, &n, &size), -1);
}
