// Re-solve of an existing alpha and its contrast pass.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "CFMatt.h"
#include "nxborder.h"
#include "nxlibutils.h"
#include "nxp/arith8u.h"
#include "nxp/filter8u.h"

namespace {
using G8 = GIMG<unsigned char>;
unsigned char* px(G8* im, int x, int y) { return im->data + static_cast<std::ptrdiff_t>(y) * im->step + x; }

// Copies row by row because the two steps may differ. The size comes from src, so dst must be at
// least as large.
void copyPlane(G8* src, G8* dst) {
    for (int y = 0; y < src->roiHeight; ++y) std::memcpy(px(dst, 0, y), px(src, 0, y), src->roiWidth);
}
}  // namespace

// Maps low..high onto 0..255 in place, with a factor in 1/64 units. For low 20 and high 224, d is
// 204 and f is 80, so 224 becomes 204 * 80 / 64 = 255.
void CFMatt::stretchRange(G8* A) const {
    const int d = int(high) - int(low);
    // Nothing to stretch for the full range; a range of 0 or less has no stretch either.
    if (d >= 255 || d <= 0) return;
    // 16320 is 255 * 64, matching the final shift by 6. The cap keeps f within an unsigned char
    // when d is below 64.
    const int f = std::min(16320 / d, 255);
    const NxpSize roi{A->roiWidth, A->roiHeight};
    nxpSubC_8u_C1IR(low, A->data, A->step, roi);
    nxpMulC_8u_C1IRSfs(static_cast<unsigned char>(f), A->data, A->step, roi, 6);
}

// Returns 2 for an unsuitable area before A is touched. Later failures leave A already stretched.
int CFMatt::refineFirstPass(unsigned char* const planes[3], int planeStep, int w, int h, G8* A) {
    const long long area = static_cast<long long>(w) * h;
    if (area < 10 || area > 25000000) return 2;
    G8 K(w, h), E(w, h);
    stretchRange(A);
    for (int y = 0; y < h; ++y) {
        const unsigned char* a = px(A, 0, y);
        unsigned char* k = px(&K, 0, y);
        // Only the exact end values count as known, which is why the stretch has to come first.
        for (int x = 0; x < w; ++x) k[x] = (a[x] == 0 || a[x] == 255) ? 255 : 0;
    }
    progressKick();
    // E is eroded in place while K keeps the full known set; solve and writeSolution need both.
    copyPlane(&K, &E);
    erodeKnown(&E);
    int n = 0;
    const int r = buildLaplacian(&E, planes, planeStep, n);
    if (r != 0) return r;
    progressKick();
    solve(w, h, n, &K, &E, A);
    progressKick();
    writeSolution(solution.data(), w, h, &K, &E, A);
    // Frees the member's memory, which clear() would keep reserved.
    std::vector<float>().swap(solution);
    return 0;
}

// Same sequence for float colours with 8-bit alpha, but without the lower limit on the area.
int CFMatt::refineFirstPass32f(GIMG<float>* const planes[3], G8* A) {
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    if (static_cast<long long>(w) * h > 25000000) return 2;
    G8 K(w, h), E(w, h);
    stretchRange(A);
    for (int y = 0; y < h; ++y) {
        const unsigned char* a = px(A, 0, y);
        unsigned char* k = px(&K, 0, y);
        for (int x = 0; x < w; ++x) k[x] = (a[x] == 0 || a[x] == 255) ? 255 : 0;
    }
    progressKick();
    copyPlane(&K, &E);
    erodeKnown(&E);
    int n = 0;
    const int r = buildLaplacian32f(&E, planes, n);
    if (r != 0) return r;
    progressKick();
    solve(w, h, n, &K, &E, A);
    progressKick();
    writeSolution(solution.data(), w, h, &K, &E, A);
    std::vector<float>().swap(solution);
    return 0;
}

