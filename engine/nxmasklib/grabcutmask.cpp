// Brush strokes turned into a binary mask by graph-cut segmentation on a coarse pyramid level,
// with colour models kept between runs, and the trimap band built around the result.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include <opencv2/imgproc.hpp>

#include "MaskPyr.h"
#include "maskperi.h"
#include "nxlibutils.h"

namespace {
unsigned char* at(unsigned char* base, int step, int x, int y) {
    return base + static_cast<std::ptrdiff_t>(y) * step + x;
}
unsigned char* at(G8* im, int x, int y) { return at(im->data, im->step, x, y); }

// Each row is summed exactly in integers before it is added to the double total.
double planeSum(const unsigned char* p, int step, int w, int h) {
    double s = 0;
    for (int y = 0; y < h; ++y) {
        const unsigned char* r = p + static_cast<std::ptrdiff_t>(y) * step;
        long long rs = 0;
        for (int x = 0; x < w; ++x) rs += r[x];
        s += static_cast<double>(rs);
    }
    return s;
}

// Accepts a non-empty rectangle lying wholly inside the image, with image, trimap and brush all
// present. The pixel loops below rely on this and do no bounds checks of their own.
bool rectInside(const NXMaskParam* R) {
    return R && R->image && R->trimap && R->brush && R->grabCutW > 0 && R->grabCutH > 0 && R->grabCutX >= 0 &&
           R->grabCutY >= 0 && R->grabCutX + R->grabCutW <= R->imgW && R->grabCutY + R->grabCutH <= R->imgH;
}
}  // namespace

GrabCutContext::GrabCutContext(int w, int h) : width(w), height(h), mask(h, w, CV_8U) {}

GrabCutContext* grabCutContextCreate(int w, int h) { return new GrabCutContext(w, h); }
GrabCutContext* grabCutContextNew(int w, int h) { return grabCutContextCreate(w, h); }
// Builds the context in storage the caller owns. Such a context is ended with
// grabCutContextDestruct, because grabCutContextRelease would also free the memory.
GrabCutContext* grabCutContextConstruct(void* storage, int w, int h) {
    return new (storage) GrabCutContext(w, h);
}
void grabCutContextDestruct(GrabCutContext* ctx) {
    if (ctx) ctx->~GrabCutContext();
}
void grabCutContextRelease(GrabCutContext* ctx) { delete ctx; }

// Strokes count as changed when the rounded total of their bytes differs from the total stored by
// the last change. The new total is stored at once, so a second call with the same strokes returns
// 0.
int strokesChanged(GrabCutContext* ctx, const unsigned char* strokes, int step) {
    const double s = planeSum(strokes, step, ctx->width, ctx->height);
    if (static_cast<long long>(s + 0.5) == static_cast<long long>(ctx->strokeSum)) return 0;
    ctx->strokeSum = s;
    return 1;
}

int grabCutContextStep(const unsigned char* image, int imageStep, int width, int height, unsigned char* alpha,
                       int alphaStep, const unsigned char* strokes, int strokeStep, GrabCutContext* ctx) {
    // The Mat wraps the caller's pixels without copying. The cast only satisfies its constructor,
    // since grabCut reads the image and does not write it.
    cv::Mat img(height, width, CV_8UC3, const_cast<unsigned char*>(image), imageStep);
    // This rectangle only seeds the first labels: all but a 5 pixel margin starts as probable
    // foreground. Both modes used below take their labels from the mask, so grabCut ignores the
    // rectangle.
    const cv::Rect rect(5, 5, width - 10, height - 10);
    if (!ctx->initialised) {
        ctx->mask.setTo(cv::GC_BGD);
        if (rect.width > 0 && rect.height > 0) ctx->mask(rect).setTo(cv::GC_PR_FGD);
        ctx->initialised = true;
    }
    // Alpha below 10 becomes background and above 245 foreground, definite under a stroke and only
    // probable elsewhere. Values from 10 to 245 keep the label of the previous run, or the first
    // seed.
    for (int y = 0; y < height; ++y) {
        const unsigned char* a = at(alpha, alphaStep, 0, y);
        const unsigned char* s = strokes + static_cast<std::ptrdiff_t>(y) * strokeStep;
        unsigned char* m = ctx->mask.ptr<unsigned char>(y);
        for (int x = 0; x < width; ++x) {
            if (a[x] < 10) m[x] = s[x] ? cv::GC_BGD : cv::GC_PR_BGD;
            else if (a[x] > 245) m[x] = s[x] ? cv::GC_FGD : cv::GC_PR_FGD;
        }
    }
    // New strokes make grabCut learn the colour models again from the labels; otherwise it goes on
    // from the models held in the context.
    const int mode = strokesChanged(ctx, strokes, strokeStep) ? cv::GC_INIT_WITH_MASK : cv::GC_EVAL;
    ctx->lastMode = mode;
    cv::grabCut(img, ctx->mask, rect, ctx->bgModel, ctx->fgModel, 3, mode);
    for (int y = 0; y < height; ++y) {
        unsigned char* a = at(alpha, alphaStep, 0, y);
        const unsigned char* m = ctx->mask.ptr<unsigned char>(y);
        // The foreground labels GC_FGD and GC_PR_FGD are 1 and 3, the background ones 0 and 2, so
        // the low bit alone decides.
        for (int x = 0; x < width; ++x) a[x] = (m[x] & 1) ? 255 : 0;
    }
    return 0;
}

