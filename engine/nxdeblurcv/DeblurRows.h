#pragma once
// Row loops of the deblur toolkit. They run on OpenCV's workers, the pool that the FFT and the
// OpenCV filters between them use: idle OpenMP workers spinning beside that pool after every
// loop slowed a deconvolution tenfold.
#include <opencv2/core.hpp>

template <typename F>
void deblurRows(int rows, const F& f) {
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) f(y);
    });
}
