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


// Origins of overlapping cells of side `cell` and step `step` across n pixels.
std::vector<int> cellOrigins(int n, int cell, int step) {
    // The step test keeps a zero or negative step from looping for ever, and the last cell is
    // pulled back so that it ends exactly at pixel n. For n = 400, cell = 103 and step = 100 the
    // origins are 0, 100, 200 and 297. A cell wider than n would give a negative last origin;
    // planCells never returns one.
    std::vector<int> o{0};
    while (step > 0 && o.back() + step + cell < n) o.push_back(o.back() + step);
    if (o.back() != n - cell) o.push_back(n - cell);
    return o;
}

void planCells(int n, int limit, double overlap, double reduction, int& count, int& cell, int& step) {
    const double T = limit / overlap;
    count = std::max(static_cast<int>(n / T + 0.75), 1);
    cell = static_cast<int>(n * overlap / count);
    step = n / count - static_cast<int>(cell * reduction / count);
    // An axis that fits into one cell gets a single cell of its full length, which also keeps cell
    // from exceeding n.
    if (n <= limit || cell >= n) {
        count = 1;
        cell = step = n;
    }
}

// What the cell form and the fixed-scale form do differently.
struct RecoverForm {
    bool cellForm;    // nxRecoverForegroundCell; else nxRecoverForeground
    bool borderRamp;  // fixed-scale form: blend through a linear ramp (else no blend)
};

// Thrown codes of the per-cell solves, kept apart for the fixed-scale form's result.
struct CellFailure {
    int code;
};

