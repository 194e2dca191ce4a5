/*
 * Drives the progress helpers with callbacks that record each reported position, and compares the
 * whole sequence with the expected one. CProgMsg takes a caller's share of a larger total, divides
 * it into steps with set, advances with proggress and closes with done or its destructor. The
 * second group of tests covers a process-wide channel that must be set up before kicks report
 * anything and is reset afterwards. In both, the callback's answer goes back to the worker, with 0
 * asking it to stop.
 */
#include <gtest/gtest.h>

#include <vector>

#include "nxlibutils.h"

namespace {
struct Recorder {
    std::vector<int> positions;
    std::vector<int> totals;
    int answer = 1;
};
int record(int cur, int total, void* ctx) {
    auto* r = static_cast<Recorder*>(ctx);
    r->positions.push_back(cur);
    r->totals.push_back(total);
    return r->answer;
}
int throwing(int, int, void*) { throw 7; }
}  // namespace

TEST(CProgMsg, MapsStepsOntoTheCallersShare) {
    Recorder rec;
    // The fields are the share, the total, the callback, its context and the current position.
    NXProgress p{100000, 100000, record, &rec, 0};
    {
        CProgMsg m(&p);
        EXPECT_EQ(p.total, 100000);
        EXPECT_EQ(m.set(10, 1.0f), 10000);
        ASSERT_EQ(rec.positions.size(), 1u);
        // set announces itself by reporting the position plus 1, but leaves the stored position
        // where it was.
        EXPECT_EQ(rec.positions[0], 1);
        EXPECT_EQ(p.current, 0);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(m.proggress(), 1);
    }
    std::vector<int> expect{1};
    for (int i = 1; i <= 10; ++i) expect.push_back(i * 10000);
    // Compared after the scope has closed, so this also shows that the destructor adds no report
    // once the end is reached.
    EXPECT_EQ(rec.positions, expect);
}

TEST(CProgMsg, ThirdsEndWithDone) {
    Recorder rec;
    NXProgress p{100000, 100000, record, &rec, 0};
    CProgMsg m(&p);
    EXPECT_EQ(m.set(3, 1.0f), 33333);
    m.proggress();
    m.proggress();
    m.proggress();
    // Three steps of 33333 fall 1 short because the step is a whole number; done closes that gap.
    EXPECT_EQ(p.current, 99999);
    m.done();
    EXPECT_EQ(rec.positions.back(), 100000);
}

TEST(CProgMsg, SubRangesAndTotals) {
    Recorder rec;
    NXProgress half{50000, 100000, record, &rec, 50000};
    CProgMsg m(&half);
    m.set(7, 0.5f);
    // Half of the 50000 share is added to the starting position 50000.
    EXPECT_EQ(m.end(), 75000);

    NXProgress over{20000, 100000, record, &rec, 90000};
    CProgMsg raise(&over);
    // Position 90000 plus a share of 20000 goes past the total of 100000, so the total grows to
    // hold it.
    EXPECT_EQ(over.total, 110000);  // raised, never lowered
}

TEST(CProgMsg, NeverPassesTheEndAndStopsOnZero) {
    Recorder rec;
    NXProgress p{100, 1000, record, &rec, 0};
    CProgMsg m(&p);
    m.set(3, 1.0f);  // end 100, step (int)(33.33 + 0.3) = 33
    rec.positions.clear();
    for (int i = 0; i < 5; ++i) m.proggress();
    // The fourth step would reach 132, so it is held at the end, 100, and a further call reports
    // 100 again.
    EXPECT_EQ(rec.positions, (std::vector<int>{33, 66, 99, 100, 100}));
    rec.answer = 0;
    EXPECT_EQ(m.proggress(), 0);
    EXPECT_EQ(m.done(), 0);
}

TEST(CProgMsg, NullRecordOrCallbackReportsNothing) {
    CProgMsg none(nullptr);
    EXPECT_EQ(none.set(10, 1.0f), 0);
    EXPECT_EQ(none.proggress(), 1);
    EXPECT_EQ(none.done(), 1);
    NXProgress p{100, 100, nullptr, nullptr, 5};
    {
        CProgMsg m(&p);
        EXPECT_EQ(m.set(10, 1.0f), 0);
        EXPECT_EQ(m.proggress(), 1);
    }
    EXPECT_EQ(p.current, 105);  // the destructor still moves the position to the end
}

