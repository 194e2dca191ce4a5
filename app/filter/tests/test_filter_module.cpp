// The module's state machine and runs: effect steps through the fake plug-in, their inputs,
// progress portions, failures, cancellation and the run that follows it.
#include <QSignalSpy>

#include "FilterTestSupport.h"
#include "NXEffect.h"
#include "NXFilterUI.h"

namespace {

// Step 1 = in + 1000, step 2 = in + 10, final = step 1 + Level; Mode injects one fault.
const char* kChainScript = R"(NX.filtername = "Chain";
NX.effectsused = ["add", "add", "add"];
function setupFilter() {
    NX.addUIGroup("G", "tip");
    NX.addParameter("G", "Level", "slider", "");
    NX.setParameter("G", "Level", 0, 100, 1, "%3.0f");
    NX.addParameter("G", "Mode", "list", "");
    NX.setParameter("G", "Mode", ["ok", "fail", "bad", "nosuch", "throw"], "ok", "combobox");
}
function doFilter() {
    var mode = NX.choice("G", "Mode");
    NX.prepareEffect("add"); NX.setValue("Level", 1000); NX.applyEffect();
    NX.prepareEffect("add"); NX.setValue("Level", 10); NX.applyEffect();
    if (mode == "fail") { NX.prepareEffect("fail"); NX.applyEffect(); }
    if (mode == "bad") { NX.prepareEffect("add"); NX.setValue("Bad", 1); }
    if (mode == "nosuch") NX.prepareEffect("nosuch");
    if (mode == "throw") throw new Error("boom");
    NX.prepareEffect("add"); NX.useOutputOf(1); NX.setValue("Level", NX.value("G", "Level"));
    NX.applyFinalEffect();
}
)";

// Two steps (in + 1000, in + 10), then a final step whose inputs Case chooses.
const char* kStepsScript = R"(NX.filtername = "Steps";
NX.effectsused = ["add", "add", "sum"];
function setupFilter() {
    NX.addUIGroup("G", "");
    NX.addParameter("G", "Case", "list", "");
    NX.setParameter("G", "Case", ["x", "sum012", "sum03", "out3", "freed", "mask2"], "x", "combobox");
}
function doFilter() {
    var c = NX.choice("G", "Case");
    NX.prepareEffect("add"); NX.setValue("Level", 1000); NX.applyEffect();
    NX.prepareEffect("add"); NX.setValue("Level", 10); NX.applyEffect();
    if (c == "sum012") { NX.prepareEffect("sum"); NX.useSteps([0, 1, 2]); }
    if (c == "sum03") { NX.prepareEffect("sum"); NX.useSteps([0, 3]); }
    if (c == "out3") { NX.prepareEffect("add"); NX.useOutputOf(3); }
    if (c == "freed") { NX.freeOutputOf(1); NX.prepareEffect("add"); NX.useOutputOf(1); }
    if (c == "mask2") { NX.prepareEffect("add"); NX.setValue("WithMask", 1); NX.useMaskOutputOf(2); }
    NX.applyFinalEffect();
}
)";

// The value of every input sample. Expected outputs are written as sums from it, for example kIn +
// 1000 + 1 = 1008 for the chain's final step.
const int kIn = 7;

// Adds the two scripts and three small images to the module fixture. A test calls ready() to set a
// filter up and hand over the images, then run() as often as it likes; the images are members, so
// they outlive the runs that hold pointers to them.
class RunFixture : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        addScript("chain.js", kChainScript);
        addScript("steps.js", kStepsScript);
    }
    // Sets the filter up by its name and then hands over the images. Tests that need other inputs
    // replace them afterwards with setupImageIO().
    NXFiltersAndEffectsModule* ready(const QString& name) {
        NXFiltersAndEffectsModule* m = setUpFilter(name);
        setImages(&m_in, &m_mask, &m_out);
        return m;
    }
    // Returns the module's status: 1 for success, other numbers for the kinds of failure the tests
    // below list.
    int run() { return m_module->doFilter(m_module->currentFilterFile()); }

    // Input and output are 4 wide and 3 high with 3 channels; the mask has one channel. at() and
    // set() take row, column, channel, so at(2, 3, 2) is the last sample.
    TestImage m_in{IMTYPE_16S, 4, 3, 3, kIn};
    TestImage m_mask{IMTYPE_8U, 4, 3, 1, 2};
    // Starts at 0, which none of the expected results equals, so a matching sample must have been
    // written by a run.
    TestImage m_out{IMTYPE_16S, 4, 3, 3, 0};
};

}  // namespace

