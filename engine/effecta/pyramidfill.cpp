#include "pyramidfill.h"

#include <algorithm>
#include <vector>

#include "colorplanes.h"
#include "nxp/compare.h"

namespace {
constexpr short kHole = -32768;
// Coarse levels below this many samples stay on the calling thread: waking the workers would
// cost more than the level's work.
constexpr long kParallelMin = 1L << 16;

// Truncated mean of the known samples among n, or the hole marker.
inline short meanKnown(const short* v, int n) {
    int sum = 0, cnt = 0;
    for (int k = 0; k < n; ++k)
        if (v[k] != kHole) sum += v[k], ++cnt;
    return cnt ? static_cast<short>(sum / cnt) : kHole;
}
}  // namespace

namespace {
// How halve reads the fine samples: as they are; with the markers raised to -32767; as
// pyramidFillAtOrBelow marks them (a hole where the map is at most `level`, raised elsewhere).
enum class Read { Plain, Raised, Marked };

// The halving of pyramidFillDown, without writing the fine level; the holes of the coarse level
// are counted into `coarseHoles`. Marked: returns the number of fine holes (0 otherwise); with
// `range` (the map's cells) and `raised` (the Raised halving of the plane), cells without a hole
// copy from `raised` and cells of holes only are not read.
template <Read Mode>
long halve(const cv::Mat& fine, const cv::Mat& map, int level, cv::Mat& coarse, long& coarseHoles,
           const MapRange* range = nullptr, const cv::Mat* raised = nullptr) {
    constexpr bool Marked = Mode == Read::Marked;
    const int r = fine.rows, c = fine.cols;
    const int r2 = (r + 1) / 2, c2 = (c + 1) / 2;
    const int oddR = r & 1, oddC = c & 1;
    coarse.create(r2, c2, CV_16SC1);
    auto v = [level](const short* p, const uchar* m, int x) -> short {
        if constexpr (Mode == Read::Marked)
            return m[x] <= level ? kHole : (p[x] == kHole ? short(-32767) : p[x]);
        else if constexpr (Mode == Read::Raised)
            return p[x] == kHole ? short(-32767) : p[x];
        else
            return p[x];
    };
    constexpr int kCell = MapRange::kCell, kHalf = kCell / 2;
    auto mapRow = [&map](int y) { return Marked ? map.ptr<uchar>(y) : nullptr; };
    long holes = 0, out = 0;
#pragma omp parallel for schedule(static) reduction(+ : holes, out) if (static_cast<long>(r2) * c2 >= kParallelMin)
    for (int i = 0; i < r2 - oddR; ++i) {
        const short* a = fine.ptr<short>(2 * i);
        const short* b = fine.ptr<short>(2 * i + 1);
        const uchar* ma = mapRow(2 * i);
        const uchar* mb = mapRow(2 * i + 1);
        short* d = coarse.ptr<short>(i);
        auto mean4 = [&](int j0, int j1) {
            for (int j = j0; j < j1; ++j) {
                const short q[4] = {v(a, ma, 2 * j), v(a, ma, 2 * j + 1), v(b, mb, 2 * j), v(b, mb, 2 * j + 1)};
                d[j] = meanKnown(q, 4);
            }
        };
        if (!range) mean4(0, c2 - oddC);
        if (oddC) {
            const short q[2] = {v(a, ma, c - 1), v(b, mb, c - 1)};
            d[c2 - 1] = meanKnown(q, 2);
        }
        if constexpr (Marked) {
            long n = 0;
            if (!range) {
                for (int x = 0; x < c; ++x) n += (ma[x] <= level) + (mb[x] <= level);
            } else {
                // Fine rows 2i and 2i + 1 lie in one cell row.
                const int gy = 2 * i / kCell;
                const short* h = raised->ptr<short>(i);
                for (int gx = 0; gx < range->cellsX(); ++gx) {
                    const int x0 = gx * kCell, x1 = std::min(c, x0 + kCell);
                    const int j0 = gx * kHalf, j1 = std::min(c2 - oddC, j0 + kHalf);
                    if (range->cellMin(gx, gy) > level) {
                        if (j0 < j1) std::copy(h + j0, h + j1, d + j0);
                    } else if (range->cellMax(gx, gy) <= level) {
                        if (j0 < j1) std::fill(d + j0, d + j1, kHole);
                        n += 2 * (x1 - x0);
                    } else {
                        mean4(j0, j1);
                        for (int x = x0; x < x1; ++x) n += (ma[x] <= level) + (mb[x] <= level);
                    }
                }
            }
            holes += n;
        }
        long o = 0;
        for (int j = 0; j < c2; ++j) o += d[j] == kHole;
        out += o;
    }
    if (oddR) {
        const short* a = fine.ptr<short>(r - 1);
        const uchar* ma = mapRow(r - 1);
        short* d = coarse.ptr<short>(r2 - 1);
        for (int j = 0; j < c2 - oddC; ++j) {
            const short q[2] = {v(a, ma, 2 * j), v(a, ma, 2 * j + 1)};
            d[j] = meanKnown(q, 2);
        }
        // The corner sample of an odd-by-odd level has the single fine corner below it.
        if (oddC) d[c2 - 1] = v(a, ma, c - 1);
        if constexpr (Marked)
            for (int x = 0; x < c; ++x) holes += ma[x] <= level;
        for (int j = 0; j < c2; ++j) out += d[j] == kHole;
    }
    coarseHoles = out;
    return holes;
}

// pyramidFillDown, giving the holes of the coarse level.
long fillDown(const cv::Mat& fine, cv::Mat& coarse) {
    long holes;
    halve<Read::Plain>(fine, cv::Mat(), 0, coarse, holes);
    return holes;
}

// Bilinear enlargement by 2 with the shift -1/4: fine X reads coarse (X + 1/4) / 2, that is
// coarse X/2 with the weight 1/8 (X even) or 5/8 (X odd) on its right neighbour, the last one
// repeating at the edge (rows alike). The sample of fine (X, Y):
inline short upSample(const cv::Mat& coarse, int X, int Y) {
    const int cw = coarse.cols, ch = coarse.rows;
    const short* c0 = coarse.ptr<short>(Y / 2);
    const short* c1 = coarse.ptr<short>(std::min(Y / 2 + 1, ch - 1));
    const int x0 = X / 2, x1 = std::min(X / 2 + 1, cw - 1);
    const float wx = (X & 1) ? 0.625f : 0.125f, wy = (Y & 1) ? 0.625f : 0.125f;
    const float a = (1.0f - wy) * static_cast<float>(c0[x0]) + wy * static_cast<float>(c1[x0]);
    const float b = (1.0f - wy) * static_cast<float>(c0[x1]) + wy * static_cast<float>(c1[x1]);
    return cv::saturate_cast<short>((1.0f - wx) * a + wx * b);
}

// The holes of fine row Y in [x0, x1) from the coarse level.
inline void fillUpSpan(const cv::Mat& coarse, cv::Mat& fine, int Y, int x0, int x1) {
    short* f = fine.ptr<short>(Y);
    for (int X = x0; X < x1; ++X)
        if (f[X] == kHole) f[X] = upSample(coarse, X, Y);
}
}  // namespace

