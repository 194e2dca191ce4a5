/*
 * Solves alpha in a region from colour affinities: 3x3 windows add their pair affinities into
 * per-pixel slots, and the known pixels join them as weighted constraints in one sparse symmetric
 * system. computeAlpha sets the order: erode the known mask, build, solve, write back. Build and
 * solve communicate through entryValues, touched and degree, which solve frees once the matrix
 * exists, so each solve needs a new build. The eroded mask is shared too: solve erodes it once
 * more, and writeSolution must get it in that state to match values to pixels.
 */
#include "maskparallel.h"
#include "CFMatt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "cgsolver.h"
#include "nxborder.h"
#include "nxlibutils.h"
#include "nxp/filter8u.h"
#include "pardisoSolve.h"

namespace {
using G8 = GIMG<unsigned char>;

unsigned char* px(G8* im, int x, int y) { return im->data + static_cast<std::ptrdiff_t>(y) * im->step + x; }

template <typename T>
void release(std::vector<T>& v) {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<T>().swap(v);
}

// Slot of the upper neighbour q = p + (dx, dy): row 0 holds dx 0..2, rows 1 and 2 dx -2..2.
inline int slotOf(int dx, int dy) { return dy == 0 ? dx : 3 + (dy - 1) * 5 + (dx + 2); }

// On a mask of 0 and 255 bytes the sum divided by 255 is the number of known pixels; both callers
// use it that way.
double sumRegion(G8* im, int x0, int y0, int w, int h) {
    double s = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : s) if (manyPixels(static_cast <long long>(w) * h))
    for (int y = y0; y < y0 + h; ++y) {
        const unsigned char* r = px(im, x0, y);
        long long t = 0;
        for (int x = 0; x < w; ++x) t += r[x];
        s += static_cast<double>(t);
    }
    return s;
}
}  // namespace

// Inverse of slotOf. Slot 9 gives dy = 1 + 6 / 5 = 2 and dx = 6 % 5 - 2 = -1, and slotOf(-1, 2) =
// 3 + 5 + 1 = 9. Two pixels of one 3x3 window are at most 2 apart, so 3 + 5 + 5 slots cover the
// half neighbourhood.
void CFMatt::slotOffset(int s, int& dx, int& dy) {
    if (s < 3) {
        dx = s;
        dy = 0;
    } else {
        dy = 1 + (s - 3) / 5;
        dx = (s - 3) % 5 - 2;
    }
}

CFMatt::CFMatt() = default;
CFMatt::~CFMatt() { releaseBuffers(); }

void CFMatt::releaseBuffers() {
    release(entryValues);
    release(touched);
    release(degree);
    release(varIndex);
    release(varKnown);
    release(varAlpha);
    release(solution);
}

// Takes the minimum over 3x3, so zeros (unknown) grow by one pixel: a lone interior zero becomes a
// 3x3 block. The filter reads from a copy with a replicated frame, so edge pixels have neighbours
// and the mask can be overwritten.
void CFMatt::erodeKnown(G8* mask) {
    const int w = mask->roiWidth, h = mask->roiHeight;
    if (w < 1 || h < 1) return;
    G8 t(w + 2, h + 2);
    for (int y = 0; y < h; ++y) std::memcpy(t.data + (y + 1) * t.step + 1, px(mask, 0, y), w);
    replicateBorder_8u(&t, 1, 1, 1, 1);
    nxpFilterMin3x3_8u_C1R(t.data + t.step + 1, t.step, mask->data, mask->step, NxpSize{w, h});
}

