#include "nxp/fft.h"

#include <new>

#include <opencv2/core.hpp>

struct NxpFFTSpec_R_32f {
    int width;
    int height;
    int flag;
};

namespace {

bool stepOk(int step, int width) { return step >= width * static_cast<int>(sizeof(float)); }

int transform(const float* src, int srcStep, float* dst, int dstStep, const NxpFFTSpec_R_32f* spec,
              bool inverse) {
    if (!src || !dst || !spec) return nxpStsNullPtrErr;
    if (!stepOk(srcStep, spec->width) || !stepOk(dstStep, spec->width)) return nxpStsStepErr;
    const cv::Mat in(spec->height, spec->width, CV_32FC1, const_cast<float*>(src), srcStep);
    cv::Mat out(spec->height, spec->width, CV_32FC1, dst, dstStep);
    int flags = 0;
    if (inverse) {
        flags = cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT;
        if (spec->flag == nxpFFT_DIV_INV_BY_N) flags |= cv::DFT_SCALE;
    } else if (spec->flag == nxpFFT_DIV_FWD_BY_N) {
        flags = cv::DFT_SCALE;
    }
    try {
        // `out` wraps the caller's rows with the right size and type, so dft writes into them.
        cv::dft(in, out, flags);
    } catch (const cv::Exception&) {
        return nxpStsMemAllocErr;
    }
    return out.data == reinterpret_cast<uchar*>(dst) ? nxpStsNoErr : nxpStsMemAllocErr;
}

}  // namespace

int nxpFFTInitAlloc_R_32f(NxpFFTSpec_R_32f** spec_p, int orderX, int orderY, int flag, int hint) {
    if (!spec_p) return nxpStsNullPtrErr;
    *spec_p = nullptr;
    if (orderX < 1 || orderX > 12 || orderY < 1 || orderY > 12) return nxpStsBadArgErr;
    if (flag != nxpFFT_DIV_FWD_BY_N && flag != nxpFFT_DIV_INV_BY_N && flag != nxpFFT_NODIV_BY_ANY)
        return nxpStsBadArgErr;
    if (hint < nxpAlgHintNone || hint > nxpAlgHintAccurate) return nxpStsBadArgErr;
    NxpFFTSpec_R_32f* s = new (std::nothrow) NxpFFTSpec_R_32f{1 << orderX, 1 << orderY, flag};
    if (!s) return nxpStsMemAllocErr;
    *spec_p = s;
    return nxpStsNoErr;
}

int nxpFFTFree_R_32f(NxpFFTSpec_R_32f* spec) {
    delete spec;
    return nxpStsNoErr;
}

int nxpFFTGetBufSize_R_32f(const NxpFFTSpec_R_32f* spec, int* size_p) {
    if (!spec || !size_p) return nxpStsNullPtrErr;
    *size_p = 0;  // OpenCV keeps its own scratch space
    return nxpStsNoErr;
}

int nxpFFTFwd_RToPack_32f_C1R(const float* src, int srcStep, float* dst, int dstStep,
                              const NxpFFTSpec_R_32f* spec, unsigned char*) {
    return transform(src, srcStep, dst, dstStep, spec, false);
}

int nxpFFTInv_PackToR_32f_C1R(const float* src, int srcStep, float* dst, int dstStep,
                              const NxpFFTSpec_R_32f* spec, unsigned char*) {
    return transform(src, srcStep, dst, dstStep, spec, true);
}

int nxpMulPack_32f_C1R(const float* src1, int src1Step, const float* src2, int src2Step, float* dst,
                       int dstStep, NxpSize roiSize) {
    if (!src1 || !src2 || !dst) return nxpStsNullPtrErr;
    const int w = roiSize.width, h = roiSize.height;
    if (w < 2 || h < 2 || (w & 1) || (h & 1)) return nxpStsSizeErr;
    if (!stepOk(src1Step, w) || !stepOk(src2Step, w) || !stepOk(dstStep, w)) return nxpStsStepErr;
    const cv::Mat a(h, w, CV_32FC1, const_cast<float*>(src1), src1Step);
    const cv::Mat b(h, w, CV_32FC1, const_cast<float*>(src2), src2Step);
    cv::Mat c(h, w, CV_32FC1, dst, dstStep);
    try {
        cv::mulSpectrums(a, b, c, 0);
    } catch (const cv::Exception&) {
        return nxpStsMemAllocErr;
    }
    return c.data == reinterpret_cast<uchar*>(dst) ? nxpStsNoErr : nxpStsMemAllocErr;
}
