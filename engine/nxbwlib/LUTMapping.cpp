/*
 * Sends 16-bit or float planes through a curve by handing the control points to the nxp lookup
 * routine and then overwriting the top end itself. Both entry points run in the same order:
 * checkArgs throws before a pixel is written, the lookup fills dst, and fillTop puts the last
 * value wherever a sample reaches the last level. dst is not allocated here, so it must already
 * have the type and size of src.
 */
#include "LUTMapping.h"

#include "nxp/curvelut.h"

namespace {

template <typename T, typename P>
void checkArgs(const cv::Mat& src, const cv::Mat& dst, const std::vector<P>& levels,
               const std::vector<P>& values, int mappingType, int type, const char* who) {
    if (mappingType < 0 || mappingType > 2) throw "wrong mapping type";
    if (src.type() != type || dst.type() != type || src.size() != dst.size()) throw who;
    // values may be longer than levels; only its first levels.size() entries take part.
    if (levels.empty() || values.size() < levels.size()) throw who;
}

// Positions whose (possibly already mapped) source sample reaches the last level get the last value.
template <typename T>
void fillTop(const cv::Mat& src, cv::Mat& dst, T lastLevel, T lastValue) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < dst.rows; ++y) {
        const T* s = src.ptr<T>(y);
        T* d = dst.ptr<T>(y);
        for (int x = 0; x < dst.cols; ++x)
            if (s[x] >= lastLevel) d[x] = lastValue;
    }
}

}  // namespace

int applyLUTMapping(const cv::Mat& src, cv::Mat& dst, const std::vector<short>& levels,
                    const std::vector<short>& values, int mappingType) {
    checkArgs<short>(src, dst, levels, values, mappingType, CV_16SC1,
                     "applyLUTMapping - planes are not 16S of one size, or no control points");
    const int n = static_cast<int>(levels.size());
    std::vector<int> lv(levels.begin(), levels.end()), va(values.begin(), values.begin() + n);
    // A single point leaves the interpolation undone (the stand-in refuses it).
    nxpLUT_16s_C1R(src.ptr<short>(), static_cast<int>(src.step), dst.ptr<short>(), static_cast<int>(dst.step),
                   {dst.cols, dst.rows}, va.data(), lv.data(), n, mappingType);
    // Has to follow the lookup. In place it reads mapped samples: with levels 0, 100 and values
    // 100, 50, a sample of 0 first becomes 100 and is then set to 50.
    fillTop<short>(src, dst, levels[n - 1], values[n - 1]);
    return 0;
}

int applyLUTMapping32f(const cv::Mat& src, cv::Mat& dst, const std::vector<float>& levels,
                       const std::vector<float>& values, int mappingType) {
    checkArgs<float>(src, dst, levels, values, mappingType, CV_32FC1,
                     "applyLUTMapping32f - planes are not 32F of one size, or no control points");
    const int n = static_cast<int>(levels.size());
    nxpLUT_32f_C1R(src.ptr<float>(), static_cast<int>(src.step), dst.ptr<float>(), static_cast<int>(dst.step),
                   {dst.cols, dst.rows}, values.data(), levels.data(), n, mappingType);
    fillTop<float>(src, dst, levels[n - 1], values[n - 1]);
    return 0;
}
