/*
 * Turns the unknown pixels of a record's region into alpha, in place in the trimap, by solving a
 * reduced copy and bringing the result back to full size. computeAlphaKDTreePyramid solves a
 * pyramid level through a KDTree and upsamples it level by level. computeAlphaKDTreeHiRes runs
 * such a tree on a nearest-neighbour reduction and passes very small regions to
 * computeAlphaOriginalPyramid, which calls the previous-generation solver; both finish by
 * refitting the alpha to the full-size colours. The tree solvers need prepareTrimap first, because
 * it moves the fixed flag in bit 0 into a separate mask. A region that cannot be solved can end in
 * a thrown int, -5.
 */
#include "maskparallel.h"
#include "maskv3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "CFMatt.h"
#include "KDTree.h"
#include "MaskPyr.h"
#include "maskv2.h"
#include "nxlibutils.h"
#include "nxp/bilateral.h"
#include "nxp/qr.h"
#include "nxp/resize.h"

// Shared between calls: computeAlphaKDTreeHiRes only reads it, while computeAlphaOriginalPyramid
// stores the factor it settled on, so one call can change the reduction of the next.
int downsampleFactor = 0;

namespace {
using G8 = GIMG<unsigned char>;
using GF = GIMG<float>;
unsigned char* px(G8* im, int x, int y) { return im->data + static_cast<std::ptrdiff_t>(y) * im->step + x; }
float* pxf(GF* im, int x, int y) {
    // The step counts bytes even in a float plane, so the row offset is applied to a byte pointer
    // before x is added in floats.
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(im->data) +
                                    static_cast<std::ptrdiff_t>(y) * im->step) +
           x;
}
unsigned char* roiPtr(unsigned char* base, int stride, int x, int y, int bpp) {
    return base + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * bpp;
}

// Counts of keep, cut and unknown pixels of a prepared ROI (K fixed mask, T prepared alpha).
void countKnown(G8& K, G8& T, long long& keep, long long& cut, long long& unknown) {
    long long k = 0, c = 0, u = 0;
    const int w = K.roiWidth, h = K.roiHeight;
#pragma omp parallel for schedule(static) reduction(+ : k, c, u) if (manyPixels(static_cast<long long>(w) * h))
    for (int y = 0; y < h; ++y) {
        const unsigned char* kr = px(&K, 0, y);
        const unsigned char* tr = px(&T, 0, y);
        for (int x = 0; x < w; ++x) {
            // Relies on prepareTrimap having turned a fixed 1 into 0, since a raw 1 would not
            // count as cut. Fixed pixels strictly between 0 and 255 enter none of the totals, so
            // the three can add up to less than w * h.
            if (kr[x] == 0)
                ++u;
            else if (tr[x] == 255)
                ++k;
            else if (tr[x] == 0)
                ++c;
        }
    }
    keep = k;
    cut = c;
    unknown = u;
}

}  // namespace

// Splits each trimap byte: bit 0 becomes the mask K (255 fixed, 0 unknown), and in T it is
// overwritten with a copy of bit 1. A fixed 255 stays 255, a fixed 1 becomes 0, and an unknown 126
// becomes 127. T loses the fixed flag in the process, so a caller that needs the original bytes
// must keep a copy or be able to rebuild them.
void prepareTrimap(G8& T, G8& K) {
    const int w = T.roiWidth, h = T.roiHeight;
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(w) * h))
    for (int y = 0; y < h; ++y) {
        unsigned char* t = px(&T, 0, y);
        unsigned char* k = px(&K, 0, y);
        for (int x = 0; x < w; ++x) {
            const unsigned char v = t[x];
            k[x] = (v & 1) ? 255 : 0;
            t[x] = static_cast<unsigned char>((v & 0xFE) | ((v >> 1) & 1));
        }
    }
}

