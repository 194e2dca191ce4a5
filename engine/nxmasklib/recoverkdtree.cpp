// Foreground colour recovery cut into KD-tree leaf windows, and the cell sampling and
// pyramid hole filling of a reduced-resolution recovery.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "CFMatt.h"
#include "KDTree.h"
#include "maskperi.h"
#include "maskv3.h"
#include "nxlibutils.h"

namespace {
// Both step and x count bytes, so callers with four-byte pixels pass 4 * x. The row offset is
// widened before the multiplication, which keeps large planes from overflowing int.
unsigned char* at(unsigned char* base, int step, int x, int y) {
    return base + static_cast<std::ptrdiff_t>(y) * step + x;
}
unsigned char* at(G8* im, int x, int y) { return at(im->data, im->step, x, y); }

// Expects the output of prepareTrimap: D is 255 on fixed pixels and 0 on pixels to compute, while
// T holds 0 for cut, 255 for keep and 127 for compute. Returns 1 after a solve and also when the
// ROI has too little in it to solve.
int recoverLeaves(NXMaskParam* p, G8& T, G8* work, G8* const planes[3], G8* D) {
    const int w = T.roiWidth, h = T.roiHeight;
    if (p->refineBorder != 0) {
        cv::Mat d(h, w, CV_8U, D->data, D->step);
        // The line is centred on the ROI edge, so only about half its thickness falls inside:
        // refineBorder = 3 gives thickness 10 and a frame of roughly five pixels that counts as
        // fixed.
        cv::rectangle(d, cv::Point(0, 0), cv::Point(w - 1, h - 1), cv::Scalar(255), 2 * p->refineBorder + 4,
                      cv::LINE_8);
        // Runs after the frame is drawn, so that pixels painted 126 return to being computed even
        // inside it. The brush is addressed in image coordinates, D from the ROI corner.
        if (p->brush) {
#pragma omp parallel for schedule(static)
            for (int y = 0; y < h; ++y) {
                const unsigned char* b = at(p->brush, p->brushStride, p->roiX, p->roiY + y);
                unsigned char* m = at(D, 0, y);
                for (int x = 0; x < w; ++x)
                    if (b[x] == 126) m[x] = 0;
            }
        }
    } else {
        long long keep = 0, cut = 0, compute = 0;
#pragma omp parallel for schedule(static) reduction(+ : keep, cut, compute)
        for (int y = 0; y < h; ++y) {
            const unsigned char* t = at(&T, 0, y);
            const unsigned char* m = at(D, 0, y);
            for (int x = 0; x < w; ++x) {
                if (!m[x]) ++compute;
                else if (t[x] == 255) ++keep;
                else if (t[x] == 0) ++cut;
            }
        }
        // Fixed pixels that are neither 0 nor 255 count for no side. With one side absent or fewer
        // than three pixels to compute, the call ends here as a success, before a tree is built.
        // The border branch has no such test.
        if (compute < 3 || cut < 1 || keep < 1) return 1;
    }
    // The leaf windows read the alpha with the colour planes' step: give them a copy of that form.
    for (int y = 0; y < h; ++y) std::copy_n(at(&T, 0, y), w, at(work, 0, y));
    std::unique_ptr<CFMatt> solver(new CFMatt());
    unsigned char* pl[3] = {planes[0]->data, planes[1]->data, planes[2]->data};
    unsigned char* G = at(p->image2, p->image2Stride, 4 * p->roiX, p->roiY);
    KDTree tree(D->data, D->step, pl, planes[0]->step, work->data, work->step, G, p->image2Stride, w, h,
                solver.get());
    KDTreeNodesGuard nodes{tree.root};
    tree.constructTree(tree.root);
    // Placed after constructTree because the leaf count is read from the built tree. 50 leaves
    // give a step of 200 out of 10000; the max avoids a division by zero.
    progressSetRange(10000, 10000 / std::max(tree.leafCount, 1));
    tree.recoverForegroundLeaves(tree.root, 1);
    tree.recoverForegroundLeaves(tree.root, 0);
    return 1;
}
}  // namespace

