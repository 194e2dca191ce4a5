/*
 * Turns depth into blur strength by computing the answer for each of the 256 possible depths once
 * and then passing the whole plane through that table, so the cost per pixel is a single lookup.
 */
#include "depthblurmap.h"

#include "nxp/lut.h"

namespace {
// Truncated toward zero, kept inside the int range; not-a-number counts as `nanValue`.
int truncDepth(float v, int nanValue) {
    if (!(v == v)) return nanValue;
    if (v > 1e6f) return 1000000;
    if (v < -1e6f) return -1000000;
    return static_cast<int>(v);
}
}  // namespace

void depthMapToBlurMap(const cv::Mat& depthMap, cv::Mat& blurMap, int mode, float focus, float dof) {
    if (depthMap.type() != CV_8UC1 || blurMap.type() != CV_8UC1)
        throw "depthMapToBlurMap - depthMap or blurMap is not CV_8UC1";
    if (blurMap.rows < depthMap.rows || blurMap.cols < depthMap.cols)
        throw "depthMapToBlurMap - blurMap smaller than depthMap";
    const float half = dof * 0.5f;
    int nearD = truncDepth(focus - half, 0);
    float sn = 1.0f;
    // A near limit at or below 0 leaves no depth in front of the zone, and skipping the division
    // avoids dividing by 0. The far limit does the same at 255.
    if (nearD <= 0)
        nearD = 0;
    else
        sn = 255.0f / static_cast<float>(nearD);
    int farD = truncDepth(focus + half, 255);
    float sf = 1.0f;
    if (farD >= 255)
        farD = 255;
    else
        sf = 255.0f / static_cast<float>(255 - farD);

    unsigned char table[256];
    for (int d = 0; d < 256; ++d) {
        const float fd = static_cast<float>(d);
        // With focus 128 and dof 56 the limits are 100 and 156: depth 50 gives 255 - 50 * 2.55 =
        // 127 after truncation, and depth 200 gives 113. Outside its own side of the zone a ramp
        // can go negative, but the selection below never picks it there.
        const int nearV = static_cast<int>(255.0f - fd * sn);
        const int farV = static_cast<int>(255.0f - (255.0f - fd) * sf);
        int v;
        if (mode == 1)
            v = d <= farD ? 0 : farV;
        else if (mode == 0)
            v = d < nearD ? nearV : 0;
        else
            v = d < nearD ? nearV : (d > farD ? farV : 0);
        table[d] = static_cast<unsigned char>(v);
    }
    if (depthMap.empty()) return;
    nxpLUTPalette_8u_C1R(depthMap.ptr<unsigned char>(), static_cast<int>(depthMap.step),
                         blurMap.ptr<unsigned char>(), static_cast<int>(blurMap.step),
                         {depthMap.cols, depthMap.rows}, table, 8);
}
