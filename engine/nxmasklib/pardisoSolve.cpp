#include "pardisoSolve.h"

#include <cstring>

#include "nxlibutils.h"
#include "nxp/sparsedirect.h"

namespace {
// The three phases and the release. memoryResult: what a memory error returns (or throws
// by phase when negative); kickAnalysis: a progress kick after the analysis too.
int runPhases(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, bool intoB, int okResult,
              int memoryResult, bool kickAnalysis) {
    NxpSparseSolver* h = nullptr;
    auto fail = [&](int err, int code) {
        nxpSparseSymRelease(h);
        if (err == -2 && memoryResult >= 0) return memoryResult;
        throw code;
    };
    int err = nxpSparseSymAnalyse(&h, n, a, ia, ja);
    if (err != 0) return fail(err, 121);
    if (kickAnalysis) progressKick();
    err = nxpSparseSymFactor(h, a);
    if (err != 0) return fail(err, 122);
    progressKick();
    err = nxpSparseSymSolve(h, nrhs, b, x);
    if (err != 0) return fail(err, 123);
    progressKick();
    nxpSparseSymRelease(h);
    if (intoB) std::memcpy(b, x, sizeof(float) * static_cast<size_t>(n) * static_cast<size_t>(nrhs));
    return okResult;
}
}  // namespace

// The stand-in serves the symmetric types the mask code passes; mtype is not read.
int pardisoSolve(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int /*mtype*/) {
    return runPhases(n, a, ia, ja, b, x, nrhs, true, 0, 1, true);
}

int pardisoSolveStatus(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int /*mtype*/) {
    return runPhases(n, a, ia, ja, b, x, nrhs, true, 1, 0, true);
}

// The stand-in has one ordering and keeps its factors in memory: the same as the status form.
int pardisoSolveOutOfCore(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int /*mtype*/) {
    return runPhases(n, a, ia, ja, b, x, nrhs, true, 1, 0, true);
}

int pardisoSolveStrict(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int /*mtype*/) {
    return runPhases(n, a, ia, ja, b, x, nrhs, false, 1, -1, false);
}
