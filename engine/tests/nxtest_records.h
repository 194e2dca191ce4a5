#pragma once
// Small helpers for tests that build engine records by hand.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "nxeffects.h"

namespace nxtest {

// An owned record whose samples come from f(plane, x, y).
inline NXPImage makeRecord(int type, int w, int h, int planes, const std::function<int(int, int, int)>& f) {
    NXPImage r{};
    r.origImInfo = NXROI{1, 0, 0, 0, 0};
    nxNXPImageReAlloc(&r, type, w, h, planes);
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                char* row = static_cast<char*>(r.plane[p]) + y * r.step;
                if (type == IMTYPE_8U)
                    reinterpret_cast<unsigned char*>(row)[x] = static_cast<unsigned char>(f(p, x, y));
                else
                    reinterpret_cast<short*>(row)[x] = static_cast<short>(f(p, x, y));
            }
    return r;
}

inline NXPImage constRecord(int type, int w, int h, int planes, int v) {
    return makeRecord(type, w, h, planes, [v](int, int, int) { return v; });
}

inline int sample(const NXPImage& r, int p, int x, int y) {
    const char* row = static_cast<const char*>(r.plane[p]) + y * r.step;
    return r.type == IMTYPE_8U ? reinterpret_cast<const unsigned char*>(row)[x]
                               : reinterpret_cast<const short*>(row)[x];
}

// Largest absolute difference of two records' samples over all planes.
inline int maxDiff(const NXPImage& a, const NXPImage& b) {
    int worst = 0;
    for (int p = 0; p < a.numPlane; ++p)
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                worst = std::max(worst, std::abs(sample(a, p, x, y) - sample(b, p, x, y)));
    return worst;
}

// Releases the planes of records built above (and of outputs the engine allocated).
struct Releaser {
    std::initializer_list<NXPImage*> records;
    ~Releaser() {
        for (NXPImage* r : records) nxNXPImageReAlloc(r, IMTYPE_16S, 0, 0, 0);
    }
};

}  // namespace nxtest
