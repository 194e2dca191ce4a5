#pragma once
// Shared steps of the tile walkers that merge float blocks back through a band strip: the
// host-image processors (CV_8UC3 / CV_16UC3, scale 256 / 32768) and the plane tile drivers
// (CV_16SC1 engine planes, scale 32768).
#include <opencv2/core.hpp>

namespace nxhost {

// Checks the tile plan arguments of the one-plane processor's plan (inner block B per axis,
// overlap share f = 1 - overlap/B) so that a walk always advances; throws `what` otherwise.
void checkPlan(int innerW, int innerH, float fW, float fH, bool align16, const char* what);

// The same for walkers with a border and an overlap in pixels: the inner block is the block
// minus both borders, f = 1 - overlap/inner. Also throws `what` for a negative border or overlap.
void checkBorderedPlan(int blockW, int blockH, int overlap, int border, bool align16, const char* what);

// Edge replication of a CV_32FC1 or CV_32FC3 matrix in place (top rows, bottom rows, then the
// left and right cells of every row). Returns 0 for other types.
int extendBorder(cv::Mat& m, int left, int top, int right, int bottom);

// Converts `src` (a rectangle of the 8- or 16-bit input) into the block(s) at (c0, r0), one
// CV_32FC1 plane per channel (planar) or one CV_32FC3 block, replicates the rest of each block
// from the filled rectangle and scales by 1/256 or 1/32768. Returns 0 for other input types.
int fillBlocks(const cv::Mat& src, cv::Mat* blocks, bool planar, int c0, int r0);

// Write-back of one tile: scales the block(s) by 256 (8-bit strip) or 32768 (16-bit strip),
// blends the first ovlpX columns of the interior (from (b, b)) with the strip's earlier result
// (strip*(1 - W[k]) + block*W[k]), and stores the wEff x hEff interior into the strip at column x,
// rounded to nearest and saturated; unsigned 16-bit (host) samples are clamped to 32768. The
// blocks are one block of the strip's channel count, or one CV_32FC1 plane per strip channel.
void storeTile(cv::Mat* blocks, cv::Mat& strip, int b, int x, int ovlpX, const float* W, int wEff, int hEff);

// Writes strip rows 0..rows-1 into out rows y.. (all columns; 8U, 16U or 16S): the first ovlpY
// rows as strip*W[i] + out*(1 - W[i]) truncated toward zero, the rest copied.
void writeBand(const cv::Mat& strip, cv::Mat& out, int y, int ovlpY, const float* W, int rows);

}  // namespace nxhost