namespace {
// Uniform values in [0, 0.00025] from one generator seeded with 1.
struct SmallNoise {
    std::uint32_t s = 1;
    float next() {
        // Unsigned arithmetic wraps at 32 bits by definition, and the top 24 bits are scaled to 0
        // to 1. The first value is about 0.236 * 0.00025 = 0.000059. The fixed seed makes every
        // run give the same sequence.
        s = s * 1664525u + 1013904223u;
        return static_cast<float>((s >> 8) * (1.0 / 16777215.0)) * 0.00025f;
    }
};

// Fills positions a resize left at NaN from their nearest written neighbour along the row,
// then along the column.
void fillUnwritten(GF* im) {
    const int w = im->roiWidth, h = im->roiHeight;
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(w) * h))
    for (int y = 0; y < h; ++y) {
        float* r = pxf(im, 0, y);
        int first = -1;
        for (int x = 0; x < w; ++x)
            if (!std::isnan(r[x])) {
                first = x;
                break;
            }
        if (first < 0) continue;
        for (int x = 0; x < first; ++x) r[x] = r[first];
        for (int x = first + 1; x < w; ++x)
            if (std::isnan(r[x])) r[x] = r[x - 1];
    }
    // After the row pass a row is either complete or entirely NaN, so its first pixel tells which.
    // This pass has to run in order, because a row below the first complete one copies the row
    // just above it, which may itself have been filled a moment ago.
    int first = -1;
    for (int y = 0; y < h && first < 0; ++y)
        if (!std::isnan(*pxf(im, 0, y))) first = y;
    if (first < 0) return;
    for (int y = 0; y < h; ++y) {
        if (!std::isnan(*pxf(im, 0, y))) continue;
        const int from = y < first ? first : y - 1;
        std::memcpy(pxf(im, 0, y), pxf(im, 0, from), sizeof(float) * w);
    }
}

// Linear square-pixel enlargement of a float plane, every destination pixel written.
void enlargeLinear(GF* src, GF* dst, double fx, double fy) {
    // The NaN fill has to come before the resize, otherwise pixels that the resize skips could not
    // be told from real results and would hold stale memory.
    for (int y = 0; y < dst->roiHeight; ++y)
        std::fill_n(pxf(dst, 0, y), dst->roiWidth, std::numeric_limits<float>::quiet_NaN());
    nxpResizeSqrPixel_32f_C1R(src->data, src->step, NxpSize{src->roiWidth, src->roiHeight}, dst->data,
                              dst->step, NxpSize{dst->roiWidth, dst->roiHeight}, fx, fy, 0.0, 0.0,
                              NXP_INTER_LINEAR);
    fillUnwritten(dst);
}
}  // namespace

// Picks existing pixels instead of averaging them. This matters for trimaps and masks: the mean of
// 0 and 255 would be a new byte whose bit 0 says nothing true about the pixels. For W = 10 and w =
// 3 the columns read are 0, 3 and 7.
void reduceNearest(const unsigned char* src, int srcStep, int W, int H, int channels, unsigned char* dst,
                   int dstStep, int w, int h) {
    // Destination X samples source round(X * W / w), the nearest-neighbour square-pixel rule
    // with factor w / W, clamped so that every destination pixel gets a source pixel.
    std::vector<int> sx(w);
    const double fx = static_cast<double>(w) / W, fy = static_cast<double>(h) / H;
    for (int x = 0; x < w; ++x) sx[x] = std::min(static_cast<int>(std::floor(x / fx + 0.5)), W - 1);
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(w) * h))
    for (int y = 0; y < h; ++y) {
        const int yy = std::min(static_cast<int>(std::floor(y / fy + 0.5)), H - 1);
        const unsigned char* s = src + static_cast<std::ptrdiff_t>(yy) * srcStep;
        unsigned char* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) d[x * channels + c] = s[sx[x] * channels + c];
    }
}

// A tenth of the shorter side, at least 3, and made odd so that the kernel has a centre pixel: 640
// x 480 gives 48, then 49.
int smoothKernelSize(int w, int h) {
    int k = static_cast<int>(std::max(std::min(0.1f * w, 0.1f * h), 3.0f));
    if (k % 2 == 0) ++k;
    return k;
}

// Returns false and leaves dst untouched when the strength is practically zero, so the caller must
// check before using dst.
bool bilateralSmoothed(const unsigned char* plane, int step, int w, int h, float strength, bool coarse,
                       unsigned char* dst, int dstStep) {
    const int k = smoothKernelSize(w, h);
    const float v = 255.0f * strength;
    if (v <= 0.01f) return false;
    // In coarse mode the kernel is sampled with gaps, which keeps the cost of large kernels down:
    // for 2000 x 1500, k is 151 and the step is 16.
    const int kstep = coarse ? std::max(1, k / 9) : 1;
    // The replicated border is one pixel wider than the filter radius (25 against 24 for k = 49),
    // so windows at the plane's edge read valid memory.
    const int r = static_cast<int>(0.5f * k + 0.5f);
    cv::Mat src(h, w, CV_8UC1, const_cast<unsigned char*>(plane), static_cast<size_t>(step)), ext;
    cv::copyMakeBorder(src, ext, r, r, r, r, cv::BORDER_REPLICATE);
    nxpFilterBilateralGauss_8u_C1R(ext.ptr<unsigned char>(r) + r, static_cast<int>(ext.step), dst, dstStep,
                                   NxpSize{w, h}, k / 2, kstep, v, static_cast<float>(k));
    return true;
}

