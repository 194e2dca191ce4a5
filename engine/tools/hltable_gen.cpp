// Writes the built-in shrinkage table of the hyper-Laplacian deconvolver (HLTable.cpp) to
// standard output. Each entry approximates, piecewise linearly on [-10, 10], the per-pixel
// minimiser w(v) of |w|^alpha + beta/2 (w - v)^2 for beta = (2 sqrt 2)^b, alpha = a / 10.
// The hard (alpha 0) and soft (alpha 1) thresholds have exact forms; for the others the jump
// at the threshold gets two breakpoints 1e-4 apart and the remaining breakpoints are placed so
// that the largest error of the line pieces is as small as the level count allows.
//   build: g++ -O2 -std=c++17 hltable_gen.cpp -o hltable_gen
//   run:   ./hltable_gen > ../nxdeblurcv/HLTable.cpp
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const int kLevels[11] = {6, 6, 8, 8, 10, 12, 14, 16, 18, 22, 6};

// Minimiser for v >= 0 (the map is odd).
double shrink(double v, double a, double beta) {
    if (v <= 0) return 0;
    // g'(w) = a w^(a-1) + beta (w - v) is increasing beyond the inflection point w0.
    const double w0 = std::pow(a * (1 - a) / beta, 1 / (2 - a));
    auto gp = [&](double w) { return a * std::pow(w, a - 1) + beta * (w - v); };
    if (w0 >= v || gp(v) < 0 || gp(w0) > 0) return 0;
    double lo = w0, hi = v;
    for (int i = 0; i < 50; ++i) {
        const double mid = 0.5 * (lo + hi);
        (gp(mid) < 0 ? lo : hi) = mid;
    }
    // Newton polish of the bracketed root.
    double w = 0.5 * (lo + hi);
    for (int i = 0; i < 4; ++i) {
        const double gpp = a * (a - 1) * std::pow(w, a - 2) + beta;
        if (gpp > 0) w -= gp(w) / gpp;
    }
    const double g = std::pow(w, a) + beta / 2 * (w - v) * (w - v);
    return g < beta / 2 * v * v ? w : 0;
}

double threshold(double a, double beta) {
    double lo = 0, hi = 10;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (shrink(mid, a, beta) > 0 ? hi : lo) = mid;
    }
    return hi;
}

double chordError(double x0, double x1, double a, double beta) {
    const double y0 = shrink(x0, a, beta), y1 = shrink(x1, a, beta);
    double e = 0;
    for (int k = 1; k < 24; ++k) {
        const double x = x0 + (x1 - x0) * k / 24;
        e = std::fmax(e, std::fabs(y0 + (y1 - y0) * (x - x0) / (x1 - x0) - shrink(x, a, beta)));
    }
    return e;
}

// Greedy pieces of error at most tol from x0 to 10; returns the inner breakpoints.
std::vector<double> pieces(double x0, double tol, double a, double beta) {
    std::vector<double> cuts;
    double start = x0;
    while (start < 10 && cuts.size() < 64) {
        if (chordError(start, 10, a, beta) <= tol) break;
        double lo = start, hi = 10;
        for (int i = 0; i < 30; ++i) {
            const double mid = 0.5 * (lo + hi);
            (chordError(start, mid, a, beta) <= tol ? lo : hi) = mid;
        }
        cuts.push_back(lo);
        start = lo;
    }
    return cuts;
}