void pyramidFillDown(const cv::Mat& fine, cv::Mat& coarse) {
    if (fine.type() != CV_16SC1) throw "pyramidFillDown - fine.type() != CV_16SC1";
    fillDown(fine, coarse);
}

void pyramidHalveRaised(const cv::Mat& plane, cv::Mat& half) {
    if (plane.type() != CV_16SC1) throw "pyramidHalveRaised - plane.type() != CV_16SC1";
    long holes;
    halve<Read::Raised>(plane, cv::Mat(), 0, half, holes);
}

void pyramidFillUp(const cv::Mat& coarse, cv::Mat& fine) {
    if (coarse.type() != CV_16SC1 || fine.type() != CV_16SC1) throw "pyramidFillUp - levels not CV_16SC1";
    if (coarse.rows != (fine.rows + 1) / 2 || coarse.cols != (fine.cols + 1) / 2)
        throw "pyramidFillUp - coarse is not the halved fine level";
    // Only the holes are computed.
#pragma omp parallel for schedule(static) if (static_cast<long>(fine.total()) >= kParallelMin)
    for (int Y = 0; Y < fine.rows; ++Y) fillUpSpan(coarse, fine, Y, 0, fine.cols);
}

namespace {
// pyramidFillUp inside the cells of `fine` only.
void fillUpCells(const cv::Mat& coarse, cv::Mat& fine, const PlaneCells& cells) {
    cells.forSpans([&](int y0, int y1, int x0, int x1) {
        for (int Y = y0; Y < y1; ++Y) fillUpSpan(coarse, fine, Y, x0, x1);
    });
}

// From `top` with its holes: the descent to a level without holes and the ascent that fills
// every level's holes, `top`'s included (only inside `topCells` when given).
void descendAndFill(cv::Mat& top, long holes, const PlaneCells* topCells = nullptr) {
    // A known sample reaches every coarser level, so the descent ends at 1 x 1 at the latest.
    std::vector<cv::Mat> levels{top};
    while (holes > 0 && levels.back().total() > 1) {
        cv::Mat coarse;
        holes = fillDown(levels.back(), coarse);
        levels.push_back(coarse);
    }
    for (int k = static_cast<int>(levels.size()) - 2; k >= 0; --k) {
        if (k == 0 && topCells)
            fillUpCells(levels[1], levels[0], *topCells);
        else
            pyramidFillUp(levels[k + 1], levels[k]);
    }
}

void fillMarked(cv::Mat& plane, long holes) {
    if (holes > 0) descendAndFill(plane, holes);
}
}  // namespace

