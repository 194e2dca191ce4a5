// Mask display, drawing tools and pixel-rectangle copies of the main window. They catch
// nothing: OpenCV's errors and the work images' 102/103 leave as exceptions.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "maskparallel.h"
#include "effectchecks.h"
#include "img.h"
#include "nuvexcom.h"
#include "nxeffectops.h"
#include "nxp/arith8u.h"

namespace {
using G8 = GIMG<unsigned char>;

// The offset is computed in ptrdiff_t because y * step can exceed an int: 50000 rows of 50000
// bytes are 2.5 billion.
unsigned char* rowp(unsigned char* base, int step, int y) {
    return base + static_cast<std::ptrdiff_t>(y) * step;
}

// Works in place: subtracts low, then multiplies by f / 32, so that low goes to 0 and high close
// to 255. With high 200 and low 100, f is 81 and a value of 200 becomes 100 * 81 / 32 = 253.
void stretchPlane(unsigned char* mask, int step, int width, int height, unsigned char high,
                  unsigned char low) {
    // Must be above 0, since the next line divides by it; both callers test that high is greater
    // than low first.
    const int d = int(high) - int(low);
    // 8160 is 255 * 32, matching the shift of 5 in the multiplication. The factor has to fit a
    // byte, so ranges narrower than 32 get a gain of 255 / 32, about 8, and their high end stays
    // below 255.
    const int f = std::min(8160 / d, 255);
    const NxpSize roi{width, height};
    nxpSubC_8u_C1IR(low, mask, step, roi);
    nxpMulC_8u_C1IRSfs(static_cast<unsigned char>(f), mask, step, roi, 5);
}

// The value a brush leaves in the mask. Odd values count as marked in nxScaleAlphaImpl and in view
// 1; types 0, 1 and 3 give odd values, while 126 and the default 0 are even and so unmarked.
unsigned char brushValue(unsigned char type, unsigned char level) {
    switch (type) {
        case 0:
            return 1;
        case 1:
            return 255;
        case 2:
            return 126;
        case 3:
            // Forces the level odd so that it reads as a mark: 200 becomes 201 and 201 stays.
            return static_cast<unsigned char>((level & 0xFE) | 1);
        default:
            return 0;
    }
}
}  // namespace

namespace {

// Stretches the whole mask in place. With keepMarked the odd values are then put back from a saved
// copy, and all others are made even so that a stretched value cannot pass for a mark. With high
// 200 and low 100, a pixel of 201 stays 201, while 150 becomes 50 * 81 / 32 = 126.6 and ends as
// 126.
int nxScaleAlphaImpl(unsigned char* mask_p, int step, int width, int height, unsigned char high,
                     unsigned char low, int keepMarked) {
    const int d = int(high) - int(low);
    // An empty or reversed range has no stretch: the mask stays as it is.
    if (d == 255 || d <= 0) return 1;
    // Stays empty unless keepMarked is set. Its rows are packed at width bytes whatever the step
    // of the mask, hence the two different row offsets below.
    std::vector<unsigned char> before;
    if (keepMarked) {
        before.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(&before[static_cast<size_t>(y) * width], rowp(mask_p, step, y), width);
    }
    stretchPlane(mask_p, step, width, height, high, low);
    if (keepMarked) {
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(width) * height))
        // The test is on the saved value, not the stretched one, because the stretch changes the
        // low bit that carries the mark.
        for (int y = 0; y < height; ++y) {
            unsigned char* m = rowp(mask_p, step, y);
            const unsigned char* b = &before[static_cast<size_t>(y) * width];
            for (int x = 0; x < width; ++x)
                m[x] = (b[x] & 1) ? b[x] : static_cast<unsigned char>(m[x] & 0xFE);
        }
    }
    return 1;
}

