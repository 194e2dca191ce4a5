#pragma once
// The one place where engine failures become trace lines and result codes. Every export runs
// its body through one of these frames instead of writing its own catch blocks.
#include <optional>
#include <utility>

#include "img.h"
#include "nuvexcom.h"
#include "nxlibutils.h"

namespace nx {

// How a caught failure is written into the trace ring. Conversion: a text is traced and gives
// -6, an int e gives e - 1000 and anything else -1000, both without a line.
enum class FailFamily { Standard, LensBlur, Nerr, Grain, Conversion };

// Appends the family's line for the exception in flight (call only inside a catch block) and
// returns the family's result code. `name` is the operation's entry line (NERR family only).
// A guard-row failure kept while this one unwound is dropped: the first failure is reported.
int traceCaughtFailure(FailFamily family, const char* name);

// Runs an export's body and raises a guard-row failure that its buffers kept while they could
// not throw, so that it is reported as 103 like one thrown at once.
template <typename Body>
decltype(auto) checkedBody(Body&& body) {
    decltype(auto) rc = std::forward<Body>(body)();
    reportImgGuardDamage();
    return rc;
}

// Closes a run of the record exports and the preview conversion: clears the busy byte (also
// for the exports that never set it) and appends "TIME END".
inline void closeRun() {
    engineBusy = 0;
    traceAppendf("TIME END: %f\n", timerElapsed());
}

// Record exports (clone, resize, copy): the failure is traced, the run closed and -6 returned.
template <typename Body>
int runRecordExport(Body&& body) {
    try {
        return checkedBody(std::forward<Body>(body));
    } catch (...) {
        const int rc = traceCaughtFailure(FailFamily::Standard, nullptr);
        closeRun();
        return rc;
    }
}

// Preview conversion and region copy: failures of the Conversion family. An export that
// closes its run on success (the preview conversion) closes it after a failure too; the region
// copy touches neither the busy byte nor the timer.
template <typename Body>
int runConversionExport(Body&& body, bool closesRun) {
    try {
        return checkedBody(std::forward<Body>(body));
    } catch (...) {
        const int rc = traceCaughtFailure(FailFamily::Conversion, nullptr);
        if (closesRun) closeRun();
        return rc;
    }
}

// Plain buffer exports (the auto levels): no busy byte, progress or timer; a failure is traced
// in the standard family and gives `failResult`, so no exception leaves the C interface.
template <typename Body>
int runPlainExport(int failResult, Body&& body) {
    try {
        return checkedBody(std::forward<Body>(body));
    } catch (...) {
        traceCaughtFailure(FailFamily::Standard, nullptr);
        return failResult;
    }
}

// Effect operations: entry line, busy refusal, timer, progress guard, body, and one exit that
// clears the busy byte, appends "TIME END" and puts the caller's position at the guard's end.
// The body receives the guard and returns true to finish or false when it was stopped.
struct EffectFrame {
    const char* entry;
    FailFamily family = FailFamily::Standard;
};

// The same frame for an operation that builds its progress guard only once its output is
// prepared: `prepare` (checks, output allocation) runs first, and a failure there leaves the
// caller's progress record as it was.
template <typename Prepare, typename Body>
int runEffect(const EffectFrame& f, NXProgress* prog_p, Prepare&& prepare, Body&& body) {
    traceAppend(f.entry);
    if (engineBusy) return NXRC_OK;  // re-entered from a progress callback: refuse without work
    engineBusy = 1;
    timerStart();
    int rc;
    {
        std::optional<CProgMsg> prog;
        try {
            std::forward<Prepare>(prepare)();
            prog.emplace(prog_p);
            const bool finished = std::forward<Body>(body)(*prog);
            reportImgGuardDamage();
            prog->done();
            rc = finished ? NXRC_OK : NXRC_STOPPED;
        } catch (...) {
            rc = traceCaughtFailure(f.family, f.entry);
        }
        engineBusy = 0;
        traceAppendf("TIME END: %f\n", timerElapsed());
    }  // a built guard's destructor moves the caller's position to its end
    return rc;
}

template <typename Body>
int runEffect(const EffectFrame& f, NXProgress* prog_p, Body&& body) {
    return runEffect(
        f, prog_p, [] {}, std::forward<Body>(body));
}

}  // namespace nx