TEST(CProgMsg, SubStepsAdvanceExactlyOneStep) {
    Recorder rec;
    NXProgress p{10000, 10000, record, &rec, 5000};
    CProgMsg m(&p);
    m.set(5, 0.5f);  // end 10000, step 1000
    ASSERT_EQ(m.step(), 1000);
    rec.positions.clear();
    // Divides the current step of 1000 into four of 250, so nested work moves the position from
    // 5000 to 6000, just as one plain step would.
    m.beginSubSteps(4);
    for (int i = 0; i < 4; ++i) m.proggress();
    EXPECT_EQ(rec.positions, (std::vector<int>{5250, 5500, 5750, 6000}));
    m.endSubSteps();
    EXPECT_EQ(p.current, 6000);
    EXPECT_EQ(m.step(), 1000);
}

TEST(CProgMsg, CallbackFailuresBecomeTexts) {
    NXProgress p{100, 100, throwing, &p, 0};
    CProgMsg m(&p);
    try {
        // set makes the first callback, so the int thrown there already surfaces here, turned into
        // a text.
        m.set(1, 1.0f);
        FAIL();
    } catch (const char* t) {
        EXPECT_STREQ(t, "CProgMsg - set ");
    }
}

TEST(CProgMsg, NoStepCountGivesAStepOfOne) {
    // n <= 0 shares the range among no steps: the step is 1, reported once as position + 1.
    for (int n : {0, -1, -1000}) {
        Recorder rec;
        NXProgress p{100000, 100000, record, &rec, 0};
        CProgMsg m(&p);
        EXPECT_EQ(m.set(n, 1.0f), 1) << n;
        EXPECT_EQ(rec.positions, (std::vector<int>{1})) << n;
        m.proggress();
        EXPECT_EQ(p.current, 1) << n;
    }
}

TEST(ProgressChannel, ACallbackFailureLeavesTheCriticalSectionAsAFailure) {
    int ctx = 0;
    progressSetup(throwing, &ctx, 1000, 100);
    // The second round matters: had the first failure left the critical section held, this kick
    // would wait forever.
    for (int round = 0; round < 2; ++round) {
        try {
            progressKick();
            ADD_FAILURE() << "the callback's failure was lost";
        } catch (const char* t) {
            EXPECT_STREQ(t, "progressKick - the progress callback failed");
        }
    }
    // The section was left: a kick from a parallel region of another thread gets in.
    Recorder rec;
    progressSetup(record, &rec, 1000, 100);
    int rc = 0;
#pragma omp parallel num_threads(2)
    {
#pragma omp single
        rc = progressKick();
    }
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(rec.positions, (std::vector<int>{100}));
    progressReset();
}

TEST(ProgressChannel, KicksFallBackToHalfTheTotal) {
    Recorder rec;
    progressSetup(record, &rec, 1000, 100);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(progressKick(), 1);
    // The step after 900 would reach the total of 1000, so the position drops back to 500 and
    // climbs again. An open-ended job thus never reports completion through kicks.
    EXPECT_EQ(rec.positions, (std::vector<int>{100, 200, 300, 400, 500, 600, 700, 800, 900, 500, 600}));
    EXPECT_EQ(progressSetRange(2000, 10), 600);
    progressReset();
    EXPECT_EQ(progressKick(), 1);  // no callback: go on
}

TEST(MemoryBudget, ScalesAndClampsInSixtyFourBits) {
    // 4 GB and 64 GB are multiples of 2^32, so in 32 bits both would wrap to 0 and get the lower
    // limit of 400000 instead of the upper one.
    EXPECT_EQ(memPixelBudgetFor(4LL << 30), 2320000);
    EXPECT_EQ(memPixelBudgetFor(1LL << 30), 618993);
    EXPECT_EQ(memPixelBudgetFor(512LL << 20), 400000);
    EXPECT_EQ(memPixelBudgetFor(64LL << 30), 2320000);
    EXPECT_EQ(memPixelBudgetFor(0), 400000);
    EXPECT_GE(memPixelBudget(), 400000);
}
