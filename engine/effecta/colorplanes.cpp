/*
 * Sample-by-sample kernels on single-channel image planes, each independent of the others and
 * holding no state between calls. A call first checks types and sizes and reports a mismatch by
 * throwing a string literal, so a handler must catch const char*. Output planes are written in
 * place and not allocated here, so the caller sizes them beforehand. Apart from the rescaling of
 * planes, the loops split the rows among OpenMP threads, which works because a row's result
 * depends on no other row.
 */
#include "colorplanes.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

void applyChromaticAberration(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, float amount) {
    if (out.size() < in.size()) throw "applyChromaticAberration - fewer output than input planes";
    for (std::size_t i = 0; i < in.size(); ++i) {
        const cv::Mat& src = in[i];
        cv::Mat& dst = out[i];
        if (dst.size() != src.size() || dst.type() != src.type())
            throw "applyChromaticAberration - out plane not of the input plane's size and type";
        // Plane 1 gets 0.8 whatever the amount, and its neighbours move apart from it: amount 1
        // gives 0.6, 0.8 and 1.0 for planes 0 to 2, so a 100-pixel side shrinks to 60, 80 or
        // stays.
        const float s = static_cast<float>(0.8 + (static_cast<double>(i) - 1.0) * (amount * 0.2));
        const float fw = static_cast<float>(src.cols) * s, fh = static_cast<float>(src.rows) * s;
        // A plane scaled to nothing (or by a factor that is not a number) leaves zeros.
        const int w = (fw >= 1.0f && fw < 1e8f) ? static_cast<int>(fw) : 0;
        const int h = (fh >= 1.0f && fh < 1e8f) ? static_cast<int>(fh) : 0;
        cv::Mat t;
        if (w > 0 && h > 0) cv::resize(src, t, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
        // Clearing must come after the resize: when in and out are the same vector, this wipes
        // src, and t holds the only copy of its samples.
        dst.setTo(0);
        if (t.empty()) continue;
        const int dr = src.rows - h, dc = src.cols - w;
        // The division truncates, so an odd difference goes to the top: 5 rows reduced to 4 give
        // dr = 1 and bottom = 1, while the same difference in columns gives left = 0.
        const int bottom = dr - dr / 2, left = dc / 2;
        // T's row r lands on out's row r + bottom and column c on c + left; for an enlarged
        // plane these offsets are negative and crop its centre.
        const int y0 = std::max(0, bottom), x0 = std::max(0, left);
        const int y1 = std::min(src.rows, bottom + h), x1 = std::min(src.cols, left + w);
        if (y1 <= y0 || x1 <= x0) continue;
        t(cv::Rect(x0 - left, y0 - bottom, x1 - x0, y1 - y0)).copyTo(dst(cv::Rect(x0, y0, x1 - x0, y1 - y0)));
    }
}

void colorFilterPlane(const cv::Mat& in, cv::Mat& out, const cv::Mat& mask, float k, float c) {
    if (in.type() != CV_16SC1 || out.type() != CV_16SC1 || mask.type() != CV_8UC1)
        throw "colorFilterPlane - planes not CV_16SC1 or mask not CV_8UC1";
    if (out.size() != in.size() || mask.rows < in.rows || mask.cols < in.cols)
        throw "colorFilterPlane - in, out and mask not of one size";
    const float add = c * 32767.0f;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < out.rows; ++y) {
        const short* s = in.ptr<short>(y);
        const unsigned char* m = mask.ptr<unsigned char>(y);
        short* d = out.ptr<short>(y);
        for (int x = 0; x < in.cols; ++x) {
            const float v = static_cast<float>(m[x]) / 255.0f;
            // Mask 0 returns the sample unchanged and mask 255 gives c * 32767 + k * sample. With
            // c = 0.1, k = 0.5 and a sample of 1000, full mask gives 3276.7 + 500, stored as 3777.
            const float r = add * v + static_cast<float>(s[x]) * (1.0f - v * (1.0f - k));
            d[x] = cv::saturate_cast<short>(r);
        }
    }
}

void doVignetteBetter(const cv::Mat& in, const cv::Mat& mask, cv::Mat& out) {
    if (mask.type() != CV_8UC1 && mask.type() != CV_16SC1) throw "doVignetteBetter - wrong mask type";
    if (in.type() != CV_16SC1 || out.type() != CV_16SC1 || out.size() != in.size() || mask.rows < in.rows ||
        mask.cols < in.cols)
        throw "doVignetteBetter - in, out and mask not of one size";
    // The mask type is fixed for the whole plane, so it is tested once per row and not per pixel.
    // The 8-bit form spans -32640 (m = 0) to +32385 (m = 255).
    const bool byte = mask.type() == CV_8UC1;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < in.rows; ++y) {
        const short* s = in.ptr<short>(y);
        short* d = out.ptr<short>(y);
        if (byte) {
            const unsigned char* m = mask.ptr<unsigned char>(y);
            for (int x = 0; x < in.cols; ++x)
                d[x] = cv::saturate_cast<short>(static_cast<float>(s[x]) +
                                                (static_cast<float>(m[x]) - 128.0f) * 255.0f);
        } else {
            const short* m = mask.ptr<short>(y);
            // The sum is formed in int, so 30000 + 10000 reaches the cast as 40000 and is clamped
            // to 32767 instead of wrapping.
            for (int x = 0; x < in.cols; ++x) d[x] = cv::saturate_cast<short>(static_cast<int>(s[x]) + m[x]);
        }
    }
}

long countEmptyPixels(const cv::Mat& plane) {
    if (plane.type() != CV_16SC1) throw "countEmptyPixels - plane.type() != CV_16SC1";
    long n = 0;
    // Small planes (the coarse levels of a hole filling) are counted on the calling thread.
    const bool par = static_cast<long>(plane.total()) >= (1L << 16);
#pragma omp parallel for schedule(static) reduction(+ : n) if (par)
    for (int y = 0; y < plane.rows; ++y) {
        const short* r = plane.ptr<short>(y);
        // The comparison adds 0 or 1. Each thread counts into its own n, and the reduction adds
        // these up after the loop.
        for (int x = 0; x < plane.cols; ++x) n += r[x] == -32768;
    }
    return n;
}

void blendMasked32f(const cv::Mat& a, cv::Mat& b, const cv::Mat& mask) {
    if (a.type() != CV_32FC1 || b.type() != CV_32FC1 || mask.type() != CV_8UC1 || a.size() != b.size() ||
        mask.rows < a.rows || mask.cols < a.cols)
        throw "blendMasked32f - planes not CV_32FC1 of one size or mask not CV_8UC1";
    const float inv = 1.0f / 255.0f;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < a.rows; ++y) {
        const float* pa = a.ptr<float>(y);
        const unsigned char* m = mask.ptr<unsigned char>(y);
        float* pb = b.ptr<float>(y);
        for (int x = 0; x < a.cols; ++x) {
            const float w = static_cast<float>(m[x]);
            // b is both an input and the result, so a second call blends again. With m = 51, a =
            // 10 and b = 20 the result is (510 + 4080) / 255 = 18.
            pb[x] = (w * pa[x] + (255.0f - w) * pb[x]) * inv;
        }
    }
}
