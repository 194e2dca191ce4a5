/*
 * Darkens three 16-bit planes by a mask, or adds noise to them. Both operations first check their
 * planes through checkTriples and report a mismatch by throwing a text. The vignette works sample
 * by sample, while the grain makes one noise tile and adds it to overlapping blocks of the planes
 * in turn.
 */
#include "vignettegrain.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "BlockProcP1.h"
#include "nxp/noise.h"

namespace {
// Outputs have to be allocated by the caller; planes after the third are ignored. The vignette
// calls this ahead of its parallel loop, since an exception must not leave an OpenMP region.
void checkTriples(const std::vector<cv::Mat>& in, const std::vector<cv::Mat>& out, const char* what) {
    if (in.size() < 3 || out.size() < 3) throw what;
    for (int i = 0; i < 3; ++i)
        if (in[i].type() != CV_16SC1 || out[i].type() != CV_16SC1 || in[i].size() != in[0].size() ||
            out[i].size() != in[0].size())
            throw what;
}
}  // namespace

void applyVignetteMask(const std::vector<cv::Mat>& in, const cv::Mat& mask, std::vector<cv::Mat>& out,
                       float strength) {
    checkTriples(in, out, "applyVignetteMask - planes not three CV_16SC1 of one size");
    if (mask.type() != CV_8UC1 || mask.rows < in[0].rows || mask.cols < in[0].cols)
        throw "applyVignetteMask - mask not CV_8UC1 or smaller than the planes";
    const int rows = in[0].rows, cols = in[0].cols;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) {
        const uchar* m = mask.ptr<uchar>(y);
        const short* s[3] = {in[0].ptr<short>(y), in[1].ptr<short>(y), in[2].ptr<short>(y)};
        short* d[3] = {out[0].ptr<short>(y), out[1].ptr<short>(y), out[2].ptr<short>(y)};
        for (int x = 0; x < cols; ++x) {
            // Mask 51 at strength 0.5 gives 25.5 / 255 · 65535 = 6553.5, so a sample of 10000
            // becomes 3446.5 and is stored as 3446.
            const double D = static_cast<double>(static_cast<float>(m[x]) * strength) / 255.0 * 65535.0;
            for (int p = 0; p < 3; ++p) d[p][x] = cv::saturate_cast<short>(static_cast<double>(s[p][x]) - D);
        }
    }
}

void addSyntheticGrain(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int, float amount,
                       float size) {
    checkTriples(in, out, "addSyntheticGrain - planes not three CV_16SC1 of one size");
    // A negative size has no grain of its own; treat it as the finest.
    if (!(size > 0.0f)) size = 0.0f;
    const int T = 256;
    cv::Mat tile = cv::Mat::zeros(T, T, CV_32FC1);
    const float sigma = std::sqrt(size) + 0.4f;
    // Starting from the same seed on each call is what makes the grain repeatable.
    unsigned int seed = 0;
    nxpAddRandGauss_32f_C1IR(tile.ptr<float>(), static_cast<int>(tile.step), {T, T}, 0.0f, sigma, &seed);
    if (size > 0.6f) cv::GaussianBlur(tile, tile, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    // Border and overlap grow with the grain; from u = 63 on the overlap would fill the whole
    // inner block and the walk through the 256 blocks would not advance, so they stop at 62.
    const double uu = std::trunc(4.0 * static_cast<double>(size) + 0.5);
    // The limit is applied in double, before the conversion, so a huge size cannot overflow the
    // int. Size 1 gives u = 4, border 4 and overlap 12; size 15.5 reaches the limit, with border
    // 62 and overlap 128, which leaves an advance of 256 - 124 - 128 = 4 pixels.
    const int u = static_cast<int>(std::min(uu, 62.0));
    const int border = u, overlap = 2 * u + 4;
    const float w = 0.1f * amount;
    for (int p = 0; p < 3; ++p) {
        // A new walk per plane with the same settings puts the blocks at the same positions, so
        // the grain lines up across the planes.
        CBlockProcP1 proc;
        proc.init(in[p], out[p], T, T, false, overlap, border, 0);
        while (cv::Mat* blk = proc.getABlock()) {
            // scaleAdd needs both arrays to match in size and type, which is why the block size is
            // the tile size T.
            cv::scaleAdd(tile, w, *blk, *blk);
            proc.doneABlock();
        }
    }
}