// Visits each interior pixel whose mask byte is 0 as a window centre and adds the window's 9 x 9
// affinities to the slots and degrees. Returns 4 before touching the arrays when there is no such
// centre; the factor affects only the size estimate, not the result.
template <typename Sample>
int CFMatt::buildLaplacianWith(G8* mask, int w, int h, int factor, Sample sample, int& entryCount) {
    if (w < 3 || h < 3) return 4;
    const double S = sumRegion(mask, 1, 1, w - 2, h - 2);
    // Unknown centres times the factor. The 0.4 keeps a quotient just below a whole number from
    // being cut to one less. With factor 50 the limit below is passed beyond 8 million centres.
    const long long est =
        (static_cast<long long>(w - 2) * (h - 2) - static_cast<long long>(0.4 + S / 255.0)) * factor;
    entryCount = static_cast<int>(std::min<long long>(est, 0x7fffffff));
    if (est <= 0) return 4;
    if (est > 400000000LL) throw -1;

    const size_t n = static_cast<size_t>(w) * h;
    entryValues.assign(n * kSlots, 0.0f);
    touched.assign(n, 0);
    degree.assign(n, 0.0f);
    regionWidth = w;

    long long appended = 0;
    // Windows three centre rows apart touch disjoint pixel rows, so each phase runs its rows
    // in parallel without two threads adding into one slot.
    for (int phase = 0; phase < 3; ++phase) {
#pragma omp parallel for schedule(dynamic, 1) reduction(+ : appended) if (manyPixels(static_cast<long long>(w) * h * 4))
        for (int y = 1 + phase; y <= h - 2; y += 3) {
            const unsigned char* mrow = px(mask, 0, y);
            for (int x = 1; x <= w - 2; ++x) {
                if (mrow[x] != 0) continue;
                double X[3][9];
                for (int c = 0; c < 3; ++c)
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j) X[c][3 * i + j] = sample(c, x - 1 + j, y - 1 + i);
                double mu[3];
                for (int c = 0; c < 3; ++c) {
                    double s = 0.0;
                    for (int k = 0; k < 9; ++k) s += X[c][k];
                    mu[c] = s / 9.0;
                }
                double C[3][3];
                for (int l = 0; l < 3; ++l)
                    for (int m = 0; m < 3; ++m) {
                        // Covariance as the mean of the products minus the product of the means.
                        double s = 0.0;
                        for (int k = 0; k < 9; ++k) s += X[l][k] * X[m][k];
                        C[l][m] = s / 9.0 - mu[l] * mu[m];
                    }
                // In a window of one flat colour the covariance is zero and could not be inverted;
                // this term leaves a small multiple of the identity.
                for (int l = 0; l < 3; ++l) C[l][l] += epsilon / 9.0;
                // 3x3 inverse by cofactors.
                double I[3][3];
                I[0][0] = C[1][1] * C[2][2] - C[1][2] * C[2][1];
                I[0][1] = C[0][2] * C[2][1] - C[0][1] * C[2][2];
                I[0][2] = C[0][1] * C[1][2] - C[0][2] * C[1][1];
                I[1][0] = C[1][2] * C[2][0] - C[1][0] * C[2][2];
                I[1][1] = C[0][0] * C[2][2] - C[0][2] * C[2][0];
                I[1][2] = C[0][2] * C[1][0] - C[0][0] * C[1][2];
                I[2][0] = C[1][0] * C[2][1] - C[1][1] * C[2][0];
                I[2][1] = C[0][1] * C[2][0] - C[0][0] * C[2][1];
                I[2][2] = C[0][0] * C[1][1] - C[0][1] * C[1][0];
                const double det = C[0][0] * I[0][0] + C[0][1] * I[1][0] + C[0][2] * I[2][0];
                const double id = 1.0 / det;
                for (auto& r : I)
                    for (double& v : r) v *= id;
                // Centring comes after the covariance, which used the raw samples; the affinities
                // below need the differences from the mean.
                for (int c = 0; c < 3; ++c)
                    for (int k = 0; k < 9; ++k) X[c][k] -= mu[c];
                // Product of centred samples and inverse, formed once per pixel so that each of
                // the 81 pairs costs three multiplications.
                double XtI[9][3];
                for (int k = 0; k < 9; ++k)
                    for (int m = 0; m < 3; ++m)
                        XtI[k][m] = X[0][k] * I[0][m] + X[1][k] * I[1][m] + X[2][k] * I[2][m];
                int idx[9];
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) idx[3 * i + j] = (y - 1 + i) * w + (x - 1 + j);
                for (int k = 0; k < 9; ++k) {
                    const int ki = k / 3, kj = k % 3;
                    float* slots = &entryValues[static_cast<size_t>(idx[k]) * kSlots];
                    for (int k2 = 0; k2 < 9; ++k2) {
                        const double g = XtI[k][0] * X[0][k2] + XtI[k][1] * X[1][k2] + XtI[k][2] * X[2][k2];
                        // Affinity (1 + (a - mu) C^-1 (b - mu)) / 9. A flat window has g = 0 and
                        // gives each pair 1/9.
                        const float v = static_cast<float>((g + 1.0) * (1.0 / 9.0));
                        // The degree takes all nine partners, the pixel itself included. Centred
                        // samples sum to zero, so a window adds about 1 to each of its pixels, and
                        // the degree ends near the number of windows covering it, at most 9.
                        degree[idx[k]] += v;
                        // The affinity is symmetric, so only the partner at or after the pixel in
                        // raster order is stored. As w is at least 3, a pixel in a lower window
                        // row always has the larger index, and slotOf never sees a negative dy.
                        if (idx[k2] >= idx[k]) {
                            const int s = slotOf(k2 % 3 - kj, k2 / 3 - ki);
                            slots[s] += v;
                            // The bit records that the slot was reached, which its value cannot
                            // show because affinities may cancel to zero.
                            touched[idx[k]] |= static_cast<std::uint16_t>(1u << s);
                            ++appended;
                        }
                    }
                }
            }
        }
    }
    // Replaces the estimate by the real number of additions, 45 for each window.
    entryCount = static_cast<int>(appended);
    return 0;
}

