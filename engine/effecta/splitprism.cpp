/*
 * Supplies the geometry, resampling and blending for two effects on 16-bit planes. For the prism,
 * computeSplitCenters yields the centres from which buildSplitSegments labels each pixel,
 * shiftImage moves the picture, and splitAlphaBlend16s adds a masked copy onto what dst already
 * holds. For diffusion, diffusionCorrection16s reshapes tones through a table and
 * diffusionAlphaBlend16s mixes two planes by a mask. The functions share no mutable state, and
 * destinations must be allocated beforehand.
 */
#include "splitprism.h"

#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "fixedmaps.h"
#include "nxp/remap.h"
#include "shapecoords.h"

namespace {

using nx_shape::kPi;
const float kInv255 = 1.0f / 255.0f;
constexpr size_t kSerialBelow = 1 << 16;  // small planes are not worth waking the workers

// The first plane drives the callers' loops, so the other one may be larger; its excess rows and
// columns are not touched.
void requireCovers(const cv::Mat& first, const cv::Mat& other, int type) {
    CV_Assert(first.type() == CV_16SC1 && other.type() == type && other.rows >= first.rows &&
              other.cols >= first.cols);
}

}  // namespace

// The vectors are never shrunk, so entries from count onwards may be left from an earlier use. A
// count of 0 or less changes nothing.
void computeSplitCenters(std::vector<double>& ys, std::vector<double>& xs, const double centre[2],
                         int spacing, int count, int angle, int linear) {
    if (count <= 0) return;
    if (static_cast<int>(ys.size()) < count) ys.resize(count);
    if (static_cast<int>(xs.size()) < count) xs.resize(count);
    const double cx = centre[0], cy = centre[1], s = spacing, a = angle * kPi / 180;
    if (!linear) {
        for (int i = 0; i < count; ++i) {
            // With angle 0, count 4, spacing 100 and centre (500, 500), the copies land at (500,
            // 600), (600, 500), (500, 400) and (400, 500): below, right, above, left.
            const double t = a + kPi / 2 + 2 * kPi * i / count;
            ys[i] = cy + s * std::sin(t);
            xs[i] = cx - s * std::cos(t);
        }
        return;
    }
    const double q = std::sin(a);
    const int h = count / 2;
    if (count % 2) {
        // Works outwards from the middle index, which i = 0 writes twice with the same value.
        // Count 5, spacing 100 and cx 500 give xs of 300, 400, 500, 600, 700.
        for (int i = 0; i <= h; ++i) {
            const double d = i * s;
            ys[h - i] = cy - q * d, ys[h + i] = cy + q * d;
            xs[h - i] = cx - d, xs[h + i] = cx + d;
        }
    } else {
        // The middle pair is `spacing` apart, the others follow at half the spacing.
        for (int i = 0; i < h; ++i) {
            // Count 4, spacing 100 and cx 500 give xs of 400, 450, 550, 600. The halving is an
            // integer division, so spacing 101 steps by 50.
            const double d = (i + 1) * (spacing / 2);
            ys[h - 1 - i] = cy - q * d, ys[h + i] = cy + q * d;
            xs[h - 1 - i] = cx - d, xs[h + i] = cx + d;
        }
    }
}

// Labels are stored in a byte, so count must not exceed 256 if they are to stay distinct. With a
// count of 0 the area is filled with label 0.
void buildSplitSegments(int rows, int cols, cv::Mat& labels, int count, const std::vector<double>& ys,
                        const std::vector<double>& xs) {
    CV_Assert(labels.type() == CV_8UC1 && labels.rows >= rows && labels.cols >= cols);
    CV_Assert(static_cast<int>(ys.size()) >= count && static_cast<int>(xs.size()) >= count);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < rows; ++i) {
        unsigned char* l = labels.ptr<unsigned char>(i);
        for (int j = 0; j < cols; ++j) {
            long long best = 10000000000LL;
            int label = 0;
            for (int k = 0; k < count; ++k) {
                // Differences are truncated to whole pixels before squaring, so column 10 is at
                // distance 0 from a centre at 10.9. The squares are taken in 64 bits, where large
                // distances cannot overflow an int.
                const long long dy = static_cast<int>(i - ys[k]), dx = static_cast<int>(j - xs[k]);
                const long long d = dx * dx + dy * dy;
                // With centres at columns 100 and 200 of one row, column 150 is 50 from both and
                // gets label 1.
                if (d <= best) best = d, label = k;
            }
            l[j] = static_cast<unsigned char>(label);
        }
    }
}

