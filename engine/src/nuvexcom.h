#pragma once
// Engine-wide state: trace ring, operation timer, live-image counter, busy byte.

namespace nx {

constexpr int kTraceRingSize = 40960;

void traceReset();
void traceAppend(const char* text);
// printf-style line, appended whole whatever its length.
void traceAppendf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// For tests: the raw ring state.
int traceWriteIndex();
bool traceWrapped();

void timerStart();
double timerElapsed();

int imageCount();
void imageCountAdd(int n);
void imageCountReset();

// The worker count the engine uses for a machine reporting `cores` processors.
int workerCountFor(int cores);
// Processors the system reports under "hw.ncpu"; 1 when it cannot say or says more than 32.
int sysctlCpuCount();

}  // namespace nx

// Process-wide re-entry guard of the effect operations.
extern unsigned char engineBusy;