TEST_F(RunFixture, NothingRunsBeforeAFilterIsSetUp) {
    NXFiltersAndEffectsModule* m = makeModule();
    QSignalSpy done(m, &NXFiltersAndEffectsModule::filterProcessingDone);
    QSignalSpy progress(m, &NXFiltersAndEffectsModule::updateProgressBar);
    // Without a filter set up the call is refused with 13, a status of its own, distinct from the
    // 15 of a script that went wrong.
    EXPECT_EQ(m->doFilter(QFileInfo()), 13);
    EXPECT_EQ(m->feState(), 0);
    // Counts cannot be negative, so a zero sum means that neither signal was sent.
    EXPECT_EQ(done.count() + progress.count(), 0);
    EXPECT_TRUE(fakeLog()->calls.isEmpty());
    EXPECT_TRUE(m_prompt.records.isEmpty());
}

// States are 0 before a filter is set up, 1 ready, 2 processing and 3 cancelling. Only event 0
// leaves state 0. Event 1 starts a run from ready, event 2 ends it and event 3 asks for
// cancellation. Event 4 has an effect only while cancelling, where it leads back to ready; in the
// other states it is ignored.
TEST(FilterState, TransitionTable) {
    // From each state (reached through the events of path) apply one event.
    struct Case {
        // Events applied to a new module to reach the starting state; an empty path stays in state
        // 0.
        QVector<int> path;
        int event;
        int expected;
    };
    // The three paths build on each other: set up, then start, then cancel.
    const QVector<int> toReady{0}, toProcessing{0, 1}, toCancelling{0, 1, 3};
    const Case cases[] = {
        {{}, 0, 1},
        {{}, 1, 0},
        {{}, 2, 0},
        {{}, 3, 0},
        {{}, 4, 0},
        {toReady, 0, 1},
        {toReady, 1, 2},
        {toReady, 2, 1},
        {toReady, 3, 1},
        {toReady, 4, 1},
        {toProcessing, 0, 2},
        {toProcessing, 1, 2},
        {toProcessing, 2, 1},
        {toProcessing, 3, 3},
        {toProcessing, 4, 2},
        {toCancelling, 0, 1},
        {toCancelling, 1, 3},
        {toCancelling, 3, 3},
        {toCancelling, 4, 1},
        // A run that ends normally while cancelling returns to ready.
        {toCancelling, 2, 1},
    };
    // A module with an empty filters folder raises a warning box. The recorder is created before
    // any module so that it catches the box instead of a dialog opening.
    RecordingPrompt prompt;
    QTemporaryDir empty;
    for (const Case& c : cases) {
        // The state is private to a module and moves only through events, so a new one for each
        // case is the simple way back to state 0.
        NXFiltersAndEffectsModule fresh(nullptr, empty.path(), empty.path(), empty.path(), nullptr);
        for (int e : c.path) fresh.updateFEState(e);
        fresh.updateFEState(c.event);
        EXPECT_EQ(fresh.feState(), c.expected) << "path size " << c.path.size() << " event " << c.event;
    }
}

TEST(FilterState, ProgressCallbackStopsOnlyWhileCancelling) {
    RecordingPrompt prompt;
    QTemporaryDir empty;
    NXFiltersAndEffectsModule m(nullptr, empty.path(), empty.path(), empty.path(), nullptr);
    QSignalSpy progress(&m, &NXFiltersAndEffectsModule::updateProgressBar);
    QSignalSpy info(&m, &NXFiltersAndEffectsModule::showUserInfo);
    m.updateFEState(0);
    m.updateFEState(1);
    // The callback answers 1 to let the plug-in go on and 0 to stop it. Its last argument is the
    // module, which it needs for the state and for sending the signals.
    EXPECT_EQ(feProgProc(1234, 100000, &m), 1);
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress[0][0].toInt(), 1234);
    EXPECT_EQ(progress[0][1].toInt(), 100000);
    m.updateFEState(3);
    // Asking twice shows that the stop answer holds for as long as the state is cancelling, not
    // just for the first report.
    EXPECT_EQ(feProgProc(2000, 100000, &m), 0);
    EXPECT_EQ(feProgProc(3000, 100000, &m), 0);
    // Reports that arrive while cancelling are not passed on as progress; each of them sends the
    // user message instead.
    EXPECT_EQ(progress.count(), 1);
    ASSERT_EQ(info.count(), 2);
    EXPECT_EQ(info[1][0].toString(), QStringLiteral("Cancelling Current Processing!"));
}

