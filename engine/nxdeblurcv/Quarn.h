#pragma once
// JPEG block-artefact removal of a grey image: the image is JPEG-compressed and decompressed
// again on every 8 x 8 grid shifted by multiples of the shift step, and the round trips summed.
#include <cstdint>

#include <opencv2/core.hpp>

class CQuarn {
public:
    // chroma 0: the luminance table, else the chrominance one; step 1..8 between grid shifts.
    explicit CQuarn(int chroma = 0, int step = 1);
    // out (CV_16SC1, in's size) = the sum of the round trips of `in` (CV_8UC1) at `quality`;
    // returns the number of shifts summed (divide by it). Throws a text for other types and for
    // a shift step below 1.
    int Proc(const cv::Mat& in, cv::Mat& out, int quality);
    // One round trip of the 8x8 blocks of `in` on the grid shifted by (colShift, rowShift) into
    // the same blocks of `out`, with the tables of the last Proc. Returns 1.
    int reapplyJPEG(const cv::Mat& in, cv::Mat& out, int colShift, int rowShift);

    int m_chroma;
    int m_step;
    std::uint16_t m_fwdTable[64];
    std::uint16_t m_invTable[64];
};