// Saves the trimap ROI, turns it into solver input in place, solves, then restores it. Bad
// arguments return -1000 before anything is written; otherwise the result is that of recoverLeaves
// or a code made from the caught exception. The trimap holds altered codes while this runs, so
// nothing else may read that area meanwhile. The ROI sums are formed in long long so that they
// cannot wrap.
int nxRecoverForegroundKDTree(NXMaskParam* p) {
    // Strides shorter than the image's rows would let the leaves read and write past the buffers.
    if (!p || !maskRowsFit(p->image, p->imageStride, p->imgW, 4) ||
        !maskRowsFit(p->trimap, p->trimapStride, p->imgW, 1) ||
        !maskRowsFit(p->image2, p->image2Stride, p->imgW, 4) || p->roiW < 1 || p->roiH < 1 || p->roiX < 0 ||
        p->roiY < 0 || static_cast<long long>(p->roiX) + p->roiW > p->imgW ||
        static_cast<long long>(p->roiY) + p->roiH > p->imgH)
        return -1000;
    const int w = p->roiW, h = p->roiH;
    G8 T(w, h, at(p->trimap, p->trimapStride, p->roiX, p->roiY), p->trimapStride);
    std::unique_ptr<G8> S;
    bool prepared = false;
    int rc;
    try {
        progressSetup(p->progressCallback, p->progressUser, 10000, 10);
        S.reset(new G8(w, h));
        std::unique_ptr<G8> plane[3], D(new G8(w, h)), work(new G8(w, h));
        G8* planes[3];
        for (int c = 0; c < 3; ++c) {
            plane[c].reset(new G8(w, h));
            planes[c] = plane[c].get();
        }
        splitRoiPlanes(p, planes);
        for (int y = 0; y < h; ++y) std::copy_n(at(&T, 0, y), w, at(S.get(), 0, y));
        // Set once the copy is complete but before prepareTrimap, so that an exception from there
        // on still leads to the restore, while an earlier one never reads an unfilled S.
        prepared = true;
        prepareTrimap(T, *D);
        rc = recoverLeaves(p, T, work.get(), planes, D.get());
    } catch (...) {
        rc = caughtFailureCode();
    }
    // Every path hands the trimap back with its own brush bits.
    if (prepared) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) {
            unsigned char* t = at(&T, 0, y);
            const unsigned char* s = at(S.get(), 0, y);
            // Only bit 0 is taken from the copy, as that is the bit prepareTrimap changes: 127
            // with a saved 126 gives 126 again, and 0 with a saved 1 gives 1.
            for (int x = 0; x < w; ++x) t[x] = static_cast<unsigned char>((t[x] & 0xFE) | (s[x] & 1));
        }
    }
    return rc;
}

// ---- Cell sampling and hole filling ---------------------------------------------------------
namespace {
// Marks a hole in a float image. Real values must stay well above it, since isEmpty compares with
// a slightly higher limit instead of testing for equality.
constexpr float kEmpty = -1e20f;
bool isEmpty(float v) { return v <= -9.9e19f; }

// Columns (rows) of the 2x2 block of coarse index c in a fine axis of n samples.
void blockAxis(int c, int n, int& a, int& b) {
    a = 2 * c;
    b = 2 * c + 1;
    // An odd axis has no partner for its last sample, so the block moves back by one and overlaps
    // its neighbour: n = 5, c = 2 gives 3 and 4 instead of 4 and 5. With n = 1 both indices become
    // 0.
    if (b > n - 1) {
        a = std::max(a - 1, 0);
        b = std::max(b - 1, 0);
        if (n == 1) a = b = 0;
    }
}
}  // namespace

// Takes one sample per f x f cell at (f * x, f * y), which must lie inside the source. A masked
// anchor is used as it is; otherwise a nearby masked pixel may replace it, and its offset is
// recorded. The output images must already have their size.
void downSampleAIC(const cv::Mat& colour, const cv::Mat& alpha, const cv::Mat& mask, cv::Mat& outColour,
                   cv::Mat& outClass, cv::Mat& outFlag, cv::Mat& outColOffset, cv::Mat& outRowOffset, int f) {
    const int gw = outColour.cols, gh = outColour.rows, W0 = colour.cols, H0 = colour.rows, half = f / 2;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x) {
            const int ax = f * x, ay = f * y;
            int ox = 0, oy = 0;
            unsigned char cls, flag;
            int srcX = ax, srcY = ay;
            if (mask.at<unsigned char>(ay, ax) != 0) {
                cls = alpha.at<unsigned char>(ay, ax);
                flag = mask.at<unsigned char>(ay, ax);
            } else {
                int nB = 0, nF = 0, bestB = 1 << 30, bestF = 1 << 30, bk = 0, bl = 0, fk = 0, fl = 0;
                // The window is half open and clipped to the image: f = 4 gives offsets -2 to 1 on
                // both axes. Within each class the nearest masked pixel wins, and on equal
                // distance the first one scanned.
                for (int k = std::max(-half, -ay); k <= std::min(half, H0 - ay) - 1; ++k)
                    for (int l = std::max(-half, -ax); l <= std::min(half, W0 - ax) - 1; ++l) {
                        if (!mask.at<unsigned char>(ay + k, ax + l)) continue;
                        const unsigned char a = alpha.at<unsigned char>(ay + k, ax + l);
                        const int d = k * k + l * l;
                        if (a <= 9) {
                            ++nB;
                            if (d < bestB) bestB = d, bk = k, bl = l;
                        } else if (a >= 246) {
                            ++nF;
                            if (d < bestF) bestF = d, fk = k, fl = l;
                        }
                    }
                // Masked pixels with alpha from 10 to 245 belong to neither class, so a window
                // holding only those also ends here, with the anchor's own alpha and a zero flag.
                if (nF == 0 && nB == 0) {
                    cls = alpha.at<unsigned char>(ay, ax);
                    flag = mask.at<unsigned char>(ay, ax);
                } else if (nF > 0 && (nB == 0 || nF <= nB)) {
                    // The class with fewer pixels wins, and a tie goes to the foreground: 2
                    // foreground against 5 background pixels give 255, whereas 5 against 2 give 0.
                    cls = 255, flag = 255, ox = fl, oy = fk;
                } else {
                    cls = 0, flag = 255, ox = bl, oy = bk;
                }
                srcX = ax + ox;
                srcY = ay + oy;
            }
            const unsigned char* c = colour.ptr<unsigned char>(srcY) + 4 * srcX;
            unsigned char* oc = outColour.ptr<unsigned char>(y) + 4 * x;
            // Three of the four bytes are copied; the fourth output byte keeps what it held.
            oc[0] = c[0];
            oc[1] = c[1];
            oc[2] = c[2];
            outClass.at<unsigned char>(y, x) = cls;
            outFlag.at<unsigned char>(y, x) = flag;
            outColOffset.at<int>(y, x) = ox;
            outRowOffset.at<int>(y, x) = oy;
        }
}

