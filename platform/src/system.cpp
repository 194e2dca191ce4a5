/*
 * Wraps the operating system, OpenMP and the SSE control register behind small functions: memory
 * and processor counts, thread settings, denormal handling, page mapping and a clock. The thread
 * queries depend on where they are called, since inside a parallel region they describe the
 * current team or nesting level. Failed size queries give 0, which the lookup by name turns into
 * -1.
 */
#include "nxp/system.h"

#include <omp.h>
#include <time.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/core/parallel/backend/parallel_for.openmp.hpp>

std::int64_t nxpPhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    // Widened before multiplying so that the product is formed in 64 bits: 4194304 pages of 4096
    // bytes are 17179869184 bytes.
    return static_cast<std::int64_t>(pages) * size;
}

int nxpProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 0;
}

int nxpSysctlByName(const char* name, void* value_p, std::size_t* size_p) {
    if (!name || !value_p || !size_p) return -1;
    // The buffer may be larger than the value but not smaller; on success *size_p becomes the size
    // written, and on failure neither output is touched. "hw.ncpu" delivers an int, "hw.memsize" a
    // 64-bit integer.
    auto give = [&](auto v) {
        if (*size_p < sizeof v) return -1;
        std::memcpy(value_p, &v, sizeof v);
        *size_p = sizeof v;
        return 0;
    };
    if (std::strcmp(name, "hw.ncpu") == 0) {
        const int n = nxpProcessorCount();
        return n > 0 ? give(n) : -1;
    }
    if (std::strcmp(name, "hw.memsize") == 0) {
        const std::int64_t bytes = nxpPhysicalMemory();
        return bytes > 0 ? give(bytes) : -1;
    }
    return -1;
}

void nxpSetNumThreads(int n) {
    if (n < 1) n = 1;
    omp_set_num_threads(n);
    // OpenCV's own parallel loops (filters, resize) run on the same OpenMP workers, so that no
    // second pool competes for the cores, and a call from inside a parallel loop stays on its
    // thread.
    static const bool shared = [] {
        cv::parallel::setParallelForBackend(std::make_shared<cv::parallel::openmp::ParallelForBackend>());
        return true;
    }();
    (void)shared;
    // Comes after the backend is installed, so that the count reaches the backend in use.
    cv::setNumThreads(n);
}

int nxpGetNumThreads() { return omp_get_max_threads(); }

// The team size refers to the innermost region, so a nested region that runs on one thread gives
// false even though an outer one is active.
bool nxpInsideSharedLoop() { return omp_in_parallel() && omp_get_num_threads() > 1; }

int nxpWorkerSlots() {
    return omp_in_parallel() ? omp_get_num_threads() : std::max(1, omp_get_max_threads());
}

int nxpWorkersHere() {
    // Once the nesting limit is reached, a further parallel region gets a single thread. With a
    // limit of 1, this gives the full count outside a region and 1 inside an active one.
    return omp_get_active_level() >= omp_get_max_active_levels() ? 1 : std::max(1, omp_get_max_threads());
}

// Both modes live in the MXCSR register, which each thread has for itself, so a call affects only
// the calling thread. This one concerns denormal results, the next one denormal inputs.
void nxpSetFlushToZero(bool on) { _MM_SET_FLUSH_ZERO_MODE(on ? _MM_FLUSH_ZERO_ON : _MM_FLUSH_ZERO_OFF); }
void nxpSetDenormalsAreZero(bool on) {
    _MM_SET_DENORMALS_ZERO_MODE(on ? _MM_DENORMALS_ZERO_ON : _MM_DENORMALS_ZERO_OFF);
}
bool nxpFlushToZero() { return _MM_GET_FLUSH_ZERO_MODE() == _MM_FLUSH_ZERO_ON; }
bool nxpDenormalsAreZero() { return _MM_GET_DENORMALS_ZERO_MODE() == _MM_DENORMALS_ZERO_ON; }

void nxpMapPages(void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (!p || bytes == 0 || page == 0) return;
    // Widens the range to whole pages, as madvise needs an aligned start. With 4096-byte pages,
    // 100 bytes at address 5000 become 4096 to 8192. Neighbouring data on those pages keeps its
    // contents.
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    const std::uintptr_t e = (reinterpret_cast<std::uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
    // Pieces on the boundaries of the kernel's page tables (2 MB), each mapped by one worker.
    constexpr std::uintptr_t kPiece = std::uintptr_t(2) << 20;
    const std::uintptr_t first = a & ~(kPiece - 1);
    // For a range from 3 MB to 7 MB, first is 2 MB and there are three pieces, clipped below to
    // 3-4, 4-6 and 6-7 MB. With fewer than four pieces the calling thread does them all.
    const long pieces = static_cast<long>((e - first + kPiece - 1) / kPiece);
#pragma omp parallel for schedule(static) if (pieces >= 4)
    for (long k = 0; k < pieces; ++k) {
        const std::uintptr_t s0 = std::max(a, first + static_cast<std::uintptr_t>(k) * kPiece);
        const std::uintptr_t s1 = std::min(e, first + static_cast<std::uintptr_t>(k + 1) * kPiece);
        // Failure (an older kernel) only means the pages come in on first touch as usual.
        if (s0 < s1) (void)madvise(reinterpret_cast<void*>(s0), s1 - s0, MADV_POPULATE_WRITE);
    }
#else
    (void)p;
    (void)bytes;
#endif
}

double nxpMonotonicSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The starting point of this clock is arbitrary, so only differences between two readings mean
    // anything.
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}
