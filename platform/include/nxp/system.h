#pragma once
// Host system queries and run-time settings.
#include <cstdint>

// Physical memory in bytes; 0 when it cannot be read.
std::int64_t nxpPhysicalMemory();
// Online processor cores as the system reports them (may be 0 when unknown).
int nxpProcessorCount();
// Worker-thread count shared by every parallel loop of the engine.
void nxpSetNumThreads(int n);
int nxpGetNumThreads();
// Workers a parallel loop started on the calling thread would get: 1 inside a loop that already
// holds the engine's workers.
int nxpWorkersHere();
// Distinct worker numbers (omp_get_thread_num()) that work begun on the calling thread may run
// on: inside a parallel loop its team's (tasks may run on any of its threads), else the engine's.
int nxpWorkerSlots();
// Flush-to-zero and denormals-are-zero for the calling thread's SSE unit.
void nxpSetFlushToZero(bool on);
void nxpSetDenormalsAreZero(bool on);
bool nxpFlushToZero();
bool nxpDenormalsAreZero();
// Monotonic clock in seconds.
double nxpMonotonicSeconds();