int countEmptyPixels_32f(const cv::Mat& img) {
    long long n = 0;
#pragma omp parallel for schedule(static) reduction(+ : n)
    for (int y = 0; y < img.rows; ++y) {
        const float* r = img.ptr<float>(y);
        for (int x = 0; x < img.cols; ++x) n += isEmpty(r[x]);
    }
    return static_cast<int>(n);
}

void pyramidFillD_32f(const cv::Mat& fine, cv::Mat& coarse) {
    // Halves each side, rounding up: 5 gives 3, 4 gives 2, and 1 stays 1.
    const int cw = static_cast<int>(fine.cols * 0.5 + 0.51), ch = static_cast<int>(fine.rows * 0.5 + 0.51);
    coarse.create(ch, cw, CV_32F);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < ch; ++y) {
        int r0, r1;
        blockAxis(y, fine.rows, r0, r1);
        for (int x = 0; x < cw; ++x) {
            int c0, c1;
            blockAxis(x, fine.cols, c0, c1);
            const float v[4] = {fine.at<float>(r0, c0), fine.at<float>(r0, c1), fine.at<float>(r1, c0),
                                fine.at<float>(r1, c1)};
            float s = 0.f;
            int n = 0;
            for (float q : v)
                if (!isEmpty(q)) s += q, ++n;
            // Holes do not weigh on the mean: 2, 4 and two holes give 3. The result is a hole only
            // when all four samples are.
            coarse.at<float>(y, x) = n ? s / n : kEmpty;
        }
    }
}

void pyramidFillU_32f(const cv::Mat& coarse, cv::Mat& fine) {
    auto fillRow = [&](int y) {
        int r0, r1;
        blockAxis(y, fine.rows, r0, r1);
        for (int x = 0; x < coarse.cols; ++x) {
            int c0, c1;
            blockAxis(x, fine.cols, c0, c1);
            const float v = coarse.at<float>(y, x);
            // Writes to holes only, so values already present in the finer level survive.
            for (int r : {r0, r1})
                for (int c : {c0, c1})
                    if (isEmpty(fine.at<float>(r, c))) fine.at<float>(r, c) = v;
        }
    };
    // Only the last block row can share a fine row with the one above it: it runs after them,
    // so that the upper block fills the shared row first.
    const int last = coarse.rows - 1;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < last; ++y) fillRow(y);
    if (last >= 0) fillRow(last);
}

void pyramidFill_32f(cv::Mat& img) {
    const int empty = countEmptyPixels_32f(img);
    // An image made of holes alone must leave here, because no coarser level would ever be free of
    // holes and the loop below would not end. With at least one value, it ends at 1 x 1 at the
    // latest.
    if (empty == 0 || empty == static_cast<int>(img.total())) return;
    std::vector<cv::Mat> levels;
    levels.push_back(img);
    for (;;) {
        cv::Mat next;
        pyramidFillD_32f(levels.back(), next);
        levels.push_back(next);
        if (countEmptyPixels_32f(next) == 0) break;
    }
    // Runs from coarse to fine, so each level is complete before it fills the next. levels[0]
    // shares its pixels with img, so the last step fills the caller's image.
    for (size_t l = levels.size() - 1; l >= 1; --l) pyramidFillU_32f(levels[l], levels[l - 1]);
}

void upsampleRecover_a1a2a3bPyramidMemorySave(const cv::Mat& values, const cv::Mat& rowOffset,
                                              const cv::Mat& colOffset, cv::Mat& dst, int f) {
    // Needs dst already allocated as a float image, large enough for every target position
    // computed below.
    dst.setTo(cv::Scalar(kEmpty));
    const int half = f / 2;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < values.rows; ++y)
        for (int x = 0; x < values.cols; ++x) {
            // With f = 4 and offsets from -2 to 1, cell y lands in rows 4y to 4y + 3, so cells
            // write separate pixels and the rows can run in parallel.
            const int r = half + f * y + rowOffset.at<int>(y, x), c = half + f * x + colOffset.at<int>(y, x);
            // Moves the four bytes as a float bit pattern, without converting the value.
            std::memcpy(dst.ptr<float>(r) + c, values.ptr<unsigned char>(y) + 4 * x, 4);
        }
    pyramidFill_32f(dst);
}