// The second image is written only by the copy at the very end, so a throw from an earlier step
// leaves it as it was.
int recoverForeground(NXMaskParam* p, RecoverForm form) {
    if (form.cellForm) {
        progressSetup(p->progressCallback, p->progressUser, 20000, 0);
        progressKick();
    }
    const int X = p->roiX, Y = p->roiY, W = p->roiW, H = p->roiH;
    float s;
    if (!form.cellForm) {
        s = 0.25f;
    } else if (p->refineBorder != 0) {
        // The scale follows the size of the whole image, not of the region: 1920 x 1080 is 2073600
        // pixels, so 0.33. The product is widened first because it could overflow an int.
        const long long area = static_cast<long long>(p->imgW) * p->imgH;
        s = area <= 200000 ? 1.0f : (area < 4000000 ? 0.33f : 0.2f);
    } else {
        s = 0.18f;
    }
    // A region 5 pixels wide at 0.18 would truncate to 0, which cv::resize rejects, hence the
    // minimum of 1.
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

    const int L =
        std::min(static_cast<int>(std::sqrt(memPixelBudget() * 1000.0 / 1940.0)), form.cellForm ? 100 : 384);
    const double overlap = form.cellForm ? 1.03 : 1.5, reduction = form.cellForm ? 0.03 : 0.5;
    int nx, cw, sx, ny, ch, sy;
    planCells(rw, L, overlap, reduction, nx, cw, sx);
    planCells(rh, L, overlap, reduction, ny, ch, sy);
    // A quarter of the overlap is trimmed from each inner side of a cell before its colours are
    // stored. With cw = 375 and sx = 204 that is 171 / 4 = 42: the first cell stores columns 0 to
    // 332 and the next starts at 246, so no gap opens and the later cell wins where both write.
    const int mx = (cw - sx) / 4, my = (ch - sy) / 4;
    const std::vector<int> ox = cellOrigins(rw, cw, sx), oy = cellOrigins(rh, ch, sy);
    if (form.cellForm) {
        int k = static_cast<int>(static_cast<float>(20000 / (nx * ny)) * 0.065f);
        // Many cells can truncate k to 0: 16 cells give 1250 * 0.065 = 81, but 2000 cells give 10
        // * 0.065, which becomes 0 and is replaced by 20.
        if (k <= 0) k = 20;
        progressSetRange(20000, k);
    } else {
        const int k = static_cast<int>(10000.0 / (static_cast<double>(rw) * rh / (2.25 * cw * ch)));
        progressSetRange(20000, std::max(k, 0));
    }

    // One solver and one set of cell planes serve all the cells, so the cells have to run one
    // after another.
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
                for (int c = 0; c < cw; ++c)
                    partial += form.cellForm ? ((a[c] & 1) == 0 && a[c] >= 6 && a[c] <= 249)
                                             : (a[c] > 10 && a[c] < 250);
            }
            if (partial == 0) continue;
            // The extraction leaves its colours in these planes, so each cell starts from a fresh
            // copy and rp stays unchanged for the cells that overlap it.
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < ch; ++r)
                    std::memcpy(cells[c]->data + r * cells[c]->step, rp[c]->data + (y + r) * rp[c]->step + x,
                                cw);
            G8 av(cw, ch, rAlpha.ptr<unsigned char>(y) + x, static_cast<int>(rAlpha.step));
            try {
                solver.CompFBExtract(cells, false, &av);
            } catch (int e) {
                throw CellFailure{e};
            }
            // A side on the region's edge has no neighbouring cell to cover it, so nothing is
            // trimmed there.
            const int l = x == 0 ? 0 : mx, t = y == 0 ? 0 : my;
            const int rr = ix + 1 == ox.size() ? 0 : mx, bb = iy + 1 == oy.size() ? 0 : my;
            // The cell form leaves out the one-pixel frame the extraction does not write.
            const int in = form.cellForm ? 1 : 0;
            const int bw = cw - l - rr - 2 * in, bh = ch - t - bb - 2 * in;
            for (int r = 0; r < bh; ++r)
                for (int c = 0; c < bw; ++c)
                    for (int ch3 = 0; ch3 < 3; ++ch3)
                        rResult.at<cv::Vec4b>(y + t + in + r, x + l + in + c)[ch3] =
                            cells[ch3]->data[(t + in + r) * cells[ch3]->step + l + in + c];
        }

    cv::Mat full;
    cv::resize(rResult, full, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    // Green takes the same way down and up as the colours, so the original green minus gBlur is
    // the detail lost on that way.
    cv::Mat green, gSmall, gBlur;
    cv::extractChannel(img, green, 1);
    cv::resize(green, gSmall, cv::Size(rw, rh), 0, 0, cv::INTER_CUBIC);
    cv::resize(gSmall, gBlur, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    cv::Mat weights;
    const bool blend = form.cellForm || form.borderRamp;
    if (form.cellForm) {
        // Lanczos resampling can overshoot, so a weight may lie slightly outside 0 to 1; the clamp
        // in the blend below keeps the bytes in range.
        cv::resize(cv::Mat(13, 13, CV_32FC1, const_cast<float*>(&kCellWeight[0][0])), weights,
                   cv::Size(W, H), 0, 0, cv::INTER_LANCZOS4);
    } else if (form.borderRamp) {
        // Linear ramp over 64 pixels at every side.
        const float b = 64.0f;
        weights.create(H, W, CV_32FC1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float rx = x < b ? x / b : (x > W - b ? (W - x) / b : 1.0f);
                const float ry = y < b ? y / b : (y > H - b ? (H - y) / b : 1.0f);
                weights.at<float>(y, x) = rx * ry;
            }
    }
    const int high = form.cellForm ? 252 : 251;
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(W) * H))
    for (int y = 0; y < H; ++y) {
        cv::Vec4b* f = full.ptr<cv::Vec4b>(y);
        const cv::Vec4b* im = img.ptr<cv::Vec4b>(y);
        const cv::Vec4b* sec = second.ptr<cv::Vec4b>(Y + y) + X;
        const unsigned char* a = alpha.ptr<unsigned char>(y);
        const unsigned char* g = green.ptr<unsigned char>(y);
        const unsigned char* gb = gBlur.ptr<unsigned char>(y);
        const float* wr = blend ? weights.ptr<float>(y) : nullptr;
        for (int x = 0; x < W; ++x) {
            if (a[x] >= 11 && a[x] <= 249) {
                // The lost green detail goes into all three colours at 0.618 of its size. With
                // green 140, gBlur 120 and a colour of 100, the result is int(100 + 12.36) = 112.
                const int detail = int(g[x]) - int(gb[x]);
                for (int c = 0; c < 3; ++c) {
                    const int v = static_cast<int>(f[x][c] + detail * 0.618);
                    f[x][c] = static_cast<unsigned char>(std::min(255, std::max(0, v)));
                }
            }
            // Nearly opaque and nearly clear pixels take the source pixel with all four bytes.
            // Alpha 5 to 10, and from 250 up to just below high, keeps the enlarged colour without
            // added detail.
            if (a[x] >= high || a[x] <= 4) f[x] = im[x];
            if (!blend) continue;
            const float w = wr[x];
            for (int c = 0; c < 3; ++c) {
                // Weight 0 keeps the colour already in the second image and weight 1 takes the new
                // one. The fourth byte is not blended.
                const float v = std::trunc(f[x][c] * w + sec[x][c] * (1.0f - w));
                f[x][c] = static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, v)));
            }
        }
    }
    // The outermost fr pixels of the region are left alone in the second image. A region no larger
    // than 2 * fr on either side is not written at all, yet still counts as a success.
    const int fr = !form.cellForm || p->refineBorder != 0 ? 3 : 1;
    if (W > 2 * fr && H > 2 * fr)
        full(cv::Rect(fr, fr, W - 2 * fr, H - 2 * fr))
            .copyTo(second(cv::Rect(X + fr, Y + fr, W - 2 * fr, H - 2 * fr)));
    return form.cellForm ? 1 : 0;
}
// Failures as results: memory -1, a cell's int code as it is, another int code as it is
// only for the cell form, anything else -1000.
int recoverAndReport(NXMaskParam* p, RecoverForm form) {
    try {
        return recoverForeground(p, form);
    } catch (CellFailure f) {
        return f.code;
    } catch (int e) {
        return form.cellForm ? e : -1000;
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (const cv::Exception& e) {
        // OpenCV reports its own failed allocations as StsNoMem, so they get the same result as
        // std::bad_alloc.
        return e.code == cv::Error::StsNoMem ? -1 : -1000;
    } catch (...) {
        return -1000;
    }
}
}  // namespace

int nxRecoverForegroundCell(NXMaskParam* p, int refine) {
    (void)refine;  // the record's refinement width decides
    return recoverAndReport(p, RecoverForm{true, false});
}

int nxRecoverForeground(NXMaskParam* p, unsigned char borderRamp) {
    return recoverAndReport(p, RecoverForm{false, borderRamp != 0});
}