// Draws the mask into a display buffer of four bytes per pixel: blue, green, red, alpha. Views 1
// and 2 colour by the class of the raw mask value; views 3 to 6 use the stretched mask as a weight
// or a grey level. The mask itself is never written. Views 3, 4 and 6 read tint_p, which must not
// be null by then; the export sees to that.
int nxShowImageAlphaImpl(unsigned char* disp_p, int dispStep, int width, int height, unsigned char* mask_p,
                         int maskStep, unsigned char high, unsigned char low, int viewType,
                         unsigned char* tint_p) {
    // An unknown view leaves the display as it is and still counts as success.
    if (viewType < 1 || viewType > 6) return 1;
    if (viewType == 1) {
        // 7/8 of each colour, then +85 on the channel of the pixel's class, both by table.
        unsigned char dark[256], inc[256][3];
        for (int v = 0; v < 256; ++v) {
            // A colour of 200 becomes 175 and 255 becomes 223. Adding 85 can pass 255, hence the
            // min in the pixel loop.
            dark[v] = static_cast<unsigned char>(nxpRoundShiftEven(v * 7u, 3));
            // The low bit decides: 1 gets red alone, 255 green alone, another odd value such as
            // 201 both, and even values blue.
            const bool even = !(v & 1);
            inc[v][0] = even ? 85 : 0;                 // blue: compute and computed values
            inc[v][1] = (!even && v != 1) ? 85 : 0;    // green: keep and fixed levels
            inc[v][2] = (!even && v != 255) ? 85 : 0;  // red: cut and fixed levels
        }
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(width) * height))
        for (int y = 0; y < height; ++y) {
            unsigned char* d = rowp(disp_p, dispStep, y);
            const unsigned char* m = rowp(mask_p, maskStep, y);
            for (int x = 0; x < width; ++x) {
                // Only the three colours are changed in this view; the alpha byte keeps what the
                // display held.
                unsigned char* q = d + 4 * x;
                const unsigned char* in = inc[m[x]];
                for (int c = 0; c < 3; ++c)
                    q[c] = static_cast<unsigned char>(std::min(255, dark[q[c]] + in[c]));
            }
        }
        return 1;
    }
    // Replaces the image altogether. Only the exact values 0 and 255 get red and green here, so a
    // mark of 1 shows blue like every value between.
    if (viewType == 2) {
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(width) * height))
        for (int y = 0; y < height; ++y) {
            unsigned char* d = rowp(disp_p, dispStep, y);
            const unsigned char* m = rowp(mask_p, maskStep, y);
            for (int x = 0; x < width; ++x) {
                unsigned char* q = d + 4 * x;
                const unsigned char v = m[x];
                q[0] = (v != 0 && v != 255) ? 255 : 0;
                q[1] = v == 255 ? 255 : 0;
                q[2] = v == 0 ? 255 : 0;
                q[3] = 255;
            }
        }
        return 1;
    }
    // Stretched copy s of the mask; without a stretch the mask itself serves.
    const bool stretch = int(high) - int(low) != 255 && high > low;
    // Declared outside the branch because sBase points into it until the drawing loops below are
    // done.
    std::unique_ptr<G8> S;
    const unsigned char* sBase = mask_p;
    int sStep = maskStep;
    if (stretch) {
        S.reset(new G8(width, height));
        // Copied row by row because the work image has its own step, which need not equal
        // maskStep.
        for (int y = 0; y < height; ++y)
            std::memcpy(rowp(S->data, S->step, y), rowp(mask_p, maskStep, y), width);
        stretchPlane(S->data, S->step, width, height, high, low);
        sBase = S->data;
        sStep = S->step;
    }
    // Shows the stretched mask as an opaque grey picture, without the image.
    if (viewType == 5) {
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(width) * height))
        for (int y = 0; y < height; ++y) {
            unsigned char* d = rowp(disp_p, dispStep, y);
            const unsigned char* s = sBase + static_cast<std::ptrdiff_t>(y) * sStep;
            for (int x = 0; x < width; ++x) {
                // The multiplication repeats the byte three times: 0x7F gives 0xFF7F7F7F. On a
                // little-endian machine the top byte lands last in memory, where the display keeps
                // alpha.
                const std::uint32_t v = s[x] * 0x010101u | 0xff000000u;  // blue, green, red, alpha
                std::memcpy(d + 4 * x, &v, 4);
            }
        }
        return 1;
    }
    // 3, 6: image over s, tint over 255 - s; 4 the other way round.
    const bool tintOverHigh = viewType == 4;
    // The caller gives the tint as red, green, blue; it is reversed once here so that index c
    // means the same channel as in the display.
    const unsigned char tint[3] = {tint_p[2], tint_p[1], tint_p[0]};  // blue, green, red
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(width) * height))
    for (int y = 0; y < height; ++y) {
        unsigned char* d = rowp(disp_p, dispStep, y);
        const unsigned char* sr = sBase + static_cast<std::ptrdiff_t>(y) * sStep;
        for (int x = 0; x < width; ++x) {
            // The two weights add up to 255, so where one layer is at full weight the other has
            // none.
            const unsigned s = sr[x], n = 255u - s;
            const unsigned wi = tintOverHigh ? n : s, wt = tintOverHigh ? s : n;
            for (int c = 0; c < 3; ++c) {
                // The shift divides by 256 while the weights end at 255, so full weight darkens
                // slightly: a colour of 255 gives 65025 / 256 = 254.
                const unsigned a = std::min(255u, nxpRoundShiftEven(d[4 * x + c] * wi, 8));
                const unsigned t = std::min(255u, nxpRoundShiftEven(tint[c] * wt, 8));
                d[4 * x + c] = static_cast<unsigned char>(std::min(255u, a + t));
            }
            d[4 * x + 3] = 255;
        }
    }
    return 1;
}

