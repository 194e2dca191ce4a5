// Pixel utilities that combine an 8-bit mask with a four-channel display image, and the
// feathered merge and smoothing of alpha rectangles.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <type_traits>

#include <opencv2/imgproc.hpp>

#include "maskperi.h"
#include "maskv2.h"
#include "maskv3.h"
#include "nxp/filter8u.h"

namespace {
// Steps count bytes, so the offset is added on a byte pointer and the result cast back. A float
// row such as those of the merge accumulator is therefore reached correctly, and the widened
// product keeps large planes from overflowing an int.
template <typename T>
T* rowOf(T* base, int step, int y) {
    using B = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
    return reinterpret_cast<T*>(reinterpret_cast<B*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}

// The image's blue, green and red as HLS with saturation scaled by scale(mask) where the mask
// is even (not brush-fixed).
template <typename F>
cv::Mat hlsScaled(const unsigned char* image, int step, int width, int height, const unsigned char* mask,
                  int maskStep, F scale) {
    // The header wraps the caller's pixels without copying. The const_cast only satisfies the
    // constructor, since the conversion below reads the image and writes to new matrices.
    cv::Mat bgra(height, width, CV_8UC4, const_cast<unsigned char*>(image), step), bgr, hls;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(bgr, hls, cv::COLOR_BGR2HLS_FULL);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        unsigned char* h = hls.ptr<unsigned char>(y);
        const unsigned char* m = rowOf(mask, maskStep, y);
        // OpenCV orders the channels hue, lightness, saturation, so offset 2 is saturation. The
        // product is truncated and must stay within 0..255, which holds while scale returns 0..1.
        // With saturation 200 and a factor of 0.0635 the pixel gets 12.
        for (int x = 0; x < width; ++x)
            if (!(m[x] & 1)) h[3 * x + 2] = static_cast<unsigned char>(h[3 * x + 2] * scale(m[x]));
    }
    return hls;
}
}  // namespace

// Weight is the share of the second image and is expected in 0..1, so that the truncated sum fits
// a byte. With weight 0.25, a second value of 200 over 100 gives 50 + 75 = 125. The fourth byte of
// each display pixel is left as it was.
void nxShowKeepBlend(unsigned char* disp, int dispStep, int width, int height, const unsigned char* second,
                     int secondStep, float weight, int, int) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        unsigned char* d = rowOf(disp, dispStep, y);
        const unsigned char* s = rowOf(second, secondStep, y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                d[4 * x + c] = static_cast<unsigned char>(s[4 * x + c] * weight + d[4 * x + c] * (1.f - weight));
    }
}

int nxDesaturation(unsigned char* image, int step, int width, int height, const unsigned char* mask, int maskStep,
                   float strength) {
    // The fourth power makes saturation drop quickly as the mask falls. At strength 1 a mask of
    // 128 keeps about 6 percent of it and a mask of 0 gives grey. At strength 0 the factor is 1
    // whatever the mask.
    cv::Mat hls = hlsScaled(image, step, width, height, mask, maskStep, [strength](unsigned char m) {
        const float a = m / 255.f;
        return strength * a * a * a * a + (1.f - strength);
    });
    cv::Mat bgr;
    cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR_FULL);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        unsigned char* d = rowOf(image, step, y);
        const unsigned char* s = bgr.ptr<unsigned char>(y);
        // Colours are written back for odd-mask pixels too; those have only made the trip through
        // HLS and its rounding. The fourth byte is not touched.
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) d[4 * x + c] = s[3 * x + c];
    }
    return 1;
}

int nxAlphaShift(const unsigned char* image, int step, int width, int height, const unsigned char* mask,
                 int maskStep, float factor) {
    hlsScaled(image, step, width, height, mask, maskStep, [factor](unsigned char) { return factor; });
    return 1;
}

// Multiplies the colours by alpha, which amounts to compositing over black, and then makes the
// alpha opaque. Adding 127 rounds the division: 200 at alpha 128 becomes 25727 / 255 = 100.
// Because alpha ends at 255, a second call leaves the colours unchanged.
int nxAlphaMerge(unsigned char* image, int step, int width, int height, unsigned char* alpha, int alphaStep) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        unsigned char* d = rowOf(image, step, y);
        unsigned char* a = rowOf(alpha, alphaStep, y);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) d[4 * x + c] = static_cast<unsigned char>((d[4 * x + c] * a[x] + 127) / 255);
            a[x] = 255;
        }
    }
    return 1;
}

