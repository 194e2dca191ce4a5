/*
 * Raises or removes fine detail against a smoothed base layer, mixes three planes into one through
 * curves, and shapes a grain plane by image brightness. The two detail functions share detailWalk,
 * which takes a plane block by block through a bilateral filter and reports progress after each
 * block. A stop by the progress callback ends the walk and comes back to the caller as -1. The
 * mixing and grain functions instead turn their curves into 16-bit tables for applyLUTMapping and
 * combine the mapped planes with saturating arithmetic.
 */
#include "DetailEnhance.h"

#include <algorithm>

#include "BilateralFilter.h"
#include "BlockProcP1.h"
#include "LUTMapping.h"
#include "nxlibutils.h"

namespace {

const short kGrainMaskHead[] = {
    0,     171,   451,   726,   1000,  1275,  1550,  1825,  2100,  2375,  2650,  2925,  3200,  3475,  3750,
    4024,  4299,  4574,  4849,  5124,  5399,  5674,  5949,  6224,  6499,  6771,  7049,  7211,  7510,  7668,
    7953,  8223,  8473,  8665,  8945,  9113,  9410,  9572,  9792,  10026, 10274, 10391, 10643, 10829, 11010,
    11263, 11375, 11627, 11761, 11891, 12145, 12271, 12411, 12550, 12676, 12929, 13058, 13195, 13301, 13446,
    13506, 13652, 13785, 13921, 14071, 14100, 14246, 14296, 14416, 14497, 14584, 14699, 14753, 14896, 14938,
    14989, 15098, 15154, 15191, 15305, 15283, 15407, 15497, 15491, 15517, 15586, 15692, 15688, 15681, 15793,
    15846, 15888, 15888, 15887, 15885, 15938, 15990, 16012, 16093, 16086, 16086, 16086, 16086, 16086, 16086,
    16086, 16089, 16095, 16195, 16185, 16185, 16185, 16185, 16185, 16185, 16185, 16185, 16186, 16218, 16290,
    16285, 16294, 16195, 16212, 16292};
const short kGrainMaskMid[] = {16284, 16275, 16372, 16285, 16398, 16383};
const short kGrainMaskTail[] = {
    16385, 16388, 16328, 16284, 16284, 16285, 16285, 16284, 16285, 16290, 16217, 16185, 16075, 16088, 16089,
    16040, 15891, 15897, 15811, 15783, 15685, 15608, 15487, 15440, 15292, 15217, 15091, 14975, 14841, 14703,
    14566, 14425, 14284, 14044, 13915, 13757, 13545, 13305, 13142, 12843, 12685, 12403, 12124, 11963, 11676,
    11403, 11125, 10861, 10474, 10142, 9830,  9554,  9281,  9011,  8621,  8254,  7981,  7701,  7421,  6938,
    6683,  6394,  5966,  5660,  5660};

// Joins the pieces in index order: 125 head values, 44 times 16285, 6 middle values, 17 times
// 16384 and 65 tail values make 257. The count must match the levels table in genGrainMask, so a
// value added to one piece has to be taken from another.
std::vector<short> grainMaskValues() {
    std::vector<short> v(std::begin(kGrainMaskHead), std::end(kGrainMaskHead));
    v.insert(v.end(), 44, 16285);
    v.insert(v.end(), std::begin(kGrainMaskMid), std::end(kGrainMaskMid));
    v.insert(v.end(), 17, 16384);
    v.insert(v.end(), std::begin(kGrainMaskTail), std::end(kGrainMaskTail));
    return v;  // 257 entries
}

// One plane: block walk of base layer and detail; false when stopped.
bool detailWalk(const cv::Mat& src, cv::Mat& dst, int sampleS, CProgMsg& prog, float amount) {
    CBlockProcP1 bp;
    bp.init(src, dst, 512, 512, false, 8, 8, 1);
    prog.set(bp.m_numX * bp.m_numY, 1.0f);
    BilateralFilter bf;
    bf.setup(512, 512, sampleS, 0, 0.0f, 1.0f, 0.1f);
    cv::Mat I, E;
    while (cv::Mat* blk = bp.getABlock()) {
        IMG<float, 1> view(blk->cols, blk->rows, blk->ptr<float>(), static_cast<int>(blk->step));
        blk->copyTo(I);
        blk->copyTo(E);
        IMG<float, 1> edge(E.cols, E.rows, E.ptr<float>(), static_cast<int>(E.step));
        if (blk->cols != 512 || blk->rows != 512) bf.setup(blk->cols, blk->rows, sampleS, 0, 0.0f, 1.0f, 0.1f);
        bf.run(view, edge, 0.0f);
        if (amount > 0.0f) {
            // After the filter the block holds the base, so I - *blk is the detail. With I = 0.5,
            // base 0.4 and amount 0.5 the result is 0.1 * 1.5 + 0.5 = 0.65. When amount is 0 or
            // less this is skipped and the base itself is the output.
            cv::Mat r = (I - *blk) * (static_cast<double>(amount) + 1.0) + I;
            r.copyTo(*blk);
        }
        bp.doneABlock();
        if (!prog.proggress()) {
            // Closed here only on a stop; after a full walk the caller calls done, which lets the
            // plane version run three walks on one progress object.
            prog.done();
            return false;
        }
    }
    return true;
}

}  // namespace

