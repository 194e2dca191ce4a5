/*
 * Converts triples of 16-bit planes between colour spaces and derives a lightness plane from HSV
 * input. The conversions follow one path: check the triple, cut it into strips of 16 rows,
 * interleave a strip into a worker's buffer, run a packed-pixel converter, and spread the result
 * back over the planes. A strip is read completely before its rows are written, which is what lets
 * the conversions run in place. bwConvert chains these conversions and afterwards puts hue and
 * saturation back beside the new lightness, so the order of its copies matters.
 */
#include "ColorSpace.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kStrip = 16;

// Codes 4 and 5 share one converter, as do 9 and 10. Codes without a converter, such as 3 and 8,
// give nullptr, which convertColorSpace turns into an exception.
NxpColor16Fn converterOf(int ccType) {
    switch (ccType) {
        case 1:
            return nxpRGBToHLS_16u_C3R;
        case 2:
            return nxpRGBToHSV_16u_C3R;
        case 4:
        case 5:
            return nxpRGBToLUV_16u_C3R;
        case 6:
            return nxpHLSToRGB_16u_C3R;
        case 7:
            return nxpHSVToRGB_16u_C3R;
        case 9:
        case 10:
            return nxpLUVToRGB_16u_C3R;
        default:
            return nullptr;
    }
}

// Doubling spreads 0..32767 over 0..65534, nearly the full unsigned range the converters work in.
// Negative samples must be cut to 0 first, as the cast would wrap them to large values.
inline std::uint16_t toWork(short v) { return v <= 0 ? 0 : static_cast<std::uint16_t>(v * 2); }

// Half of a 16-bit component, rounded half to even, saturated to 0..32767.
inline short fromWork(std::uint16_t c) {
    // The dropped bit adds 1 only when the half is odd: 3 gives 1 + 1 = 2, while 5 gives 2 + 0 =
    // 2. Values from toWork are even and so return exactly. 65535 would round to 32768, which the
    // cap brings back to 32767 before the cast to short.
    const int h = c >> 1;
    const int r = h + ((c & 1) & (h & 1));
    return static_cast<short>(r > 32767 ? 32767 : r);
}

// Only the first three planes are examined; further ones are ignored. An empty cv::Mat fails the
// type test, so missing planes throw here. The exception is the text pointer itself, to be caught
// as const char*.
void checkTriple(const std::vector<cv::Mat>& p, const char* who) {
    if (p.size() < 3) throw who;
    for (int i = 0; i < 3; ++i)
        if (p[i].type() != CV_16SC1 || p[i].size() != p[0].size()) throw who;
}

// create leaves a plane alone when its size and type already match, so a destination sharing the
// checked source planes keeps its samples. Otherwise the plane gets new memory and its old
// contents are gone.
void prepareDst(const std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst) {
    if (dst.size() < 3) dst.resize(3);
    for (int i = 0; i < 3; ++i) dst[i].create(src[0].size(), CV_16SC1);
}

// Calls body(y0, y1, buffers) for every strip of 16 rows, strips in parallel, each worker with
// interleaved buffers of its own (so memory stays at a few rows whatever the image size).
template <typename Body>
void forEachStrip(int rows, int cols, int bytesIn, int bytesOut, Body body) {
    // Rounded up so a partial strip is counted: 100 rows give 115 / 16 = 7 strips, the last
    // covering rows 96 to 99. Strips run concurrently and in no fixed order, so body may write
    // only to rows y0 to y1 - 1 and to its own buffers.
    const int strips = (rows + kStrip - 1) / kStrip;
#pragma omp parallel
    {
        // Declared inside the parallel region, so each thread owns one pair and reuses it for its
        // strips. The cast comes first so that the size is computed in std::size_t and not in int.
        std::vector<unsigned char> a(static_cast<std::size_t>(kStrip) * cols * bytesIn),
            b(static_cast<std::size_t>(kStrip) * cols * bytesOut);
#pragma omp for schedule(static)
        for (int s = 0; s < strips; ++s) {
            const int y0 = s * kStrip, y1 = std::min(rows, y0 + kStrip);
            body(y0, y1, a.data(), b.data());
        }
    }
}

}  // namespace

