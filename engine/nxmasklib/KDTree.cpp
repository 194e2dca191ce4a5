/*
 * Cuts an image into rectangles around its undecided pixels, those with mask 0, and computes alpha
 * and foreground colour one rectangle at a time. constructTree splits recursively at the mean
 * position of these pixels; the later walks visit the nodes without children. Nodes hold pointers
 * into the shared planes, not copies. solveLeaves changes the mask as it goes, so tree
 * construction and checkMemoryUsage belong before it, and recoverForegroundLeaves after it if it
 * is to read the solved alpha.
 */
#include "maskparallel.h"
#include "KDTree.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "CFMatt.h"
#include "MaskPyr.h"
#include "maskv2.h"
#include "nxlibutils.h"
#include "nxtypes.h"

namespace {
using G8 = GIMG<unsigned char>;
// A null base stays null, so an absent plane remains recognisable in every node and window.
inline unsigned char* offset(unsigned char* base, int step, int x, int y, int bpp = 1) {
    return base ? base + static_cast<std::ptrdiff_t>(y) * step + static_cast<std::ptrdiff_t>(x) * bpp
                : nullptr;
}
}  // namespace

KDTree::KDTree(unsigned char* maskPlane_, int maskStep_, unsigned char* const colourPlanes_[3],
               int colourStep_, unsigned char* alphaPlane_, int alphaStep_, unsigned char* fourChannelPlane_,
               int fourChannelStep_, int width_, int height_, CFMatt* solver_)
    : maskPlane(maskPlane_),
      maskStep(maskStep_),
      colourPlanes{colourPlanes_[0], colourPlanes_[1], colourPlanes_[2]},
      colourStep(colourStep_),
      alphaPlane(alphaPlane_),
      alphaStep(alphaStep_),
      fourChannelPlane(fourChannelPlane_),
      fourChannelStep(fourChannelStep_),
      width(width_),
      height(height_),
      root(nullptr),
      solver(solver_) {
    // The root covers the whole image. Bounds are inclusive throughout, hence width - 1 and height
    // - 1.
    root = new KDTreeNode;
    placeNode(root, 0, width - 1, 0, height - 1);
}

void KDTree::placeNode(KDTreeNode* n, int x0, int x1, int y0, int y1) const {
    n->x0 = x0;
    n->x1 = x1;
    n->y0 = y0;
    n->y1 = y1;
    for (int c = 0; c < 3; ++c) n->colourPlanes[c] = offset(colourPlanes[c], colourStep, x0, y0);
    n->fourChannelPlane = offset(fourChannelPlane, fourChannelStep, x0, y0, 4);
    n->maskPlane = offset(maskPlane, maskStep, x0, y0);
    n->alphaPlane = offset(alphaPlane, alphaStep, x0, y0);
}

// Despite the name, the split point is the truncated mean of the undecided pixels: x positions 2,
// 3 and 10 give 5. The axis is the direction in which they spread more, 0 for x and 1 for y, with
// ties going to 1.
void KDTree::getMedianPt(int x0, int x1, int y0, int y1, int& medX, int& medY, int& axis) const {
    double sx = 0.0, sy = 0.0;
    long long cnt = 0;
#pragma omp parallel for schedule(static) reduction(+ : sx, sy, cnt) if (manyPixels(static_cast<long long>(x1 - x0 + 1) * (y1 - y0 + 1)))
    for (int y = y0; y <= y1; ++y) {
        const unsigned char* m = maskPlane + static_cast<std::ptrdiff_t>(y) * maskStep;
        for (int x = x0; x <= x1; ++x)
            if (m[x] == 0) {
                sx += x;
                sy += y;
                ++cnt;
            }
    }
    if (cnt == 0) {
        // No undecided pixels: constructTree takes the negative axis as a sign to stop.
        medX = medY = axis = -1;
        return;
    }
    medX = static_cast<int>(sx / static_cast<double>(cnt));
    medY = static_cast<int>(sy / static_cast<double>(cnt));
    double vx = 0.0, vy = 0.0;
    const int mx = medX, my = medY;
#pragma omp parallel for schedule(static) reduction(+ : vx, vy) if (manyPixels(static_cast<long long>(x1 - x0 + 1) * (y1 - y0 + 1)))
    for (int y = y0; y <= y1; ++y) {
        const unsigned char* m = maskPlane + static_cast<std::ptrdiff_t>(y) * maskStep;
        for (int x = x0; x <= x1; ++x)
            if (m[x] == 0) {
                vx += double(x - mx) * (x - mx);
                vy += double(y - my) * (y - my);
            }
    }
    axis = vx <= vy ? 1 : 0;
}