// A longer side of 1600 gives log2(4) + 1 = 3 levels and a coarse side of 200. Sides of 200 or
// less give 0 and are segmented at full size. The cast cuts towards zero, so 300 still gives 1
// level.
int grabCutLevels(int w, int h) {
    const int L = static_cast<int>(std::log2(std::max(w, h) / 400.0)) + 1;
    return std::clamp(L, 0, 3);
}

// The brush takes the pyramid's mask slot and the trimap its alpha slot, so the segmentation is
// written into the trimap. The context stays in *ctxp for the next run and is replaced when the
// coarse size differs.
void grabCutPyramidStep(G8* red, G8* green, G8* blue, G8* brush, G8* trimap, void** ctxp, int) {
    const int L = grabCutLevels(red->roiWidth, red->roiHeight);
    progressSetRange(10000, 0);
    MaskPyr pyr;
    G8* planes[3] = {red, green, blue};
    pyr.build(planes, brush, trimap, L);
    G8* p0 = pyr.img(MaskPyr::kPlane0, L);
    const int w = p0->roiWidth, h = p0->roiHeight;
    GrabCutContext* ctx = static_cast<GrabCutContext*>(*ctxp);
    // A context learned on another size cannot segment this one.
    if (ctx && (ctx->width != w || ctx->height != h)) {
        grabCutContextRelease(ctx);
        *ctxp = ctx = nullptr;
    }
    if (!ctx) *ctxp = ctx = grabCutContextCreate(w, h);
    cv::Mat colour(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y) {
        unsigned char* d = colour.ptr<unsigned char>(y);
        for (int c = 0; c < 3; ++c) {
            const unsigned char* s = at(pyr.img(c, L), 0, y);
            for (int x = 0; x < w; ++x) d[3 * x + c] = s[x];
        }
    }
    G8* a = pyr.img(MaskPyr::kAlpha, L);
    G8* m = pyr.img(MaskPyr::kMask, L);
    grabCutContextStep(colour.data, static_cast<int>(colour.step), w, h, a->data, a->step, m->data, m->step, ctx);
    progressKick();
    // Each step reads the alpha that the step before it wrote, so the order must run from coarse
    // to fine. With L = 0 the segmentation has already written level 0 and nothing is left to do.
    for (int l = L; l >= 1; --l) pyr.upsampleAlpha(l);
}

// Returns 1 on success, -1 when memory runs out and -1000 for a bad rectangle or an unknown
// exception. A thrown int is shifted by -1000: the 103 from a damaged pyramid comes back as -897.
int grabCutMaskRun(NXMaskParam* R, int flag) {
    try {
        if (!rectInside(R)) return -1000;
        progressSetup(R->progressCallback, R->progressUser, 10000, 10);
        const int w = R->grabCutW, h = R->grabCutH, x0 = R->grabCutX, y0 = R->grabCutY;
        std::unique_ptr<G8> rgb[3];
        for (int c = 0; c < 3; ++c) rgb[c].reset(new G8(w, h));
        for (int y = 0; y < h; ++y) {
            const unsigned char* s = at(R->image, R->imageStride, 4 * x0, y0 + y);
            for (int x = 0; x < w; ++x) {
                *at(rgb[0].get(), x, y) = s[4 * x + 2];
                *at(rgb[1].get(), x, y) = s[4 * x + 1];
                *at(rgb[2].get(), x, y) = s[4 * x];
            }
        }
        G8 T(w, h, at(R->trimap, R->trimapStride, x0, y0), R->trimapStride);
        std::unique_ptr<G8> S(new G8(w, h)), M(new G8(w, h));
        for (int y = 0; y < h; ++y) {
            unsigned char* t = at(&T, 0, y);
            unsigned char* s = at(S.get(), 0, y);
            unsigned char* m = at(M.get(), 0, y);
            // An odd trimap value marks a fixed pixel: S keeps the original and M flags it with
            // 255. Bit 1 is then copied into bit 0, which turns the fixed values into plain
            // extremes for the segmentation: 255 stays 255 and 1 becomes 0.
            for (int x = 0; x < w; ++x) {
                s[x] = t[x];
                m[x] = (t[x] & 1) ? 255 : 0;
                t[x] = static_cast<unsigned char>((t[x] & 0xFE) | ((t[x] >> 1) & 1));
            }
        }
        grabCutPyramidStep(rgb[0].get(), rgb[1].get(), rgb[2].get(), M.get(), &T, &R->grabCutContext, flag);
        // The colour planes are no longer needed, so their memory goes back before the results are
        // merged.
        for (auto& p : rgb) p.reset();
        for (int y = 0; y < h; ++y) {
            unsigned char* t = at(&T, 0, y);
            const unsigned char* s = at(S.get(), 0, y);
            const unsigned char* m = at(M.get(), 0, y);
            unsigned char* b = at(R->brush, R->brushStride, x0, y0 + y);
            for (int x = 0; x < w; ++x) {
                // Fixed pixels get their original value back. The others lose the low bit, so a
                // segmented 255 is stored as 254 and the next run does not take it for a stroke.
                t[x] = m[x] ? s[x] : static_cast<unsigned char>(t[x] & 0xFE);
                b[x] = t[x];
            }
        }
        nx::reportImgGuardDamage();
        return 1;
    } catch (int e) {
        nx::imgGuardDamage().store(0);  // the failure caught is the one reported
        return e - 1000;
    } catch (const std::bad_alloc&) {
        nx::imgGuardDamage().store(0);
        return -1;
    } catch (...) {
        nx::imgGuardDamage().store(0);
        return -1000;
    }
}