void smoothAlphaBilateral(unsigned char* plane, int step, int w, int h, float strength, bool coarse) {
    // The result goes through a separate buffer, so the plane keeps its bytes when no smoothing
    // takes place.
    std::vector<unsigned char> out(static_cast<size_t>(w) * h);
    if (!bilateralSmoothed(plane, step, w, h, strength, coarse, out.data(), w)) return;
    for (int y = 0; y < h; ++y)
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * step, &out[static_cast<size_t>(y) * w], w);
}

void computeUpsampled_a1a2a3b_memorySave(G8* T1, G8* I1, G8* I, G8* T) {
    const int w1 = T1->roiWidth, h1 = T1->roiHeight;
    const int W = T->roiWidth, H = T->roiHeight;
    // Work in float planes: 4 guide channels and the alpha, with a small dither so that flat
    // windows keep a well-posed fit.
    std::vector<float> G(static_cast<size_t>(w1) * h1 * 4), A(static_cast<size_t>(w1) * h1);
    for (int y = 0; y < h1; ++y) {
        const unsigned char* g = I1->data + static_cast<std::ptrdiff_t>(y) * I1->step;
        const unsigned char* a = px(T1, 0, y);
        for (int x = 0; x < w1 * 4; ++x) G[static_cast<size_t>(y) * w1 * 4 + x] = g[x] / 255.0f;
        for (int x = 0; x < w1; ++x) A[static_cast<size_t>(y) * w1 + x] = a[x] / 255.0f;
    }
    // One generator runs over all of G and then A, so each value depends on its place in this
    // order; splitting the loops over threads would change the output.
    SmallNoise rng;
    for (float& g : G) g += rng.next();
    for (float& a : A) a += rng.next();

    std::unique_ptr<GF> coef[4];
    for (auto& c : coef) c.reset(new GF(w1, h1));
    // Shifts the 3 x 3 window inward at the edges so that it stays inside: for n = 5, positions 0,
    // 2 and 4 start at 0, 1 and 2. This is what requires n to be at least 3.
    auto start = [](int v, int n) { return v == 0 ? 0 : (v == n - 1 ? v - 2 : v - 1); };
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(w1) * h1 * 64))
    for (int y = 0; y < h1; ++y) {
        float M[13 * 4], rhs[13], sol[4];
        for (int x = 0; x < w1; ++x) {
            const int wx = start(x, w1), wy = start(y, h1);
            int r = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j, ++r) {
                    const size_t q = static_cast<size_t>(wy + i) * w1 + (wx + j);
                    M[4 * r] = G[4 * q];
                    M[4 * r + 1] = G[4 * q + 1];
                    M[4 * r + 2] = G[4 * q + 2];
                    M[4 * r + 3] = 1.0f;
                    rhs[r] = A[q];
                }
            for (int k = 0; k < 4; ++k) {
                for (int c = 0; c < 4; ++c) M[4 * (9 + k) + c] = 0.0f;
                rhs[9 + k] = 0.0f;
            }
            // Four extra equations with a right side of 0 pull the coefficients weakly toward
            // zero. In a flat window the colour columns are nearly multiples of the constant
            // column, and these rows keep the system solvable. The nine pixel equations outweigh
            // them wherever the colours really vary.
            M[4 * 9 + 0] = 0.00031623f;
            M[4 * 10 + 1] = 0.00031623f;
            M[4 * 11 + 2] = 0.00031623f;
            M[4 * 12 + 3] = 0.0016f;
            nxpQRLeastSquares_32f(M, 13, 4, rhs, sol);
            for (int k = 0; k < 4; ++k) *pxf(coef[k].get(), x, y) = sol[k];
        }
    }
    std::unique_ptr<GF> up[4];
    for (int k = 0; k < 4; ++k) {
        up[k].reset(new GF(W, H));
        enlargeLinear(coef[k].get(), up[k].get(), static_cast<double>(W) / w1, static_cast<double>(H) / h1);
        // Each small plane is freed as soon as it has been enlarged, before the next full-size one
        // is allocated. The four enlarged planes together take 16 bytes per pixel of the region.
        coef[k].reset();
    }
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(W) * H))
    for (int y = 0; y < H; ++y) {
        const unsigned char* c = I->data + static_cast<std::ptrdiff_t>(y) * I->step;
        const float *a1 = pxf(up[0].get(), 0, y), *a2 = pxf(up[1].get(), 0, y);
        const float *a3 = pxf(up[2].get(), 0, y), *b = pxf(up[3].get(), 0, y);
        unsigned char* t = px(T, 0, y);
        for (int x = 0; x < W; ++x) {
            // With a1 = 0.5, a2 = 0.25, a3 = 0, b = 0.2 and the colours 200, 100, 50, z * 255 is
            // 100 + 25 + 51 = 176. Every pixel of T is replaced, fixed ones included.
            float z = a1[x] * (c[4 * x] / 255.0f);
            z = z + a2[x] * (c[4 * x + 1] / 255.0f);
            z = z + a3[x] * (c[4 * x + 2] / 255.0f);
            z = z + b[x];
            z = std::min(1.0f, std::max(0.0f, z));
            t[x] = static_cast<unsigned char>(std::nearbyint(z * 255.0f));
        }
    }
}

