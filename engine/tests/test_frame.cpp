/*
 * Checks the frames that run the body of an exported call and turn whatever it throws into a
 * return code and trace text. runEffect also looks after the busy flag and the caller's progress
 * record, while the record and conversion frames are tested for how they report damaged buffers.
 * The trace, engineBusy and the guard damage count are shared by the whole process. Tests that
 * read the trace therefore reset it first, and a test that raises the busy flag lowers it again.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <memory>
#include <string>

#include "exportframe.h"
#include "nxeffects.h"

using namespace nx;

namespace {
std::string traceSince(size_t mark) { return std::string(getErrMsg()).substr(mark); }
// Empties the trace, so the offset to read from is 0 and text from earlier runs cannot match.
size_t mark() {
    traceReset();
    return 0;
}
// Throws one exception for each kind of handler: OpenCV out of memory, another OpenCV error, a C
// string, an int, and a double that stands for everything else.
void throwKind(int kind) {
    switch (kind) {
        case 0: throw cv::Exception(cv::Error::StsNoMem, "m", "f", "file", 1);
        // The expected lines show this -215 as -212, so the frame does not print the raw OpenCV
        // code.
        case 1: throw cv::Exception(-215, "m", "f", "file", 1);
        case 2: throw "op - bad condition";
        case 3: throw 102;
        default: throw 3.5;
    }
}
}  // namespace

TEST(ExportFrame, FailureFamiliesWriteTheirLines) {
    struct Case {
        FailFamily family;
        int kind;
        const char* line;
        // Most failures return -6. The Grain family returns a thrown int minus 1000, so 102 gives
        // -898, and an unknown type gives -1000; neither adds a line of its own.
        int rc;
    } cases[] = {
        {FailFamily::Standard, 0, "insufficient memory\n", -6},
        {FailFamily::Standard, 1, "NXC Error Code-v -212\n", -6},
        {FailFamily::Standard, 2, "op - bad condition", -6},
        {FailFamily::Standard, 3, "NX Error Code-i 102\n", -6},
        {FailFamily::Standard, 4, "NX Error Code-u", -6},
        {FailFamily::LensBlur, 0, "nxLensblur-insufficient memory\n", -6},
        {FailFamily::LensBlur, 1, "nxLensblur-v -212\n", -6},
        {FailFamily::LensBlur, 3, "nxLensblur-i 102\n", -6},
        {FailFamily::LensBlur, 4, "nxLensblur-u", -6},
        {FailFamily::Nerr, 0, "opN NERR - OCV: not enough memory\n", -6},
        {FailFamily::Nerr, 1, "opN NERR - OCV Error: -212\n", -6},
        {FailFamily::Nerr, 2, "opN NERR -(char*): op - bad condition\n", -6},
        {FailFamily::Nerr, 3, "opN NERR -(int): 102\n", -6},
        {FailFamily::Nerr, 4, "opN NERR - (...)\n", -6},
        {FailFamily::Grain, 0, "insufficient memory", -6},
        {FailFamily::Grain, 2, "op - bad condition", -6},
        {FailFamily::Grain, 3, "", -898},
        {FailFamily::Grain, 4, "", -1000},
    };
    for (const Case& c : cases) {
        mark();
        NXProgress p{1000, 1000, nullptr, nullptr, 0};
        const int rc = runEffect(EffectFrame{"opN", c.family}, &p, [&](CProgMsg&) -> bool {
            throwKind(c.kind);
            return true;
        });
        EXPECT_EQ(rc, c.rc) << c.line;
        const std::string t = traceSince(0);
        const std::string expectStart = std::string("opN") + c.line + "TIME END: ";
        // Only the start is compared, because what follows TIME END varies from run to run.
        EXPECT_EQ(t.substr(0, expectStart.size()), expectStart);
        EXPECT_EQ(engineBusy, 0);
        // A failed run still uses up its whole share of the progress, here 0 + 1000.
        EXPECT_EQ(p.current, 1000);
    }
}

namespace {
int stopAtFirst(int, int, void*) { return 0; }
}

TEST(ExportFrame, StopBusyRefusalAndNormalExit) {
    mark();
    // The fields are the share of this call, the total, the callback, its context and the current
    // position. A stopped run still ends at 100 + 500 = 600.
    NXProgress p{500, 1000, stopAtFirst, &p, 100};
    int rc = runEffect(EffectFrame{"opS"}, &p, [](CProgMsg& prog) -> bool {
        prog.set(10, 1.0f);
        return prog.proggress() != 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(engineBusy, 0);
    EXPECT_EQ(p.current, 600);
    EXPECT_NE(traceSince(0).find("TIME END: "), std::string::npos);

    // A call arriving while another runs: only its entry line, nothing else touched.
    mark();
    engineBusy = 1;
    NXProgress q{500, 1000, nullptr, nullptr, 7};
    bool ran = false;
    rc = runEffect(EffectFrame{"opB"}, &q, [&](CProgMsg&) { return ran = true; });
    // A refused call returns 1, just as a successful one does, so only the ran flag shows that the
    // body was skipped.
    EXPECT_EQ(rc, 1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(q.current, 7);
    EXPECT_EQ(q.total, 1000);
    // The refused call must leave the flag set, since it belongs to the run that is still going
    // on.
    EXPECT_EQ(engineBusy, 1);
    EXPECT_EQ(traceSince(0), "opB");
    engineBusy = 0;

    // The progress record is optional; a null pointer must not keep the body from running.
    rc = runEffect(EffectFrame{"opN"}, nullptr, [](CProgMsg&) { return true; });
    EXPECT_EQ(rc, 1);
}

TEST(ExportFrame, GuardBuiltAfterPreparation) {
    // A failure while preparing leaves the caller's record as it was; after the preparation
    // the guard takes its share and every exit ends it.
    struct Case {
        bool failPrepare, failBody;
        int rc, current, total;
    } cases[] = {{true, false, -6, 10, 50}, {false, true, -6, 110, 110}, {false, false, 1, 110, 110}};
    for (const Case& c : cases) {
        mark();
        // The share of 100 does not fit a total of 50. Starting at 10, the guard raises the total
        // to 10 + 100 = 110, and the run ends there. If the preparation fails, 10 and 50 remain.
        NXProgress p{100, 50, nullptr, nullptr, 10};
        int totalSeenByPrepare = 0;
        const int rc = runEffect(
            EffectFrame{"opL", FailFamily::LensBlur}, &p,
            [&] {
                totalSeenByPrepare = p.total;
                if (c.failPrepare) throw "op - prepare failed";
            },
            [&](CProgMsg&) -> bool {
                if (c.failBody) throw 104;
                return true;
            });
        EXPECT_EQ(rc, c.rc);
        // The preparation still sees the old total, which proves that it runs before the guard
        // changes the record.
        EXPECT_EQ(totalSeenByPrepare, 50);
        EXPECT_EQ(p.current, c.current);
        EXPECT_EQ(p.total, c.total);
        EXPECT_EQ(engineBusy, 0);
        EXPECT_NE(traceSince(0).find("TIME END: "), std::string::npos);
    }
}

// A guard row damaged in a buffer whose holder cannot throw ends the run as the int 103, in
// every frame, instead of ending the process; a success is not reported.
TEST(ExportFrame, GuardDamageKeptByHoldersIsReportedAs103) {
    auto damagedHeldBuffer = [] {
        std::unique_ptr<GIMG<unsigned char>> held(new GIMG<unsigned char>(8, 4));
        // The picture has rows 0 to 3, so row 4 is the guard row below it. The damage is noticed
        // when the unique_ptr destroys the buffer, and is kept in a count until the frame ends.
        held->row(4)[2] = 0;
    };
    mark();
    EXPECT_EQ(runRecordExport([&] {
                  damagedHeldBuffer();
                  return 1;
              }),
              -6);
    EXPECT_NE(traceSince(0).find("NX Error Code-i 103\n"), std::string::npos);
    mark();
    // This frame returns the code minus 1000, so 103 becomes -897, although the body itself
    // returned 1.
    EXPECT_EQ(runConversionExport(
                  [&] {
                      damagedHeldBuffer();
                      return 1;
                  },
                  false),
              103 - 1000);
    EXPECT_EQ(runEffect({"op"}, nullptr,
                        [&](CProgMsg&) {
                            damagedHeldBuffer();
                            return true;
                        }),
              -6);
    EXPECT_NE(traceSince(0).find("opNX Error Code-i 103\n"), std::string::npos);
    // Reporting must also clear the count, or the next successful run would be blamed for old
    // damage.
    EXPECT_EQ(imgGuardDamage().load(), 0);
    // A failure that unwound past a damaged buffer is the one reported; nothing is left over.
    EXPECT_EQ(runRecordExport([&]() -> int {
                  GIMG<float> local(4, 4);
                  // The throw below destroys this damaged buffer during unwinding, so two failures
                  // exist at once and the thrown one must win.
                  local.row(4)[0] = 0;
                  throw "op - first failure";
              }),
              -6);
    EXPECT_EQ(imgGuardDamage().load(), 0);
    EXPECT_EQ(runRecordExport([] { return 1; }), 1);
}

// A failure text longer than any line buffer still reaches the trace whole, line end included.
TEST(ExportFrame, LongFailureTextsAreAppendedWhole) {
    // Only a pointer is thrown, and the handler reads it after the body has been left, so the
    // string must live outside the body.
    static const std::string text(3000, 'q');
    mark();
    EXPECT_EQ(runEffect({"op", FailFamily::Nerr}, nullptr, [&](CProgMsg&) -> bool { throw text.c_str(); }),
              -6);
    const std::string want = "op NERR -(char*): " + text + "\n";
    EXPECT_NE(traceSince(0).find(want + "TIME END: "), std::string::npos);
}
