#include "nuvexcom.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <opencv2/core.hpp>

#include "nxeffects.h"
#include "nxlibutils.h"
#include "nxp/system.h"

unsigned char engineBusy = 0;

namespace nx {
namespace {
char traceRing[kTraceRingSize];
int traceIndex = 0;
unsigned char traceWrap = 0;
double timerOrigin = 0.0;
int liveImageCount = 0;
}  // namespace

void traceReset() {
    traceIndex = 0;
    traceWrap = 0;
    traceRing[0] = 0;
}

void traceAppend(const char* text) {
    if (!text) return;
    for (const char* c = text; *c; ++c) {
        traceRing[traceIndex++] = *c;
        if (traceIndex == kTraceRingSize) {
            traceIndex = 0;
            traceWrap = 1;
        }
    }
}

void traceAppendf(const char* fmt, ...) {
    // Most lines fit the local buffer; a longer one (a long failure text) is formatted again
    // into one of its own size, so it is appended whole, line end included.
    char buf[1024];
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    const int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n >= static_cast<int>(sizeof buf)) {
        std::unique_ptr<char[]> line(new char[static_cast<std::size_t>(n) + 1]);
        vsnprintf(line.get(), static_cast<std::size_t>(n) + 1, fmt, again);
        traceAppend(line.get());
    } else if (n >= 0) {
        traceAppend(buf);
    }
    va_end(again);
}

int traceWriteIndex() { return traceIndex; }
bool traceWrapped() { return traceWrap != 0; }

void timerStart() { timerOrigin = static_cast<double>(cv::getTickCount()); }

double timerElapsed() {
    // Stores its own result as the origin, so a second call without a restart is meaningless.
    timerOrigin = (static_cast<double>(cv::getTickCount()) - timerOrigin) / cv::getTickFrequency();
    return timerOrigin;
}

int imageCount() { return liveImageCount; }
void imageCountAdd(int n) { liveImageCount += n; }
void imageCountReset() { liveImageCount = 0; }

int workerCountFor(int cores) { return cores <= 1 ? 1 : (cores > 6 ? 6 : cores); }

int sysctlCpuCount() {
    int n = 0;
    std::size_t size = sizeof n;
    if (nxpSysctlByName("hw.ncpu", &n, &size) != 0 || n < 0 || n > 32) return 1;
    return n;
}

namespace {
int traceHook() { return 0; }

// Load-time settings; runs before any export can be called.
__attribute__((constructor)) void engineStartup() {
    nxpSetFlushToZero(true);
    nxpSetDenormalsAreZero(true);
    progressReset();
    nxpSetNumThreads(workerCountFor(nxpProcessorCount()));
    traceReset();
    traceHook();
}
}  // namespace

}  // namespace nx

extern "C" {

NX_EXPORT char* getErrMsg(void) {
    using namespace nx;
    if (!traceWrap) {
        traceRing[traceIndex] = 0;
        return traceRing;
    }
    // Rotate so the text starts after the write index; that byte, the oldest, is dropped.
    std::unique_ptr<char[]> copy(new char[kTraceRingSize]);
    std::memcpy(copy.get(), traceRing, kTraceRingSize);
    for (int k = 0; k < kTraceRingSize; ++k) traceRing[k] = copy[(traceIndex + 1 + k) % kTraceRingSize];
    traceRing[kTraceRingSize - 1] = 0;
    traceIndex = kTraceRingSize - 1;
    traceWrap = 0;
    return traceRing;
}

NX_EXPORT int nxSetupLib(int arg) {
    if (arg >= 0) nx::traceHook();
    return 0;
}

NX_EXPORT int setDebugTrace(void) {
    nx::traceHook();
    return 0;
}

}  // extern "C"
