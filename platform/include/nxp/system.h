#pragma once
// Host system queries and run-time settings.
#include <cstddef>
#include <cstdint>

// Physical memory in bytes; 0 when it cannot be read.
std::int64_t nxpPhysicalMemory();
// Online processor cores as the system reports them (may be 0 when unknown).
int nxpProcessorCount();
// Integer system value by name, the stand-in of the BSD sysctlbyname for the keys the engine
// asks: "hw.ncpu" (online processors) and "hw.memsize" (physical memory in bytes, which needs
// an 8-byte value). Writes *value_p and *size_p and returns 0; -1 for an unknown name, a
// buffer too small for the value or a value the system cannot give.
int nxpSysctlByName(const char* name, void* value_p, std::size_t* size_p);
// Worker-thread count shared by every parallel loop of the engine.
void nxpSetNumThreads(int n);
int nxpGetNumThreads();
// Workers a parallel loop started on the calling thread would get: 1 inside a loop that already
// holds the engine's workers.
int nxpWorkersHere();
// True inside a parallel loop that holds several workers: work begun here can be handed to them
// as tasks, while a new parallel loop would run on the calling thread alone.
bool nxpInsideSharedLoop();
// Distinct worker numbers (omp_get_thread_num()) that work begun on the calling thread may run
// on: inside a parallel loop its team's (tasks may run on any of its threads), else the engine's.
int nxpWorkerSlots();
// Flush-to-zero and denormals-are-zero for the calling thread's SSE unit.
void nxpSetFlushToZero(bool on);
void nxpSetDenormalsAreZero(bool on);
bool nxpFlushToZero();
bool nxpDenormalsAreZero();
// Maps the pages of [p, p + bytes) of private memory for writing at once (their contents kept),
// so that workers writing a fresh buffer piece by piece do not fault them in one by one; a
// no-op where the kernel cannot.
void nxpMapPages(void* p, std::size_t bytes);
// Monotonic clock in seconds.
double nxpMonotonicSeconds();