void shiftImage(const cv::Mat& src, cv::Mat& dst, const double source[2], const double target[2],
                int border) {
    // A translation: the source column depends on j only and the row on i only, so the
    // fixed-point maps are filled from one quantised row and column.
    const int rows = dst.rows, cols = dst.cols;
    cv::Mat mx(1, cols, CV_32FC1), my(1, rows, CV_32FC1);
    for (int j = 0; j < cols; ++j)
        mx.at<float>(j) = static_cast<float>(static_cast<float>(j - target[0]) + source[0]);
    for (int i = 0; i < rows; ++i)
        my.at<float>(i) = static_cast<float>(static_cast<float>(i - target[1]) + source[1]);
    // convertMaps needs both coordinates, so each axis is paired with zeros; the zero axis adds
    // nothing to the packed fractions, which lets them be summed below.
    cv::Mat zx(1, cols, CV_32FC1, cv::Scalar(0)), zy(1, rows, CV_32FC1, cv::Scalar(0));
    cv::Mat qx, ax, qy, ay;
    cv::convertMaps(mx, zx, qx, ax, CV_16SC2, false);  // per-column integer part and fraction
    cv::convertMaps(zy, my, qy, ay, CV_16SC2, false);  // per-row
    cv::Mat xy(rows, cols, CV_16SC2), a(rows, cols, CV_16UC1);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < rows; ++i) {
        const short* qxr = qx.ptr<short>();
        const unsigned short* axr = ax.ptr<unsigned short>();
        // The integer maps interleave x and y, so the row sits at the odd index. As an example of
        // the packing, a row fraction of 0.5 is 16 · 32 = 512 and a column fraction of 0.25 is 8,
        // together 520.
        const short iy = qy.ptr<short>()[2 * i + 1];
        const unsigned short fy = ay.ptr<unsigned short>()[i];
        short* o = xy.ptr<short>(i);
        unsigned short* oa = a.ptr<unsigned short>(i);
        for (int j = 0; j < cols; ++j) {
            o[2 * j] = qxr[2 * j];
            o[2 * j + 1] = iy;
            oa[j] = static_cast<unsigned short>(fy + axr[j]);  // row fraction · 32 + column fraction
        }
    }
    // Resampling reads neighbours of each point, so writing over the source would feed already
    // changed samples into later ones.
    const cv::Mat in = src.data == dst.data ? src.clone() : src;
    remapCubic16s(in, dst, xy, a, border);
}

// dst keeps its full weight, so it must hold valid samples before the first call. With s = 10000,
// m = 51 and d = 5000 the result is 2000 + 5000 = 7000.
void splitAlphaBlend16s(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mask) {
    requireCovers(src, dst, CV_16SC1);
    requireCovers(src, mask, CV_8UC1);
#pragma omp parallel for schedule(static) if (src.total() > kSerialBelow)
    for (int y = 0; y < src.rows; ++y) {
        const short* s = src.ptr<short>(y);
        const unsigned char* m = mask.ptr<unsigned char>(y);
        short* d = dst.ptr<short>(y);
        for (int x = 0; x < src.cols; ++x)
            d[x] = cv::saturate_cast<short>(
                (static_cast<float>(s[x]) * m[x] + static_cast<float>(d[x]) * 255.0f) * kInv255);
    }
}

void diffusionCorrection16s(const cv::Mat& in, cv::Mat& out, float gamma) {
    CV_Assert(in.type() == CV_16SC1 && out.type() == CV_16SC1 && out.rows >= in.rows && out.cols >= in.cols);
    // One power per possible sample instead of one per pixel; negative samples have no real power.
    std::vector<short> lut(32768);
    // Gamma 1 leaves samples as they are; gamma 2 takes 16384 to 8192.
    for (int v = 0; v < 32768; ++v)
        lut[v] = cv::saturate_cast<short>(std::pow(static_cast<float>(v) / 32767.0f, gamma) * 32767.0f);
#pragma omp parallel for schedule(static) if (in.total() > kSerialBelow)
    for (int y = 0; y < in.rows; ++y) {
        const short* s = in.ptr<short>(y);
        short* d = out.ptr<short>(y);
        // The sign test must come before the lookup, since a negative sample would index ahead of
        // the table.
        for (int x = 0; x < in.cols; ++x) d[x] = s[x] < 0 ? 0 : lut[s[x]];
    }
}

void diffusionAlphaBlend16s(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mask) {
    requireCovers(src, dst, CV_16SC1);
    requireCovers(src, mask, CV_8UC1);
#pragma omp parallel for schedule(static) if (src.total() > kSerialBelow)
    for (int y = 0; y < src.rows; ++y) {
        const short* s = src.ptr<short>(y);
        const unsigned char* m = mask.ptr<unsigned char>(y);
        short* d = dst.ptr<short>(y);
        for (int x = 0; x < src.cols; ++x) {
            const float w = m[x];
            // The weights add up to 255, so mask 0 keeps dst and 255 takes src. With s = 20000, d
            // = 10000 and m = 51 the result is 12000.
            d[x] = cv::saturate_cast<short>(
                (static_cast<float>(s[x]) * w + static_cast<float>(d[x]) * (255.0f - w)) * kInv255);
        }
    }
}