// Pushes alpha away from its blurred value, more strongly where the local range is small. With a
// threshold of 0.5, v is 32; a range of 55 gives q = 25 + 64 = 89, a gain of about 1.39. Alpha 100
// over a blur of 90 then becomes 90 + 14 = 104. At range 255 the gain is 1 and alpha stays as it
// is.
void CFMatt::refineSecondPass(G8* a) {
    const int w = a->roiWidth, h = a->roiHeight;
    G8 G(w, h), Er(w, h), Di(w, h), Q(w, h), N(w, h), P(w, h);
    // The filters skip a border of one or two pixels. Starting from copies makes blur and alpha
    // equal there, so the border comes out unchanged.
    copyPlane(a, &G);
    copyPlane(a, &Er);
    copyPlane(a, &Di);
    if (w > 4 && h > 4)
        nxpFilterGauss5x5_8u_C1R(px(a, 2, 2), a->step, px(&G, 2, 2), G.step, NxpSize{w - 4, h - 4});
    if (w > 2 && h > 2) {
        nxpFilterMin3x3_8u_C1R(px(a, 1, 1), a->step, px(&Er, 1, 1), Er.step, NxpSize{w - 2, h - 2});
        nxpFilterMax3x3_8u_C1R(px(a, 1, 1), a->step, px(&Di, 1, 1), Di.step, NxpSize{w - 2, h - 2});
    }
    const NxpSize roi{w, h};
    const unsigned v = std::min(255u, static_cast<unsigned>(64.0f * secondPassThreshold));
    for (int y = 0; y < h; ++y) {
        const unsigned char *ar = px(a, 0, y), *gr = px(&G, 0, y), *er = px(&Er, 0, y), *dr = px(&Di, 0, y);
        unsigned char *qr = px(&Q, 0, y), *nr = px(&N, 0, y), *pr = px(&P, 0, y);
        for (int x = 0; x < w; ++x) {
            const unsigned range = dr[x] - er[x];
            const unsigned q = std::min(255u, nxpRoundShiftEven((255u - range) * v, 8) + 64u);
            qr[x] = static_cast<unsigned char>(q);
            // The signed difference is split in two because the arithmetic is unsigned; at most
            // one part is non-zero.
            const unsigned neg = gr[x] > ar[x] ? gr[x] - ar[x] : 0u;
            const unsigned pos = ar[x] > gr[x] ? ar[x] - gr[x] : 0u;
            nr[x] = static_cast<unsigned char>(std::min(255u, nxpRoundShiftEven(neg * q, 6)));
            pr[x] = static_cast<unsigned char>(std::min(255u, nxpRoundShiftEven(pos * q, 6)));
        }
    }
    (void)roi;
    for (int y = 0; y < h; ++y) {
        unsigned char* ar = px(a, 0, y);
        const unsigned char *gr = px(&G, 0, y), *nr = px(&N, 0, y), *pr = px(&P, 0, y);
        for (int x = 0; x < w; ++x) {
            const int up = std::min(255, gr[x] + pr[x]);
            ar[x] = static_cast<unsigned char>(std::max(0, up - nr[x]));
        }
    }
}

int CFMatt::refineAlpha(unsigned char* const planes[3], int planeStep, int width, int height,
                        unsigned char* alpha, int alphaStep) {
    G8 caller(width, height, alpha, alphaStep);
    // Both passes work on this copy, so the caller's plane is written once, at the end.
    std::unique_ptr<G8> T(new G8(width, height));
    copyPlane(&caller, T.get());
    refineFirstPass(planes, planeStep, width, height, T.get());
    progressKick();
    if (secondPassThreshold > 0.2f) refineSecondPass(T.get());
    copyPlane(T.get(), &caller);
    T.reset();
    return 0;
}

// Marks settled pixels in known and the opaque ones alone in work. Without stretching, low 10 and
// high 245 turn alpha 8 into 255 and 0, 250 into 255 and 255, and 128 into 0 and 0. With stretch,
// alpha itself is changed too.
void CFMatt::knownFromAlpha(bool stretch, G8* alpha, G8* known, G8* work) const {
    const int w = alpha->roiWidth, h = alpha->roiHeight;
    if (stretch) stretchRange(alpha);
    // After stretching, the old limits have moved to the ends of the range.
    const int lo = stretch ? 0 : low, hi = stretch ? 255 : high;
    for (int y = 0; y < h; ++y) {
        const unsigned char* a = px(alpha, 0, y);
        unsigned char* k = px(known, 0, y);
        unsigned char* wk = px(work, 0, y);
        for (int x = 0; x < w; ++x) {
            k[x] = a[x] <= lo ? 255 : 0;
            wk[x] = a[x] >= hi ? 255 : 0;
            k[x] |= wk[x];
        }
    }
}