TEST_F(RunFixture, ChainRunsEachStepOnTheInputsItChose) {
    NXFiltersAndEffectsModule* m = ready("Chain");
    QSignalSpy progress(m, &NXFiltersAndEffectsModule::updateProgressBar);
    // The second run repeats all the checks, so anything left over from the first, such as step
    // numbers or kept outputs, would show.
    for (int runNo = 0; runNo < 2; ++runNo) {
        resetFakeLog();
        EXPECT_EQ(run(), 1);
        // Step 1 gives 7 + 1000 = 1007. The final step takes that output and adds Level, which
        // starts at 1: 1008. Had it used step 2's output, the result would be 18.
        EXPECT_EQ(m_out.at(2, 3, 2), kIn + 1000 + 1);
        const QVector<FakeCall>& calls = fakeLog()->calls;
        ASSERT_EQ(calls.size(), 3);
        // Step numbering starts again with every run: the portions stay those of steps 1..3.
        const int portions[] = {33333, 66666, 99999};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(calls[i].effect, QStringLiteral("add"));
            EXPECT_EQ(calls[i].progress.portion, portions[i]);
            EXPECT_EQ(calls[i].progress.total, 100000);
            EXPECT_EQ(calls[i].progress.current, 0);
            EXPECT_EQ(calls[i].progress.callback, &feProgProc);
            EXPECT_EQ(calls[i].progress.context, m);
            EXPECT_EQ(calls[i].masks, QVector<NXPImage*>{m_mask.get()});
        }
        EXPECT_EQ(calls[0].images, QVector<NXPImage*>{m_in.get()});
        // Step 2 reads the original input too. A step does not take over the previous step's
        // output unless the script asks for it with useOutputOf() or useSteps().
        EXPECT_EQ(calls[1].images, QVector<NXPImage*>{m_in.get()});
        EXPECT_EQ(calls[2].images, calls[0].outputs);
        // Intermediate steps write to images of their own; only the final step gets the caller's
        // output image.
        EXPECT_NE(calls[0].outputs[0], m_out.get());
        EXPECT_EQ(calls[2].outputs, QVector<NXPImage*>{m_out.get()});
        EXPECT_EQ(calls[0].params.value("Level"), 1000.0f);
        // The final apply released both kept outputs through the plug-in.
        EXPECT_EQ(fakeLog()->deAllocs, 2);
        EXPECT_EQ(m->scriptObject()->keptOutputCount(), 0);
    }
    // Two runs of three steps with four reports each, 24 in all.
    EXPECT_EQ(progress.count(), 2 * 3 * 4);
    // 100000 / 3 is cut to 33333 before it is multiplied by the step, so the last step ends at
    // 99999 and not at the total.
    EXPECT_EQ(progress.last()[0].toInt(), 99999);
    EXPECT_EQ(m->feState(), 1);
    EXPECT_TRUE(m_prompt.records.isEmpty());
}

TEST_F(RunFixture, ProgressPortionsFollowTheNumberOfEffectsUsed) {
    struct Case {
        QStringList used;
        int p1, p2, p3;
    };
    // With two or more effects listed, step n gets n * (100000 / count). The result is not capped:
    // with two listed, the third step reaches 150000. With none or one listed, every step gets the
    // full 100000.
    const Case cases[] = {
        {{}, 100000, 100000, 100000},
        {{"add"}, 100000, 100000, 100000},
        {{"add", "add"}, 50000, 100000, 150000},
        {{"a", "b", "c", "d"}, 25000, 50000, 75000},
    };
    NXFiltersAndEffectsModule* m = ready("Chain");
    for (const Case& c : cases) {
        resetFakeLog();
        // Replaces the list the script declared. Only its length counts: the script still runs its
        // three add steps, and names such as "a" that no effect has do no harm.
        m->scriptObject()->setEffectsUsed(c.used);
        EXPECT_EQ(run(), 1);
        const QVector<FakeCall>& calls = fakeLog()->calls;
        ASSERT_EQ(calls.size(), 3);
        EXPECT_EQ(calls[0].progress.portion, c.p1) << c.used.size();
        EXPECT_EQ(calls[1].progress.portion, c.p2) << c.used.size();
        EXPECT_EQ(calls[2].progress.portion, c.p3) << c.used.size();
    }
}

