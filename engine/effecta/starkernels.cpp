#include "starkernels.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "aperture.h"
#include "nxlibutils.h"

namespace {

// Cross-section of the streak: samples at distance k from the centre row (rows) and d from the
// root (columns), the k = 0 row being the along-streak profile.
const int kTableK[] = {0, 16, 32, 48, 64, 80, 88, 92, 96};
const int kTableD[] = {0, 64, 128, 255, 511, 1023};
const float kTable[9][6] = {
    {255, 255, 175, 88, 40, 14}, {255, 255, 152, 76, 34, 11}, {255, 228, 127, 63, 27, 8},
    {255, 167, 99, 49, 20, 5},   {155, 111, 69, 34, 12, 3},   {75, 58, 37, 16, 4, 0},
    {39, 30, 18, 6, 0, 0},       {20, 15, 7, 2, 0, 0},        {0, 0, 0, 0, 0, 0},
};

// Brightness along the streak's centre row at distance d from the root: flat 255 near the root,
// then 23400 / (d + 4) · e^(-(d / 1450)²), joined from slightly below between d = 87 and 128.
double alongStreak(int d) {
    if (d <= 86) return 255;
    const double g = 23400.0 / (d + 4) * std::exp(-(d / 1450.0) * (d / 1450.0));
    return d < 128 ? g - 4.2 * (128 - d) / 41.0 : g;
}

// Share of the centre-row brightness kept at distance k across the streak, interpolated in the
// table along k and d.
double acrossStreak(int k, int d) {
    if (k >= 96) return 0;
    int i = 0, j = 0;
    while (kTableK[i + 1] <= k) ++i;
    while (j < 4 && kTableD[j + 1] <= d) ++j;
    const double tk = double(k - kTableK[i]) / (kTableK[i + 1] - kTableK[i]);
    const double td = std::min(1.0, double(d - kTableD[j]) / (kTableD[j + 1] - kTableD[j]));
    auto ratio = [](int ki, int dj) { return kTable[0][dj] > 0 ? kTable[ki][dj] / kTable[0][dj] : 0.0; };
    const double a = ratio(i, j) + (ratio(i + 1, j) - ratio(i, j)) * tk;
    const double b = ratio(i, j + 1) + (ratio(i + 1, j + 1) - ratio(i, j + 1)) * tk;
    return a + (b - a) * td;
}

cv::Mat makeRayTemplate() {
    cv::Mat t = cv::Mat::zeros(201, 2048, CV_8UC1);
    for (int r = 0; r < 201; ++r) {
        const int k = std::abs(r - 101);
        for (int c = 1; c < 2048; ++c) {
            const int d = std::abs(c - 1024);
            if (d > 1023) continue;
            const long v = std::lround(std::min(255.0, alongStreak(d) * acrossStreak(k, d)));
            t.at<unsigned char>(r, c) = static_cast<unsigned char>(v < 2 ? 0 : v);
        }
    }
    return t;
}

double logistic(double t) { return 1.0 / (1.0 + std::exp(-t)); }

}  // namespace

const cv::Mat& starRayTemplate() {
    static const cv::Mat t = makeRayTemplate();
    return t;
}