namespace {
// Frees the tree's nodes and the pyramid on every way out.
struct SolveScope {
    KDTreeNode* root = nullptr;
    ~SolveScope() { KDTree::releaseTree(root); }
};

void splitPlanes(const unsigned char* img, int step, int w, int h, G8* planes[3]) {
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(w) * h))
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = img + static_cast<std::ptrdiff_t>(y) * step;
        unsigned char* d[3] = {px(planes[0], 0, y), px(planes[1], 0, y), px(planes[2], 0, y)};
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) d[c][x] = s[4 * x + c];
    }
}
}  // namespace

void computeAlphaKDTreePyramid(NXMaskParam* p) {
    progressSetup(p->progressCallback, p->progressUser, 20000, 10);
    const int W = p->roiW, H = p->roiH;
    G8 T(W, H, roiPtr(p->trimap, p->trimapStride, p->roiX, p->roiY, 1), p->trimapStride);
    std::unique_ptr<G8> P[3];
    for (auto& q : P) q.reset(new G8(W, H));
    G8* planes[3] = {P[0].get(), P[1].get(), P[2].get()};
    const unsigned char* img = roiPtr(p->image, p->imageStride, p->roiX, p->roiY, 4);
    splitPlanes(img, p->imageStride, W, H, planes);
    // prepareTrimap changes bit 0 of T in place, so the original bytes are kept here for the
    // restore steps below.
    G8 T0(W, H);
    for (int y = 0; y < H; ++y) std::memcpy(px(&T0, 0, y), px(&T, 0, y), W);
    G8 K(W, H);
    prepareTrimap(T, K);

    MaskPyr pyr;
    pyr.build(planes, &K, &T, 1);
    G8* K1 = pyr.img(MaskPyr::kMask, 1);
    G8* T1 = pyr.img(MaskPyr::kAlpha, 1);
    const int w1 = K1->roiWidth, h1 = K1->roiHeight;
    if (p->refineBorder != 0) {
        cv::Mat m(h1, w1, CV_8UC1, K1->data, static_cast<size_t>(K1->step));
        // A refinement pass declares a frame along the region's edge as fixed, so its present
        // alpha serves as known values. The outline is centred on the edge pixels and reaches
        // refineBorder pixels inward from them: with 3 it is 7 thick and fixes columns 0 to 3. The
        // matrix shares K1's memory, so this edits the mask itself.
        cv::rectangle(m, cv::Point(0, 0), cv::Point(w1 - 1, h1 - 1), cv::Scalar(255), 2 * p->refineBorder + 1,
                      cv::LINE_8, 0);
    } else {
        long long keep, cut, unknown;
        countKnown(*K1, *T1, keep, cut, unknown);
        // Without at least one keep and one cut pixel there is nothing to tell foreground from
        // background. prepareTrimap changed nothing but bit 0, so taking that bit from T0 restores
        // the original trimap before the throw.
        if (unknown < 3 || cut < 1 || keep < 1) {
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(W) * H))
            for (int y = 0; y < H; ++y) {
                unsigned char* t = px(&T, 0, y);
                const unsigned char* s = px(&T0, 0, y);
                for (int x = 0; x < W; ++x) t[x] = static_cast<unsigned char>((t[x] & 0xFE) | (s[x] & 1));
            }
            throw -5;
        }
    }
    CFMatt solver;
    // Colour guide of the tree: carried, never read.
    std::unique_ptr<unsigned char[]> guide;
    unsigned char* G = nullptr;
    int gStep = 0;
    // The second image can stand in as the guide only when level 1 is not reduced; otherwise its
    // rows would not match the level, and a buffer of level size is filled instead.
    if (h1 == H && p->image2) {
        G = roiPtr(p->image2, p->image2Stride, p->roiX, p->roiY, 4);
        gStep = p->image2Stride;
    } else {
        guide.reset(new unsigned char[static_cast<size_t>(w1) * h1 * 4]());
        G = guide.get();
        gStep = w1 * 4;
        for (int y = 0; y < h1; ++y)
            for (int x = 0; x < w1; ++x)
                for (int c = 0; c < 3; ++c) G[y * gStep + 4 * x + c] = *px(pyr.img(c, 1), x, y);
    }
    unsigned char* pl1[3] = {pyr.img(0, 1)->data, pyr.img(1, 1)->data, pyr.img(2, 1)->data};
    KDTree tree(K1->data, K1->step, pl1, pyr.img(0, 1)->step, T1->data, T1->step, G, gStep, w1, h1, &solver);
    // Declared after the tree, so it is destroyed first: the nodes are released while the tree,
    // the solver and the pyramid still exist, also when a solve throws.
    SolveScope scope{tree.root};
    tree.constructTree(tree.root);
    tree.checkMemoryUsage(tree.root);
    // Divides by the leaf count, so it has to wait until the tree is built: 4 leaves give 10000 /
    // 36 = 277.
    progressSetRange(20000, 10000 / (9 * tree.leafCount));
    tree.solveLeaves(tree.root, 1);
    tree.solveLeaves(tree.root, 0);
    for (int L = pyr.levels; L >= 1; --L) pyr.upsampleAlpha(L);

    unsigned char* img2 = p->image2 ? roiPtr(p->image2, p->image2Stride, p->roiX, p->roiY, 4) : nullptr;
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(W) * H))
    for (int y = 0; y < H; ++y) {
        unsigned char* t = px(&T, 0, y);
        const unsigned char* s = px(&T0, 0, y);
        for (int x = 0; x < W; ++x) {
            // Fixed pixels get back their exact original byte, and solved ones lose bit 0 (201
            // becomes 200), so odd still means fixed for whoever reads the trimap next. A pixel
            // fixed as 1 or 255 also has its source pixel copied into the second image.
            if (s[x] & 1) {
                t[x] = s[x];
                if (img2 && (s[x] == 1 || s[x] == 255))
                    std::memcpy(img2 + static_cast<std::ptrdiff_t>(y) * p->image2Stride + 4 * x,
                                img + static_cast<std::ptrdiff_t>(y) * p->imageStride + 4 * x, 4);
            } else {
                t[x] = static_cast<unsigned char>(t[x] & 0xFE);
            }
        }
    }
    progressKick();
}