void convertColor3Planes(std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, int samePlanes,
                         NxpColor16Fn conv) {
    checkTriple(src, "convertColor3Planes - planes are not three 16S planes of one size");
    // With samePlanes nonzero nothing is allocated, so dst must already hold three planes of the
    // source size.
    if (!samePlanes) prepareDst(src, dst);
    const int rows = src[0].rows, cols = src[0].cols;
    const int pxBytes = 6;
    forEachStrip(rows, cols, pxBytes, pxBytes, [&](int y0, int y1, unsigned char* ab, unsigned char* bb) {
        auto* m = reinterpret_cast<std::uint16_t*>(ab);
        auto* d = reinterpret_cast<std::uint16_t*>(bb);
        for (int y = y0; y < y1; ++y) {
            std::uint16_t* row = m + static_cast<std::size_t>(y - y0) * cols * 3;
            const short* p0 = src[0].ptr<short>(y);
            const short* p1 = src[1].ptr<short>(y);
            const short* p2 = src[2].ptr<short>(y);
            for (int x = 0; x < cols; ++x) {
                row[3 * x] = toWork(p0[x]);
                row[3 * x + 1] = toWork(p1[x]);
                row[3 * x + 2] = toWork(p2[x]);
            }
        }
        // The buffers are packed without row padding, so the step is just the pixel bytes times
        // cols. The height is y1 - y0 because the last strip can be shorter than 16 rows.
        conv(m, cols * pxBytes, d, cols * pxBytes, {cols, y1 - y0});
        for (int y = y0; y < y1; ++y) {
            const std::uint16_t* row = d + static_cast<std::size_t>(y - y0) * cols * 3;
            short* q0 = dst[0].ptr<short>(y);
            short* q1 = dst[1].ptr<short>(y);
            short* q2 = dst[2].ptr<short>(y);
            for (int x = 0; x < cols; ++x) {
                q0[x] = fromWork(row[3 * x]);
                q1[x] = fromWork(row[3 * x + 1]);
                q2[x] = fromWork(row[3 * x + 2]);
            }
        }
    });
}

int convertColorSpace(std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, int samePlanes, int ccType) {
    const NxpColor16Fn conv = converterOf(ccType);
    // The lookup precedes the conversion, so a bad code throws while dst is still unchanged.
    if (!conv) throw "wrong cc type";
    convertColor3Planes(src, dst, samePlanes, conv);
    return 0;
}

void rgbToGreyStrips(std::vector<cv::Mat>& planes) {
    checkTriple(planes, "rgbToGreyStrips - planes are not three 16S planes of one size");
    const int rows = planes[0].rows, cols = planes[0].cols;
    forEachStrip(rows, cols, 6, 2, [&](int y0, int y1, unsigned char* ab, unsigned char* bb) {
        auto* m = reinterpret_cast<std::uint16_t*>(ab);
        auto* g = reinterpret_cast<std::uint16_t*>(bb);
        for (int y = y0; y < y1; ++y) {
            std::uint16_t* row = m + static_cast<std::size_t>(y - y0) * cols * 3;
            for (int c = 0; c < 3; ++c) {
                const short* p = planes[c].ptr<short>(y);
                for (int x = 0; x < cols; ++x) row[3 * x + c] = toWork(p[x]);
            }
        }
        nxpRGBToGray_16u_C3C1R(m, cols * 6, g, cols * 2, {cols, y1 - y0});
        for (int y = y0; y < y1; ++y) {
            const std::uint16_t* row = g + static_cast<std::size_t>(y - y0) * cols;
            // The single grey value goes to all three planes, so the triple remains a valid RGB
            // image and the colour is lost.
            for (int c = 0; c < 3; ++c) {
                short* p = planes[c].ptr<short>(y);
                for (int x = 0; x < cols; ++x) p[x] = fromWork(row[x]);
            }
        }
    });
}

void rgbToLabStrips(std::vector<cv::Mat>& planes) {
    checkTriple(planes, "rgbToLabStrips - planes are not three 16S planes of one size");
    const int rows = planes[0].rows, cols = planes[0].cols;
    forEachStrip(rows, cols, 3, 6, [&](int y0, int y1, unsigned char* m, unsigned char* bb) {
        auto* lab = reinterpret_cast<std::uint16_t*>(bb);
        for (int y = y0; y < y1; ++y) {
            unsigned char* row = m + static_cast<std::size_t>(y - y0) * cols * 3;
            for (int c = 0; c < 3; ++c) {
                // The converter wants blue first, so plane 2 - c swaps the order: c = 0 reads
                // plane 2. Dividing by 128 takes 32767 to 255.99, which rounds to 256 and is
                // saturated to 255.
                const short* p = planes[2 - c].ptr<short>(y);  // blue, green, red
                for (int x = 0; x < cols; ++x) row[3 * x + c] = cv::saturate_cast<uchar>(p[x] * (1.0 / 128));
            }
        }
        nxpBGRToLab_8u16u_C3R(m, cols * 3, lab, cols * 6, {cols, y1 - y0});
        for (int y = y0; y < y1; ++y) {
            const std::uint16_t* row = lab + static_cast<std::size_t>(y - y0) * cols * 3;
            for (int c = 0; c < 3; ++c) {
                short* p = planes[c].ptr<short>(y);
                for (int x = 0; x < cols; ++x) p[x] = fromWork(row[3 * x + c]);
            }
        }
    });
}

