// Stroke tools on the trimap: alpha from the line between a foreground and a background
// colour, and keep or cut by distance to one colour.
#include <algorithm>
#include <new>

#include <opencv2/imgproc.hpp>

#include "maskperi.h"

namespace {
// Bounding box of a stroke clipped to the image, with the end points a and b relative to the box's
// corner.
struct StrokeRegion {
    int left, top, w, h;
    cv::Point a, b;
};

// For x from 10 to 20 and r = 3 in a wide enough image, left is 7, right is 23 and w is 17, as
// both ends are included; a.x is then 3. A stroke wholly outside the image can give a width or
// height below 1, which callers must exclude before allocating.
StrokeRegion strokeRegion(const NXMaskParam* p, int x1, int y1, int x2, int y2, int r) {
    StrokeRegion s;
    s.left = std::max(std::min(x1, x2) - r, 0);
    s.top = std::max(std::min(y1, y2) - r, 0);
    const int right = std::min(std::max(x1, x2) + r, p->imgW - 1);
    const int bottom = std::min(std::max(y1, y2) + r, p->imgH - 1);
    s.w = right - s.left + 1;
    s.h = bottom - s.top + 1;
    s.a = cv::Point(x1 - s.left, y1 - s.top);
    s.b = cv::Point(x2 - s.left, y2 - s.top);
    return s;
}

unsigned char* at(unsigned char* base, int step, int x, int y) {
    return base + static_cast<std::ptrdiff_t>(y) * step + x;
}
}  // namespace

// Places each masked pixel on the line from bg to fg in colour space and stores its position as
// alpha, 0 at bg and 255 at fg. Pixels outside the mask keep the alpha they had.
int colorLineAlpha(const unsigned char* image, int imageStep, int width, int height, const unsigned char* mask,
                   int maskStep, unsigned char* alpha, int alphaStep, const unsigned char* fg,
                   const unsigned char* bg) {
    return sampleGuarded([&] {
        // Colours come red, green, blue; pixels blue, green, red.
        const float f[3] = {fg[2] / 255.f, fg[1] / 255.f, fg[0] / 255.f};
        const float b[3] = {bg[2] / 255.f, bg[1] / 255.f, bg[0] / 255.f};
        const float d[3] = {f[0] - b[0], f[1] - b[1], f[2] - b[2]};
        const float L = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (int y = 0; y < height; ++y) {
            const unsigned char* px = image + static_cast<std::ptrdiff_t>(y) * imageStep;
            const unsigned char* m = mask + static_cast<std::ptrdiff_t>(y) * maskStep;
            unsigned char* a = alpha + static_cast<std::ptrdiff_t>(y) * alphaStep;
            for (int x = 0; x < width; ++x) {
                if (!m[x]) continue;
                float v;
                if (L > 0.f) {
                    float dot = 0.f;
                    // Projects the pixel on the colour line. With a black background and a white
                    // foreground, a grey of 128 gives dot / L = 0.502 and alpha 128. Colours
                    // beyond either end are clamped to it.
                    for (int c = 0; c < 3; ++c) dot += (px[3 * x + c] / 255.f - b[c]) * d[c];
                    v = std::clamp(dot / L, 0.f, 1.f);
                } else {
                    v = 0.5f;  // one colour on both sides: nothing tells them apart
                }
                a[x] = cv::saturate_cast<unsigned char>(v * 255.f);
            }
        }
        return 0;
    });
}