void computeAlphaKDTreeHiRes(NXMaskParam* p, bool smooth, float strength) {
    const int W = p->roiW, H = p->roiH;
    // A factor of 0 means no reduction; a reduced side below 3 leaves no fitting window, so
    // such regions go to the pyramid solver, which reduces less.
    const int f = std::max(downsampleFactor, 1);
    const int w1 = W / f, h1 = H / f;
    // This test has to come before prepareTrimap, because computeAlphaOriginalPyramid expects the
    // untouched trimap with its fixed flags in bit 0.
    if (w1 < 3 || h1 < 3) {
        computeAlphaOriginalPyramid(p, smooth, strength);
        return;
    }
    progressSetup(p->progressCallback, p->progressUser, 20000, 10);
    G8 T(W, H, roiPtr(p->trimap, p->trimapStride, p->roiX, p->roiY, 1), p->trimapStride);
    G8 I(W * 4, H, roiPtr(p->image, p->imageStride, p->roiX, p->roiY, 4), p->imageStride);
    G8 K(W, H);
    prepareTrimap(T, K);
    if (p->refineBorder == 0) {
        long long keep, cut, unknown;
        countKnown(K, T, keep, cut, unknown);
        if (unknown < 3 || cut < 1 || keep < 1) {
            // No copy of the trimap was kept here; the fixed bytes are put back from the brush
            // plane.
            recoverBrushInfo(p);
            throw -5;
        }
    } else {
        const int n = p->refineBorder;
        cv::Mat m(H, W, CV_8UC1, K.data, static_cast<size_t>(K.step));
        // With n = 2 the frame is 11 thick and fixes columns 0 to 5. A side within 10 pixels of
        // the image's own edge is then set back to unknown by a line one pixel further in, which
        // covers the whole width of the frame there.
        cv::rectangle(m, cv::Point(0, 0), cv::Point(W - 1, H - 1), cv::Scalar(255), 4 * n + 3, cv::LINE_8, 0);
        if (p->roiX < 10)
            cv::line(m, cv::Point(1, 1), cv::Point(1, H - 2), cv::Scalar(0), 4 * n + 3, cv::LINE_8, 0);
        if (p->roiY < 10)
            cv::line(m, cv::Point(1, 1), cv::Point(W - 2, 1), cv::Scalar(0), 4 * n + 3, cv::LINE_8, 0);
        if (p->roiX + p->roiW > p->imgW - 10)
            cv::line(m, cv::Point(W - 2, 1), cv::Point(W - 2, H - 2), cv::Scalar(0), 4 * n + 3, cv::LINE_8,
                     0);
        if (p->roiY + p->roiH > p->imgH - 10)
            cv::line(m, cv::Point(1, H - 2), cv::Point(W - 2, H - 2), cv::Scalar(0), 4 * n + 3, cv::LINE_8,
                     0);
        // Runs after the frame is drawn, so that pixels with brush byte 126 are solved even where
        // the frame had fixed them.
        if (p->brush) {
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(W) * H))
            for (int y = 0; y < H; ++y) {
                const unsigned char* b = roiPtr(p->brush, p->brushStride, p->roiX, p->roiY + y, 1);
                unsigned char* k = px(&K, 0, y);
                for (int x = 0; x < W; ++x)
                    if (b[x] == 126) k[x] = 0;
            }
        }
    }
    CFMatt solver;
    G8 K1(w1, h1), T1(w1, h1), I1(w1 * 4, h1);
    // The mask, alpha and image go through the same sampling rule, so each small pixel takes its
    // three parts from one and the same source pixel.
    reduceNearest(K.data, K.step, W, H, 1, K1.data, K1.step, w1, h1);
    reduceNearest(T.data, T.step, W, H, 1, T1.data, T1.step, w1, h1);
    reduceNearest(I.data, I.step, W, H, 4, I1.data, I1.step, w1, h1);
    {
        // The block frees the planes and the tree before the enlargement allocates its full-size
        // float planes.
        std::unique_ptr<G8> P[3];
        for (auto& q : P) q.reset(new G8(w1, h1));
        G8* pl[3] = {P[0].get(), P[1].get(), P[2].get()};
        splitPlanes(I1.data, I1.step, w1, h1, pl);
        unsigned char* pd[3] = {pl[0]->data, pl[1]->data, pl[2]->data};
        unsigned char* g2 = p->image2 ? roiPtr(p->image2, p->image2Stride, p->roiX, p->roiY, 4) : nullptr;
        KDTree tree(K1.data, K1.step, pd, pl[0]->step, T1.data, T1.step, g2, p->image2Stride, w1, h1,
                    &solver);
        SolveScope scope{tree.root};
        tree.constructTree(tree.root);
        tree.checkMemoryUsage(tree.root);
        progressSetRange(20000, 20000 / (9 * tree.leafCount));
        tree.solveLeaves(tree.root, 1);
        tree.solveLeaves(tree.root, 0);
    }
    // Smoothing before the fit evens out the small alpha at full kernel density; the second pass
    // works on the enlarged result with the sparse kernel.
    if (smooth) smoothAlphaBilateral(T1.data, T1.step, w1, h1, strength, false);
    computeUpsampled_a1a2a3b_memorySave(&T1, &I1, &I, &T);
    if (smooth) smoothAlphaBilateral(T.data, T.step, W, H, strength, true);
}