TEST_F(RunFixture, AFailedRunIsReportedOnceAndTheNextRunStartsAfresh) {
    struct Case {
        const char* mode;
        int status;
        QString mismatch;  // text of the information box, empty for none
        QString warning;   // text of the warning box
        int pluginCalls;
        int deAllocs;
    };
    // The fail case makes three plug-in calls and the others two, because the fault comes after
    // the two add steps and the final step is never passed on. Only the failing step leaves a
    // third record to release. The nosuch text still names "add", the effect prepared last, since
    // the new one could not be prepared.
    const Case cases[] = {
        {"fail", 6, "", "Error occurred in Image Proc function", 3, 3},
        {"bad", 15,
         "Filter Parameter Mismatch For Effect: add\nIn filter function:doFilter() Last call: setValue\nBad "
         "not "
         "found !",
         "Error detected while processing filter", 2, 2},
        {"nosuch", 3,
         "Filter Parameter Mismatch For Effect: add\nIn filter function:doFilter() Last call: prepareEffect\n"
         "nosuch not found !",
         "Effect Plugin not found", 2, 2},
        // A script that throws has not made its output: a failure, not success.
        {"throw", 15, "", "Error detected while processing filter", 2, 2},
    };
    NXFiltersAndEffectsModule* m = ready("Chain");
    for (const Case& c : cases) {
        resetFakeLog();
        m_prompt.records.clear();
        // The module knows the group as "1G", while the script calls it "G".
        m->updateParamValue("1G", "Mode", QString(c.mode));
        EXPECT_EQ(run(), c.status) << c.mode;
        EXPECT_EQ(fakeLog()->calls.size(), c.pluginCalls) << c.mode;
        // Whatever failed, the final apply still released the kept outputs (and a failed
        // step its own new record).
        EXPECT_EQ(fakeLog()->deAllocs, c.deAllocs) << c.mode;
        // The details come first in an information box, then the general warning. Faults that are
        // not a parameter mismatch give the warning alone.
        QVector<PromptRecord> expected;
        if (!c.mismatch.isEmpty()) expected.append({NXPrompt::Information, "Chain", c.mismatch});
        expected.append({NXPrompt::Warning, "Chain", c.warning});
        // This has to be an ASSERT: the loop below indexes the records by the expected count.
        ASSERT_EQ(m_prompt.records.size(), expected.size()) << c.mode;
        for (int i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(m_prompt.records[i].kind, expected[i].kind) << c.mode;
            EXPECT_EQ(m_prompt.records[i].title, expected[i].title) << c.mode;
            EXPECT_EQ(m_prompt.records[i].text, expected[i].text) << c.mode;
        }
        // A failure brings the module back to ready, which is what lets the next run start without
        // a new setup.
        EXPECT_EQ(m->feState(), 1);

        // The same filter, not set up again, runs normally once the fault is gone.
        resetFakeLog();
        m->updateParamValue("1G", "Mode", QStringLiteral("ok"));
        // Clears the sample, because the good run of the previous case left the same 1008 there
        // and would hide a run that wrote nothing.
        m_out.set(0, 0, 0, 0);
        EXPECT_EQ(run(), 1) << c.mode;
        EXPECT_EQ(fakeLog()->calls.size(), 3);
        EXPECT_EQ(m_out.at(0, 0, 0), kIn + 1000 + 1);
    }
}