// Samples are scaled to 0..1, the scale on which epsilon is weighed against the colour variance.
int CFMatt::buildLaplacian(G8* mask, unsigned char* const planes[3], int planeStep, int& entryCount) {
    const double inv255 = 1.0 / 255.0;
    return buildLaplacianWith(
        mask, mask->roiWidth, mask->roiHeight, 50,
        [&](int c, int x, int y) {
            return planes[c][static_cast<std::ptrdiff_t>(y) * planeStep + x] * inv255;
        },
        entryCount);
}

// With factor 81 the size limit is reached at about 4.9 million centres, earlier than for separate
// planes.
int CFMatt::buildLaplacianC3(G8* mask, const unsigned char* image, int imageStep, int& entryCount) {
    const double inv255 = 1.0 / 255.0;
    return buildLaplacianWith(
        mask, mask->roiWidth, mask->roiHeight, 81,
        [&](int c, int x, int y) {
            return image[static_cast<std::ptrdiff_t>(y) * imageStep + 3 * x + c] * inv255;
        },
        entryCount);
}

// The samples are not rescaled, so the effect of epsilon depends on the range of the float images.
// Their step counts bytes.
int CFMatt::buildLaplacian32f(G8* mask, GIMG<float>* const planes[3], int& entryCount) {
    // The region size comes from the first colour image.
    return buildLaplacianWith(
        mask, planes[0]->roiWidth, planes[0]->roiHeight, 81,
        [&](int c, int x, int y) {
            const GIMG<float>* p = planes[c];
            return static_cast<double>(
                reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(p->data) +
                                               static_cast<std::ptrdiff_t>(y) * p->step)[x]);
        },
        entryCount);
}

// For a plane 10 elements wide the gap is 7: three samples are read, then the pointer moves on by
// 10.
void CFMatt::copyWindow3x3_32f(const float* src, int gap, float* out) {
    for (int i = 0; i < 3; ++i, src += 3 + gap)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = src[j];
}
void CFMatt::copyWindow3x3_32f64f(const float* src, int gap, double* out) {
    for (int i = 0; i < 3; ++i, src += 3 + gap)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = src[j];
}
void CFMatt::copyWindow3x3_8u64f(const unsigned char* src, int gap, double* out) {
    for (int i = 0; i < 3; ++i, src += 3 + gap)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = src[j] * (1.0 / 255.0);
}
// The gap counts bytes, not pixels. Channel 1 of the top right pixel moves from src[7] to out[9 +
// 2] = out[11].
void CFMatt::copyWindow3x3C3_8u64f(const unsigned char* src, int gap, double* out) {
    for (int i = 0; i < 3; ++i, src += 9 + gap)
        for (int j = 0; j < 3; ++j)
            for (int c = 0; c < 3; ++c) out[9 * c + 3 * i + j] = src[3 * j + c] * (1.0 / 255.0);
}
void CFMatt::windowIndices3x3(int x, int y, int width, int* out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = (y - 1 + i) * width + (x - 1 + j);
}