void computeAlphaOriginalPyramid(NXMaskParam* p, bool smooth, float strength) {
    const int W = p->roiW, H = p->roiH;
    // The factor is limited by the region's area and never drops below 2. A region of 1000 x 500
    // allows up to 8, so a stored 4 stays 4 while a stored 0 becomes 2; 400 x 300 gives 1.92,
    // which is raised to 2.
    const int f = static_cast<int>(
        std::max(std::min(static_cast<double>(downsampleFactor), static_cast<double>(W) * H / 62500.0), 2.0));
    downsampleFactor = f;
    const int w1 = W / f, h1 = H / f;
    const int geometry[6] = {p->imgW, p->imgH, p->roiX, p->roiY, p->roiW, p->roiH};
    G8 T(W, H, roiPtr(p->trimap, p->trimapStride, p->roiX, p->roiY, 1), p->trimapStride);
    G8 I(W * 4, H, roiPtr(p->image, p->imageStride, p->roiX, p->roiY, 4), p->imageStride);
    if (w1 < 3 || h1 < 3) {
        // Too small to reduce and fit colour models: solve the region as it is.
        NXMaskParam R{};
        R.image = I.data;
        R.imageStride = I.step;
        R.trimap = T.data;
        R.trimapStride = T.step;
        R.imgW = R.roiW = W;
        R.imgH = R.roiH = H;
        R.refineBorder = p->refineBorder;
        // Without a refinement frame (a fallback of the high-resolution solver) the
        // previous-generation solver may refuse the region; pass that on.
        if (nxKeepCutToAlphaOriginal(&R, 1, geometry) == -5 && p->refineBorder == 0) throw -5;
        return;
    }
    G8 T1(w1, h1), I1(w1 * 4, h1);
    // The trimap is reduced as it is, without prepareTrimap, because the solver called below takes
    // the fixed flag from bit 0.
    reduceNearest(T.data, T.step, W, H, 1, T1.data, T1.step, w1, h1);
    reduceNearest(I.data, I.step, W, H, 4, I1.data, I1.step, w1, h1);
    NXMaskParam R{};
    R.image = I1.data;
    R.imageStride = I1.step;
    R.trimap = T1.data;
    R.trimapStride = T1.step;
    R.imgW = R.roiW = w1;
    R.imgH = R.roiH = h1;
    R.refineBorder = p->refineBorder;
    // With a refinement border a -5 is not passed on, and the work continues with T1 as the solver
    // left it.
    if (nxKeepCutToAlphaOriginal(&R, 1, geometry) == -5 && p->refineBorder == 0) throw -5;
    if (smooth) smoothAlphaBilateral(T1.data, T1.step, w1, h1, strength, false);
    computeUpsampled_a1a2a3b_memorySave(&T1, &I1, &I, &T);
    if (!smooth) return;
    // The smoothed alpha goes to D and not into T, since the blend below needs both versions.
    std::vector<unsigned char> D(static_cast<size_t>(W) * H);
    if (!bilateralSmoothed(T.data, T.step, W, H, strength, true, D.data(), W)) return;
    GF table(13, 13), wmap(W, H);
    for (int y = 0; y < 13; ++y) std::memcpy(pxf(&table, 0, y), kCellWeight[y], sizeof(float) * 13);
    for (int y = 0; y < H; ++y) std::fill_n(pxf(&wmap, 0, y), W, std::numeric_limits<float>::quiet_NaN());
    // Stretches the 13 x 13 weights over the region: smoothing counts fully near the centre and
    // fades to nothing at the edges, where the alpha stays as it was and still meets its
    // surroundings.
    nxpResizeSqrPixel_32f_C1R(table.data, table.step, NxpSize{13, 13}, wmap.data, wmap.step, NxpSize{W, H},
                              W / 13.0, H / 13.0, 0.0, 0.0, NXP_INTER_CUBIC);
    fillUnwritten(&wmap);
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(W) * H))
    for (int y = 0; y < H; ++y) {
        unsigned char* t = px(&T, 0, y);
        const unsigned char* d = &D[static_cast<size_t>(y) * W];
        const float* w = pxf(&wmap, 0, y);
        for (int x = 0; x < W; ++x) {
            // With t = 100, d = 200 and w = 0.75 the result is 25 + 150 = 175. Cubic resampling
            // can push a weight slightly outside 0 to 1, hence the clamp before the cast.
            const float v = t[x] * (1.0f - w[x]) + d[x] * w[x];
            t[x] = static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, std::trunc(v))));
        }
    }
}
