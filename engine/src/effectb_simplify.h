#pragma once
// The per-tile simplification driver of the secondary effect family: flat regions through area
// simplification, a level and gamma adjustment, an optional luma detail layer and optional
// edge lines drawn dark or light, on three float planes in [0, 1].
#include "img.h"

// edgeMode: 1000 and above draws light edges (the code less 1000), below dark ones; of the rest,
// 4 and above combines the planes' edges into their maximum and passes the code less 4 to the
// edge pass. Returns 1; a work plane that cannot be allocated throws 102, a damaged guard 103.
int simplifyRGBMain(GIMG<float>* planes[3], int colourSpace, int edgeMode, int edgeInt, float strength, float size,
                    float level1, float level2, float level3, float level4, float detailStrength, float detail2,
                    float detailArea2, float detailArea1, float detail1, float edgeScale, float edgeStrength,
                    float edgeValue1, float edgeValue2);

#include <opencv2/core.hpp>

// Per channel of an 8-bit three-channel image, the first value at which the running count of
// its histogram exceeds half the pixel count. Returns 1.
int channelMedians8u(const cv::Mat& image, float out[3]);

#include "BlockProcP1.h"
#include "nxlibutils.h"

// Walks the three planes' blocks in lockstep, calling `simplify(views)` on float views of each
// tile and one progress step after it; false when the progress callback stopped the walk.
template <typename Simplify>
bool simplifyTiles(CBlockProcNXP& bp, CProgMsg& pm, Simplify&& simplify) {
    for (;;) {
        cv::Mat* blk[3];
        for (int k = 0; k < 3; ++k) blk[k] = bp.m_proc[k].getABlock();
        if (!blk[0] || !blk[1] || !blk[2]) return true;
        GIMG<float> v0(blk[0]->cols, blk[0]->rows, blk[0]->ptr<float>(), static_cast<int>(blk[0]->step));
        GIMG<float> v1(blk[1]->cols, blk[1]->rows, blk[1]->ptr<float>(), static_cast<int>(blk[1]->step));
        GIMG<float> v2(blk[2]->cols, blk[2]->rows, blk[2]->ptr<float>(), static_cast<int>(blk[2]->step));
        GIMG<float>* views[3] = {&v0, &v1, &v2};
        simplify(views);
        for (int k = 0; k < 3; ++k) bp.m_proc[k].doneABlock();
        if (!pm.proggress()) return false;
    }
}