namespace {
// Both YUV directions share this body and differ only in conv. Going through 8 bits is lossy:
// 32767 becomes 255 on the way in, and 255 comes back as 255 * 128 = 32640, the highest sample
// this can store.
void yuvStrips(std::vector<cv::Mat>& planes,
               int (*conv)(const std::uint8_t*, int, std::uint8_t*, int, NxpSize)) {
    checkTriple(planes, "convertColorStrips - planes are not three 16S planes of one size");
    const int rows = planes[0].rows, cols = planes[0].cols;
    forEachStrip(rows, cols, 3, 3, [&](int y0, int y1, unsigned char* m, unsigned char* d) {
        for (int y = y0; y < y1; ++y) {
            unsigned char* row = m + static_cast<std::size_t>(y - y0) * cols * 3;
            for (int c = 0; c < 3; ++c) {
                const short* p = planes[c].ptr<short>(y);
                for (int x = 0; x < cols; ++x) row[3 * x + c] = cv::saturate_cast<uchar>(p[x] * (1.0 / 128));
            }
        }
        conv(m, cols * 3, d, cols * 3, {cols, y1 - y0});
        for (int y = y0; y < y1; ++y) {
            const unsigned char* row = d + static_cast<std::size_t>(y - y0) * cols * 3;
            for (int c = 0; c < 3; ++c) {
                short* p = planes[c].ptr<short>(y);
                for (int x = 0; x < cols; ++x) p[x] = static_cast<short>(row[3 * x + c] * 128);
            }
        }
    });
}
}  // namespace

void convertColorStrips(std::vector<cv::Mat>& planes) { yuvStrips(planes, nxpRGBToYUV_8u_C3R); }
void yuvToRgbStrips(std::vector<cv::Mat>& planes) { yuvStrips(planes, nxpYUVToRGB_8u_C3R); }

// src and dst need separate planes: types 0, 3 and 4 fill dst with intermediate colours and then
// fetch hue and saturation from src. The type is checked before dst is allocated or src is
// changed.
int bwConvert(std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, int type) {
    if (type < 0 || type > 4) throw "wrong cc type";
    checkTriple(src, "bwConvert - planes are not three 16S planes of one size");
    prepareDst(src, dst);
    switch (type) {
        case 0:
            convertColor3Planes(src, dst, 0, nxpHSVToRGB_16u_C3R);
            // Grey lands in all three dst planes; the two copies below replace the first two,
            // leaving it in dst[2].
            rgbToGreyStrips(dst);
            src[0].copyTo(dst[0]);
            src[1].copyTo(dst[1]);
            break;
        case 1:
            convertColor3Planes(src, dst, 0, nxpHSVToRGB_16u_C3R);
            // src serves as the scratch triple here, so the caller's HSV input is lost. The result
            // lies in H, L, S order, hence the crossed copies that put saturation in dst[1] and
            // lightness in dst[2].
            convertColor3Planes(dst, src, 0, nxpRGBToHLS_16u_C3R);
            src[0].copyTo(dst[0]);
            src[2].copyTo(dst[1]);
            src[1].copyTo(dst[2]);
            break;
        case 2:
            for (int i = 0; i < 3; ++i) src[i].copyTo(dst[i]);
            break;
        case 3:
            convertColor3Planes(src, dst, 0, nxpHSVToRGB_16u_C3R);
            rgbToLabStrips(dst);
            // L* comes out in plane 0 and must be moved to plane 2 before hue overwrites plane 0.
            // The default case below depends on the same order.
            dst[0].copyTo(dst[2]);
            src[0].copyTo(dst[0]);
            src[1].copyTo(dst[1]);
            break;
        default:
            convertColorSpace(src, dst, 0, 7);
            // Runs in place on dst, hence samePlanes = 1; the first step left RGB there.
            convertColorSpace(dst, dst, 1, 4);
            dst[0].copyTo(dst[2]);
            src[0].copyTo(dst[0]);
            src[1].copyTo(dst[1]);
            break;
    }
    cv::min(dst[2], 32766, dst[2]);
    return 0;
}