int detailGridSampling(int dec, int sourceSize) {
    if (dec < 1) throw "enhanceDetailBilateral - dec < 1";
    // Both divisions are integer ones, and the maxima keep the factors from reaching 0: dec 2
    // gives 5 / 2 = 2, raised to 3, and a size of 900 gives 0, raised to 1. With dec 1 and size
    // 4500 the result is 5 * 4 = 20.
    const int a = std::max(3, 5 / dec), b = std::max(1, sourceSize / 1000);
    return static_cast<int>(static_cast<float>(a) * static_cast<float>(b));
}

int enhanceDetailBilateral(const cv::Mat&, cv::Mat& out, int dec, int sourceSize, NXProgress* progress,
                           float amount) {
    const int sampleS = detailGridSampling(dec, sourceSize);
    CProgMsg prog(progress);
    // The unnamed first parameter is not used; the input is what out holds on entry. The clone
    // keeps the source samples unchanged while blocks are written to out.
    const cv::Mat src = out.clone();
    if (!detailWalk(src, out, sampleS, prog, amount)) return -1;
    prog.done();
    return 0;
}

int enhanceDetailBilateralPlanes(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int dec,
                                 int sourceSize, NXProgress* progress, float amount) {
    const int sampleS = detailGridSampling(dec, sourceSize);
    CProgMsg prog(progress);
    for (int i = 0; i < 3; ++i) {
        const cv::Mat src = in[i].clone();
        // A stop leaves the planes before i finished and those after it untouched.
        if (!detailWalk(src, out[i], sampleS, prog, amount)) return -1;
    }
    prog.done();
    return 0;
}

int mixPlaneCurves(const std::vector<cv::Mat>& planes, cv::Mat& out, int count0, const float* x0, const float* y0,
                   int count1, const float* x1, const float* y1, int count2, const float* x2, const float* y2,
                   float strength) {
    const int counts[3] = {count0, count1, count2};
    const float* xs[3] = {x0, x1, x2};
    const float* ys[3] = {y0, y1, y2};
    // setTo does not allocate, so out must arrive with the size of the planes.
    out.setTo(cv::Scalar(0));
    for (int k = 0; k < 3; ++k) {
        std::vector<short> lv(counts[k]), va(counts[k]);
        for (int i = 0; i < counts[k]; ++i) {
            lv[i] = static_cast<short>(xs[k][i] * 32767.0f);
            // Strength scales the curve's output only: y = 1 with strength 0.5 gives 16383. The
            // product of y and strength must stay within -1..1 to fit a short.
            va[i] = static_cast<short>(ys[k][i] * (strength * 32767.0f));
        }
        cv::Mat t = planes[0].clone();
        applyLUTMapping(planes[k], t, lv, va, 1);
        // Saturates after each plane, so a sum past 32767 is cut before the next plane is added.
        cv::add(out, t, out, cv::noArray(), CV_16S);
    }
    return 0;
}

int genGrainMask(const cv::Mat& in, const cv::Mat& grain, cv::Mat& out, float strength) {
    std::vector<short> levels(257);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < 256; ++i) levels[i] = static_cast<short>(128 * i);
    // Continuing the step of 128 would give 32768, which does not fit a short, so the last level
    // is set apart.
    levels[256] = 32767;
    const std::vector<short> values = grainMaskValues();
    cv::Mat m = in.clone();
    applyLUTMapping(m, m, levels, values, 0);
    // A curve value of 16384 at strength 1 passes the grain unchanged. With curve value 8192,
    // grain 1000 and strength 0.5 the result is 250.
    cv::multiply(m, grain, out, strength / 16384.0, CV_16S);
    return 0;
}
