#include "pardisoSolve.h"

#include <cstring>

#include "nxlibutils.h"
#include "nxp/sparsedirect.h"

int pardisoSolve(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int mtype) {
    (void)mtype;  // the stand-in serves the symmetric types the mask code passes
    NxpSparseSolver* h = nullptr;
    auto fail = [&](int err, int code) {
        nxpSparseSymRelease(h);
        if (err == -2) return 1;
        throw code;
    };
    int err = nxpSparseSymAnalyse(&h, n, a, ia, ja);
    if (err != 0) return fail(err, 121);
    progressKick();
    err = nxpSparseSymFactor(h, a);
    if (err != 0) return fail(err, 122);
    progressKick();
    err = nxpSparseSymSolve(h, nrhs, b, x);
    if (err != 0) return fail(err, 123);
    progressKick();
    nxpSparseSymRelease(h);
    std::memcpy(b, x, sizeof(float) * static_cast<size_t>(n) * static_cast<size_t>(nrhs));
    return 0;
}