int nxDrawLine8uImpl(unsigned char* plane_p, int step, int width, int height, int x1, int y1, int x2, int y2,
                     int radius, unsigned char brushType, unsigned char level) {
    cv::Mat m(height, width, CV_8UC1, plane_p,
              step ? static_cast<size_t>(step) : static_cast<size_t>(cv::Mat::AUTO_STEP));
    cv::line(m, cv::Point(x1, y1), cv::Point(x2, y2), cv::Scalar(brushValue(brushType, level)),
             2 * radius + 1, cv::LINE_8, 0);
    return 1;
}

// Draws a stroke whose level runs from startLevel at the first point to endLevel at the second. A
// thick line is first drawn into a separate stroke plane; each pixel it covers is then projected
// on the line to find its level.
void nxDrawGradientLine8uImpl(unsigned char* trimap_p, int trimapStep, int width, int height,
                              unsigned char* brush_p, int brushStep, int x1, int y1, int x2, int y2,
                              int radius, unsigned char startLevel, unsigned char endLevel) {
    cv::Mat t(height, width, CV_8UC1, trimap_p,
              trimapStep ? static_cast<size_t>(trimapStep) : static_cast<size_t>(cv::Mat::AUTO_STEP));
    // Ends that share a row or column take this path: only a disc at the first point is drawn and
    // the brush plane is not touched.
    if (x1 == x2 || y1 == y2) {
        cv::circle(t, cv::Point(x1, y1), radius, cv::Scalar(startLevel), cv::FILLED, cv::LINE_8, 0);
        return;
    }
    cv::Mat b(height, width, CV_8UC1, brush_p,
              brushStep ? static_cast<size_t>(brushStep) : static_cast<size_t>(cv::Mat::AUTO_STEP));
    // A plane of its own, so that covered pixels are known without losing the trimap values the
    // caps still need.
    cv::Mat stroke = cv::Mat::zeros(height, width, CV_8UC1);
    cv::line(stroke, cv::Point(x1, y1), cv::Point(x2, y2), cv::Scalar(255), 2 * radius + 1, cv::LINE_8, 0);
    const float dxl = static_cast<float>(x2 - x1), dyl = static_cast<float>(y2 - y1);
    // Both differences are nonzero after the return above, so L is at least 1.41 and can be
    // divided by.
    const float L = std::sqrt(dxl * dxl + dyl * dyl);
    const float s0 = startLevel, s1 = endLevel;
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(width) * height))
    for (int y = 0; y < height; ++y) {
        const unsigned char* sm = stroke.ptr<unsigned char>(y);
        unsigned char* tr = t.ptr<unsigned char>(y);
        unsigned char* br = b.ptr<unsigned char>(y);
        for (int x = 0; x < width; ++x) {
            if (!sm[x]) continue;
            const float d1 = static_cast<float>((x - x1) * (x - x1) + (y - y1) * (y - y1));
            const float d2 = static_cast<float>((x - x2) * (x - x2) + (y - y2) * (y - y2));
            // t1 is the distance along the line from the first end and t2 from the second;
            // together they make L. For ends (0,0) and (6,8), L is 10, and pixel (3,4) has d1 = d2
            // = 25, so both are 100 / 20 = 5.
            const float t1 = (d1 + L * L - d2) / (2 * L), t2 = (d2 + L * L - d1) / (2 * L);
            // As the two add up to L, neither exceeds it only when both are at least 0, which
            // means the pixel lies between the ends and not in the rounding beyond one.
            if (t1 <= L && t2 <= L) {
                const float v = t2 * s0 / (t1 + t2) + t1 * s1 / (t1 + t2);
                // Each level is weighted by the distance to the other end: halfway between 100 and
                // 200 gives 150, and setting the low bit marks it as 151.
                tr[x] = static_cast<unsigned char>(static_cast<int>(v) | 1);
            } else {
                // Beyond the ends the pixel loses its mark instead of getting a level: 201 becomes
                // 200, and the brush plane is cleared there.
                tr[x] = static_cast<unsigned char>(tr[x] & 0xFE);
                br[x] = 0;
            }
        }
    }
}

