/*
 * Paints a border around a picture, rotates the columns of a plane, and runs a colour median over
 * three planes block by block. The median converts the planes' colour space first, filters each
 * set of three matching blocks, and converts again at the end. Two small functions record the
 * position, scale and size of an image and later tell whether they have changed.
 */
#include "BorderShift.h"

#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "BlockProcP1.h"
#include "ColorSpace.h"
#include "nxp/vecmedian.h"

int addBorder(const cv::Mat& in, cv::Mat& out, int type, int, int dec, int roiX, float widthFraction, int roiY,
              int sourceHeight, int sourceWidth, int fillValue) {
    cv::Mat mask(in.rows, in.cols, CV_8UC1, cv::Scalar(0));
    if (type != 0 && type != 1 && type != 2) throw "wrong type";
    if (type != 2) {
        if (dec < 1) throw "addBorder - dec < 1";
        // The division is done in whole numbers: a 1600 x 1000 source gives 1000 / 16 = 62, and a
        // widthFraction of 0.5 makes the border 31 pixels wide, so the frame runs from (31, 31) to
        // (1569, 969).
        const float g = static_cast<float>(std::min(sourceHeight, sourceWidth) / 16) * widthFraction;
        const int h = static_cast<int>(g);
        const int right = static_cast<int>(static_cast<float>(sourceWidth) - g);
        const int bottom = static_cast<int>(static_cast<float>(sourceHeight) - g);
        const cv::Point p[4] = {{h, h}, {right, h}, {right, bottom}, {h, bottom}};
        // Goes from source coordinates to those of the decimated plane.
        auto map = [&](cv::Point q) { return cv::Point((q.x - roiX) / dec, (q.y - roiY) / dec); };
        for (int k = 0; k < 4; ++k) cv::line(mask, map(p[k]), map(p[(k + 1) % 4]), cv::Scalar(255), 1, cv::LINE_8, 0);
        // The fill spreads from the centre of out up to the drawn frame, so the centre has to lie
        // inside it. Pixels still 0 afterwards form the border, and out must have the size of in
        // to match the mask.
        cv::floodFill(mask, cv::Point(out.cols / 2, out.rows / 2), cv::Scalar(255), nullptr, cv::Scalar(0),
                      cv::Scalar(0), 4);
        const short fill = static_cast<short>(type == 0 ? fillValue : 32767);
        out.setTo(cv::Scalar(fill), mask == 0);
    }
    // This limit applies to type 2 as well, which otherwise leaves out unchanged.
    cv::min(out, 32766, out);
    return 0;
}

int circularShiftMat(cv::Mat& plane, float fraction) {
    const int cols = plane.cols;
    const int count = static_cast<int>(fraction * static_cast<float>(cols));
    if (count <= 0 || count > cols || plane.elemSize() != 2) return 1;
#pragma omp parallel for schedule(static)
    for (int r = 0; r < plane.rows; ++r) {
        short* p = plane.ptr<short>(r);
        // The last count columns move to the front: 8 columns with fraction 0.25 end up in the
        // order 6 7 0 1 2 3 4 5.
        std::rotate(p, p + (cols - count), p + cols);
    }
    return 1;
}

void bwConvertBlocks(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int) {
    if (in.size() < 3 || out.size() < 3) throw "bwConvertBlocks - three planes are needed";
    convertColorSpace(in, in, 1, 7);
    CBlockProcP1 proto;
    CBlockProcP1 bp[3] = {proto, proto, proto};
    // All three processors get the same block settings, so that their blocks cover the same area
    // in each round.
    for (int k = 0; k < 3; ++k) bp[k].init(in[k], out[k], 512, 512, false, 12, 12, 1);
    cv::Mat M, B, D;
    for (;;) {
        cv::Mat* blk[3];
        for (int k = 0; k < 3; ++k) blk[k] = bp[k].getABlock();
        if (!blk[0] || !blk[1] || !blk[2]) break;
        const cv::Mat parts[3] = {*blk[0], *blk[1], *blk[2]};
        cv::merge(parts, 3, M);
        // The clone only provides a matrix of the right size; the filter reads the bordered copy B
        // and writes D.
        D = M.clone();
        cv::copyMakeBorder(M, B, 2, 2, 2, 2, cv::BORDER_REPLICATE);
        nxpFilterMedianColor5x5_32f_C3R(B.ptr<float>(2) + 6, static_cast<int>(B.step), D.ptr<float>(),
                                        static_cast<int>(D.step), {D.cols, D.rows});
        // These headers refer to the blocks' own pixels, so the split fills the blocks before
        // doneABlock is called on them.
        cv::Mat split[3] = {*blk[0], *blk[1], *blk[2]};
        cv::split(D, split);
        for (int k = 0; k < 3; ++k) bp[k].doneABlock();
    }
    // The caller's in planes are rewritten here too, not only out.
    convertColorSpace(in, in, 1, 2);
    convertColorSpace(out, out, 1, 2);
}

void roiFromImage(NXROI& roi, const NXPImage& image) {
    roi.dec = image.origImInfo.dec;
    roi.x = image.origImInfo.x;
    roi.y = image.origImInfo.y;
    roi.width = image.width;
    roi.height = image.height;
}

// Compares the same five fields that roiFromImage stores; a field added to one belongs in the
// other.
int roiDiffers(const NXROI& roi, const NXPImage& image) {
    return roi.dec != image.origImInfo.dec || roi.x != image.origImInfo.x || roi.y != image.origImInfo.y ||
                   roi.width != image.width || roi.height != image.height
               ? 1
               : 0;
}