// Tells whether a candidate child is worth splitting further: 4 means too narrow, 2 no known
// foreground, 1 no known background, 0 both present. Known pixels count as foreground when alpha
// is above 5.
int KDTree::checkTermination(const KDTreeNode* c) const {
    const int w = c->x1 - c->x0 + 1, h = c->y1 - c->y0 + 1;
    if (std::min(w, h) < 12) return 4;
    long long fg = 0, bg = 0;
#pragma omp parallel for schedule(static) reduction(+ : fg, bg) if (manyPixels(static_cast<long long>(c->x1 - c->x0 + 1) * (c->y1 - c->y0 + 1)))
    for (int y = c->y0; y <= c->y1; ++y) {
        const unsigned char* m = maskPlane + static_cast<std::ptrdiff_t>(y) * maskStep;
        const unsigned char* a = alphaPlane + static_cast<std::ptrdiff_t>(y) * alphaStep;
        for (int x = c->x0; x <= c->x1; ++x)
            if (m[x] != 0) {
                if (a[x] > 5)
                    ++fg;
                else
                    ++bg;
            }
    }
    // Tested first, so a rectangle without known pixels of either kind also yields 2.
    if (fg == 0) return 2;
    if (bg == 0) return 1;
    return 0;
}

// Splits node until a stop rule applies. The return value is always the tree's root, not the node
// passed in. Recursion must end: a split is kept only when both children are at least 12 pixels
// wide and high, and as they share one line, each is at least 11 shorter than its parent.
KDTreeNode* KDTree::constructTree(KDTreeNode* node) {
    getMedianPt(node->x0, node->x1, node->y0, node->y1, node->medX, node->medY, node->axis);
    if (node->axis < 0) {
        node->isLeaf = 1;
        ++leafCount;
        return root;
    }
    std::unique_ptr<KDTreeNode> l(new KDTreeNode), r(new KDTreeNode);
    if (node->axis == 0) {
        // The split column belongs to both children, and likewise the split row below, so
        // neighbouring rectangles overlap by one line.
        placeNode(l.get(), node->x0, node->medX, node->y0, node->y1);
        placeNode(r.get(), node->medX, node->x1, node->y0, node->y1);
    } else {
        placeNode(l.get(), node->x0, node->x1, node->y0, node->medY);
        placeNode(r.get(), node->x0, node->x1, node->medY, node->y1);
    }
    const int sl = checkTermination(l.get()), sr = checkTermination(r.get());
    // A sum of 3 arises only from 1 and 2: one side would know just foreground, the other just
    // background. Keeping the parent whole leaves both kinds in one system. The candidates are
    // then freed by their unique_ptrs.
    if (sl == 4 || sr == 4 || sl + sr == 3) {
        node->isLeaf = 1;
        ++leafCount;
        return root;
    }
    node->left = l.release();
    node->right = r.release();
    // A child with a non-zero state is counted as a leaf but not split, and isLeaf is not set for
    // it here. Since processable compares isLeaf with pass, such children are selected separately
    // from nodes where the recursion stopped itself.
    for (auto [child, st] : {std::pair<KDTreeNode*, int>{node->left, sl}, {node->right, sr}}) {
        if (st == 0)
            constructTree(child);
        else
            ++leafCount;
    }
    return root;
}