// Numbers the mask's zero pixels as variables, assembles the upper triangle of the system in
// compressed rows and solves it directly or by conjugate gradients. The result stays in solution,
// scaled to 0..255 and in variable order, for writeSolution.
void CFMatt::solve(int width, int height, int entryCount, G8* known, G8* mask, G8* alpha) {
    (void)entryCount;
    progressKick();
    long long merged = 0;
    // Set bits are the distinct matrix entries, which sizes the arrays below.
    for (std::uint16_t t : touched) merged += __builtin_popcount(t);
    progressKick();
    // Windows were centred on the mask's zero pixels and reach one pixel further. This second
    // erosion turns those outer pixels into variables as well, so each stored neighbour has an
    // index.
    erodeKnown(mask);
    const double S2 = sumRegion(mask, 0, 0, width, height);
    const long long d = static_cast<long long>(width) * height - static_cast<long long>(S2 / 255.0 + 0.4);
    if (d > 2000000) throw -1;
    const int nv = static_cast<int>(std::max<long long>(d, 0));
    variables = nv;
    const size_t npx = static_cast<size_t>(width) * height;
    varIndex.assign(npx, -1);
    varKnown.assign(static_cast<size_t>(nv), 0);
    varAlpha.assign(static_cast<size_t>(nv), 0);
    std::vector<int> pixelOf(static_cast<size_t>(nv));
    {
        // Raster numbering makes a later pixel a larger variable, which keeps the matrix upper
        // triangular; writeSolution counts in the same order. The bound on i protects the arrays
        // if the mask holds bytes other than 0 and 255.
        int i = 0;
        for (int y = 0; y < height && i < nv; ++y) {
            const unsigned char* m = px(mask, 0, y);
            for (int x = 0; x < width && i < nv; ++x)
                if (m[x] == 0) {
                    const int p = y * width + x;
                    varIndex[p] = i;
                    varKnown[i] = *px(known, x, y);
                    varAlpha[i] = *px(alpha, x, y);
                    pixelOf[i] = p;
                    ++i;
                }
        }
    }
    solution.assign(static_cast<size_t>(nv) + 8, 0.0f);
    const bool haveSlots = !entryValues.empty();
    // Rows of the system: diagonal known + degree - own affinity, off-diagonals -affinity.
    auto buildMatrix = [&](auto* values, int* cols, int* rows) {
        using V = std::remove_pointer_t<decltype(values)>;
        int cnt = 0;
        for (int i = 0; i < nv; ++i) {
            const int p = pixelOf[i];
            // Row starts and columns are 1-based, hence the added ones here and below.
            rows[i] = cnt + 1;
            const std::uint16_t t = haveSlots ? touched[p] : 0;
            // A variable that no window reached keeps just its constraint: known * x = known *
            // alpha / 255.
            if (t == 0) {
                cols[cnt] = i + 1;
                values[cnt++] = static_cast<V>(static_cast<float>(varKnown[i]));
                continue;
            }
            const float* sl = &entryValues[static_cast<size_t>(p) * kSlots];
            // Ascending slots follow raster order, so the columns of a row come out sorted with
            // the diagonal first.
            for (int sidx = 0; sidx < kSlots; ++sidx) {
                if (!(t & (1u << sidx))) continue;
                int dx, dy;
                slotOffset(sidx, dx, dy);
                if (sidx == 0) {
                    cols[cnt] = i + 1;
                    // Known 255, degree 9 and self affinity 1.5 give 262.5. A known byte of 255
                    // far outweighs a degree of at most about 9, which holds the pixel close to
                    // its given alpha without fixing it.
                    values[cnt++] = static_cast<V>(static_cast<float>(varKnown[i]) + degree[p] - sl[0]);
                } else {
                    const int q = varIndex[p + dy * width + dx];
                    if (q < 0) continue;  // cannot happen: every window pixel is a variable
                    cols[cnt] = q + 1;
                    values[cnt++] = static_cast<V>(-sl[sidx]);
                }
            }
        }
        rows[nv] = cnt + 1;
    };
    // Frees the build arrays before the solver takes its own memory. It must follow buildMatrix,
    // which reads all four.
    auto dropBuild = [&]() {
        release(degree);
        release(entryValues);
        release(touched);
        release(varIndex);
    };
    // The added nv leaves room for the lone diagonal of rows without any slot.
    const size_t cap = static_cast<size_t>(merged) + static_cast<size_t>(nv) + 8;
    if (useDirect) {
        std::vector<float> values, x;
        std::vector<int> cols, rows;
        try {
            values.resize(cap);
            cols.resize(cap);
            rows.resize(static_cast<size_t>(nv) + 8);
        } catch (const std::bad_alloc&) {
            releaseBuffers();
            throw 130;
        }
        // The right-hand side is placed in solution, and the final scaling reads the result from
        // that same array.
        for (int i = 0; i < nv; ++i)
            solution[i] = static_cast<float>(varKnown[i]) * static_cast<float>(varAlpha[i]) / 255.0f;
        buildMatrix(values.data(), cols.data(), rows.data());
        dropBuild();
        progressKick();
        int r = 0;
        if (nv > 0) {
            try {
                x.resize(static_cast<size_t>(nv) + 8);
            } catch (const std::bad_alloc&) {
                releaseBuffers();
                throw 130;
            }
            r = pardisoSolve(nv, values.data(), rows.data(), cols.data(), solution.data(), x.data(), 1, -2);
        }
        if (r != 0) {
            releaseBuffers();
            throw 124 + r;
        }
    } else {
        std::vector<double> values, x, rhs, work;
        std::vector<int> cols, rows;
        try {
            values.resize(cap);
            cols.resize(cap);
            rows.resize(static_cast<size_t>(nv) + 8);
            x.resize(static_cast<size_t>(nv) + 8);
            rhs.resize(static_cast<size_t>(nv) + 8);
        } catch (const std::bad_alloc&) {
            releaseBuffers();
            throw 130;
        }
        // The present alpha is the starting guess. Alpha 51 with known 255 gives x = 0.2 and a
        // right-hand side of 51; unknown pixels get 0 there.
        for (int i = 0; i < nv; ++i) {
            x[i] = varAlpha[i] / 255.0;
            rhs[i] = x[i] * varKnown[i];
        }
        buildMatrix(values.data(), cols.data(), rows.data());
        dropBuild();
        progressKick();
        try {
            work.resize(4 * static_cast<size_t>(nv) + 8);
        } catch (const std::bad_alloc&) {
            releaseBuffers();
            throw 130;
        }
        const int m = std::min(nv, 500);
        int r = 0;
        if (nv > 0) {
            // A coarse solve comes first, and the second call continues from its x with a
            // tolerance a hundred times tighter; each gets at most 500 iterations.
            cgSolvePrecond(nv, values.data(), rows.data(), cols.data(), rhs.data(), x.data(), 0.001,
                           work.data(), m);
            r = cgSolvePrecond(nv, values.data(), rows.data(), cols.data(), rhs.data(), x.data(), 0.00001,
                               work.data(), m);
        }
        if (r < 0) {
            releaseBuffers();
            throw 124 + r;
        }
        for (int i = 0; i < nv; ++i) solution[i] = static_cast<float>(x[i]);
    }
    // The constraints are soft and affinities can be negative, so values may leave 0..1; the clamp
    // makes the byte conversion in writeSolution valid.
    for (int i = 0; i < nv; ++i) {
        const float v = solution[i] * 255.0f;
        solution[i] = v > 255.0f ? 255.0f : (v < 0.0f ? 0.0f : v);
    }
}

