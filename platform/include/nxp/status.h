#pragma once
// Status codes of the stand-in layer. 0 is success; negative values are errors, as the
// callers of the vector library test them.
enum NxpStatus {
    nxpStsNoErr = 0,
    nxpStsSizeErr = -6,
    nxpStsNullPtrErr = -8,
    nxpStsMemAllocErr = -9,
    nxpStsStepErr = -14,
    nxpStsBadArgErr = -5,
    nxpStsDivisorErr = -51,
};

struct NxpSize {
    int width;
    int height;
};