// Throws the int -1 when a single leaf has more than 2,000,000 undecided pixels, so the limit
// applies to each leaf and not to their total.
void KDTree::checkMemoryUsage(const KDTreeNode* node) const {
    if (!node) return;
    if (node->left) {
        checkMemoryUsage(node->left);
        checkMemoryUsage(node->right);
        return;
    }
    long long cnt = 0;
#pragma omp parallel for schedule(static) reduction(+ : cnt) if (manyPixels(static_cast<long long>(node->x1 - node->x0 + 1) * (node->y1 - node->y0 + 1)))
    for (int y = std::max(node->y0, 0); y <= std::min(node->y1, height - 1); ++y) {
        const unsigned char* m = maskPlane + static_cast<std::ptrdiff_t>(y) * maskStep;
        // Looks at the lowest bit: 0 counts as undecided, 255 does not.
        for (int x = std::max(node->x0, 0); x <= std::min(node->x1, width - 1); ++x) cnt += (m[x] & 1) == 0;
    }
    if (cnt > 2000000) throw -1;
}

bool KDTree::processable(const KDTreeNode* n, int pass) const {
    return n->x0 >= 0 && n->x1 >= 0 && n->y0 >= 0 && n->y1 >= 0 && n->x0 < width && n->x1 < width &&
           n->y0 < height && n->y1 < height && n->isLeaf == pass;
}

// Leaves are solved strictly one after another, left before right, because each finished leaf
// changes the mask that the following ones read.
void KDTree::solveLeaves(KDTreeNode* node, int pass) {
    if (!node) return;
    if (node->left) {
        solveLeaves(node->left, pass);
        solveLeaves(node->right, pass);
        return;
    }
    if (!processable(node, pass)) return;
    // The window extends 10 pixels beyond the leaf, clipped to the image, so that the solver sees
    // surroundings on each side.
    const int X0 = std::max(node->x0 - 10, 0), X1 = std::min(node->x1 + 10, width - 1);
    const int Y0 = std::max(node->y0 - 10, 0), Y1 = std::min(node->y1 + 10, height - 1);
    const int W = X1 - X0 + 1, H = Y1 - Y0 + 1;
    {
        std::unique_ptr<G8> cv[3];
        // Wraps the window of the shared plane, or allocates a separate one when the plane is
        // absent.
        for (int c = 0; c < 3; ++c)
            cv[c].reset(colourPlanes[c]
                            ? new G8(W, H, offset(colourPlanes[c], colourStep, X0, Y0), colourStep)
                            : new G8(W, H));
        std::unique_ptr<G8> mv(maskPlane ? new G8(W, H, offset(maskPlane, maskStep, X0, Y0), maskStep)
                                         : new G8(W, H));
        std::unique_ptr<G8> av(alphaPlane ? new G8(W, H, offset(alphaPlane, alphaStep, X0, Y0), alphaStep)
                                          : new G8(W, H));
        G8* planes[3] = {cv[0].get(), cv[1].get(), cv[2].get()};
        solveLeaf(planes, mv.get(), av.get());
    }
    progressKick();
    // This cv::Mat is only a header over maskPlane, so the drawing lands directly in the shared
    // mask.
    cv::Mat m(H, W, CV_8UC1, offset(maskPlane, maskStep, X0, Y0), static_cast<size_t>(maskStep));
    // Marks the solved area as known for later leaves, both corners included. Away from the image
    // border it reaches one pixel past the leaf: for columns 100 to 139 the window starts at 90
    // with W = 60, and 9 to 50 covers columns 99 to 140.
    cv::rectangle(m, cv::Point(9, 9), cv::Point(W - 10, H - 10), cv::Scalar(255), cv::FILLED, cv::LINE_8, 0);
    progressKick();
}