TEST_F(RunFixture, StepChoicesAndTheirChecks) {
    struct Case {
        const char* name;
        int status;
        int out;           // expected output sample, -1 when the final step must not run
        QString mismatch;  // last line of the information box
    };
    // Step 0 stands for the original input, so sum012 gives 7 + 1007 + 17 = 1031. Number 3 is the
    // step being prepared, which has no output yet, so both uses of it are refused. In mask2 the
    // output of step 2 serves as the mask and is added to the input: 7 + 17 = 24.
    const Case cases[] = {
        {"sum012", 1, kIn + (kIn + 1000) + (kIn + 10), ""},
        {"sum03", 15, -1, "Invalid input steps not found !"},
        {"out3", 15, -1, "3 not found !"},
        // A freed output leaves nothing to hand on: refused instead of passing null.
        {"freed", 15, -1, "Input image of step 3 not found !"},
        {"mask2", 1, kIn + (kIn + 10), ""},
    };
    NXFiltersAndEffectsModule* m = ready("Steps");
    for (const Case& c : cases) {
        resetFakeLog();
        m_prompt.records.clear();
        // No case expects -1, so a value left by an earlier case cannot pass for this one's
        // result.
        m_out.set(1, 2, 1, -1);
        m->updateParamValue("1G", "Case", QString(c.name));
        EXPECT_EQ(run(), c.status) << c.name;
        // A refused choice leaves only the two preparing steps; the plug-in does not see the final
        // one.
        EXPECT_EQ(fakeLog()->calls.size(), c.out < 0 ? 2 : 3) << c.name;
        if (c.out >= 0) {
            EXPECT_EQ(m_out.at(1, 2, 1), c.out) << c.name;
        }
        if (c.mismatch.isEmpty()) {
            EXPECT_TRUE(m_prompt.records.isEmpty()) << c.name;
        } else {
            ASSERT_FALSE(m_prompt.records.isEmpty()) << c.name;
            EXPECT_TRUE(m_prompt.records[0].text.endsWith("\n" + c.mismatch))
                << m_prompt.records[0].text.toStdString();
        }
        // Holds for the refused cases too: kept outputs are released whether or not the final step
        // ran.
        EXPECT_EQ(m->scriptObject()->keptOutputCount(), 0) << c.name;
    }
}

TEST_F(RunFixture, MissingInputsOrMasksAreRefusedBeforeThePluginIsCalled) {
    NXFiltersAndEffectsModule* m = ready("Chain");
    struct Case {
        QVector<NXPImage*> images, masks, outputs;
        QString missing;
    };
    // A list that holds a null pointer is refused like an empty one. The lack of an output image
    // shows only at step 3, because steps 1 and 2 write to images of their own and run normally.
    const Case cases[] = {
        {{}, {m_mask.get()}, {m_out.get()}, "Input image of step 1 not found !"},
        {{m_in.get()}, {}, {m_out.get()}, "Input mask of step 1 not found !"},
        {{m_in.get()}, {nullptr}, {m_out.get()}, "Input mask of step 1 not found !"},
        {{m_in.get()}, {m_mask.get()}, {}, "Output image of step 3 not found !"},
    };
    for (const Case& c : cases) {
        resetFakeLog();
        m_prompt.records.clear();
        // Replaces the images ready() handed over; the filter itself stays set up.
        m->setupImageIO(c.images, c.masks, c.outputs);
        EXPECT_EQ(run(), 15) << c.missing.toStdString();
        ASSERT_GE(m_prompt.records.size(), 1);
        EXPECT_TRUE(m_prompt.records[0].text.endsWith("\n" + c.missing))
            << m_prompt.records[0].text.toStdString();
        // Steps may have run before the refusal, as in the output case, so the rule is checked on
        // the calls made rather than by expecting none.
        for (const FakeCall& call : fakeLog()->calls) {
            EXPECT_FALSE(call.images.isEmpty());
            EXPECT_FALSE(call.masks.isEmpty());
            EXPECT_FALSE(call.outputs.isEmpty());
        }
    }
}

