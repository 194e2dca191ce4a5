// Foreground colours by shared sampling: every unknown pixel gathers known foreground and
// background samples along four rays, keeps the pair that explains it best, then shares the
// best pairs of its neighbourhood.
#include <algorithm>
#include <cmath>
#include <new>

#include "maskperi.h"

namespace {
using V3 = cv::Vec3f;

float norm2(const V3& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Positions are kept as short, so image coordinates have to fit in 16 bits.
struct Sample {
    V3 colour;
    short x, y;
};
}  // namespace

// Adds up the squared colour change along the straight line from p to s, so a path that crosses
// strong edges costs more. It walks the longer axis in steps of two pixels and leaves out the end
// point. Coinciding points cost 0.
float pathEnergy(int, int, const cv::Mat& Gx, const cv::Mat& Gy, cv::Point p, cv::Point s) {
    const float dx = static_cast<float>(s.x - p.x), dy = static_cast<float>(s.y - p.y);
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.f) return 0.f;
    const float ux = dx / len, uy = dy / len;
    const int W = Gx.cols, H = Gx.rows;
    float sum = 0.f;
    if (std::fabs(ux) > std::fabs(uy)) {
        const int sg = ux > 0 ? 1 : -1;
        // For p = (10, 10) and s = (16, 13), stepY is 1 and r is 0.5, so the walk reads (10, 10),
        // (12, 11) and (14, 12).
        const float stepY = 2.f * uy / std::fabs(ux), r = uy / ux;
        float yf = static_cast<float>(p.y);
        for (int x = p.x; sg > 0 ? x < s.x : x > s.x; x += 2 * sg, yf += stepY) {
            const int y = std::clamp(static_cast<int>(yf + 0.5f), 0, H - 1);
            if (x < 0 || x >= W) break;
            const V3 gx = Gx.at<V3>(y, x), gy = Gy.at<V3>(y, x);
            float acc = 0.f;
            // The gradient along the path per unit of x, squared and added over the three
            // channels. The other branch does the same per unit of y.
            for (int c = 0; c < 3; ++c) acc += (gx[c] + gy[c] * r) * (gx[c] + gy[c] * r);
            sum += ux * acc;
        }
    } else {
        const int sg = uy > 0 ? 1 : -1;
        const float stepX = 2.f * ux / std::fabs(uy), r = ux / uy;
        float xf = static_cast<float>(p.x);
        for (int y = p.y; sg > 0 ? y < s.y : y > s.y; y += 2 * sg, xf += stepX) {
            const int x = std::clamp(static_cast<int>(xf + 0.5f), 0, W - 1);
            if (y < 0 || y >= H) break;
            const V3 gx = Gx.at<V3>(y, x), gy = Gy.at<V3>(y, x);
            float acc = 0.f;
            for (int c = 0; c < 3; ++c) acc += (gy[c] + gx[c] * r) * (gy[c] + gx[c] * r);
            sum += uy * acc;
        }
    }
    // ux and uy carry the direction's sign, so sum can be negative; squaring makes the energy the
    // same for either direction.
    return sum * sum;
}