void buildStar(cv::Mat& kernel, int angle, int nop, int width, int height, int dec, float length,
               float sharpeness, float intensity) {
    if (nop < 1 || nop > 60) throw "buildStar - nop < 1 || nop > 60";
    // One ray from the canvas centre pointing right; the canvas never changes, so it is made once.
    static const cv::Mat canvas = [] {
        cv::Mat c = cv::Mat::zeros(2048, 2048, CV_8UC1);
        starRayTemplate().copyTo(c(cv::Rect(0, 923, 2048, 201)));
        c.colRange(0, 1023).setTo(0);
        return c;
    }();
    const int S = std::max(1, static_cast<int>(length * static_cast<float>(std::max(width, height)) / dec));
    // Beyond 1 the ray is refused below anyway; held at 2 (and NaN at 0), the product fits an int.
    const float thick = sharpeness > 2.0f ? 2.0f : (sharpeness > 0.0f ? sharpeness : 0.0f);
    const int H = std::max(1, static_cast<int>(thick * S));
    // Area averaging: the streak covers a tenth of the canvas height, so a point-sampling reduction
    // to a few rows would miss it or catch it at full strength depending on the size (the rays
    // of a preview would vanish while the full render shows them).
    const int N = S % 2 ? S : S + 1;
    // Checked before the ray is drawn at H rows, which could be any size.
    if (H > N) throw "buildStar - sharpeness > 1: the ray is taller than the kernel";
    cv::Mat ray;
    cv::resize(canvas, ray, cv::Size(S, H), 0, 0, cv::INTER_AREA);
    cv::Mat K = cv::Mat::zeros(N, N, CV_8UC1);
    ray.copyTo(K(cv::Rect(N / 2 - S / 2, N / 2 - H / 2, S, H)));

    const int step = 360 / nop;
    int count = (step + 359) / step;
    if (360 - (count - 1) * step < step) --count;
    std::vector<int> angles(count);
    for (int k = 0; k < count; ++k) angles[k] = angle + k * step;

    cv::Mat sum = cv::Mat::zeros(N, N, CV_8UC1), turned;
    const cv::Point2f c(static_cast<float>((N - 1) / 2), static_cast<float>((N - 1) / 2));
    for (int a : angles) {
        cv::warpAffine(K, turned, cv::getRotationMatrix2D(c, a, 1.0), cv::Size(N, N), cv::INTER_CUBIC,
                       cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::add(sum, turned, sum);  // saturates at 255
    }
    sum.convertTo(kernel, CV_32FC1, intensity / 255.0f);
    cv::min(cv::max(kernel, 0.0), 1.0, kernel);
}

int drawSoftDisk(cv::Mat& disk, int r, int k) {
    const int n = 2 * r + 1;
    cv::Mat dx(n, n, CV_32FC1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) dx.at<float>(i, j) = static_cast<float>(std::abs(j - r));
    cv::Mat dist;
    cv::magnitude(dx, dx.t(), dist);
    if (k < r) {
        cv::min(cv::max(dist, k), r, dist);
        disk = (r - dist) / static_cast<float>(r - k);
    } else {
        cv::Mat in;
        cv::compare(dist, r, in, cv::CMP_LE);
        in.convertTo(disk, CV_32FC1, 1.0 / 255);
    }
    // A normalised, nearly straight logistic: 0 stays 0 and 1 stays 1.
    const double lo = logistic(-0.0005), hi = logistic(0.0005);
    for (int i = 0; i < n; ++i) {
        float* p = disk.ptr<float>(i);
        for (int j = 0; j < n; ++j)
            p[j] = static_cast<float>(static_cast<float>(logistic(0.001 * (p[j] - 0.5)) - lo) /
                                      static_cast<float>(hi - lo));
    }
    return 0;
}

void buildStarExtras(cv::Mat& flare, cv::Mat& second, int N, int angle, int width, int height, int dec,
                     float length, float sharpeness, float softflareIntensity, float secondIntensity) {
    cv::Mat Q;
    buildStar(Q, angle, 4, width, height, dec, static_cast<float>(length / 1.2), sharpeness, 1);
    cv::Mat disk;
    drawSoftDisk(disk, Q.rows / 6, 1);
    disk *= softflareIntensity;
    flare = cv::Mat::zeros(N, N, CV_32FC1);
    disk.copyTo(flare(cv::Rect(N / 2 - disk.rows / 2, N / 2 - disk.rows / 2, disk.cols, disk.rows)));

    const struct {
        int offset;
        double scale;
    } thin[] = {{7, 1 / 1.7}, {22, 1 / 2.5}, {37, 1 / 1.3}, {52, 0.5}, {67, 1 / 1.4}};
    for (const auto& s : thin) {
        cv::Mat t;
        buildStar(t, angle + s.offset, 4, width, height, dec, static_cast<float>(length * s.scale),
                  sharpeness * 0.5f, 1);
        cv::Mat q = Q(cv::Rect(Q.rows / 2 - t.rows / 2, Q.rows / 2 - t.rows / 2, t.cols, t.rows));
        cv::max(q, t, q);
    }
    Q *= secondIntensity;
    second = cv::Mat::zeros(N, N, CV_32FC1);
    Q.copyTo(second(cv::Rect(N / 2 - Q.rows / 2, N / 2 - Q.rows / 2, Q.cols, Q.rows)));
}

bool drawStars(NXProgress* progress, std::vector<cv::Mat>& out, const std::vector<StarPoint>& points, int nop,
               int width, int height, float threshold, float length, float sharpeness, float intensity,
               float angle, float saturation, float /*rainbowIntensity*/, float /*rainbowfreq*/,
               float secondIntensity, float softflareIntensity, int x0, int y0, int dec) {
    CV_Assert(out.size() >= 3 && dec >= 1);
    CProgMsg prog(progress);
    const int a0 = static_cast<int>(angle);
    cv::Mat star, flare, second;
    buildStar(star, a0, nop, width, height, dec, length, sharpeness, intensity);
    const int N = star.rows;
    buildStarExtras(flare, second, N, a0, width, height, dec, length, sharpeness, softflareIntensity,
                    secondIntensity);
    if (points.empty()) return true;
    const cv::Mat kernel = flare + second + star;

    prog.set(static_cast<int>(points.size()), 1.0f);
    const float brightest = std::max_element(points.begin(), points.end(), starBrightnessLess)->brightness;
    const float cut = brightest * threshold;
    // A threshold of 0 (or no bright point) would make the strength infinite: without a positive
    // cut the strength is relative to the brightest point instead.
    const float scaleBase = cut > 0 ? cut : brightest;
    const int rows = out[0].rows, cols = out[0].cols;
    cv::Mat v, v16;
    for (const StarPoint& p : points) {
        const bool kept = (p.brightness > cut && p.flag != -1) || (p.brightness <= cut && p.flag == 1);
        const float strength = scaleBase > 0 ? p.brightness / scaleBase : 0.0f;
        const int cx = (p.x - x0) / dec, cy = (p.y - y0) / dec;
        const int left = cx - N / 2, top = cy - N / 2;
        const int kx = std::max(0, -left), ky = std::max(0, -top);
        const int w = std::min(N, cols - left) - kx, h = std::min(N, rows - top) - ky;
        if (kept && strength > 0 && w > 0 && h > 0) {
            const cv::Rect kr(kx, ky, w, h), ir(left + kx, top + ky, w, h);
            kernel(kr).convertTo(v, CV_32FC1, strength);
            v.convertTo(v16, CV_16SC1, 32767.0);  // to nearest, saturated
            const float U = clampValue(p.U * saturation, -1, 1), V = clampValue(p.V * saturation, -1, 1);
            const float rgb[3] = {clampValue(p.Y + 1.14f * V, 0, 1),
                                  clampValue(p.Y - 0.394f * U - 0.581f * V, 0, 1),
                                  clampValue(p.Y + 2.032f * U, 0, 1)};
            for (int k = 0; k < 3; ++k) {
                cv::Mat dst = out[k](ir);
                const float c = rgb[k];
#pragma omp parallel for schedule(static) if (w * h > 65536)
                for (int y = 0; y < h; ++y) {
                    const short* s = v16.ptr<short>(y);
                    short* d = dst.ptr<short>(y);
                    for (int x = 0; x < w; ++x)
                        d[x] = cv::saturate_cast<short>(d[x] + cv::saturate_cast<short>(s[x] * c));
                }
            }
        }
        if (!prog.proggress()) return false;
    }
    return true;
}