TEST_F(RunFixture, ARequestDuringARunCancelsItAndRunsAgainWithTheNewValue) {
    NXFiltersAndEffectsModule* m = ready("Chain");
    QSignalSpy done(m, &NXFiltersAndEffectsModule::filterProcessingDone);
    QSignalSpy info(m, &NXFiltersAndEffectsModule::showUserInfo);
    // Lets the handler act on the first report only. Without it the rerun's reports would ask for
    // yet another run, again and again.
    bool requested = false;
    // The connection is direct, so the handler runs inside the plug-in's progress report, while
    // the first step is still being processed.
    QObject::connect(m, &NXFiltersAndEffectsModule::updateProgressBar, [&](int, int) {
        if (requested) return;
        requested = true;
        // What the panel does when a slider moves during the run.
        m->updateParamValue("1G", "Level", 5.0);
        m->filterUI()->doFilter();
    });
    // One call covers both: the cancelled run and the rerun happen before it returns, and the
    // status is that of the rerun.
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(m->feState(), 1);
    // The refused request announced no result of its own (the running run's output record was
    // still being written); the cancelled step stopped at its next report.
    EXPECT_EQ(done.count(), 0);
    ASSERT_EQ(info.count(), 1);
    EXPECT_EQ(info[0][0].toString(), QStringLiteral("Cancelling Current Processing!"));
    const QVector<FakeCall>& calls = fakeLog()->calls;
    // One call for the step that was cancelled, then three for the complete rerun.
    ASSERT_EQ(calls.size(), 1 + 3);
    // The request came during the first report, so the second is the one answered with stop. An
    // undisturbed step makes four.
    EXPECT_EQ(calls[0].reports.size(), 2);
    // 7 + 1000 + 5 = 1012: the rerun used the Level set during the cancelled run, not the 1 it
    // started with.
    EXPECT_EQ(m_out.at(0, 1, 1), kIn + 1000 + 5);
    // The cancelled step's record and the rerun's two kept outputs went back to the plug-in.
    EXPECT_EQ(fakeLog()->deAllocs, 3);
    EXPECT_TRUE(m_prompt.records.isEmpty());
    // And the filter keeps working.
    EXPECT_EQ(run(), 1);
}

TEST_F(RunFixture, ARequestAfterTheLastProgressReportStillGetsItsRun) {
    NXFiltersAndEffectsModule* m = ready("Chain");
    int reports = 0;
    QObject::connect(m, &NXFiltersAndEffectsModule::updateProgressBar, [&](int, int) {
        // Three steps with four reports make 12. No later report is left that could stop the
        // plug-in, so the run completes although a cancel is pending. The count goes on through
        // the reruns and passes 12 only once, so there is a single request.
        if (++reports == 12) m->filterUI()->doFilter();  // the final step's last report
    });
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(m->feState(), 1);
    // The complete first run and the run that was asked for, three calls each.
    EXPECT_EQ(fakeLog()->calls.size(), 6);
    // A further run makes just three more calls, so no request is left pending from before.
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(fakeLog()->calls.size(), 9);
}

TEST_F(RunFixture, SetupAndRunUseTheFilterLastSetUp) {
    addScript("throws.js", R"(NX.filtername = "Throws";
function setupFilter() {
    NX.addUIGroup("T", "");
    throw new Error("boom");
}
)");
    // This script has only a name and no doFilter(). If doFilter(other) used its argument, the
    // three add calls expected at the end could not come about.
    const QString other = addScript("other.js", "NX.filtername = \"Other\";\n");
    NXFiltersAndEffectsModule* m = ready("Chain");
    const QFileInfo throws = m->getFilterMap().value("Throws");
    EXPECT_EQ(m->setupFilter(throws), 15);
    ASSERT_EQ(m_prompt.records.size(), 1);
    EXPECT_EQ(m_prompt.records[0].title, QStringLiteral("QtScript"));
    // The box gives the script's file and the line of the throw, the fourth of the script text.
    EXPECT_EQ(m_prompt.records[0].text, throws.absoluteFilePath() + ":4: Error: boom");
    // A setup that throws still leaves the module in the ready state.
    EXPECT_EQ(m->feState(), 1);

    // The file argument of doFilter is not consulted.
    EXPECT_EQ(m->setupFilter(m->getFilterMap().value("Chain")), 1);
    resetFakeLog();
    EXPECT_EQ(m->doFilter(QFileInfo(other)), 1);
    EXPECT_EQ(fakeLog()->calls.size(), 3);
}

TEST_F(RunFixture, AMaskFileIsPassedOncePerFilterSetUp) {
    addScript("mask.js", R"(NX.filtername = "Mask";
function setupFilter() {}
function doFilter() {
    NX.prepareEffect("add");
    NX.setMaskFilename("m" + NX.width() + ".png");
    NX.applyFinalEffect();
}
)");
    NXFiltersAndEffectsModule* m = ready("Mask");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(run(), 1);
    // The input is 4 wide, so the script builds m4.png; the folder in front is added outside the
    // script. Two runs give one entry, because the second does not pass the file again.
    EXPECT_EQ(fakeLog()->maskFiles, QStringList{"/masks/m4.png"});
    // Setting the same filter up again makes the next run pass the mask file once more.
    EXPECT_EQ(m->setupFilter(m->getFilterMap().value("Mask")), 1);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(fakeLog()->maskFiles.size(), 2);
}