int sampleGathering(void*, cv::Mat& Fh, cv::Mat& Bh, cv::Mat& sf, cv::Mat& sb, int W, int H,
                    const std::vector<SamplePixel>& unknown, int n, void*, const cv::Mat& I, const cv::Mat& M,
                    const cv::Mat& T, const cv::Mat& A) {
    return sampleGuarded([&] {
        const float pi = 4.f * std::atan(1.f);
        float slope[4][27];
#pragma omp parallel for schedule(static)
        for (int i = 0; i < 27; ++i) {
            // The 27 entries form a tile of 9 x 3 pixels, so that neighbours look in different
            // directions. Pixel (10, 4) has index 9 * 1 + 1 = 10, hence 30 + 10 = 40 degrees, with
            // its other rays at 130, 220 and 310.
            const int u = i / 9, k = i % 9;
            const float th = u * pi / 6 + k * pi / 18;
            for (int d = 0; d < 4; ++d) slope[d][i] = std::tan(th + d * pi / 2);
        }
        cv::Mat Gx(H, W, CV_32FC3, cv::Scalar::all(0)), Gy(H, W, CV_32FC3, cv::Scalar::all(0));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Central differences need a neighbour on both sides, so the gradient stays 0 in
                // the outermost columns here and in the outermost rows below.
                if (x >= 1 && x <= W - 2) Gx.at<V3>(y, x) = (I.at<V3>(y, x + 1) - I.at<V3>(y, x - 1)) / 2.f;
                if (y >= 1 && y <= H - 2) Gy.at<V3>(y, x) = (I.at<V3>(y + 1, x) - I.at<V3>(y - 1, x)) / 2.f;
            }

        // Each of the four rays adds at most one sample per side, which is why four places are
        // enough.
        struct Gathered {
            Sample f[4], b[4];
            int nf = 0, nb = 0;
        };
        std::vector<Gathered> g(n);
        for (int i = 0; i < n; ++i) {
            const int x = unknown[i].x, y = unknown[i].y, idx = 9 * (y % 3) + (x % 9);
            Gathered& G = g[i];
            for (int d = 0; d < 4; ++d) {
                const float m = slope[d][idx], c = y - x * m;
                bool hasF = false, hasB = false;
                auto visit = [&](int xx, int yy) {
                    // Samples come from masked pixels only. The ray starts on the unknown pixel
                    // itself, which is therefore passed over.
                    if (!M.at<unsigned char>(yy, xx)) return;
                    const unsigned char t = T.at<unsigned char>(yy, xx);
                    const Sample s{I.at<V3>(yy, xx), static_cast<short>(xx), static_cast<short>(yy)};
                    if (t == 255 && !hasF) G.f[G.nf++] = s, hasF = true;
                    else if (t == 1 && !hasB) G.b[G.nb++] = s, hasB = true;
                };
                if (std::fabs(m) < 1.f) {
                    // Rays d and d + 2 have the same slope, since the tangent repeats after 180
                    // degrees. The sign of the step is what sends them in opposite directions,
                    // here and in the steep branch, which steps along y so that no row is missed.
                    const int s = (d == 0 || d == 3) ? 1 : -1;
                    for (int xx = x; xx >= 0 && xx < W && !(hasF && hasB); xx += s) {
                        const int yy = static_cast<int>(xx * m + c + 0.5f);
                        if (yy < 0 || yy >= H) break;
                        visit(xx, yy);
                    }
                } else {
                    const int s = (d == 0 || d == 1) ? -1 : 1;
                    for (int yy = y; yy >= 0 && yy < H && !(hasF && hasB); yy += s) {
                        const int xx = static_cast<int>((yy - c) / m + 0.5f);
                        if (xx < 0 || xx >= W) break;
                        visit(xx, yy);
                    }
                }
            }
        }
        std::vector<float> PF(n, 0.f);
#pragma omp parallel for schedule(static)
        for (int i = 0; i < n; ++i) {
            const Gathered& G = g[i];
            if (!G.nf || !G.nb) continue;
            const cv::Point p(unknown[i].x, unknown[i].y);
            float ef = 1e30f, eb = 1e30f;
            for (int k = 0; k < G.nf; ++k) ef = std::min(ef, pathEnergy(0, 0, Gx, Gy, p, {G.f[k].x, G.f[k].y}));
            for (int k = 0; k < G.nb; ++k) eb = std::min(eb, pathEnergy(0, 0, Gx, Gy, p, {G.b[k].x, G.b[k].y}));
            // A cheap path to the foreground gives a value near 1: energies ef = 1 and eb = 3 give
            // 0.75. The floor keeps the quotient finite when both energies are 0.
            PF[i] = eb / std::max(ef + eb, 1e-8f);
        }
        for (int i = 0; i < n; ++i) {
            const Gathered& G = g[i];
            // The same test as in the loop above, so each pixel that gets this far has a computed
            // PF and at least one pair to choose from.
            if (!G.nf || !G.nb) continue;
            const int px = unknown[i].x, py = unknown[i].y;
            const V3 Ip = I.at<V3>(py, px);
            float best = 0.f;
            int bf = -1, bb = -1;
            for (int kb = 0; kb < G.nb; ++kb)
                for (int kf = 0; kf < G.nf; ++kf) {
                    const Sample &f = G.f[kf], &b = G.b[kb];
                    const float Df = std::hypot(static_cast<float>(px - f.x), static_cast<float>(py - f.y));
                    const float Db = std::hypot(static_cast<float>(px - b.x), static_cast<float>(py - b.y));
                    float Np = 0.f;
                    for (int qy = std::max(py - 1, 0); qy <= std::min(py + 1, H - 1); ++qy)
                        for (int qx = std::max(px - 1, 0); qx <= std::min(px + 1, W - 1); ++qx) {
                            const float a = A.at<float>(qy, qx);
                            // Measures how badly the pair, mixed by the current alpha, reproduces
                            // the colours in the 3 x 3 neighbourhood; a lower sum is better.
                            Np += std::sqrt(norm2(I.at<V3>(qy, qx) - (a * f.colour + (1.f - a) * b.colour)));
                        }
                    const V3 fb = f.colour - b.colour;
                    // Equal colours explain nothing about the mix: keep the estimate finite.
                    const float ah = dot(Ip - b.colour, fb) / std::max(norm2(fb), 1e-12f);
                    // Becomes small when the alpha implied by the colours agrees with PF: with PF
                    // = 0.75, ah = 0.8 gives 0.35 but ah = 0.2 gives 0.65.
                    const float Ap = PF[i] + (1.f - 2.f * PF[i]) * ah;
                    // The powers set the influence of each term: doubling Np multiplies the cost
                    // by 8, doubling Df by 2 and doubling Db by 16. The lowest cost wins.
                    const float gv = Np * Np * Np * Ap * Ap * Df * Db * Db * Db * Db;
                    if (bf < 0 || gv < best) best = gv, bf = kf, bb = kb;
                }
            const Sample &f = G.f[bf], &b = G.b[bb];
            Fh.at<V3>(py, px) = I.at<V3>(f.y, f.x);
            Bh.at<V3>(py, px) = I.at<V3>(b.y, b.x);
            auto spread = [&](const Sample& s, const V3& ref) {
                float acc = 0.f;
                for (int qy = std::max(s.y - 2, 0); qy <= std::min(s.y + 2, H - 1); ++qy)
                    for (int qx = std::max(s.x - 2, 0); qx <= std::min(s.x + 2, W - 1); ++qx)
                        acc += norm2(I.at<V3>(qy, qx) - ref);
                // 0.04 is 1 / 25 for the full 5 x 5 window. A window cut by the image edge is
                // still divided by 25, so its spread comes out smaller.
                return 0.04f * acc;
            };
            // Samples sit on known pixels, which this loop does not write, so Fh and Bh still hold
            // the caller's initial colours there.
            sf.at<float>(py, px) = spread(f, Fh.at<V3>(f.y, f.x));
            sb.at<float>(py, px) = spread(b, Bh.at<V3>(b.y, b.x));
        }
        return 0;
    });
}

