#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "nuvexcom.h"
#include "nxeffects.h"

using namespace nx;

namespace {
class TraceRing : public ::testing::Test {
protected:
    void SetUp() override { traceReset(); }
};
}  // namespace

TEST_F(TraceRing, AppendsAndReadsWithoutConsuming) {
    EXPECT_STREQ(getErrMsg(), "");
    traceAppend("ab");
    traceAppend("cd");
    EXPECT_STREQ(getErrMsg(), "abcd");
    EXPECT_STREQ(getErrMsg(), "abcd");
    traceAppend("e");
    EXPECT_STREQ(getErrMsg(), "abcde");
    traceAppend("");
    EXPECT_STREQ(getErrMsg(), "abcde");
}

TEST_F(TraceRing, WrapsAndReturnsOldestFirst) {
    std::string all;
    for (int i = 0; i < kTraceRingSize; ++i) all.push_back(static_cast<char>('A' + i % 26));
    traceAppend(all.c_str());
    EXPECT_EQ(traceWriteIndex(), 0);
    EXPECT_TRUE(traceWrapped());
    const std::string got = getErrMsg();
    // The oldest byte (at the write index) is dropped; bytes 1..40959 remain.
    EXPECT_EQ(got, all.substr(1));
    EXPECT_EQ(traceWriteIndex(), kTraceRingSize - 1);
    EXPECT_FALSE(traceWrapped());
    // The next append overwrites the terminator and wraps at once.
    traceAppend("Z");
    EXPECT_TRUE(traceWrapped());
    EXPECT_EQ(traceWriteIndex(), 0);
}

TEST_F(TraceRing, WrappedWithIndexAtLastPositionStartsAtZero) {
    traceAppend(std::string(kTraceRingSize, 'a').c_str());  // wraps, index 0
    std::string second;
    for (int i = 0; i < kTraceRingSize - 1; ++i) second.push_back(static_cast<char>('0' + i % 10));
    traceAppend(second.c_str());  // index 40959, still wrapped
    ASSERT_TRUE(traceWrapped());
    ASSERT_EQ(traceWriteIndex(), kTraceRingSize - 1);
    EXPECT_EQ(std::string(getErrMsg()), second);
}

TEST(EngineSetup, SetupCallsReturnZeroAndWorkerCountIsClamped) {
    EXPECT_EQ(nxSetupLib(-1), 0);
    EXPECT_EQ(nxSetupLib(5), 0);
    EXPECT_EQ(setDebugTrace(), 0);
    EXPECT_EQ(workerCountFor(8), 6);
    EXPECT_EQ(workerCountFor(0), 1);
    EXPECT_EQ(workerCountFor(1), 1);
    EXPECT_EQ(workerCountFor(4), 4);
}

TEST(EngineSetup, ProcessorCountQuery) {
    // This machine's online processors, or 1 where the query's range (0 to 32) ends.
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_EQ(sysctlCpuCount(), n >= 0 && n <= 32 ? static_cast<int>(n) : 1);
}

TEST(EngineSetup, TimerMeasuresFromStartThenFromItsOwnResult) {
    timerStart();
    const double first = timerElapsed();
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 5.0);
    // The second reading counts from the first result taken as a tick count: a huge value.
    EXPECT_GT(timerElapsed(), 1.0);
}