// Blends a into b with a weight that is full in the middle and falls towards all four sides, so b
// dominates at the rim. The weight plane is built first from a row ramp and then a column ramp. An
// empty rectangle is accepted and changes nothing.
int nxMergeAlphaRect(const unsigned char* a, int aStep, unsigned char* b, int bStep, int width, int height,
                     int ramp) {
    if (width < 1 || height < 1) return 1;
    std::unique_ptr<G8> W(new G8(width, height));
    for (int y = 0; y < height; ++y) std::fill_n(rowOf(W->data, W->step, y), width, 255);
    // The ramp is shortened so that the top and bottom ones cannot meet. Height 10 with ramp 5
    // gives 4 rows at each end and two full rows between them. With 3 ramp rows the weights are
    // 63, 127 and 191.
    const int r = 2 * ramp >= height - 2 ? (height - 2) / 2 : ramp;
    for (int i = 0; i < r; ++i) {
        const unsigned char v = static_cast<unsigned char>(255 * (i + 1) / (r + 1));
        std::fill_n(rowOf(W->data, W->step, i), width, v);
        std::fill_n(rowOf(W->data, W->step, height - 1 - i), width, v);
    }
    const int c = 2 * ramp >= width - 2 ? (width - 2) / 2 : ramp;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        unsigned char* w = rowOf(W->data, W->step, y);
        for (int j = 0; j < c; ++j) {
            // The column ramp multiplies the row weight already there, so a corner gets the
            // product of both. With c = 3 the first column has factor 64: a full row gives 63, and
            // a row already at 63 gives 15. A row is still uniform at this point, which lets one
            // value serve both ends.
            const unsigned char v = static_cast<unsigned char>(((256 * (j + 1)) / (c + 1)) * w[j] >> 8);
            w[j] = v;
            w[width - 1 - j] = v;
        }
    }
    std::unique_ptr<G8> inv(new G8(width, height));
    std::unique_ptr<GIMG<float>> acc(new GIMG<float>(width, height));
    for (int y = 0; y < height; ++y) {
        const unsigned char* w = rowOf(W->data, W->step, y);
        const unsigned char* pa = rowOf(a, aStep, y);
        unsigned char* iw = rowOf(inv->data, inv->step, y);
        float* s = rowOf(acc->data, acc->step, y);
        for (int x = 0; x < width; ++x) s[x] = 0.f + static_cast<float>(w[x]) * pa[x];
        for (int x = 0; x < width; ++x) iw[x] = static_cast<unsigned char>(255 - w[x]);
        unsigned char* pb = rowOf(b, bStep, y);
        for (int x = 0; x < width; ++x) {
            // The two weights sum to 255, so scaling by 1/255 gives a true average and equal
            // inputs come out unchanged. With weight 63, 200 over 100 gives 31800 / 255, rounded
            // to 125. b is both input and output, so its old value is added before the pixel is
            // stored.
            s[x] += static_cast<float>(iw[x]) * pb[x];
            s[x] *= 0.0039215689f;
            pb[x] = static_cast<unsigned char>(std::clamp(std::nearbyint(s[x]), 0.f, 255.f));
        }
    }
    return 1;
}

int caughtFailureCode() {
    nx::imgGuardDamage().store(0);  // the failure in flight is the one reported
    try {
        // The bare throw raises the current exception again so that the handlers below can sort it
        // by type. With no exception being handled it would end the program, so call this only
        // from within a catch block.
        throw;
    } catch (int e) {
        return e;
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (...) {
        return -1000;
    }
}

namespace {
// Median of the pixel and its neighbours up to `reach` along its row and its column.
unsigned char crossMedian(const unsigned char* p, int step, int reach) {
    // Nine slots hold the centre and four neighbours per step for a reach of at most 2; a larger
    // reach would overrun the array. The count is odd, 5 or 9, so the middle element is the exact
    // median. The caller must keep p at least reach pixels from each edge.
    unsigned char v[9];
    int n = 0;
    v[n++] = *p;
    for (int k = 1; k <= reach; ++k) {
        v[n++] = p[-k];
        v[n++] = p[k];
        v[n++] = p[-static_cast<std::ptrdiff_t>(k) * step];
        v[n++] = p[static_cast<std::ptrdiff_t>(k) * step];
    }
    std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}
}  // namespace

int nxMedianGaussSmooth(unsigned char* plane, int step, int width, int height, int mode) {
    if (mode != 0 && mode != 1) return 1;
    if (!plane) return 1;  // nothing of the caller's would change
    // The 5x5 filter reads two pixels around its target, and medians exist only from reach
    // inwards. Starting at reach + 2 keeps it on computed medians. Mode 0 thus needs at least 7x7
    // pixels and mode 1 at least 9x9, and a rim of 3 or 4 pixels stays as it was.
    const int reach = mode == 0 ? 1 : 2, inset = reach + 2;
    if (width - 2 * inset < 1 || height - 2 * inset < 1) return 1;
    // The medians go to a separate plane because writing them in place would feed filtered pixels
    // into the medians of their neighbours.
    std::unique_ptr<G8> t(new G8(width, height));
#pragma omp parallel for schedule(static)
    for (int y = reach; y < height - reach; ++y) {
        const unsigned char* s = rowOf(plane, step, y);
        unsigned char* d = rowOf(t->data, t->step, y);
        for (int x = reach; x < width - reach; ++x) d[x] = crossMedian(s + x, step, reach);
    }
    nxpFilterGauss5x5_8u_C1R(rowOf(t->data, t->step, inset) + inset, t->step, rowOf(plane, step, inset) + inset,
                             step, NxpSize{width - 2 * inset, height - 2 * inset});
    return 1;
}

void splitRoiPlanes(const NXMaskParam* p, G8* const planes[3]) {
    // The extent comes from plane 0 rather than from the record, so the other two planes must be
    // at least as large. Only the ROI's origin is taken from the record.
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = p->image + static_cast<std::ptrdiff_t>(p->roiY + y) * p->imageStride + 4 * p->roiX;
        for (int c = 0; c < 3; ++c) {
            unsigned char* d = rowOf(planes[c]->data, planes[c]->step, y);
            for (int x = 0; x < w; ++x) d[x] = s[4 * x + c];
        }
    }
}

