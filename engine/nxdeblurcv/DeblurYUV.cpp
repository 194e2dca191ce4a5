/*
 * Deblurs luma and chroma concurrently, then optionally sharpens the luma. The two sections use
 * separate deconvolvers and work planes, so they need no locking. Sharpening waits for both and
 * also runs when deblurring is off.
 */
#include "DeblurYUV.h"

#include <exception>
#include <memory>

#include "SharpenEdge.h"

CDeblurYUV::CDeblurYUV()
    : m_size(1024, 1024), m_edgeFirst(0.85f), m_edgeThird(0.0f), m_edgeFifth(1.0f), m_edgeSecond(0.005f) {}

int CDeblurYUV::proc(cv::Mat* planes, bool deblur, bool sharpenEdges, int planeCount) {
    const cv::Size size = planes[0].size();
    m_lumaOut.create(size, CV_32FC1);
    m_lumaIn.create(size, CV_32FC1);
    if (planeCount == 3) m_chromaWork.create(size, CV_32FC1);
    if (deblur) {
        // A failure cannot leave a parallel section: each section keeps its own and the first
        // one is thrown again once both have finished.
        std::exception_ptr failed[2];
#pragma omp parallel sections num_threads(2)
        {
#pragma omp section
            try {
                // The limiter needs the blurred luma beside the deconvolved one, so it is kept
                // apart from planes[0], which takes the result.
                planes[0].copyTo(m_lumaIn);
                m_lumaDeconv.deconvolve(planes[0], m_lumaOut);
                m_limiter.proc(m_lumaIn, m_lumaOut, planes[0]);
            } catch (...) {
                failed[0] = std::current_exception();
            }
#pragma omp section
            try {
                if (planeCount == 3)
                    for (int p = 1; p <= 2; ++p) {
                        m_chromaDeconv.deconvolve(planes[p], m_chromaWork);
                        m_chromaWork.copyTo(planes[p]);
                    }
            } catch (...) {
                failed[1] = std::current_exception();
            }
        }
        // If both sections failed, the luma failure is the one thrown.
        for (const std::exception_ptr& e : failed)
            if (e) std::rethrow_exception(e);
    }
    if (sharpenEdges) {
        auto sharpener = std::make_unique<CSharpenEdge>(m_edgeFirst, m_edgeSecond);
        sharpener->m_edgeGain = m_edgeThird;
        sharpener->m_baseGain = m_edgeFifth;
        // m_lumaOut is free again here and serves as the sharpener's target before the copy back.
        sharpener->Proc(planes[0], m_lumaOut);
        m_lumaOut.copyTo(planes[0]);
    }
    return 1;
}