// Works in two passes: the first averages the best pairs around each unknown pixel into temporary
// arrays, the second derives the final colours and alpha from them. alphaIn and alphaOut may be
// the same image.
int sampleRefinement(void*, const cv::Mat& I, const cv::Mat& Fh, const cv::Mat& Bh, const cv::Mat& sf,
                     const cv::Mat& sb, int W, int H, const std::vector<SamplePixel>& unknown, int n, int, cv::Mat& F,
                     cv::Mat& B, cv::Mat& alphaOut, int, const cv::Mat& alphaIn) {
    return sampleGuarded([&] {
        std::vector<V3> Ft(n), Bt(n);
        std::vector<float> sft(n), sbt(n);
        for (int i = 0; i < n; ++i) {
            const int px = unknown[i].x, py = unknown[i].y;
            const V3 Ip = I.at<V3>(py, px);
            float fit[3] = {1e30f, 1e30f, 1e30f};
            cv::Point at[3];
            int c = 0;
            for (int qy = std::max(py - 7, 0); qy <= std::min(py + 7, H - 1); ++qy)
                for (int qx = std::max(px - 7, 0); qx <= std::min(px + 7, W - 1); ++qx) {
                    const V3 f = Fh.at<V3>(qy, qx), b = Bh.at<V3>(qy, qx);
                    // Known pixels and pixels without a gathered pair have equal colours when Fh
                    // and Bh start as copies of the image, so this test leaves only real pairs as
                    // candidates.
                    if (norm2(f - b) < 1e-30f) continue;
                    ++c;
                    const float a = alphaIn.at<float>(qy, qx);
                    const float e = std::sqrt(norm2(Ip - (a * f + (1.f - a) * b)));
                    for (int k = 0; k < 3; ++k)
                        if (e < fit[k]) {
                            // Keeps the three best fits in ascending order: 0.2 entering 0.1, 0.3,
                            // 0.5 gives 0.1, 0.2, 0.3. On a tie the earlier candidate stays ahead.
                            for (int j = 2; j > k; --j) fit[j] = fit[j - 1], at[j] = at[j - 1];
                            fit[k] = e;
                            at[k] = cv::Point(qx, qy);
                            break;
                        }
                }
            V3 fs(0, 0, 0), bs(0, 0, 0);
            float s1 = 0.f, s2 = 0.f;
            const int use = std::min(c, 3);
            for (int k = 0; k < use; ++k) {
                fs += Fh.at<V3>(at[k]);
                bs += Bh.at<V3>(at[k]);
                s1 += sf.at<float>(at[k]);
                s2 += sb.at<float>(at[k]);
            }
            // Averages over the candidates actually found, so one or two near a small region are
            // not diluted by empty places.
            const float scale = use == 3 ? 0.33333334f : use == 2 ? 0.5f : 1.f;
            Ft[i] = fs * scale;
            Bt[i] = bs * scale;
            sft[i] = s1 * scale;
            sbt[i] = s2 * scale;
        }
        // Starts only after the first pass has finished: writing alpha earlier would change the
        // values that later pixels read from their 15 x 15 windows when both alphas share one
        // image.
        for (int i = 0; i < n; ++i) {
            const int px = unknown[i].x, py = unknown[i].y;
            const V3 Ip = I.at<V3>(py, px);
            // The pixel keeps its own colour when it lies within the averaged spread of the
            // samples, which preserves detail; otherwise the averaged sample colour replaces it.
            const V3 f = norm2(Ip - Ft[i]) <= sft[i] ? Ip : Ft[i];
            const V3 b = norm2(Ip - Bt[i]) <= sbt[i] ? Ip : Bt[i];
            F.at<V3>(py, px) = f;
            B.at<V3>(py, px) = b;
            const float den = norm2(f - b);
            if (den > 0.f) alphaOut.at<float>(py, px) = dot(Ip - b, f - b) / den;  // else the alpha stays
        }
        return 0;
    });
}