// Fills the area around the seed with the brush's value and reports the rectangle to refresh. The
// fill runs on a plane of classes, so all values other than 1 and 255 count as one connected kind.
// Returns 1 when done or when there is nothing to do, -3 for a seed outside the plane and -1 when
// memory runs out.
int nxFloodFillAlphaImpl(unsigned char* trimap_p, int step, int width, int height, int seedX, int seedY,
                         unsigned char unused7, unsigned char unused8, unsigned char brushType, int unused10,
                         NXMaskRect* rect_p) {
    (void)unused7;
    (void)unused8;
    (void)unused10;
    // Stands in when the caller wants no rectangle, so the code below can write through rect
    // without testing it.
    NXMaskRect dummy;
    NXMaskRect* rect = rect_p ? rect_p : &dummy;
    *rect = NXMaskRect{0, 0, 0, 0};
    if (seedX < 0 || seedY < 0 || seedX >= width || seedY >= height) return -3;
    const size_t rs = step ? static_cast<size_t>(step) : static_cast<size_t>(width);
    cv::Mat plane(height, width, CV_8UC1, trimap_p, rs);
    const unsigned char s = plane.at<unsigned char>(seedY, seedX);
    // The seed already has the value this brush would write, so nothing changes and the rectangle
    // stays empty.
    if ((s == 1 && brushType == 0) || (s == 255 && brushType == 1) || (s == 126 && brushType == 2)) return 1;
    cv::Mat copy;
    if (brushType == 2) plane.copyTo(copy);
    G8 cls(width, height);
    // A header over the memory of cls, which therefore has to live as long as cm is used.
    cv::Mat cm(height, width, CV_8UC1, cls.data, static_cast<size_t>(cls.step));
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(width) * height))
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = plane.ptr<unsigned char>(y);
        unsigned char* c = cm.ptr<unsigned char>(y);
        for (int x = 0; x < width; ++x) c[x] = p[x] == 1 ? 0 : (p[x] == 255 ? 1 : 2);
    }
    // Brushes 0 and 1 fill with the class number of their own value. Brush 2 needs a number that
    // is none of the classes 0, 1 and 2, so that filled pixels can be told from the rest of class
    // 2.
    const unsigned char marker = brushType == 2 ? 127 : brushType;
    cv::Rect r;
    try {
        // With both tolerances 0 only pixels of the seed's own class are reached; 8 lets the fill
        // pass through diagonal neighbours too.
        cv::floodFill(cm, cv::Point(seedX, seedY), cv::Scalar(marker), &r, cv::Scalar(0), cv::Scalar(0), 8);
    } catch (const cv::Exception& e) {
        // Only a lack of memory becomes -1. Other OpenCV errors go on to guarded, which turns them
        // into -6.
        if (e.code == cv::Error::StsNoMem) return -1;
        throw;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The rectangle bounds the write loops below and goes to the caller, so it is brought inside
    // the plane; one that passes an edge is widened to the full width or height.
    if (r.x < 1) r.x = 0;
    if (r.y < 1) r.y = 0;
    if (r.width < 1) r.width = 0;
    if (r.height < 1) r.height = 0;
    if (r.x + r.width > width) {
        r.x = 0;
        r.width = width;
    }
    if (r.y + r.height > height) {
        r.y = 0;
        r.height = height;
    }
    *rect = NXMaskRect{r.x, r.y, r.width, r.height};
    if (brushType == 0 || brushType == 1) {
        // The test also matches pixels in the rectangle that had this class before the fill. They
        // already hold the value, so writing it again changes nothing.
        const unsigned char want = brushType, value = brushType == 1 ? 255 : 1;
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(r.width) * r.height))
        for (int y = r.y; y < r.y + r.height; ++y) {
            const unsigned char* c = cm.ptr<unsigned char>(y);
            unsigned char* p = plane.ptr<unsigned char>(y);
            for (int x = r.x; x < r.x + r.width; ++x)
                if (c[x] == want) p[x] = value;
        }
    } else if (brushType == 2) {
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(width) * height))
        // Goes over the whole plane, not just r, and so the full plane is reported as the
        // rectangle.
        for (int y = 0; y < height; ++y) {
            const unsigned char* c = cm.ptr<unsigned char>(y);
            const unsigned char* o = copy.ptr<unsigned char>(y);
            unsigned char* p = plane.ptr<unsigned char>(y);
            for (int x = 0; x < width; ++x) p[x] = c[x] == 127 ? 126 : o[x];
        }
        *rect = NXMaskRect{0, 0, width, height};
    }
    return 1;
}

