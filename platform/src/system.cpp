#include "nxp/system.h"

#include <omp.h>
#include <time.h>
#include <unistd.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include <algorithm>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/core/parallel/backend/parallel_for.openmp.hpp>

std::int64_t nxpPhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<std::int64_t>(pages) * size;
}

int nxpProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 0;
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
    cv::setNumThreads(n);
}

int nxpGetNumThreads() { return omp_get_max_threads(); }

int nxpWorkerSlots() { return omp_in_parallel() ? omp_get_num_threads() : std::max(1, omp_get_max_threads()); }

int nxpWorkersHere() {
    return omp_get_active_level() >= omp_get_max_active_levels() ? 1 : std::max(1, omp_get_max_threads());
}

void nxpSetFlushToZero(bool on) { _MM_SET_FLUSH_ZERO_MODE(on ? _MM_FLUSH_ZERO_ON : _MM_FLUSH_ZERO_OFF); }
void nxpSetDenormalsAreZero(bool on) {
    _MM_SET_DENORMALS_ZERO_MODE(on ? _MM_DENORMALS_ZERO_ON : _MM_DENORMALS_ZERO_OFF);
}
bool nxpFlushToZero() { return _MM_GET_FLUSH_ZERO_MODE() == _MM_FLUSH_ZERO_ON; }
bool nxpDenormalsAreZero() { return _MM_GET_DENORMALS_ZERO_MODE() == _MM_DENORMALS_ZERO_ON; }

double nxpMonotonicSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}