void entry(int b, int ai, std::vector<double>& lv, std::vector<double>& va) {
    const double beta = std::pow(2.8284271247461903, b), a = ai / 10.0;
    std::vector<double> pos, val;  // positive half, ascending, without the ends at +-t
    if (ai == 0) {
        const double t = std::sqrt(2 / beta);
        pos = {t, t + 1e-4, 10};
        val = {0, t + 1e-4, 10};
    } else if (ai == 10) {
        const double t = 1 / beta, mid = (10 + t) / 2;
        pos = {t, mid, 10};
        val = {0, mid - t, 10 - t};
    } else {
        const double t = threshold(a, beta), x0 = t + 1e-4;
        const std::size_t inner = (kLevels[ai] - 6) / 2;
        double lo = 0, hi = 10;
        for (int i = 0; i < 24; ++i) {
            const double mid = 0.5 * (lo + hi);
            (pieces(x0, mid, a, beta).size() <= inner ? hi : lo) = mid;
        }
        std::vector<double> cuts = pieces(x0, hi, a, beta);
        while (cuts.size() < inner) cuts.push_back(0.5 * (cuts.empty() ? x0 + 10 : cuts.back() + 10));
        pos = {t, x0};
        pos.insert(pos.end(), cuts.begin(), cuts.end());
        pos.push_back(10);
        val.clear();
        val.push_back(0);
        for (std::size_t i = 1; i < pos.size(); ++i) val.push_back(shrink(pos[i], a, beta));
    }
    lv.clear();
    va.clear();
    for (std::size_t i = pos.size(); i-- > 0;) {
        lv.push_back(-pos[i]);
        va.push_back(-val[i]);
    }
    for (std::size_t i = 0; i < pos.size(); ++i) {
        lv.push_back(pos[i]);
        va.push_back(val[i]);
    }
}

// The entry for beta index 0, alpha index 5 as it was published with the method; it is kept
// as it is, and the fit above is checked against it.
const double kListedLv[12] = {-10, -2.2374, -1.7233, -1.5306, -1.5001, -1.5,
                              1.5, 1.5001,  1.6601,  2.0427,  4.1799,  10};
const double kListedVa[12] = {-9.8406, -1.872, -1.2816, -1.0404, -1.0001, 0,
                              0,       1.0001, 1.2045,  1.6539,  3.9276,  9.8406};

double pl(const std::vector<double>& lv, const std::vector<double>& va, double v) {
    for (std::size_t k = 0; k + 1 < lv.size(); ++k)
        if (v <= lv[k + 1]) return va[k] + (va[k + 1] - va[k]) * (v - lv[k]) / (lv[k + 1] - lv[k]);
    return va.back();
}

void row(const char* name, const std::vector<double>& v) {
    std::printf("      {");
    for (std::size_t i = 0; i < 23; ++i) std::printf("%s%#.7gf", i ? ", " : "", i < v.size() ? v[i] : 0.0);
    std::printf("}%s\n", name[0] == 'l' ? "," : "");
}

}  // namespace

int main() {
    std::printf("// Generated by engine/tools/hltable_gen.cpp; do not edit.\n");
    std::printf("#include \"DeconvHL.h\"\n\nconst HLTableEntry kHLTable[6][11] = {\n");
    for (int b = 0; b < 6; ++b) {
        std::printf("  {\n");
        for (int a = 0; a <= 10; ++a) {
            std::vector<double> lv, va;
            entry(b, a, lv, va);
            if (b == 0 && a == 5) {
                const std::vector<double> L(kListedLv, kListedLv + 12), V(kListedVa, kListedVa + 12);
                double e = 0;
                for (double v = -10; v <= 10; v += 1e-3)
                    if (std::fabs(std::fabs(v) - 1.5) > 2e-4)
                        e = std::fmax(e, std::fabs(pl(L, V, v) - pl(lv, va, v)));
                std::fprintf(stderr, "fit against the published entry: largest difference %.4f\n", e);
                lv = L;
                va = V;
            }
            if (static_cast<int>(lv.size()) != kLevels[a]) {
                std::fprintf(stderr, "entry %d %d: %zu levels\n", b, a, lv.size());
                return 1;
            }
            std::printf("    {%d,\n", kLevels[a]);
            row("levels", lv);
            row("values", va);
            std::printf("    },\n");
        }
        std::printf("  },\n");
    }
    std::printf("};\n");
    return 0;
}