// Scales the whole source to width x height and writes it at (x, y) of the destination. Channel
// counts other than 4 and 1 do nothing and return 1.
int copyBgraToBgraRectImpl(unsigned char* src_p, int srcStep, int srcWidth, int srcHeight,
                           unsigned char* dst_p, int dstStep, int x, int y, int width, int height,
                           int channels) {
    if (channels != 4 && channels != 1) return 1;
    const int type = channels == 4 ? CV_8UC4 : CV_8UC1;
    const cv::Mat s(srcHeight, srcWidth, type, src_p,
                    srcStep ? static_cast<size_t>(srcStep) : static_cast<size_t>(cv::Mat::AUTO_STEP));
    // Packed destination rows are as long as the rectangle's.
    const size_t ds = dstStep ? static_cast<size_t>(dstStep) : static_cast<size_t>(width) * channels;
    // The header covers just the target rectangle; ds stays the step of the full destination, so
    // each row skips what lies beside it.
    cv::Mat d(height, width, type,
              dst_p + static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(ds) + x * channels, ds);
    // d already has the requested size and type, so OpenCV keeps its memory and the pixels land in
    // the caller's buffer.
    cv::resize(s, d, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return 1;
}

int copyImageToImageImpl(unsigned char* src_p, int srcStep, unsigned char* dst_p, int dstStep, int width,
                         int height, int channels) {
    if (channels != 4 && channels != 1) return 1;
    const int type = channels == 4 ? CV_8UC4 : CV_8UC1;
    const cv::Mat s(height, width, type, src_p,
                    srcStep ? static_cast<size_t>(srcStep) : static_cast<size_t>(cv::Mat::AUTO_STEP));
    cv::Mat d(height, width, type, dst_p,
              dstStep ? static_cast<size_t>(dstStep) : static_cast<size_t>(cv::Mat::AUTO_STEP));
    // Both headers have the same size and type, so copyTo writes into the caller's memory instead
    // of allocating anew.
    s.copyTo(d);
    return 1;
}

}  // namespace

