/*
 * Hands out row-padded image planes and aligned blocks from the C heap; a shared countdown can
 * make plane requests fail on purpose.
 */
#include "nxp/alloc.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<int> allocationsBeforeFailure{-1};
}  // namespace

void nxpFailImageAllocationsAfter(int n) { allocationsBeforeFailure = n < 0 ? -1 : n; }

void* nxpMallocImage(int width, int height, int elemSize, int* step_p) {
    if (width <= 0 || height <= 0 || elemSize <= 0 || !step_p) return nullptr;
    // After a setting of 2, two valid requests pass and later ones fail, because the counter is
    // put back to 0.
    if (allocationsBeforeFailure.load() >= 0 && allocationsBeforeFailure.fetch_sub(1) <= 0) {
        allocationsBeforeFailure = 0;
        return nullptr;
    }
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(elemSize);
    // Padding keeps every row 32-byte aligned: 33 bytes give a step of 64.
    const std::size_t step = (row + 31) / 32 * 32;
    if (step > 0x7fffffffu) return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, 32, step * static_cast<std::size_t>(height)) != 0) return nullptr;
    *step_p = static_cast<int>(step);
    return p;
}

void nxpFree(void* p) { std::free(p); }

void* nxpAlignedMalloc(std::size_t bytes) {
    // A zero size yields null, just as exhausted memory does.
    if (bytes == 0) return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, 64, bytes) != 0) return nullptr;
    return p;
}

void nxpAlignedFree(void* p) { std::free(p); }
