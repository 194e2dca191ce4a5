/*
 * Plans how a length is split into overlapping tiles, computes the weights that blend the
 * overlaps, and manages byte buffers with a guard byte. The planners choose between one, two or
 * many tiles and may enlarge a tile beyond the image, which the walkers handle by shifting or
 * cropping. A guard buffer must go from create() to release(), since only the record knows which
 * allocator owns the memory.
 */
#include "TileLayout.h"

#include <omp.h>

#include <algorithm>
#include <exception>
#include <new>

#include "img.h"
#include "nxp/signal.h"

int roundUp16(int v) { return v % 16 == 0 ? v : (v / 16) * 16 + 16; }
int roundUp2(int v) { return v % 2 == 0 ? v : (v / 2) * 2 + 2; }

int computeTileLayout(int length, int blockSize, int* tile, int* step, float overlap) {
    const float c = 1.0f - overlap;
    if (length < static_cast<int>(1.5f * static_cast<float>(blockSize))) {
        *tile = *step = roundUp16(length);
        return 1;
    }
    if (length < static_cast<int>(static_cast<double>(2.0f * static_cast<float>(blockSize) * c) * 1.5)) {
        *tile = roundUp16(static_cast<int>(length * 0.5 / static_cast<double>(c)));
        *step = roundUp16(length / 2);
        return 2;
    }
    const int t = roundUp16(blockSize);
    *tile = t;
    // With length 2048, block 512 and overlap 0.25, q is 1536 / 384 = 4, so n = 5 and the step is
    // 385; the + 1 makes the last tile reach the end.
    const float q = static_cast<float>(length - t) / (static_cast<float>(t) * c);
    const int n = std::max(2, static_cast<int>(static_cast<double>(q) + 0.85) + 1);
    int s = (length - t) / (n - 1) + 1;
    if (s >= t) s = static_cast<int>(static_cast<float>(t) * c);
    *step = s;
    return n;
}

int computeTileLayoutOverlap(int length, int blockSize, int overlap, int* tile, int* step) {
    if (length < static_cast<int>(1.25f * static_cast<float>(blockSize))) {
        *tile = *step = length;
        return 1;
    }
    if (length < static_cast<int>(1.25f * static_cast<float>(2 * blockSize))) {
        const int h = length / 2;
        *tile = roundUp2(overlap + h);
        *step = roundUp2(h);
        return 2;
    }
    // The remainder and the final overlap are spread over the steps, so tiles can exceed
    // blockSize: length 1000, block 256 and overlap 32 give n = 4, step 258 and tile 290.
    const int n = static_cast<int>(static_cast<double>(length) / (blockSize - overlap) + 0.5);
    const int q = length / n, r = length - q * n;
    const int s = q + std::max(0, (overlap + r) / n);
    *tile = roundUp2(overlap + s);
    *step = s;
    return n;
}

std::vector<float> makeBlendRamp(int L, float shape) {
    if (L <= 0) return {};
    if (L == 1) return {0.5f};
    if (L == 2) return {0.33333f, 0.66667f};
    if (L == 3) return {0.25f, 0.5f, 0.75f};
    std::vector<float> w(static_cast<std::size_t>(L), 1.0f);
    if (shape < 0.0f) {
        nxpsWinBlackman_32f_I(w.data(), L, shape);
        const float w0 = w[0];
        for (float& v : w) v -= w0;
    }
    // Negative weights would make the running sum fall, so they are removed before the ramp is
    // accumulated and scaled to 0..1.
    for (float& v : w) v = std::max(0.0f, v);
    for (int k = 1; k < L; ++k) w[k] = w[k - 1] + w[k];
    const float lo = w[0], span = w[L - 1] - w[0];
    for (float& v : w) v = (v - lo) / span;
    return w;
}

CGuardBuffer* CGuardBuffer::create(std::size_t S, NxAllocFn alloc, NxFreeFn free, void* userData) {
    auto* b = new CGuardBuffer;
    b->alloc = alloc;
    b->free = free;
    b->userData = userData;
    if (alloc && free) {
        b->data = static_cast<unsigned char*>(alloc(S + 1, userData));
        b->external = b->data != nullptr;
    }
    if (!b->data) {
        try {
            b->data = new unsigned char[S + 1];
        } catch (...) {
            delete b;
            throw;
        }
    }
    b->data[S] = 109;
    b->guardIndex = static_cast<int>(S);
    return b;
}

void CGuardBuffer::release(CGuardBuffer* b) {
    if (!b) return;
    if (b->data) {
        if (b->data[b->guardIndex] != 109) {
            // A throw while another failure unwinds (a walker's destructor) or inside a parallel
            // region would end the process: the damage is kept for the export to report.
            if (std::uncaught_exceptions() == 0 && omp_get_level() == 0) throw 104;
            nx::imgGuardDamage().fetch_add(1);
        }
        // Memory has to return to the allocator it came from, which after a fallback is the heap.
        if (b->external)
            b->free(b->data, b->userData);
        else
            delete[] b->data;
    }
    delete b;
}