// The exports: the buffers must hold what the call says before a row is touched, and no
// exception (OpenCV's, the work images' 102/103) leaves into the caller; both give -6.
namespace {
// A step of 0 stands for packed rows and passes; a negative one fails because a row needs at least
// one byte. The product is in 64 bits: 600 million pixels of 4 bytes do not fit an int.
bool plane(const unsigned char* p, long long step, int w, int h, int bytes) {
    return p && w > 0 && h > 0 && (step == 0 || step >= static_cast<long long>(w) * bytes);
}
// The same check for a plane whose rows the call walks itself: a step of 0 (packed rows) is
// replaced by the row size, so every tool reads it alike.
bool rows(const unsigned char* p, int& step, int w, int h, int bytes) {
    if (!plane(p, step, w, h, bytes)) return false;
    if (step == 0) {
        const long long packed = static_cast<long long>(w) * bytes;
        // The packed row size goes back into an int step, so a longer row is refused.
        if (packed > 2147483647LL) return false;
        step = static_cast<int>(packed);
    }
    return true;
}
// A negative radius becomes 0, and the upper limit is the longer side: 5000 on an 800 x 600 plane
// becomes 800, which keeps 2 * radius + 1 in proportion to the plane.
int brushRadius(int r, int w, int h) { return std::min(std::max(r, 0), std::max(w, h)); }

// Runs the body of an export and hands back its code. Anything thrown, from the body or from the
// report after it, ends here as -6 with a line in the trace.
template <typename F>
int guarded(const char* name, F&& body) {
    try {
        const int rc = body();
        nx::reportImgGuardDamage();
        return rc;
    } catch (...) {
        // The count is cleared on the failure path, so it does not stay set after this call.
        nx::imgGuardDamage().store(0);
        nx::traceAppendf("%s - failed\n", name);
        return -6;
    }
}
}  // namespace

// A step of 0 has become the packed row size by the time the work starts, since rows changes the
// local copy of the parameter.
int nxScaleAlpha(unsigned char* mask_p, int step, int width, int height, unsigned char high,
                 unsigned char low, int keepMarked) {
    if (!rows(mask_p, step, width, height, 1)) return -6;
    return guarded("nxScaleAlpha",
                   [&] { return nxScaleAlphaImpl(mask_p, step, width, height, high, low, keepMarked); });
}

int nxShowImageAlpha(unsigned char* disp_p, int dispStep, int width, int height, unsigned char* mask_p,
                     int maskStep, unsigned char high, unsigned char low, int viewType,
                     unsigned char* tint_p) {
    if (!rows(disp_p, dispStep, width, height, 4) || !rows(mask_p, maskStep, width, height, 1)) return -6;
    // Without a tint the blending views fade the image towards black.
    unsigned char black[3] = {0, 0, 0};
    if (!tint_p) tint_p = black;
    return guarded("nxShowImageAlpha", [&] {
        return nxShowImageAlphaImpl(disp_p, dispStep, width, height, mask_p, maskStep, high, low, viewType,
                                    tint_p);
    });
}