void grabCutMaskBand(NXMaskParam* R, int size) {
    if (!rectInside(R)) return;
    // A size of 9 gives r = 4 and a disc 9 pixels across; a negative size counts as 0.
    const int r = std::max(size / 2, 0), w = R->grabCutW, h = R->grabCutH;
    cv::Mat disc(2 * r + 1, 2 * r + 1, CV_8U, cv::Scalar(0));
    cv::circle(disc, cv::Point(r, r), r, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    cv::Mat brush(h, w, CV_8U, at(R->brush, R->brushStride, R->grabCutX, R->grabCutY), R->brushStride);
    cv::Mat tri(h, w, CV_8U, at(R->trimap, R->trimapStride, R->grabCutX, R->grabCutY), R->trimapStride);
    // The threshold takes in both 255, fixed foreground, and 254, foreground found by
    // segmentation.
    cv::Mat B = brush > 253;
    B.copyTo(tri);
    cv::Mat E, D;
    // Outside pixels count as foreground for the erosion and as background for the dilation. A
    // shape cut by the rectangle's edge therefore gets no band along that edge.
    cv::erode(B, E, disc, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(255));
    cv::dilate(B, D, disc, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    for (int y = 0; y < h; ++y) {
        const unsigned char* e = E.ptr<unsigned char>(y);
        const unsigned char* d = D.ptr<unsigned char>(y);
        const unsigned char* b = brush.ptr<unsigned char>(y);
        unsigned char* t = tri.ptr<unsigned char>(y);
        for (int x = 0; x < w; ++x) {
            // The difference is 255 only where the dilation reaches and the erosion has removed,
            // that is, near the outline. Those pixels become 127, stored as 126 once the low bit
            // is cleared. Inside gives 254 and outside 0, while odd brush values pass through
            // unchanged.
            const int band = d[x] - e[x];
            unsigned char v = band == 255 ? 127 : (e[x] == 0 && band < 130) ? 0 : d[x];
            t[x] = (b[x] & 1) ? b[x] : static_cast<unsigned char>(v & 0xFE);
        }
    }
}

void grabCutMaskFinish(NXMaskParam* R) {
    if (!R) return;
    // The context is released before the rectangle is checked, so it is freed even when there are
    // no valid planes to finish.
    grabCutContextRelease(static_cast<GrabCutContext*>(R->grabCutContext));
    R->grabCutContext = nullptr;
    if (!rectInside(R)) return;
    for (int y = 0; y < R->grabCutH; ++y) {
        unsigned char* t = at(R->trimap, R->trimapStride, R->grabCutX, R->grabCutY + y);
        unsigned char* b = at(R->brush, R->brushStride, R->grabCutX, R->grabCutY + y);
        for (int x = 0; x < R->grabCutW; ++x) {
            // Settled values become fixed by gaining the low bit: 254 turns into 255 and 0 into 1.
            // Anything between is made even and stays open, so 127 becomes 126.
            t[x] = (t[x] > 253 || t[x] < 2) ? static_cast<unsigned char>(t[x] | 1) : static_cast<unsigned char>(t[x] & 0xFE);
            b[x] = t[x];
        }
    }
}

void setBorderBands(G8* img, int left, int right, int top, int bottom) {
    const int w = img->roiWidth, h = img->roiHeight;
    // Widths larger than the image are cut to it, so 8 on a row of 5 fills 5 pixels. Zero or
    // negative widths draw no band.
    left = std::min(left, w);
    right = std::min(right, w);
    top = std::min(top, h);
    bottom = std::min(bottom, h);
    for (int y = 0; y < h; ++y) {
        unsigned char* r = at(img, 0, y);
        if (left > 0) std::fill_n(r, left, 255);
        if (right > 0) std::fill_n(r + w - right, right, 255);
        if ((top > 0 && y < top) || (bottom > 0 && y >= h - bottom)) std::fill_n(r, w, 255);
    }
}
