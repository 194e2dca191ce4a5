/*
 * Checks the plane and its maps, then hands the bicubic sampling to the nxp routine and turns a
 * failure status into an OpenCV exception.
 */
#include "fixedmaps.h"

#include "nxp/remap.h"

void remapCubic16s(const cv::Mat& src, cv::Mat& dst, const cv::Mat& xy, const cv::Mat& a, int border,
                   short value) {
    CV_Assert(src.type() == CV_16SC1 && xy.type() == CV_16SC2 && a.type() == CV_16UC1 &&
              xy.size() == a.size());
    // A dst that already fits keeps its samples, on which a transparent border relies; a newly
    // created one has undefined contents there.
    if (dst.size() != xy.size() || dst.type() != CV_16SC1) dst.create(xy.size(), CV_16SC1);
    CV_Assert(dst.data != src.data);
    const int st = nxpRemapCubic_16s_C1R(
        src.ptr<std::int16_t>(), static_cast<int>(src.step), {src.cols, src.rows}, dst.ptr<std::int16_t>(),
        static_cast<int>(dst.step), {dst.cols, dst.rows}, xy.ptr<std::int16_t>(), static_cast<int>(xy.step),
        a.ptr<std::uint16_t>(), static_cast<int>(a.step), border, value);
    if (st != nxpStsNoErr) CV_Error(cv::Error::StsBadArg, "remapCubic16s - the plane cannot be remapped");
}
