/*
 * Proc builds one quantisation table for the requested quality, then calls reapplyJPEG for each
 * grid shift and adds the decoded image to a running sum. The caller divides by the returned count
 * to get the average.
 */
#include "Quarn.h"

#include <algorithm>
#include <cstring>

#include "nxp/jpeg.h"

CQuarn::CQuarn(int chroma, int step) : m_chroma(chroma), m_step(step), m_fwdTable{}, m_invTable{} {}

int CQuarn::Proc(const cv::Mat& in, cv::Mat& out, int quality) {
    if (in.type() != CV_8UC1 || out.type() != CV_16SC1)
        throw "CQuarn::Proc - in.type() != CV_8UC1 or out.type() != CV_16SC1";
    // The shift loops advance by the step.
    if (m_step < 1) throw "CQuarn::Proc - m_step < 1";
    std::uint8_t raw[64];
    std::memcpy(raw, m_chroma ? nxpJpegChromaQuant : nxpJpegLumaQuant, 64);
    nxpiQuantFwdRawTableInit_JPEG_8u(raw, quality);
    for (int i = 0; i < 64; ++i) m_fwdTable[i] = m_invTable[i] = raw[i];
    cv::Mat P, Q;
    // The 8-pixel frame lets every shifted grid cover the whole image, including its edges.
    cv::copyMakeBorder(in, P, 8, 8, 8, 8, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat S = P.clone();
    // R is a view into S, so it shows the image part of each new round trip without copying.
    const cv::Mat R = S(cv::Rect(8, 8, in.cols, in.rows));
    out.setTo(0);
    int count = 0;
    for (int rowShift = 0; rowShift < 8; rowShift += m_step)
        for (int colShift = 0; colShift < 8; colShift += m_step) {
            reapplyJPEG(P, S, colShift, rowShift);
            R.convertTo(Q, CV_16S);
            // Even 64 shifts of value 255 sum to 16320, which fits 16 bits.
            out += Q;
            ++count;
        }
    return count;
}

int CQuarn::reapplyJPEG(const cv::Mat& in, cv::Mat& out, int colShift, int rowShift) {
    const int w = in.cols, h = in.rows;
    const int rows = std::max(0, (h - 1 - rowShift) / 8), cols = std::max(0, (w - 1 - colShift) / 8);
#pragma omp parallel for schedule(static)
    // Blocks of one grid do not overlap, so the threads write separate pixels.
    for (int by = 0; by < rows; ++by) {
        std::int16_t coeffs[64];
        const int y = rowShift + 8 * by;
        for (int bx = 0; bx < cols; ++bx) {
            const int x = colShift + 8 * bx;
            nxpiDCTQuantFwd8x8LS_JPEG_8u16s_C1R(in.ptr<std::uint8_t>(y) + x, static_cast<int>(in.step),
                                                coeffs, m_fwdTable);
            nxpiDCTQuantInv8x8LS_JPEG_16s8u_C1R(coeffs, out.ptr<std::uint8_t>(y) + x,
                                                static_cast<int>(out.step), m_invTable);
        }
    }
    return 1;
}
