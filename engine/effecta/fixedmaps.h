#pragma once
// Sampling maps built row by row in parallel and stored in OpenCV's fixed-point form, so that
// several planes can be remapped through them without converting the maps again.
#include <opencv2/imgproc.hpp>

// fn(y, mapx_row, mapy_row) fills one row of single-precision source positions; xy and a receive
// the CV_16SC2 / CV_16UC1 maps that cv::remap takes for interpolated sampling.
template <typename RowFn>
void buildFixedMaps(cv::Size size, cv::Mat& xy, cv::Mat& a, RowFn fn) {
    xy.create(size, CV_16SC2);
    a.create(size, CV_16UC1);
#pragma omp parallel
    {
        cv::Mat mx(1, size.width, CV_32FC1), my(1, size.width, CV_32FC1);
#pragma omp for schedule(static)
        for (int y = 0; y < size.height; ++y) {
            fn(y, mx.ptr<float>(), my.ptr<float>());
            cv::Mat rxy = xy.row(y), ra = a.row(y);
            cv::convertMaps(mx, my, rxy, ra, CV_16SC2, false);
        }
    }
}

// Bicubic sampling of a CV_16SC1 plane through maps built above; dst (allocated here when its
// size or type differs from the maps') is written except where a transparent border keeps it.
// border is an nxp border code (constant `value`, replicate, transparent).
void remapCubic16s(const cv::Mat& src, cv::Mat& dst, const cv::Mat& xy, const cv::Mat& a, int border,
                   short value = 0);