// End points go through nx::clampCentre and the radius through brushRadius before OpenCV is given
// them.
int nxDrawLine8u(unsigned char* plane_p, int step, int width, int height, int x1, int y1, int x2, int y2,
                 int radius, unsigned char brushType, unsigned char level) {
    if (!rows(plane_p, step, width, height, 1)) return -6;
    return guarded("nxDrawLine8u", [&] {
        return nxDrawLine8uImpl(plane_p, step, width, height, nx::clampCentre(x1, width),
                                nx::clampCentre(y1, height), nx::clampCentre(x2, width),
                                nx::clampCentre(y2, height), brushRadius(radius, width, height), brushType,
                                level);
    });
}

// Returns nothing, so a refused buffer or a failure inside guarded cannot be seen by the caller;
// the latter still leaves a line in the trace.
void nxDrawGradientLine8u(unsigned char* trimap_p, int trimapStep, int width, int height,
                          unsigned char* brush_p, int brushStep, int x1, int y1, int x2, int y2, int radius,
                          unsigned char startLevel, unsigned char endLevel) {
    if (!rows(trimap_p, trimapStep, width, height, 1) || !rows(brush_p, brushStep, width, height, 1)) return;
    guarded("nxDrawGradientLine8u", [&] {
        nxDrawGradientLine8uImpl(trimap_p, trimapStep, width, height, brush_p, brushStep,
                                 nx::clampCentre(x1, width), nx::clampCentre(y1, height),
                                 nx::clampCentre(x2, width), nx::clampCentre(y2, height),
                                 brushRadius(radius, width, height), startLevel, endLevel);
        // guarded expects a code from its body; the value is dropped.
        return 1;
    });
}

// The seed is passed on unclamped, so one outside the plane gives -3, apart from the -6 of an
// unusable buffer. In that last case rect_p is not written.
int nxFloodFillAlpha(unsigned char* trimap_p, int step, int width, int height, int seedX, int seedY,
                     unsigned char unused7, unsigned char unused8, unsigned char brushType, int unused10,
                     NXMaskRect* rect_p) {
    if (!rows(trimap_p, step, width, height, 1)) return -6;
    return guarded("nxFloodFillAlpha", [&] {
        return nxFloodFillAlphaImpl(trimap_p, step, width, height, seedX, seedY, unused7, unused8, brushType,
                                    unused10, rect_p);
    });
}

int copyBgraToBgraRect(unsigned char* src_p, int srcStep, int srcWidth, int srcHeight, unsigned char* dst_p,
                       int dstStep, int x, int y, int width, int height, int channels) {
    if (channels != 4 && channels != 1) return 1;  // other channel counts copy nothing
    const int c = channels;
    // With a given step the rectangle must end inside the row: a step of 400 at 4 channels holds
    // 100 pixels, so x 60 goes with a width of 40 but not 41.
    if (!plane(src_p, srcStep, srcWidth, srcHeight, c) || !plane(dst_p, dstStep, width, height, c) || x < 0 ||
        y < 0 || (dstStep != 0 && static_cast<long long>(x + 0LL + width) * c > dstStep))
        return -6;
    return guarded("copyBgraToBgraRect", [&] {
        return copyBgraToBgraRectImpl(src_p, srcStep, srcWidth, srcHeight, dst_p, dstStep, x, y, width,
                                      height, channels);
    });
}

int copyImageToImage(unsigned char* src_p, int srcStep, unsigned char* dst_p, int dstStep, int width,
                     int height, int channels) {
    // Tested before the buffers, so another channel count returns 1 even when a pointer is null.
    if (channels != 4 && channels != 1) return 1;
    const int c = channels;
    // Uses plane and not rows because a step of 0 can stay: the copy turns it into OpenCV's
    // AUTO_STEP.
    if (!plane(src_p, srcStep, width, height, c) || !plane(dst_p, dstStep, width, height, c)) return -6;
    return guarded("copyImageToImage", [&] {
        return copyImageToImageImpl(src_p, srcStep, dst_p, dstStep, width, height, channels);
    });
}