// The counter advances for known variables too, although only unknown pixels are written; skipping
// them would shift all later values. The conversion truncates, so 127.9 is stored as 127.
void CFMatt::writeSolution(const float* values, int width, int height, G8* known, G8* mask, G8* alpha) {
    long long i = 0;
    for (int y = 0; y < height; ++y) {
        const unsigned char* m = px(mask, 0, y);
        const unsigned char* k = px(known, 0, y);
        unsigned char* a = px(alpha, 0, y);
        for (int x = 0; x < width; ++x) {
            if (m[x] != 0) continue;
            if (i >= variables) return;
            const float v = values[i++];
            if (k[x] == 0) a[x] = static_cast<unsigned char>(static_cast<int>(v));
        }
    }
}

int CFMatt::computeAlpha(unsigned char* const planes[3], int planeStep, int width, int height,
                         unsigned char* known, int knownStep, unsigned char* alpha, int alphaStep) {
    G8 K(width, height, known, knownStep);
    G8 A(width, height, alpha, alphaStep);
    std::unique_ptr<G8> E(new G8(width, height));
    // Erosion works on this copy, so the caller's known bytes stay intact and can still serve as
    // constraint weights and as the write filter.
    for (int y = 0; y < height; ++y) std::memcpy(px(E.get(), 0, y), px(&K, 0, y), width);
    erodeKnown(E.get());
    int n = 0;
    const int r = buildLaplacian(E.get(), planes, planeStep, n);
    if (r != 0) {
        E.reset();
        return r;
    }
    solve(width, height, n, &K, E.get(), &A);
    writeSolution(solution.data(), width, height, &K, E.get(), &A);
    release(solution);
    E.reset();
    return 0;
}