// Both end points must lie inside the image, which also keeps the box at least one pixel in size.
// The return value is 1 for refused input as well as for a finished stroke.
int nxHairSelect(NXMaskParam* p, int x1, int y1, int x2, int y2, int r) {
    if (!p || !p->image || !p->trimap || !p->fgColor || !p->bgColor) return 1;
    if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0 || x1 >= p->imgW || x2 >= p->imgW || y1 >= p->imgH || y2 >= p->imgH ||
        r < 0)
        return 1;
    const StrokeRegion s = strokeRegion(p, x1, y1, x2, y2, r);
    cv::Mat stroke(s.h, s.w, CV_8U, cv::Scalar(0));
    cv::line(stroke, s.a, s.b, cv::Scalar(255), 2 * r + 1, cv::LINE_8);
    cv::Mat colour(s.h, s.w, CV_8UC3), N(s.h, s.w, CV_8U);
    for (int y = 0; y < s.h; ++y) {
        const unsigned char* src = at(p->image, p->imageStride, 4 * s.left, s.top + y);
        unsigned char* d = colour.ptr<unsigned char>(y);
        for (int x = 0; x < s.w; ++x)
            for (int c = 0; c < 3; ++c) d[3 * x + c] = src[4 * x + c];
        // Alpha is computed in this copy of the trimap. The pass below can then compare neighbours
        // while it writes to the trimap, without rows in parallel seeing each other's results.
        std::copy_n(at(p->trimap, p->trimapStride, s.left, s.top + y), s.w, N.ptr<unsigned char>(y));
    }
    colorLineAlpha(colour.data, static_cast<int>(colour.step), s.w, s.h, stroke.data, static_cast<int>(stroke.step),
                   N.data, static_cast<int>(N.step), p->fgColor, p->bgColor);
#pragma omp parallel for schedule(static)
    // The outer ring of the box is skipped because each pixel needs a full 3 by 3 neighbourhood;
    // it is only read.
    for (int y = 1; y < s.h - 1; ++y) {
        const unsigned char* m = stroke.ptr<unsigned char>(y);
        unsigned char* t = at(p->trimap, p->trimapStride, s.left, s.top + y);
        for (int x = 1; x < s.w - 1; ++x) {
            if (!m[x]) continue;
            const unsigned char v = N.at<unsigned char>(y, x);
            unsigned char lo = v, hi = v;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const unsigned char n = N.at<unsigned char>(y + j, x + i);
                    lo = std::min(lo, n);
                    hi = std::max(hi, n);
                }
            // Only a value that is the lowest or highest of its neighbourhood is written, which
            // includes flat areas. A 150 among neighbours of 100 and 200 leaves the trimap as it
            // was. The low bit marks the result as fixed, so 128 is stored as 129.
            if (v == lo || v == hi) t[x] = static_cast<unsigned char>(v | 1);
        }
    }
    return 1;
}

// Sets open stroke pixels whose colour is close to rgb to 255 when keep is nonzero, else to 1.
// Both values are odd, so later strokes made here skip them.
int nxLineColorSelect(NXMaskParam* p, int x1, int y1, int x2, int y2, int r, const unsigned char* rgb,
                      int distance, unsigned char keep) {
    if (!p || !p->image || !p->trimap || !rgb || r < 0) return 1;
    const StrokeRegion s = strokeRegion(p, x1, y1, x2, y2, r);
    if (s.w < 1 || s.h < 1) return 1;  // the stroke lies wholly outside the image
    // The mask is inverted: 0 lies under the stroke and 255 outside it.
    cv::Mat mask(s.h, s.w, CV_8U, cv::Scalar(255));
    cv::line(mask, s.a, s.b, cv::Scalar(0), 2 * r + 1, cv::LINE_8);
    // Comparing squares avoids a root, and the wide type holds the square of a large distance. The
    // test is strict: at distance 10 the limit is 100, so differences of 5, 5, 5 (75) pass and 6,
    // 6, 6 (108) do not. Distance 0 selects nothing.
    const long long d2 = static_cast<long long>(distance) * distance;
    for (int y = 0; y < s.h; ++y) {
        const unsigned char* px = at(p->image, p->imageStride, 4 * s.left, s.top + y);
        unsigned char* t = at(p->trimap, p->trimapStride, s.left, s.top + y);
        const unsigned char* m = mask.ptr<unsigned char>(y);
        for (int x = 0; x < s.w; ++x) {
            if (m[x] || (t[x] & 1)) continue;
            const int db = px[4 * x] - rgb[2], dg = px[4 * x + 1] - rgb[1], dr = px[4 * x + 2] - rgb[0];
            if (static_cast<long long>(dg * dg + db * db + dr * dr) < d2) t[x] = keep ? 255 : 1;
        }
    }
    return 1;
}
