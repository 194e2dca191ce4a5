// Foreground colour recovery of a solved region: cells of a reduced copy through the
// foreground/background extraction, enlarged back with green-channel detail, faded into the
// second image toward the region's border.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "maskparallel.h"
#include "CFMatt.h"
#include "maskv2.h"
#include "nxlibutils.h"

namespace {
using G8 = GIMG<unsigned char>;

const float kBorderWeight[13][13] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0.001f, 0.003f, 0.005f, 0.009f, 0.01f, 0.009f, 0.005f, 0.003f, 0.001f, 0, 0},
    {0, 0, 0.0108f, 0.0292f, 0.0592f, 0.0904f, 0.1041f, 0.0904f, 0.0592f, 0.0292f, 0.0108f, 0, 0},
    {0, 0, 0.0292f, 0.0785f, 0.1592f, 0.2432f, 0.2802f, 0.2432f, 0.1592f, 0.0785f, 0.0292f, 0, 0},
    {0, 0, 0.0592f, 0.1592f, 0.3227f, 0.4932f, 0.5681f, 0.4932f, 0.3227f, 0.1592f, 0.0592f, 0, 0},
    {0, 0, 0.0904f, 0.2432f, 0.4932f, 0.7537f, 0.8682f, 0.7537f, 0.4932f, 0.2432f, 0.0904f, 0, 0},
    {0, 0, 0.1041f, 0.2802f, 0.5681f, 0.8682f, 1.0f, 0.8682f, 0.5681f, 0.2802f, 0.1041f, 0, 0},
    {0, 0, 0.0904f, 0.2432f, 0.4932f, 0.7537f, 0.8682f, 0.7537f, 0.4932f, 0.2432f, 0.0904f, 0, 0},
    {0, 0, 0.0592f, 0.1592f, 0.3227f, 0.4932f, 0.5681f, 0.4932f, 0.3227f, 0.1592f, 0.0592f, 0, 0},
    {0, 0, 0.0292f, 0.0785f, 0.1592f, 0.2432f, 0.2802f, 0.2432f, 0.1592f, 0.0785f, 0.0292f, 0, 0},
    {0, 0, 0.0108f, 0.0292f, 0.0592f, 0.0904f, 0.1041f, 0.0904f, 0.0592f, 0.0292f, 0.0108f, 0, 0},
    {0, 0, 0.001f, 0.003f, 0.005f, 0.009f, 0.01f, 0.009f, 0.005f, 0.003f, 0.001f, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

// Origins of overlapping cells of side `cell` and step `step` across n pixels.
std::vector<int> cellOrigins(int n, int cell, int step) {
    std::vector<int> o{0};
    while (step > 0 && o.back() + step + cell < n) o.push_back(o.back() + step);
    if (o.back() != n - cell) o.push_back(n - cell);
    return o;
}

void planCells(int n, int limit, int& count, int& cell, int& step) {
    const double T = limit / 1.03;
    count = std::max(static_cast<int>(n / T + 0.75), 1);
    cell = static_cast<int>(n * 1.03 / count);
    step = n / count - static_cast<int>(cell * 0.03 / count);
    if (n <= limit || cell >= n) {
        count = 1;
        cell = step = n;
    }
}

int recoverForeground(NXMaskParam* p) {
    progressSetup(p->progressCallback, p->progressUser, 20000, 0);
    progressKick();
    const int X = p->roiX, Y = p->roiY, W = p->roiW, H = p->roiH;
    float s;
    if (p->refineBorder != 0) {
        const long long area = static_cast<long long>(p->imgW) * p->imgH;
        s = area <= 200000 ? 1.0f : (area < 4000000 ? 0.33f : 0.2f);
    } else {
        s = 0.18f;
    }
    const int rw = std::max(static_cast<int>(W * s), 1), rh = std::max(static_cast<int>(H * s), 1);
    const cv::Mat image(p->imgH, p->imgW, CV_8UC4, p->image, static_cast<size_t>(p->imageStride));
    const cv::Mat alphaFull(p->imgH, p->imgW, CV_8UC1, p->trimap, static_cast<size_t>(p->trimapStride));
    cv::Mat second(p->imgH, p->imgW, CV_8UC4, p->image2, static_cast<size_t>(p->image2Stride));
    const cv::Rect region(X, Y, W, H);
    const cv::Mat img = image(region), alpha = alphaFull(region);

    cv::Mat rImg, rAlpha;
    cv::resize(img, rImg, cv::Size(rw, rh), 0, 0, cv::INTER_CUBIC);
    cv::resize(alpha, rAlpha, cv::Size(rw, rh), 0, 0, cv::INTER_CUBIC);
    G8 rp0(rw, rh), rp1(rw, rh), rp2(rw, rh);
    G8* rp[3] = {&rp0, &rp1, &rp2};
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x)
            for (int c = 0; c < 3; ++c) rp[c]->data[y * rp[c]->step + x] = rImg.at<cv::Vec4b>(y, x)[c];
    // Cells that are skipped, the frame no cell writes and the fourth bytes keep the reduced
    // image's own pixels.
    cv::Mat rResult = rImg.clone();

    const int L = std::min(static_cast<int>(std::sqrt(memPixelBudget() * 1000.0 / 1940.0)), 100);
    int nx, cw, sx, ny, ch, sy;
    planCells(rw, L, nx, cw, sx);
    planCells(rh, L, ny, ch, sy);
    const int mx = (cw - sx) / 4, my = (ch - sy) / 4;
    const std::vector<int> ox = cellOrigins(rw, cw, sx), oy = cellOrigins(rh, ch, sy);
    int k = static_cast<int>(static_cast<float>(20000 / (nx * ny)) * 0.065f);
    if (k <= 0) k = 20;
    progressSetRange(20000, k);

    CFMatt solver;
    G8 c0(cw, ch), c1(cw, ch), c2(cw, ch);
    G8* cells[3] = {&c0, &c1, &c2};
    for (size_t iy = 0; iy < oy.size(); ++iy)
        for (size_t ix = 0; ix < ox.size(); ++ix) {
            const int x = ox[ix], y = oy[iy];
            progressKick();
            long long partial = 0;
#pragma omp parallel for schedule(static) reduction(+ : partial) if (manyPixels(static_cast<long long>(cw) * ch))
            for (int r = 0; r < ch; ++r) {
                const unsigned char* a = rAlpha.ptr<unsigned char>(y + r) + x;
                for (int c = 0; c < cw; ++c) partial += (a[c] & 1) == 0 && a[c] >= 6 && a[c] <= 249;
            }
            if (partial == 0) continue;
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < ch; ++r)
                    std::memcpy(cells[c]->data + r * cells[c]->step, rp[c]->data + (y + r) * rp[c]->step + x,
                                cw);
            G8 av(cw, ch, rAlpha.ptr<unsigned char>(y) + x, static_cast<int>(rAlpha.step));
            solver.CompFBExtract(cells, false, &av);
            const int l = x == 0 ? 0 : mx, t = y == 0 ? 0 : my;
            const int rr = ix + 1 == ox.size() ? 0 : mx, bb = iy + 1 == oy.size() ? 0 : my;
            const int bw = cw - l - rr - 2, bh = ch - t - bb - 2;
            for (int r = 0; r < bh; ++r)
                for (int c = 0; c < bw; ++c)
                    for (int ch3 = 0; ch3 < 3; ++ch3)
                        rResult.at<cv::Vec4b>(y + t + 1 + r, x + l + 1 + c)[ch3] =
                            cells[ch3]->data[(t + 1 + r) * cells[ch3]->step + l + 1 + c];
        }

    cv::Mat full;
    cv::resize(rResult, full, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    cv::Mat green, gSmall, gBlur;
    cv::extractChannel(img, green, 1);
    cv::resize(green, gSmall, cv::Size(rw, rh), 0, 0, cv::INTER_CUBIC);
    cv::resize(gSmall, gBlur, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    cv::Mat weights;
    cv::resize(cv::Mat(13, 13, CV_32FC1, const_cast<float*>(&kBorderWeight[0][0])), weights, cv::Size(W, H),
               0, 0, cv::INTER_LANCZOS4);
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(W) * H))
    for (int y = 0; y < H; ++y) {
        cv::Vec4b* f = full.ptr<cv::Vec4b>(y);
        const cv::Vec4b* im = img.ptr<cv::Vec4b>(y);
        const cv::Vec4b* sec = second.ptr<cv::Vec4b>(Y + y) + X;
        const unsigned char* a = alpha.ptr<unsigned char>(y);
        const unsigned char* g = green.ptr<unsigned char>(y);
        const unsigned char* gb = gBlur.ptr<unsigned char>(y);
        const float* wr = weights.ptr<float>(y);
        for (int x = 0; x < W; ++x) {
            if (a[x] >= 11 && a[x] <= 249) {
                const int detail = int(g[x]) - int(gb[x]);
                for (int c = 0; c < 3; ++c) {
                    const int v = static_cast<int>(f[x][c] + detail * 0.618);
                    f[x][c] = static_cast<unsigned char>(std::min(255, std::max(0, v)));
                }
            }
            if (a[x] >= 252 || a[x] <= 4) f[x] = im[x];
            const float w = wr[x];
            for (int c = 0; c < 3; ++c) {
                const float v = std::trunc(f[x][c] * w + sec[x][c] * (1.0f - w));
                f[x][c] = static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, v)));
            }
        }
    }
    const int fr = p->refineBorder != 0 ? 3 : 1;
    if (W > 2 * fr && H > 2 * fr)
        full(cv::Rect(fr, fr, W - 2 * fr, H - 2 * fr))
            .copyTo(second(cv::Rect(X + fr, Y + fr, W - 2 * fr, H - 2 * fr)));
    return 1;
}
}  // namespace

int nxRecoverForegroundCell(NXMaskParam* p, int refine) {
    (void)refine;  // the record's refinement width decides
    try {
        return recoverForeground(p);
    } catch (int e) {
        return e;
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (const cv::Exception& e) {
        return e.code == cv::Error::StsNoMem ? -1 : -1000;
    } catch (...) {
        return -1000;
    }
}