void pyramidFill(cv::Mat& plane, const cv::Mat& mask) {
    if (plane.type() != CV_16SC1) throw "pyramidFill - plane.type() != CV_16SC1";
    if (plane.empty()) return;
    const NxpSize size{plane.cols, plane.rows};
    const long total = static_cast<long>(plane.total());
    long holes;
    if (!mask.empty()) {
        if (mask.type() != CV_8UC1 || mask.size() != plane.size())
            throw "pyramidFill - mask not CV_8UC1 of the plane's size";
        holes = static_cast<long>(cv::countNonZero(mask));
        if (holes == total) {
            // Without a single known sample there is nothing to fill from: leave the plane.
            nxpThreshold_LTVal_16s_C1IR(plane.ptr<short>(), static_cast<int>(plane.step), size, -32767,
                                        -32767);
            return;
        }
        // Raise the markers that are samples, then mark the holes, in one pass.
#pragma omp parallel for schedule(static)
        for (int y = 0; y < plane.rows; ++y) {
            short* p = plane.ptr<short>(y);
            const uchar* m = mask.ptr<uchar>(y);
            for (int x = 0; x < plane.cols; ++x) p[x] = m[x] ? kHole : (p[x] == kHole ? short(-32767) : p[x]);
        }
    } else {
        holes = countEmptyPixels(plane);
        if (holes == total) {
            nxpThreshold_LTVal_16s_C1IR(plane.ptr<short>(), static_cast<int>(plane.step), size, -32767,
                                        -32767);
            return;
        }
    }
    fillMarked(plane, holes);
}