// Uses its own pyramid and its own CFMatt, so no solver state passes from one leaf to the next.
// With fewer than 3 pixels to compute it returns -5 before building anything.
int solveLeaf(G8* const planes[3], G8* mask, G8* alpha) {
    if (numCompPixels(mask) < 3) return -5;
    MaskPyr pyr;
    pyr.build(planes, mask, alpha, 0);
    CFMatt solver;
    G8* p0 = pyr.img(0, 0);
    unsigned char* pl[3] = {pyr.img(0, 0)->data, pyr.img(1, 0)->data, pyr.img(2, 0)->data};
    solver.computeAlpha(pl, p0->step, p0->roiWidth, p0->roiHeight, pyr.img(MaskPyr::kMask, 0)->data,
                        pyr.img(MaskPyr::kMask, 0)->step, pyr.img(MaskPyr::kAlpha, 0)->data,
                        pyr.img(MaskPyr::kAlpha, 0)->step);
    return 1;
}

void KDTree::recoverForegroundLeaves(KDTreeNode* node, int pass) {
    if (!node) return;
    if (node->left) {
        recoverForegroundLeaves(node->left, pass);
        recoverForegroundLeaves(node->right, pass);
        return;
    }
    if (!processable(node, pass)) return;
    // Here the margin is half the leaf's own size on each side, so a leaf 40 pixels wide gets a
    // window of up to 80.
    const int cx = static_cast<int>((node->x1 - node->x0 + 1) * 0.5);
    const int cy = static_cast<int>((node->y1 - node->y0 + 1) * 0.5);
    const int X0 = std::max(node->x0 - cx, 0), X1 = std::min(node->x1 + cx, width - 1);
    const int Y0 = std::max(node->y0 - cy, 0), Y1 = std::min(node->y1 + cy, height - 1);
    const int W = X1 - X0 + 1, H = Y1 - Y0 + 1;
    // Colour planes and alpha interleaved; all four are read with the colour planes' step.
    cv::Mat merged(H, W, CV_8UC4);
    for (int y = 0; y < H; ++y) {
        unsigned char* d = merged.ptr<unsigned char>(y);
        // The loop below reads these pointers directly, so the three colour planes and the alpha
        // plane must all be present.
        const unsigned char* c0 = offset(colourPlanes[0], colourStep, X0, Y0 + y);
        const unsigned char* c1 = offset(colourPlanes[1], colourStep, X0, Y0 + y);
        const unsigned char* c2 = offset(colourPlanes[2], colourStep, X0, Y0 + y);
        const unsigned char* a = offset(alphaPlane, colourStep, X0, Y0 + y);
        for (int x = 0; x < W; ++x) {
            d[4 * x] = c0[x];
            d[4 * x + 1] = c1[x];
            d[4 * x + 2] = c2[x];
            d[4 * x + 3] = a[x];
        }
    }
    // Value-initialised, so fields not set below do not hold leftovers from the stack.
    NXMaskParam rec{};
    // rec borrows the pixels, so merged has to outlive the call below.
    rec.image = merged.data;
    rec.imageStride = static_cast<int>(merged.step);
    rec.trimap = offset(alphaPlane, alphaStep, X0, Y0);
    rec.trimapStride = alphaStep;
    rec.image2 = offset(fourChannelPlane, fourChannelStep, X0, Y0, 4);
    rec.image2Stride = fourChannelStep;
    // Image and region sizes are equal: the call works on the entire window, margin included.
    rec.imgW = W;
    rec.imgH = H;
    rec.roiW = W;
    rec.roiH = H;
    nxRecoverForegroundCell(&rec, 1);
    progressKick();
}

// Children go first, because their pointers are read from the node before it is deleted. Null is
// accepted, which ends the recursion below a leaf. The caller's own pointer is not cleared and
// must not be used afterwards.
void KDTree::releaseTree(KDTreeNode* node) {
    if (!node) return;
    releaseTree(node->left);
    releaseTree(node->right);
    delete node;
}
