/*
 * Turns two colour temperatures into one gain per plane and applies the gains tile by tile. Both
 * temperatures go through the same rational model; the ratios of the two whites form the diagonal
 * of a 3 x 4 matrix, which is applied to three matching tiles at a time. Each walker's doneABlock
 * runs before progress is polled, so the current tile is finished even when the callback asks to
 * stop.
 */
#include "ColorTemperature.h"

#include <algorithm>

#include "BlockProcP1.h"
#include "nxlibutils.h"

namespace {

// Per channel: numerator a0..a5 (a0 belongs to T^5), then denominator b0..b5.
const float kModel[3][12] = {
    {0.6938992f, 2771.9387f, 20999316.0f, -4.8889436e9f, -11899786.0f, -47418.426f, 1.0f, 3543.4395f,
     -561593.56f, 2.7369466e8f, 1.6295814e8f, 439750.72f},
    {0.9541743f, 2204.1042f, -3014233.2f, -3511.1987f, -5.703097f, 0.6181093f, 1.0f, 1372.861f, 1309918.5f,
     -2175.7405f, -2.3892455f, 0.8107901f},
    {-7.1151624e10f, 3.3728185e16f, -7.939618e19f, 2.9699116e22f, -9.75204e22f, -2.9250107e20f, 1.0f,
     1.3888667e16f, 2.3899765e19f, 1.4583607e23f, 1.9766017e22f, 2.939507e18f},
};

// c holds six coefficients, highest power first: {0, 0, 0, 2, 3, 4} at t = 10 gives 2, then 23,
// then 234.
inline float horner(const float* c, float t) {
    float p = c[0];
    for (int k = 1; k < 6; ++k) {
        p = p * t;
        p = p + c[k];
    }
    return p;
}

}  // namespace

void temperatureWhite(float white[3], float kelvin) {
    // The limits also catch a NaN: std::max keeps its first argument when the comparison fails,
    // which gives 1000.
    const float t = std::min(12000.0f, std::max(1000.0f, kelvin));
    for (int c = 0; c < 3; ++c) white[c] = horner(kModel[c], t) / horner(kModel[c] + 6, t);
}

int twistBlockPlanes(const std::vector<cv::Mat>& blocks, const float twist[3][4]) {
    const cv::Mat& b0 = blocks[0];
    const int rows = b0.rows, cols = b0.cols;
    const std::size_t step = b0.step;
    for (int y = 0; y < rows; ++y) {
        float* p[3];
        for (int c = 0; c < 3; ++c) p[c] = reinterpret_cast<float*>(blocks[c].data + y * step);
        for (int x = 0; x < cols; ++x) {
            // All three samples are read before the first write, as each output may mix the old
            // values of all planes.
            const float s0 = p[0][x], s1 = p[1][x], s2 = p[2][x];
            for (int c = 0; c < 3; ++c)
                p[c][x] = twist[c][0] * s0 + twist[c][1] * s1 + twist[c][2] * s2 + twist[c][3];
        }
    }
    return 1;
}

int color_temperature_correction(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out,
                                 NXProgress* progress, float refTemp, float destTemp) {
    if (in.size() != 3 || out.size() != 3)
        throw "color_temperature_correction - the image does not have three planes";
    // The walkers must visit the same tiles of every plane, or one runs out before the others.
    for (int c = 0; c < 3; ++c)
        if (in[c].size() != in[0].size() || out[c].size() != in[0].size())
            throw "color_temperature_correction - the planes differ in size";
    CProgMsg prog(progress);
    float ref[3] = {1.0f, 1.0f, 1.0f}, dst[3];
    if (refTemp != 0.0f) temperatureWhite(ref, refTemp);
    temperatureWhite(dst, destTemp);
    float twist[3][4] = {};
    // With a white factor of 1.2 at the reference and 0.8 at the destination the plane is
    // multiplied by 1.5; equal factors give 1.
    for (int c = 0; c < 3; ++c) twist[c][c] = ref[c] / dst[c];

    const CBlockProcP1 proto;
    std::vector<CBlockProcP1> procs(3, proto);
    for (int c = 0; c < 3; ++c) procs[c].init(in[c], out[c], 128, 128, true, 0, 0, 0);
    prog.set(3 * procs[0].m_numX * procs[0].m_numY, 1.0f);
    std::vector<cv::Mat> blocks(3);
    while (getBlocks(procs.data(), 3, blocks)) {
        twistBlockPlanes(blocks, twist);
        for (int c = 0; c < 3; ++c) procs[c].doneABlock();
        if (!prog.proggress()) {
            prog.done();
            return 0;
        }
    }
    return 1;
}