void pyramidFillAtOrBelow(cv::Mat& plane, const cv::Mat& map, int level) {
    if (plane.type() != CV_16SC1) throw "pyramidFill - plane.type() != CV_16SC1";
    if (map.type() != CV_8UC1 || map.size() != plane.size())
        throw "pyramidFill - mask not CV_8UC1 of the plane's size";
    if (plane.empty()) return;
    long holes = 0;
#pragma omp parallel for schedule(static) reduction(+ : holes)
    for (int y = 0; y < map.rows; ++y) {
        const uchar* m = map.ptr<uchar>(y);
        long n = 0;
        for (int x = 0; x < map.cols; ++x) n += m[x] <= level;
        holes += n;
    }
    if (holes == static_cast<long>(plane.total())) {
        nxpThreshold_LTVal_16s_C1IR(plane.ptr<short>(), static_cast<int>(plane.step), {plane.cols, plane.rows},
                                    -32767, -32767);
        return;
    }
#pragma omp parallel for schedule(static)
    for (int y = 0; y < plane.rows; ++y) {
        short* p = plane.ptr<short>(y);
        const uchar* m = map.ptr<uchar>(y);
        for (int x = 0; x < plane.cols; ++x)
            p[x] = m[x] <= level ? kHole : (p[x] == kHole ? short(-32767) : p[x]);
    }
    fillMarked(plane, holes);
}

void pyramidFillAtOrBelowInto(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, int level,
                              const PlaneCells& cells, const MapRange* range, const cv::Mat* raisedHalf) {
    if (src.type() != CV_16SC1 || dst.type() != CV_16SC1 || dst.size() != src.size())
        throw "pyramidFill - src and dst not CV_16SC1 of one size";
    if (map.type() != CV_8UC1 || map.size() != src.size())
        throw "pyramidFill - mask not CV_8UC1 of the plane's size";
    if (cells.size() != src.size()) throw "pyramidFill - cells of another size";
    if (range && (range->cellsX() != (src.cols + MapRange::kCell - 1) / MapRange::kCell ||
                  range->cellsY() != (src.rows + MapRange::kCell - 1) / MapRange::kCell || !raisedHalf ||
                  raisedHalf->size() != cv::Size((src.cols + 1) / 2, (src.rows + 1) / 2)))
        throw "pyramidFill - map cells or halved plane of another size";
    if (src.empty() || cells.empty()) return;
    const long total = static_cast<long>(src.total());
    // The whole plane feeds the coarse levels; only the cells' samples are written.
    cv::Mat coarse;
    long left = 0;
    const long holes = total > 1 ? halve<Read::Marked>(src, map, level, coarse, left, range, raisedHalf)
                                 : long(map.at<uchar>(0, 0) <= level);
    if (holes == total || holes == 0) {
        // Nothing to fill from, or nothing to fill: the markers are only raised.
        cells.forSpans([&](int y0, int y1, int x0, int x1) {
            for (int y = y0; y < y1; ++y) {
                const short* s = src.ptr<short>(y);
                short* d = dst.ptr<short>(y);
                for (int x = x0; x < x1; ++x) d[x] = s[x] == kHole ? short(-32767) : s[x];
            }
        });
        return;
    }
    // The plane's cells read the first coarse level around their halves only.
    PlaneCells below(coarse.size());
    cells.eachSpan([&](int y0, int y1, int x0, int x1) {
        below.add(cv::Rect(x0 / 2, y0 / 2, (x1 - 1) / 2 + 2 - x0 / 2, (y1 - 1) / 2 + 2 - y0 / 2));
    });
    descendAndFill(coarse, left, &below);
    cells.forSpans([&](int y0, int y1, int x0, int x1) {
        for (int Y = y0; Y < y1; ++Y) {
            const short* s = src.ptr<short>(Y);
            const uchar* m = map.ptr<uchar>(Y);
            short* d = dst.ptr<short>(Y);
            for (int X = x0; X < x1; ++X)
                d[X] = m[X] <= level ? upSample(coarse, X, Y) : (s[X] == kHole ? short(-32767) : s[X]);
        }
    });
}