// Replaces the colours of the pixels whose mask byte is 0 with estimated foreground colours, in
// place. The image has three bytes a pixel. Returns -1 for a null pointer or an empty size, 0 on
// success; a negative result from either stage is passed on before the image is written.
int sharedSampleForeground(void*, unsigned char* image, int imageStep, int W, int H, const unsigned char* mask,
                           int maskStep, const unsigned char* trimap, int trimapStep) {
    if (!image || !mask || !trimap || W < 1 || H < 1) return -1;
    return sampleGuarded([&] {
        cv::Mat img(H, W, CV_8UC3, image, imageStep);
        const cv::Mat M(H, W, CV_8U, const_cast<unsigned char*>(mask), maskStep);
        const cv::Mat T(H, W, CV_8U, const_cast<unsigned char*>(trimap), trimapStep);
        cv::Mat I, A;
        img.convertTo(I, CV_32FC3, 1.0 / 255.0);
        // The starting alpha is the trimap scaled to the range 0 to 1, so a code of 255 becomes 1
        // and a code of 1 about 0.004.
        T.convertTo(A, CV_32F, 1.0 / 255.0);
        std::vector<SamplePixel> unknown;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (!M.at<unsigned char>(y, x)) unknown.push_back({x, y});
        const int n = static_cast<int>(unknown.size());
        // Both start as the image itself: gathering reads these colours at sample positions, and
        // refinement recognises pixels without a pair by their being equal.
        cv::Mat Fh = I.clone(), Bh = I.clone(), sf(H, W, CV_32F, cv::Scalar(0)), sb(H, W, CV_32F, cv::Scalar(0));
        int rc = sampleGathering(nullptr, Fh, Bh, sf, sb, W, H, unknown, n, nullptr, I, M, T, A);
        if (rc < 0) return rc;
        cv::Mat F = I.clone(), B = I.clone();
        rc = sampleRefinement(nullptr, I, Fh, Bh, sf, sb, W, H, unknown, n, 0, F, B, A, 0, A);
        if (rc < 0) return rc;
        // img already has the right size and type, so the conversion writes straight into the
        // caller's buffer. Known pixels were never changed in F and return to their old bytes.
        F.convertTo(img, CV_8UC3, 255.0);
        return 0;
    });
}