namespace {
int keepCutPyramid(NXMaskParam* p, int refine, G8* T) {
    const int w = T->roiWidth, h = T->roiHeight;
    std::unique_ptr<G8> mask(new G8(w, h));
    prepareTrimap(*T, *mask);
    const int b = p->refineBorder;
    if (b != 0) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) {
            const unsigned char* t = rowOf(T->data, T->step, y);
            unsigned char* m = rowOf(mask->data, mask->step, y);
            const bool edgeRow = y < b || y >= h - b;
            // Pixels within b of the ROI's edge are marked known, which holds their current value
            // during the solve. Those at 127 are left out and stay open if they were. This branch
            // skips the counts made below.
            for (int x = 0; x < w; ++x)
                if ((edgeRow || x < b || x >= w - b) && t[x] != 127) m[x] = 255;
        }
    } else {
        long long unknown = 0, keep = 0, cut = 0;
#pragma omp parallel for schedule(static) reduction(+ : unknown, keep, cut)
        for (int y = 0; y < h; ++y) {
            const unsigned char* t = rowOf(T->data, T->step, y);
            const unsigned char* m = rowOf(mask->data, mask->step, y);
            for (int x = 0; x < w; ++x) {
                if (!m[x]) ++unknown;
                else if (t[x] == 255) ++keep;
                else if (t[x] == 0) ++cut;
            }
        }
        // A solve needs more than two open pixels and samples of both foreground and background.
        // Without them the function reports success and the solver is not run.
        if (unknown <= 2 || cut < 1 || keep < 1) return 1;
    }
    std::unique_ptr<G8> plane[3];
    G8* planes[3];
    for (int c = 0; c < 3; ++c) {
        plane[c].reset(new G8(w, h));
        planes[c] = plane[c].get();
    }
    splitRoiPlanes(p, planes);
    return nxMapAlphaProc(planes, mask.get(), T, refine, true);
}
}  // namespace

int nxKeepCutToAlphaPyramid(NXMaskParam* p, int refine) {
    if (!p || !p->image || !p->trimap || p->roiW < 1 || p->roiH < 1 || p->roiX < 0 || p->roiY < 0 ||
        p->roiX + p->roiW > p->imgW || p->roiY + p->roiH > p->imgH)
        return -6;
    const int w = p->roiW, h = p->roiH;
    G8 T(w, h, p->trimap + static_cast<std::ptrdiff_t>(p->roiY) * p->trimapStride + p->roiX, p->trimapStride);
    std::unique_ptr<G8> saved;
    try {
        // The copy is made before anything changes the trimap, so running out of memory here can
        // return at once with nothing to restore.
        saved.reset(new G8(w, h));
    } catch (...) {
        return -1;
    }
    for (int y = 0; y < h; ++y) std::copy_n(rowOf(T.data, T.step, y), w, rowOf(saved->data, saved->step, y));
    int rc;
    try {
        rc = keepCutPyramid(p, refine, &T);
    } catch (...) {
        // The caller gets its trimap back as it came, and the reason.
        for (int y = 0; y < h; ++y) std::copy_n(rowOf(saved->data, saved->step, y), w, rowOf(T.data, T.step, y));
        return caughtFailureCode();
    }
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        unsigned char* t = rowOf(T.data, T.step, y);
        const unsigned char* s = rowOf(saved->data, saved->step, y);
        // The solve's smoothing also reaches fixed pixels: they take back their own bytes.
        for (int x = 0; x < w; ++x) t[x] = (s[x] & 1) ? s[x] : static_cast<unsigned char>(t[x] & 0xFE);
    }
    return rc;
}
