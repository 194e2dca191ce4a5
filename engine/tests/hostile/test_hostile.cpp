// Calls every export the way a careless caller would: malformed records, aliased outputs and
// extreme values. Each call runs in a forked child with a time and memory limit, so a crash,
// a hang, a sanitizer report or a runaway allocation is seen as such instead of ending the
// run. Invalid records must never be answered with success.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <omp.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "effectb.h"
#include "nxeffects.h"

namespace {

// The picture size shared by most of the records and buffers below. Literal coordinates in the
// cases, such as row 16 or a 30 x 20 region at (4, 4), rely on it, so a smaller size needs those
// changed as well.
constexpr int kW = 40, kH = 32;
constexpr int kTimeLimitS = 60;             // generous: sanitizer builds on a busy machine are slow
// Compared with the child's peak once it has ended, so this is a verdict and not a cap on
// allocation. The product is 1.5 GB.
constexpr long kMemLimitKB = 1536L * 1024;  // peak resident memory of one call
// Children alive at the same time. With two OpenMP threads each, their parallel regions use up to
// twelve threads together.
constexpr int kParallel = 6;

// The records one call works on. Built fresh in each child, so a call that scribbles over
// them cannot affect the next.
struct Env {
    // The output records start empty, so an export has to allocate its own result; a case that
    // needs an existing destination fills it first, as the nxCopyImage case does.
    NXPImage in{}, in2{}, mask{}, map{}, aperture{}, out{}, out2{};
    NXPImage grey{}, block{};  // a one-plane picture, and a block of `in` placed at (12, 9)
    // Callback and context are null, so with this record no report reaches a caller and no call is
    // asked to stop. ProgressNearIntMaxStaysInRange puts in a record with a callback.
    NXProgress prog{100000, 100000, nullptr, nullptr, 0};
    float gains[3] = {1.f, 0.8f, 0.6f}, offsets[3] = {0.f, 0.f, 0.f};
    float light[4] = {0.5f, 0.5f, 0.5f, 0.5f}, dark[4] = {0.f, 0.f, 0.f, 0.f};
    short colour[3] = {1000, 2000, 3000};
    std::vector<unsigned char> bgra, bgra2, trimap, brush, image2;
    NXMaskParam mp{};
    NXMaskRect rect{};
    char fileName[64] = "/nonexistent/mask.png";

    // Fills the inputs with patterns and points mp at this object's own vectors. A copied Env
    // would keep pointers into the source's buffers, so an Env is passed by reference and stays
    // where it was built.
    Env() {
        // The modulo keeps 16-bit samples within 0..32767, so the cast to short in fill never
        // makes one negative.
        fill(in, IMTYPE_16S, 3, [](int p, int x, int y) { return (x * 800 + y * 300 + p * 5000) % 32768; });
        fill(in2, IMTYPE_16S, 3, [](int p, int x, int y) { return (x * 100 + y * 900 + p * 7000) % 32768; });
        fill(mask, IMTYPE_8U, 1, [](int, int x, int y) { return (x * 7 + y * 3) % 256; });
        // A horizontal ramp over the full byte range: column 0 gives 0, column 20 gives 130 and
        // column 39 gives 255.
        fill(map, IMTYPE_8U, 1, [](int, int x, int) { return x * 255 / (kW - 1); });
        fill(grey, IMTYPE_16S, 1, [](int, int x, int y) { return (x * 600 + y * 500) % 32768; });
        // The block is 10 x 8 and sits at (12, 9), so it ends at column 22 and row 17, well inside
        // the 40 x 32 picture. The memset works on bytes, which makes each 16-bit sample 0x3030,
        // or 12336.
        nxNXPImageReAlloc(&block, IMTYPE_16S, 10, 8, 3);
        for (int p = 0; p < 3; ++p) std::memset(block.plane[p], 0x30, static_cast<size_t>(block.step) * 8);
        block.origImInfo = NXROI{1, 12, 9, 0, 0};
        nxLensAperture(nullptr, &aperture, 15, 5, 0.f, 0.f, 0.f, 0.f);
        bgra.assign(kW * kH * 4, 100);
        bgra2.assign(kW * kH * 4, 50);
        // Changes one colour byte per pixel in turn: pixel 0 its byte 0, pixel 1 its byte 1, pixel
        // 2 its byte 2, pixel 3 byte 0 again. Byte 3, the alpha, keeps the 100 it was given above.
        for (int i = 0; i < kW * kH; ++i) bgra[4 * i + (i % 3)] = static_cast<unsigned char>(i % 251);
        // A trimap with keep on the left, cut on the right and compute between.
        trimap.assign(kW * kH, 128);
        // Columns 0 to 11 are kept, 12 to 28 are left to compute and 29 to 39 are cut, so the
        // default region of columns 4 to 33 touches the three kinds.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) trimap[y * kW + x] = x < 12 ? 255 : (x > 28 ? 0 : 128);
        brush.assign(kW * kH, 0);
        image2.assign(kW * kH * 4, 0);
        mp.image = bgra.data();
        mp.imageStride = kW * 4;
        mp.trimap = trimap.data();
        mp.trimapStride = kW;
        mp.image2 = image2.data();
        mp.image2Stride = kW * 4;
        mp.brush = brush.data();
        mp.brushStride = kW;
        mp.imgW = kW;
        mp.imgH = kH;
        mp.roiX = 4, mp.roiY = 4, mp.roiW = 30, mp.roiH = 20;
        mp.refineBorder = 4;
    }
    // Allocates the record and sets each sample to f(plane, x, y). Only two layouts are written:
    // bytes for IMTYPE_8U and shorts for whatever else is passed, so another sample size would
    // need a branch of its own.
    static void fill(NXPImage& r, int type, int planes, const std::function<int(int, int, int)>& f) {
        r.origImInfo = NXROI{1, 0, 0, kW, kH};
        nxNXPImageReAlloc(&r, type, kW, kH, planes);
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    // The step is in bytes, so the row address is computed on a char pointer
                    // before it is cast to the sample type.
                    char* row = static_cast<char*>(r.plane[p]) + y * r.step;
                    if (type == IMTYPE_8U)
                        reinterpret_cast<unsigned char*>(row)[x] = static_cast<unsigned char>(f(p, x, y));
                    else
                        reinterpret_cast<short*>(row)[x] = static_cast<short>(f(p, x, y));
                }
        // Set again after the allocation, so the record carries this region whatever the call did
        // to the field.
        r.origImInfo = NXROI{1, 0, 0, kW, kH};
    }
};

// Scalar arguments of a call: v[i] replaces the export's valid default when the campaign
// chooses it. Ints are taken from doubles with saturation so NaN and huge values map safely.
struct Args {
    // Sixteen slots bound the length of an export's default list; defaultsOf ignores entries past
    // that, and the longest list at present has 13.
    double v[16];
    // The range tests come before the cast because converting NaN or an out-of-range double to int
    // is undefined. So 1e9 passes unchanged, infinity gives INT_MAX, NaN gives INT_MIN, and
    // fractions are cut toward zero: 3.5 becomes 3 and -0.5 becomes 0.
    int i(int k) const {
        const double d = v[k];
        if (std::isnan(d)) return INT_MIN;
        if (d >= 2147483647.0) return INT_MAX;
        if (d <= -2147483648.0) return INT_MIN;
        return static_cast<int>(d);
    }
    float f(int k) const { return static_cast<float>(v[k]); }
    // Keeps the low eight bits of the saturated int: 256 gives 0, -1 gives 255, -300 gives 212,
    // and NaN, being INT_MIN, gives 0.
    unsigned char b(int k) const { return static_cast<unsigned char>(i(k) & 0xff); }
};

using Call = std::function<int(Env&, const Args&)>;

// One export and how to call it. The position of a number in defaults is the index its call passes
// to Args, so the two have to be edited together; the flags and the bounded lists decide which
// tests vary what.
struct ExportCase {
    const char* name;
    // An export with an empty list is left out of the random campaign, but the record and progress
    // tests still call it.
    std::vector<double> defaults;  // valid scalar arguments
    Call call;
    bool readsIn;    // takes e.in as its image input
    // The flag, not the argument list, selects the mask tests: nxSplitPrism and nxDehaze are
    // handed e.mask but leave it false, so no malformed mask is tried on them.
    bool readsMask;  // takes e.mask (or e.map) as a mask it reads
    // Arguments that describe the caller's own buffer (stride, width, height): a value that
    // claims more memory than the buffer has cannot be detected, so these take only values
    // that are plainly invalid or that overflow a size computation.
    std::vector<std::pair<int, std::vector<double>>> bounded = {};
};

// Width and height of a 40 x 32 buffer whose stride is given apart (values beyond it cannot be
// told from a larger buffer, so only plainly invalid ones are tried).
std::vector<std::pair<int, std::vector<double>>> sizeArgs(int w, int h) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The two parameters are argument positions, not sizes. The last entry of each list is the
    // true size, so some draws leave that argument valid while another one is extreme.
    return {{w, {0, -1, -2147483648.0, nan, kW}}, {h, {0, -1, -2147483648.0, nan, kH}}};
}

// The copy's source size and its rectangle in the destination (whose height the call does not
// know, so rows beyond the buffer cannot be told from a taller one).
std::vector<std::pair<int, std::vector<double>>> rectArgs() {
    // Arguments 2 and 3 place the rectangle and 4 and 5 size it. A row is at most 5 and a height
    // at most 16, so the lowest row reached is 21 of 32. A column may be 40 or a width INT_MAX,
    // since the destination stride lets the call notice that.
    auto a = sizeArgs(0, 1);
    a.push_back({2, {-1, -2147483648.0, 0, 5, kW}});
    a.push_back({3, {-1, -2147483648.0, 0, 5}});
    a.push_back({4, {0, -1, -2147483648.0, 2147483647.0, 20}});
    a.push_back({5, {0, -1, -2147483648.0, 16}});
    return a;
}

// Stride, width and height of the 40 x 32 BGRA buffer of the auto levels.
std::vector<std::pair<int, std::vector<double>>> bufferArgs() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A width of 1 << 30 times four bytes is 2^32, which is 0 in 32 bits, and 1e9 times four also
    // passes the int range. A stride of 3 is shorter than a single BGRA pixel.
    return {{0, {0, -1, -2147483648.0, nan, 3, kW * 4}},
            {1, {0, -1, 1 << 30, 2147483647.0, 1e9, kW}},
            {2, {0, -1, -2147483648.0, nan, kH}}};
}

// The null choice, then the display buffer's width and height (values beyond the 40 x 32
// buffer cannot be told from a larger one).
std::vector<std::pair<int, std::vector<double>>> hostArgs() {
    auto a = sizeArgs(1, 2);
    // Argument 0 takes only the four values hostToQImage understands; the scale, argument 3, is
    // not listed and so draws from the general extremes.
    a.push_back({0, {0, 1, 2, 3}});
    return a;
}

// A host image (three 8-bit samples a pixel, or three planes) into e.bgra; a.i(0) picks what is
// missing: 1 the record, 2 its pixels, 3 the profile record.
int hostToQImage(Env& e, const Args& a, bool planar, bool icc) {
    // The host pixels are static because the record only points at them; they are built on first
    // use, which happens inside a child.
    static std::vector<unsigned char> rgb(kW * kH * 3, 90), r(kW * kH, 10), g(kW * kH, 20), b(kW * kH, 30);
    void* planes[3] = {r.data(), g.data(), b.data()};
    const int which = a.i(0);
    // The step is given in bytes: 120 for interleaved rows of 40 three-byte pixels, 40 for a
    // single plane. For planar data the pixel pointer is the address of the local plane array, so
    // the record is only valid within this function.
    NXPSImage ps{planar ? PS_PLANAR_RGB8 : PS_RGB8, planar ? static_cast<void*>(planes) : rgb.data(),
                 planar ? kW : kW * 3, kW, kH};
    // Set on the record before its address is chosen, so case 2 passes a present record without
    // pixels, while case 1 passes no record.
    if (which == 2) ps.data = nullptr;
    const NXPSImage* p = which == 1 ? nullptr : &ps;
    static const unsigned char junk[4] = {1, 2, 3, 4};
    NXICCInfo info{junk, 4, nullptr, 0};  // not a profile: the transform fails, never crashes
    const NXICCInfo* i = which == 3 ? nullptr : &info;
    unsigned char* out = e.bgra.data();
    if (planar)
        return icc ? PlanarPSImageICC2QImage(i, p, out, kW * 4, a.i(1), a.i(2), a.f(3))
                   : PlanarPSImage2QImage(p, out, kW * 4, a.i(1), a.i(2), a.f(3));
    return icc ? PSImageICC2QImage(i, p, out, kW * 4, a.i(1), a.i(2), a.f(3))
               : PSImage2QImage(p, out, kW * 4, a.i(1), a.i(2), a.f(3));
}

// The layer blend of in over in2 through the mask into `out`, half opaque over the whole
// picture, with a record of its own (left to the child's exit) or without a record address.
int layerBlend(Env& e, NXPImage* out, bool record = true) {
    // The block is handed over by address as an unnamed type, so the compiler cannot compare it
    // with what the export reads: field order and types here are the only agreement.
    const struct {
        int layerMode;
        float opacity;
        unsigned char order;
        NXROI maskROI;
    } param = {0, 0.5f, 0, NXROI{1, 0, 0, kW, kH}};
    NXStepCache* c = nullptr;
    // With record false the export gets no place for its cache pointer, which is the refusal
    // KnownCrashCasesReturn checks for.
    return nxbLayerBlend(record ? &c : nullptr, &e.prog, &e.in, &e.in2, &e.mask, out, &param);
}

std::vector<ExportCase> allExportCases();

// NX_HOSTILE_ONLY=name limits every test to one export, for looking into a failure.
std::vector<ExportCase> exportCases() {
    // A name that matches no export gives an empty list, and the tests built on it then pass
    // without a single call. The alias, long blur and crash tests have lists of their own and are
    // not filtered.
    std::vector<ExportCase> all = allExportCases();
    const char* only = std::getenv("NX_HOSTILE_ONLY");
    if (!only) return all;
    std::vector<ExportCase> some;
    for (const ExportCase& c : all)
        if (std::string(c.name) == only) some.push_back(c);
    return some;
}

std::vector<ExportCase> allExportCases() {
    using A = const Args&;
    // Adding an export here enters it in the malformed record, random value and progress tests.
    // Its call must use only the Env it is given, must index Args within its own defaults, and
    // must return the export's code, because a 1 for a malformed record counts as a failure.
    return {
        {"nxLensAperture",
         {15, 5, 0, 0, 0, 0},
         [](Env& e, A a) {
             return nxLensAperture(&e.prog, &e.out, a.i(0), a.i(1), a.f(2), a.f(3), a.f(4), a.f(5));
         },
         false,
         false},
        {"nxModifyAperture",
         {30, -0.5, 0.5},
         [](Env& e, A a) { return nxModifyAperture(&e.prog, &e.aperture, a.f(0), a.f(1), a.f(2)); },
         false,
         false},
        {"nxChromaticAberration",
         {0.5},
         [](Env& e, A a) { return nxChromaticAberration(&e.prog, &e.in, &e.out, a.f(0)); },
         true,
         false},
        {"nxLensBlur",
         {0, 0.5, 0.3, 0.8},
         [](Env& e, A a) {
             // The blur strength map is e.map and not e.mask, so MalformedRecordsAreRefused has to
             // know this export by name to damage the right record.
             return nxLensBlur(&e.prog, &e.in, &e.out, &e.map, &e.aperture, a.i(0), a.f(1), a.f(2), a.f(3));
         },
         true,
         true},
        {"nxLensBlurDOF",
         {128, 20, 0.3, 0.3, 0.2, 0.8},
         [](Env& e, A a) {
             return nxLensBlurDOF(&e.prog, &e.in, &e.out, &e.map, &e.aperture, a.i(0), a.f(1), a.f(2), a.f(3),
                                  a.f(4), a.f(5));
         },
         true,
         true},
        {"nxDepthMapToBlurMap",
         {128, 20, 5},
         [](Env& e, A a) { return nxDepthMapToBlurMap(&e.prog, &e.map, &e.out, a.i(0), a.f(1), a.f(2)); },
         false,
         true},
        {"nxCustomMaskLoad",
         {0},
         [](Env& e, A a) { return nxCustomMaskLoad(&e.prog, &e.mask, &e.out, e.fileName, a.i(0)); },
         false,
         false},
        {"nxSplitPrism",
         {16, 20, 10, 30, 0.5, 3, 0},
         [](Env& e, A a) {
             return nxSplitPrism(&e.prog, &e.in, &e.out, &e.mask, a.i(0), a.i(1), a.f(2), a.f(3), a.f(4),
                                 a.i(5), a.i(6));
         },
         true,
         false},
        {"nxDiffusion",
         {0, 0.5, 0.5},
         [](Env& e, A a) {
             return nxDiffusion(&e.prog, &e.in, &e.out, e.light, e.dark, a.i(0), a.f(1), a.f(2));
         },
         true,
         false},
        {"nxSharpenDetial",
         {1, 1, 1, 0, 0.5, 0.5},
         [](Env& e, A a) {
             return nxSharpenDetial(&e.prog, &e.in, &e.mask, &e.out, a.f(0), a.f(1), a.f(2), a.f(3), a.f(4),
                                    a.f(5));
         },
         true,
         false},
        {"nxAdjustment",
         {0, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1},
         [](Env& e, A a) {
             return nxAdjustment(&e.prog, &e.in, &e.out, a.i(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5),
                                 a.f(6), a.f(7), a.f(8), a.f(9));
         },
         true,
         false},
        {"nxAdaptiveExposure",
         {0.5, 0.5, 0.2, 0.1, 0.1, 0.1, 0.1},
         [](Env& e, A a) {
             return nxAdaptiveExposure(&e.prog, &e.in, &e.out, a.f(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5),
                                       a.f(6));
         },
         true,
         false},
        {"nxAdaptiveExposureDetail",
         {1, 0.5, 0.5, 0.2, 0.1, 0.1, 0.1, 0.1, 0.2, 8, 1, 1},
         [](Env& e, A a) {
             return nxAdaptiveExposureDetail(&e.prog, &e.in, &e.out, a.i(0), a.f(1), a.f(2), a.f(3), a.f(4),
                                             a.f(5), a.f(6), a.f(7), a.f(8), a.f(9), a.f(10), a.f(11));
         },
         true,
         false},
        {"nxHLSColorSpaceAdjust",
         {120, 30, 0.2, 0.2, 10},
         [](Env& e, A a) {
             return nxHLSColorSpaceAdjust(&e.prog, &e.in, &e.out, a.f(0), a.f(1), a.f(2), a.f(3), a.f(4));
         },
         true,
         false},
        {"nxTemperature",
         {4500},
         [](Env& e, A a) { return nxTemperature(&e.prog, &e.in, &e.out, a.i(0)); },
         true,
         false},
        {"nxVignetteMaskGen",
         {0, 0.5, 0.5, 0.5},
         [](Env& e, A a) {
             return nxVignetteMaskGen(&e.prog, &e.mask, &e.out, a.i(0), a.f(1), a.f(2), a.f(3));
         },
         false,
         true},
        {"nxNaturalMaskGen",
         {0, 16, 20, 0.5, 10, 0.5, 0.5, 0},
         [](Env& e, A a) {
             return nxNaturalMaskGen(&e.prog, &e.mask, &e.out, a.i(0), a.i(1), a.i(2), a.f(3), a.f(4), a.f(5),
                                     a.f(6), a.i(7) != 0);
         },
         false,
         true},
        {"nxGradientMaskGen",
         {0, 0, 0, 31, 39, 0.5, 0},
         [](Env& e, A a) {
             return nxGradientMaskGen(&e.prog, &e.mask, &e.out, a.i(0), a.i(1), a.i(2), a.i(3), a.i(4),
                                      a.f(5), a.i(6) != 0);
         },
         false,
         true},
        {"nxMaskAdjust",
         {10, 0, 255, 0.2, 0.5, 2, 0.2},
         [](Env& e, A a) {
             return nxMaskAdjust(&e.prog, &e.mask, &e.out, a.i(0), a.i(1), a.i(2), a.f(3), a.f(4), a.f(5),
                                 a.f(6));
         },
         false,
         true},
        {"nxVignette",
         {0.5},
         [](Env& e, A a) { return nxVignette(&e.prog, &e.in, &e.mask, &e.out, a.f(0)); },
         true,
         true},
        {"nxAlphaBlend",
         {0},
         [](Env& e, A a) { return nxAlphaBlend(&e.prog, &e.in, &e.in2, &e.mask, &e.out, a.i(0)); },
         true,
         true},
        {"nxAlphaBlendC",
         {0},
         [](Env& e, A a) { return nxAlphaBlendC(&e.prog, &e.in, e.colour, &e.mask, &e.out, a.i(0)); },
         true,
         true},
        {"nxArOp",
         {0},
         [](Env& e, A a) { return nxArOp(&e.prog, &e.in, &e.in2, &e.out, a.i(0)); },
         true,
         false},
        {"nxStarFilter",
         {0, 0, 6, 0.9, 0.5, 0.3, 20, 0.5, 0.5, 0.3, 0.5, 0.3, 0.3},
         [](Env& e, A a) {
             return nxStarFilter(&e.prog, &e.in, &e.out, a.i(0), a.i(1), a.i(2), a.f(3), a.f(4), a.f(5),
                                 a.f(6), a.f(7), a.f(8), a.f(9), a.f(10), a.f(11), a.f(12), &e.mask);
         },
         true,
         false},
        {"nxReflector",
         {0, 0.5, 0.5, 0.5, 0},
         [](Env& e, A a) {
             return nxReflector(&e.prog, &e.in, &e.out, a.i(0), a.f(1), a.f(2), a.f(3), a.f(4));
         },
         true,
         false},
        {"nxFishEyeDistortion",
         {1, 20, 16, 0.5},
         [](Env& e, A a) {
             return nxFishEyeDistortion(&e.prog, &e.in, &e.out, a.i(0), a.i(1), a.i(2), a.f(3));
         },
         true,
         false},
        {"nxGeomDistortion",
         {1, 20, 16, 0.2, 0.2, 1, 1},
         [](Env& e, A a) {
             return nxGeomDistortion(&e.prog, &e.in, &e.out, a.i(0), a.i(1), a.i(2), a.f(3), a.f(4), a.f(5),
                                     a.f(6));
         },
         true,
         false},
        {"nxMotionBlur",
         {0, 5, 20, 16, 30},
         [](Env& e, A a) {
             return nxMotionBlur(&e.prog, &e.in, &e.out, a.i(0), a.i(1), a.i(2), a.i(3), a.i(4));
         },
         true,
         false},
        {"nxColorFiltering",
         {},
         [](Env& e, A) { return nxColorFiltering(&e.prog, &e.in, &e.out, &e.mask, e.gains, e.offsets); },
         true,
         true},
        {"nxAddGrain",
         {0, 0.5, 2},
         [](Env& e, A a) { return nxAddGrain(&e.prog, &e.in, &e.out, a.i(0), a.f(1), a.f(2)); },
         true,
         false},
        {"nxDehaze", {}, [](Env& e, A) { return nxDehaze(&e.prog, &e.in, &e.out, &e.mask); }, true, false},
        {"nxNXPImageClone",
         {0},
         [](Env& e, A a) { return nxNXPImageClone(&e.in, &e.out, a.i(0)); },
         true,
         false},
        {"nxNXPImageResize",
         {20, 16},
         [](Env& e, A a) { return nxNXPImageResize(&e.in, &e.out, a.i(0), a.i(1)); },
         true,
         false},
        {"nxCopyImage",
         {},
         [](Env& e, A) {
             // Gives the destination storage and a type of its own, three 8-bit planes of the
             // input's size, before the copy.
             Env::fill(e.out, IMTYPE_8U, 3, [](int, int, int) { return 0; });
             return nxCopyImage(&e.prog, &e.in, &e.out);
         },
         true,
         false},
        {"nxNXPImage2QImage",
         {},
         [](Env& e, A) {
             // Wraps the BGRA buffer in a host record: 160 bytes a row for 40 pixels. There are no
             // scalar arguments, so the size always matches the buffer.
             NXQtImage q{e.bgra.data(), kW * 4, kW, kH, IMTYPE_QIMAGE_8UBGRA};
             return nxNXPImage2QImage(nullptr, &e.in, &q);
         },
         true,
         false},
        {"nxNXPImageROIcopy",
         {1, 0, 0, 20, 16},
         [](Env& e, A a) {
             // The five numbers go into the region unchecked, so the campaign can hand over a zero
             // dec, a negative corner or a size of INT_MAX.
             NXROI roi{a.i(0), a.i(1), a.i(2), a.i(3), a.i(4)};
             return nxNXPImageROIcopy(&e.in, &roi, &e.out);
         },
         true,
         false},
        {"nxPreviewAutoLevel",
         {kW * 4, kW, kH, 128},
         [](Env& e, A a) { return nxPreviewAutoLevel(e.bgra.data(), a.i(0), a.i(1), a.i(2), a.f(3)); },
         false,
         false,
         bufferArgs()},
        {"nxRGBAutoLevel",
         {kW * 4, kW, kH, 0, 128},
         [](Env& e, A a) { return nxRGBAutoLevel(e.bgra.data(), a.i(0), a.i(1), a.i(2), a.i(3), a.i(4)); },
         false,
         false,
         bufferArgs()},
        {"nxRGB2YCbCrAutoLevel",
         {kW * 4, kW, kH, 0, 128},
         [](Env& e, A a) {
             return nxRGB2YCbCrAutoLevel(e.bgra.data(), a.i(0), a.i(1), a.i(2), a.i(3), a.i(4));
         },
         false,
         false,
         bufferArgs()},
        {"nxRGB2GDbDrAutoLevel",
         {kW * 4, kW, kH, 0, 128},
         [](Env& e, A a) {
             return nxRGB2GDbDrAutoLevel(e.bgra.data(), a.i(0), a.i(1), a.i(2), a.i(3), a.i(4));
         },
         false,
         false,
         bufferArgs()},
        {"nxKeepCutToAlpha",
         {1, 4, 4, 30, 20, 4},
         [](Env& e, A a) {
             // The region travels inside mp and not as arguments, so the drawn values have to be
             // stored there before the call. The defaults repeat what the Env constructor sets.
             e.mp.roiX = a.i(1), e.mp.roiY = a.i(2), e.mp.roiW = a.i(3), e.mp.roiH = a.i(4);
             e.mp.refineBorder = a.i(5);
             return nxKeepCutToAlpha(&e.mp, a.i(0));
         },
         false,
         false},
        {"nxSmartPaintAlphaSmooth",
         {5, 0.5, 4, 4, 30, 20},
         [](Env& e, A a) {
             e.mp.roiX = a.i(2), e.mp.roiY = a.i(3), e.mp.roiW = a.i(4), e.mp.roiH = a.i(5);
             // Paints columns 10 to 29 of row 16, inside the default region. Env leaves the brush
             // at 0, so without this the call would find no painted pixel.
             for (int x = 10; x < 30; ++x) e.brush[16 * kW + x] = 1;
             return nxSmartPaintAlphaSmooth(&e.mp, a.i(0), a.f(1));
         },
         false,
         false},
        {"nxInit_Mask",
         {2, 2, 10, 10, 20, 20, 25, 25, 0, 0, 30, 20},
         [](Env& e, A a) {
             // Replaces the region Env set at (4, 4) with one that starts at the origin by
             // default, again by way of mp.
             e.mp.roiX = a.i(8), e.mp.roiY = a.i(9), e.mp.roiW = a.i(10), e.mp.roiH = a.i(11);
             return nxInit_Mask(&e.mp, a.i(0), a.i(1), 255, a.i(2), a.i(3), 0, a.i(4), a.i(5), 0, a.i(6),
                                a.i(7), 0, 0, 0, 0);
         },
         false,
         false},
        {"nxMaskBBox",
         {0, kW, kH, 255, 0},
         [](Env& e, A a) {
             int x, w, y, h, nk, nc;
             // The mask and its stride stay fixed, and only the size claims vary, through
             // sizeArgs. Masking the first argument with 1 keeps it to 0 or 1 whatever was drawn.
             return nxMaskBBox(a.i(0) & 1, e.trimap.data(), kW, a.i(1), a.i(2), &x, &w, &y, &h, &nk, &nc, 0,
                               a.i(3), a.i(4));
         },
         false,
         false,
         sizeArgs(1, 2)},
        {"nxMaskAlpha",
         {250, 5, 255, 0, 100},
         [](Env& e, A a) {
             // Three separate buffers act as colour planes with 40 bytes a row. The brush holds
             // exactly one such plane of 1280 bytes; the two BGRA buffers are four times as large.
             unsigned char* planes[3] = {e.brush.data(), e.image2.data(), e.bgra2.data()};
             NXMaskAlphaParam p{};
             p.colorPlanes = planes;
             p.colorStep = kW;
             p.mask = e.trimap.data();
             p.maskStep = kW;
             p.width = kW;
             p.height = kH;
             return nxMaskAlpha(&p, 0, a.i(0), a.i(1), a.i(2), a.i(3), a.f(4));
         },
         false,
         false},
        {"nxShowImageAlpha",
         {kW, kH, 200, 50, 1},
         [](Env& e, A a) {
             unsigned char tint[3] = {255, 0, 0};
             return nxShowImageAlpha(e.bgra.data(), kW * 4, a.i(0), a.i(1), e.trimap.data(), kW, a.b(2),
                                     a.b(3), a.i(4), tint);
         },
         false,
         false,
         sizeArgs(0, 1)},
        {"nxScaleAlpha",
         {kW, kH, 200, 50, 0},
         [](Env& e, A a) {
             return nxScaleAlpha(e.trimap.data(), kW, a.i(0), a.i(1), a.b(2), a.b(3), a.i(4));
         },
         false,
         false,
         sizeArgs(0, 1)},
        {"nxDrawLine8u",
         {kW, kH, 3, 3, 30, 20, 5, 1, 128},
         [](Env& e, A a) {
             return nxDrawLine8u(e.trimap.data(), kW, a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6),
                                 a.b(7), a.b(8));
         },
         false,
         false,
         sizeArgs(0, 1)},
        {"nxDrawGradientLine8u",
         {kW, kH, 3, 3, 30, 20, 5, 0, 200},
         [](Env& e, A a) {
             // The result of this export is not used, so the case reports 1 itself; what matters
             // here is that the child comes back.
             nxDrawGradientLine8u(e.trimap.data(), kW, a.i(0), a.i(1), e.brush.data(), kW, a.i(2), a.i(3),
                                  a.i(4), a.i(5), a.i(6), a.b(7), a.b(8));
             return 1;
         },
         false,
         false,
         sizeArgs(0, 1)},
        {"nxFloodFillAlpha",
         {kW, kH, 20, 16, 1},
         [](Env& e, A a) {
             return nxFloodFillAlpha(e.trimap.data(), kW, a.i(0), a.i(1), a.i(2), a.i(3), 0, 0, a.b(4), 0,
                                     &e.rect);
         },
         false,
         false,
         sizeArgs(0, 1)},
        {"copyBgraToBgraRect",
         {kW, kH, 5, 5, 20, 16, 4},
         [](Env& e, A a) {
             // The last argument is folded to 1 or 4, so extreme draws become 4 and the buffers
             // are not claimed to have wider pixels than they do.
             return copyBgraToBgraRect(e.bgra.data(), kW * 4, a.i(0), a.i(1), e.bgra2.data(), kW * 4, a.i(2),
                                       a.i(3), a.i(4), a.i(5), a.i(6) == 1 ? 1 : 4);
         },
         false,
         false,
         rectArgs()},
        // Host images shown in a display buffer: argument 0 leaves out the record (1), its
        // pixels (2) or the profile record (3).
        {"PSImage2QImage",
         {0, kW, kH, 1},
         [](Env& e, A a) { return hostToQImage(e, a, false, false); },
         false,
         false,
         hostArgs()},
        {"PSImageICC2QImage",
         {0, kW, kH, 1},
         [](Env& e, A a) { return hostToQImage(e, a, false, true); },
         false,
         false,
         hostArgs()},
        {"PlanarPSImage2QImage",
         {0, kW, kH, 1},
         [](Env& e, A a) { return hostToQImage(e, a, true, false); },
         false,
         false,
         hostArgs()},
        {"PlanarPSImageICC2QImage",
         {0, kW, kH, 1},
         [](Env& e, A a) { return hostToQImage(e, a, true, true); },
         false,
         false,
         hostArgs()},
        {"psC1U15toU8",
         {kW, kH},
         [](Env& e, A a) {
             // Source rows are 80 bytes, 40 samples of two bytes each. The vector lives only for
             // this call, and the result goes into the trimap buffer.
             std::vector<unsigned short> src(kW * kH, 20000);
             return psC1U15toU8(src.data(), kW * 2, a.i(0), a.i(1), e.trimap.data(), kW);
         },
         false,
         false,
         sizeArgs(0, 1)},
        {"copyImageToImage",
         {kW, kH, 4},
         [](Env& e, A a) {
             return copyImageToImage(e.bgra.data(), kW * 4, e.bgra2.data(), kW * 4, a.i(0), a.i(1),
                                     a.i(2) == 1 ? 1 : 4);
         },
         false,
         false,
         sizeArgs(0, 1)},
    };
}

// One malformed form of a record a call reads.
struct Mutation {
    // The name does more than label a failure: the test compares it with "zero step" and looks for
    // the prefix "dec" to choose what to expect, so renaming an entry can change the verdict.
    const char* name;
    std::function<void(NXPImage&)> apply;
};

std::vector<Mutation> recordMutations() {
    // Each entry damages one aspect of an otherwise valid record. For a width of 40 the short step
    // is 20 bytes, less than a row in either type. The odd step is 81, long enough for 80 bytes of
    // shorts but misaligning them; a byte image may have an odd step, so it gets -1. The square
    // source spans 2^60 pixels, far beyond an int.
    return {
        {"short step", [](NXPImage& r) { r.step = r.width / 2; }},
        {"negative step", [](NXPImage& r) { r.step = -r.step; }},
        {"zero step", [](NXPImage& r) { r.step = 0; }},
        {"odd 16-bit step", [](NXPImage& r) { r.step = r.type == IMTYPE_16S ? 2 * r.width + 1 : -1; }},
        {"null plane", [](NXPImage& r) { r.plane[r.numPlane - 1] = nullptr; }},
        {"five planes", [](NXPImage& r) { r.numPlane = 5; }},
        {"negative planes", [](NXPImage& r) { r.numPlane = -1; }},
        {"no planes", [](NXPImage& r) { r.numPlane = 0; }},
        {"negative width", [](NXPImage& r) { r.width = -r.width; }},
        {"zero height", [](NXPImage& r) { r.height = 0; }},
        {"unknown type", [](NXPImage& r) { r.type = 7; }},
        {"dec zero", [](NXPImage& r) { r.origImInfo.dec = 0; }},
        {"dec negative", [](NXPImage& r) { r.origImInfo.dec = -4; }},
        {"dec huge source",
         [](NXPImage& r) {
             r.origImInfo = NXROI{1, 0, 0, 1 << 30, 7};
         }},
        {"dec huge square source",
         [](NXPImage& r) {
             r.origImInfo = NXROI{1 << 20, 0, 0, 1 << 30, 1 << 30};
         }},
    };
}

// SanitizerReport stands for an ordinary exit that is not a clean one: a nonzero status or a
// missing result. An abort ends in a signal and so counts as Crashed.
enum class Outcome { Returned, Crashed, TimedOut, SanitizerReport, TooMuchMemory };

struct Result {
    Outcome outcome = Outcome::Returned;
    // Meaningful only when the outcome is Returned; otherwise it stays 0, so a test that expects 1
    // also fails for a child that died.
    int rc = 0;
    long maxRssKB = 0;
    std::string detail;
};

struct Job {
    std::function<int()> body;
    // The value -1 means not started and runJobs sets -2 once the child is collected; neither can
    // equal an id returned by wait4.
    pid_t pid = -1;
    int fd = -1;
    Result result;
};

// Runs the jobs kParallel at a time, each in a child of its own.
void runJobs(std::vector<Job>& jobs) {
    size_t next = 0, running = 0, done = 0;
    // Fills the free slots with new children, then waits for one of them to end, stores its result
    // and starts over. Results stay in the order of the jobs although the children end in a
    // different one.
    while (done < jobs.size()) {
        while (running < kParallel && next < jobs.size()) {
            Job& j = jobs[next++];
            int fds[2];
            if (pipe(fds) != 0) std::abort();
            // The child inherits a copy of the stdio buffers; text still waiting in them could be
            // printed twice, once by each process.
            fflush(nullptr);
            // The child sees the job and what its closure refers to through the copied address
            // space, and the pipe is its only way back: changes it makes to memory are lost to the
            // parent. The parent itself runs no body, so a damaged heap stays in the child.
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                // Eight children at once share the machine: two workers each keep them from
                // starving one another, and the engine's parallel paths still run.
                omp_set_num_threads(2);
                // No handler is installed here, so the alarm ends the child with SIGALRM, which is
                // told apart from a crash further down.
                alarm(kTimeLimitS);
                const int rc = j.body();
                // Four bytes fit in the pipe's buffer, so the child does not block although the
                // parent reads only after it has ended.
                if (write(fds[1], &rc, sizeof rc) != sizeof rc) _exit(3);
                // Leaves without the exit handlers and static destructors copied from the parent,
                // which belong to the test program.
                _exit(0);
            }
            // With the parent's write end closed, a child that died without an answer makes the
            // read below return 0 bytes; with it open, that read would wait forever.
            close(fds[1]);
            j.pid = pid;
            j.fd = fds[0];
            ++running;
        }
        int status = 0;
        struct rusage ru {};
        // Collects whichever child ends first, along with the resource use of that child alone,
        // which is where the peak memory comes from.
        const pid_t pid = wait4(-1, &status, 0, &ru);
        if (pid <= 0) break;
        for (Job& j : jobs) {
            if (j.pid != pid) continue;
            Result& r = j.result;
            r.maxRssKB = ru.ru_maxrss;
            int rc = 0;
            const bool got = read(j.fd, &rc, sizeof rc) == sizeof rc;
            close(j.fd);
            // The system may give the number of a finished child to a later one, so it is struck
            // out here to keep that child from being matched to this job.
            j.pid = -2;
            // The order matters: the exit status is defined only for a child that was not
            // signalled, and memory is judged only for one that ended cleanly. Only after those
            // tests is the returned code accepted.
            if (WIFSIGNALED(status)) {
                r.outcome = WTERMSIG(status) == SIGALRM ? Outcome::TimedOut : Outcome::Crashed;
                r.detail = "signal " + std::to_string(WTERMSIG(status));
            } else if (WEXITSTATUS(status) != 0 || !got) {
                r.outcome = Outcome::SanitizerReport;
                r.detail = "exit " + std::to_string(WEXITSTATUS(status));
            } else if (r.maxRssKB > kMemLimitKB) {
                r.outcome = Outcome::TooMuchMemory;
                r.detail = std::to_string(r.maxRssKB / 1024) + " MB";
            } else {
                r.rc = rc;
            }
            --running;
            ++done;
            break;
        }
    }
}

Args defaultsOf(const ExportCase& c) {
    // Value-initialised, so slots beyond the export's defaults are 0.
    Args a{};
    for (size_t k = 0; k < c.defaults.size() && k < 16; ++k) a.v[k] = c.defaults[k];
    return a;
}

std::string describe(const Result& r) {
    switch (r.outcome) {
        case Outcome::Crashed:
            return "crashed (" + r.detail + ")";
        case Outcome::TimedOut:
            return "hung";
        case Outcome::SanitizerReport:
            return "sanitizer report or abort (" + r.detail + ")";
        case Outcome::TooMuchMemory:
            return "allocated " + r.detail;
        default:
            return "returned " + std::to_string(r.rc);
    }
}

}  // namespace

// Every export that reads an image or a mask refuses each malformed form of it.
TEST(HostileInput, MalformedRecordsAreRefused) {
    // The jobs hold references into these two vectors, which therefore have to outlive runJobs and
    // must not change in between.
    const auto cases = exportCases();
    const auto mutations = recordMutations();
    struct Label {
        std::string text;
        // True for the records that may be accepted, the packed one included and not only those
        // with a dec mutation.
        bool dec;
    };
    std::vector<Job> jobs;
    std::vector<Label> labels;
    for (const ExportCase& c : cases) {
        for (int target = 0; target < 2; ++target) {
            // Target 0 damages the image input and target 1 the mask. An export that reads both,
            // such as nxLensBlur, gets 15 jobs for its image and 11 for its mask, where the four
            // dec mutations are skipped.
            if ((target == 0 && !c.readsIn) || (target == 1 && !c.readsMask)) continue;
            for (const Mutation& m : mutations) {
                const bool decCase = std::strncmp(m.name, "dec", 3) == 0;
                // A step of 0 is a record of packed rows: it may be read, never past the planes.
                const bool packedCase = std::strcmp(m.name, "zero step") == 0;
                // Only the image's dec sizes work; a mask's is not read.
                if (decCase && target == 1) continue;
                Job j;
                // The target is copied because the loop variable is gone by the time the job runs;
                // the export and the mutation are elements of vectors that stay alive.
                j.body = [&c, &m, target] {
                    Env e;
                    const Args a = defaultsOf(c);
                    // Three exports read their mask from e.map. Another one that does so has to be
                    // named here, or the damage would go to a record the call never looks at and
                    // its success would be reported as a failure.
                    NXPImage& r = target == 0 ? e.in
                                              : (std::string(c.name) == "nxLensBlur" ||
                                                         std::string(c.name) == "nxLensBlurDOF" ||
                                                         std::string(c.name) == "nxDepthMapToBlurMap"
                                                     ? e.map
                                                     : e.mask);
                    m.apply(r);
                    return c.call(e, a);
                };
                jobs.push_back(std::move(j));
                labels.push_back({std::string(c.name) + (target == 0 ? " image: " : " mask: ") + m.name,
                                  decCase || packedCase});
            }
        }
    }
    runJobs(jobs);
    for (size_t k = 0; k < jobs.size(); ++k) {
        const Result& r = jobs[k].result;
        EXPECT_EQ(r.outcome, Outcome::Returned) << labels[k].text << ": " << describe(r);
        // Record exports that never look at dec may copy such a record, and a packed record is
        // sound; everything else refuses.
        if (r.outcome == Outcome::Returned && !labels[k].dec) {
            // Refusing means anything but 1; the particular error code is not compared.
            EXPECT_NE(r.rc, 1) << labels[k].text;
        }
    }
}

// An output that is also a record the call reads (the image input included) is refused before
// it is reallocated, and the record it aliases keeps its samples.
TEST(HostileInput, OutputAliasingAnInputIsRefused) {
    struct AliasCase {
        const char* name;
        std::function<int(Env&)> call;
        // Gives the very record the call will alias, so that it can be copied beforehand and
        // compared afterwards. The lambdas spell out the reference return type, since without it
        // they would return a copy of the record.
        std::function<NXPImage&(Env&)> aliased;
    };
    // Each call passes one record both as something it reads and as its output, with otherwise
    // valid arguments, so the aliasing is the only reason to refuse.
    const std::vector<AliasCase> cases = {
        {"nxAlphaBlend out=mask",
         [](Env& e) { return nxAlphaBlend(&e.prog, &e.in, &e.in2, &e.mask, &e.mask, 0); },
         [](Env& e) -> NXPImage& { return e.mask; }},
        {"nxAlphaBlend out=inB",
         [](Env& e) { return nxAlphaBlend(&e.prog, &e.in, &e.in2, &e.mask, &e.in2, 0); },
         [](Env& e) -> NXPImage& { return e.in2; }},
        {"nxAlphaBlendC out=mask",
         [](Env& e) { return nxAlphaBlendC(&e.prog, &e.in, e.colour, &e.mask, &e.mask, 0); },
         [](Env& e) -> NXPImage& { return e.mask; }},
        {"nxColorFiltering out=mask",
         [](Env& e) { return nxColorFiltering(&e.prog, &e.in, &e.mask, &e.mask, e.gains, e.offsets); },
         [](Env& e) -> NXPImage& { return e.mask; }},
        {"nxArOp out=inB", [](Env& e) { return nxArOp(&e.prog, &e.in, &e.in2, &e.in2, 0); },
         [](Env& e) -> NXPImage& { return e.in2; }},
        {"nxVignette out=mask", [](Env& e) { return nxVignette(&e.prog, &e.in, &e.mask, &e.mask, 0.5f); },
         [](Env& e) -> NXPImage& { return e.mask; }},
        {"nxSharpenDetial out=mask",
         [](Env& e) { return nxSharpenDetial(&e.prog, &e.in, &e.mask, &e.mask, 1, 1, 1, 0, 0, 0); },
         [](Env& e) -> NXPImage& { return e.mask; }},
        {"nxStarFilter out=mask",
         [](Env& e) {
             return nxStarFilter(&e.prog, &e.in, &e.mask, 0, 0, 6, 0.9f, 0.5f, 0.3f, 20, 0.5f, 0.5f, 0.3f,
                                 0.5f, 0.3f, 0.3f, &e.mask);
         },
         [](Env& e) -> NXPImage& { return e.mask; }},
        {"nxSplitPrism out=mask",
         [](Env& e) { return nxSplitPrism(&e.prog, &e.in, &e.mask, &e.mask, 16, 20, 10, 30, 0.5f, 3, 0); },
         [](Env& e) -> NXPImage& { return e.mask; }},
        {"nxDehaze out=mask", [](Env& e) { return nxDehaze(&e.prog, &e.in, &e.mask, &e.mask); },
         [](Env& e) -> NXPImage& { return e.mask; }},
        // Working in place, the prism cleared its input before copying it and the diffusion
        // blended its glow with itself: an output that is the input is refused like any other.
        {"nxChromaticAberration out=in",
         [](Env& e) { return nxChromaticAberration(&e.prog, &e.in, &e.in, 0.5f); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxLensBlur out=in",
         [](Env& e) { return nxLensBlur(&e.prog, &e.in, &e.in, &e.map, &e.aperture, 0, 0.5f, 0.3f, 0.8f); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxLensBlurDOF out=in",
         [](Env& e) {
             return nxLensBlurDOF(&e.prog, &e.in, &e.in, &e.map, &e.aperture, 128, 20, 0.3f, 0.3f, 0.2f,
                                  0.8f);
         },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxSplitPrism out=in",
         [](Env& e) { return nxSplitPrism(&e.prog, &e.in, &e.in, &e.mask, 16, 20, 10, 30, 0.5f, 3, 0); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxDiffusion out=in",
         [](Env& e) { return nxDiffusion(&e.prog, &e.in, &e.in, e.light, e.dark, 0, 0.5f, 0.5f); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxSharpenDetial out=in",
         [](Env& e) { return nxSharpenDetial(&e.prog, &e.in, &e.mask, &e.in, 1, 1, 1, 0, 0.5f, 0.5f); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxAdjustment out=in",
         [](Env& e) {
             return nxAdjustment(&e.prog, &e.in, &e.in, 0, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f,
                                 0.1f);
         },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxAdaptiveExposure out=in",
         [](Env& e) {
             return nxAdaptiveExposure(&e.prog, &e.in, &e.in, 0.5f, 0.5f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f);
         },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxHLSColorSpaceAdjust out=in",
         [](Env& e) { return nxHLSColorSpaceAdjust(&e.prog, &e.in, &e.in, 120, 30, 0.2f, 0.2f, 10); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxTemperature out=in", [](Env& e) { return nxTemperature(&e.prog, &e.in, &e.in, 4500); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxVignette out=in", [](Env& e) { return nxVignette(&e.prog, &e.in, &e.mask, &e.in, 0.5f); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxAlphaBlend out=in",
         [](Env& e) { return nxAlphaBlend(&e.prog, &e.in, &e.in2, &e.mask, &e.in, 0); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxAlphaBlendC out=in",
         [](Env& e) { return nxAlphaBlendC(&e.prog, &e.in, e.colour, &e.mask, &e.in, 0); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxArOp out=in", [](Env& e) { return nxArOp(&e.prog, &e.in, &e.in2, &e.in, 0); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxStarFilter out=in",
         [](Env& e) {
             return nxStarFilter(&e.prog, &e.in, &e.in, 0, 0, 6, 0.9f, 0.5f, 0.3f, 20, 0.5f, 0.5f, 0.3f, 0.5f,
                                 0.3f, 0.3f, &e.mask);
         },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxReflector out=in",
         [](Env& e) { return nxReflector(&e.prog, &e.in, &e.in, 0, 0.5f, 0.5f, 0.5f, 0); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxFishEyeDistortion out=in",
         [](Env& e) { return nxFishEyeDistortion(&e.prog, &e.in, &e.in, 1, 20, 16, 0.5f); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxGeomDistortion out=in",
         [](Env& e) { return nxGeomDistortion(&e.prog, &e.in, &e.in, 1, 20, 16, 0.2f, 0.2f, 1, 1); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxMotionBlur out=in", [](Env& e) { return nxMotionBlur(&e.prog, &e.in, &e.in, 0, 5, 20, 16, 30); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxColorFiltering out=in",
         [](Env& e) { return nxColorFiltering(&e.prog, &e.in, &e.in, &e.mask, e.gains, e.offsets); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxAddGrain out=in", [](Env& e) { return nxAddGrain(&e.prog, &e.in, &e.in, 0, 0.5f, 2); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxDehaze out=in", [](Env& e) { return nxDehaze(&e.prog, &e.in, &e.in, &e.mask); },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxMaskAdjust out=in",
         [](Env& e) { return nxMaskAdjust(&e.prog, &e.mask, &e.mask, 10, 0, 255, 0.2f, 0.5f, 2, 0.2f); },
         [](Env& e) -> NXPImage& { return e.mask; }},
        {"nxVignetteMaskGen out=in",
         [](Env& e) { return nxVignetteMaskGen(&e.prog, &e.mask, &e.mask, 0, 0.5f, 0.5f, 0.5f); },
         [](Env& e) -> NXPImage& { return e.mask; }},
        {"nxNaturalMaskGen out=in",
         [](Env& e) {
             return nxNaturalMaskGen(&e.prog, &e.mask, &e.mask, 0, 16, 20, 0.5f, 10, 0.5f, 0.5f, false);
         },
         [](Env& e) -> NXPImage& { return e.mask; }},
        {"nxGradientMaskGen out=in",
         [](Env& e) { return nxGradientMaskGen(&e.prog, &e.mask, &e.mask, 0, 0, 0, 31, 39, 0.5f, false); },
         [](Env& e) -> NXPImage& { return e.mask; }},
        {"nxDepthMapToBlurMap out=in",
         [](Env& e) { return nxDepthMapToBlurMap(&e.prog, &e.map, &e.map, 128, 20, 5); },
         [](Env& e) -> NXPImage& { return e.map; }},
        // The secondary entries (each with a record of its own, left to the child's exit).
        {"nxRGB2Gray out=in",
         [](Env& e) {
             NXStepCache* c = nullptr;
             std::vector<float> p(1543, 0.0f);
             p[1541] = 1.0f;
             return nxRGB2Gray(&c, &e.prog, &e.in, &e.in, p.data());
         },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxGray2RGB out=in",
         [](Env& e) {
             NXStepCache* c = nullptr;
             const float strength = 0.0f;
             return nxGray2RGB(&c, &e.prog, &e.grey, &e.grey, &strength);
         },
         [](Env& e) -> NXPImage& { return e.grey; }},
        {"nxcTwoTone out=in",
         [](Env& e) {
             NXStepCache* c = nullptr;
             // An unnamed parameter block passed by address, as in layerBlend: its layout must
             // match what the export reads, and the compiler cannot check that.
             const struct {
                 float amount;
                 int hue1;
                 float sat1;
                 int hue2;
                 float sat2, balance;
             } p = {0.5f, 30, 0.5f, 200, 0.5f, 0.0f};
             return nxcTwoTone(&c, &e.prog, &e.in, &e.in, &p);
         },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxcDiffusion out=in",
         [](Env& e) {
             NXStepCache* c = nullptr;
             const float p[9] = {1, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0.5f, 0};
             return nxcDiffusion(&c, &e.prog, &e.in, &e.in, p);
         },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxbMotionBlur out=in",
         [](Env& e) {
             NXStepCache* c = nullptr;
             const int p[5] = {3, 20, 20, 16, 30};
             return nxbMotionBlur(&c, &e.prog, &e.in, &e.in, p);
         },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxbSplitPrism out=in",
         [](Env& e) {
             NXStepCache* c = nullptr;
             const struct {
                 int row, col;
                 float radius;
                 int copies;
                 float rotation, mix;
                 int arrangement;
             } p = {16, 20, 0.2f, 3, 0.0f, 0.5f, 0};
             return nxbSplitPrism(&c, &e.prog, &e.in, &e.in, &p);
         },
         [](Env& e) -> NXPImage& { return e.in; }},
        {"nxgApplyGrain out=grain",
         [](Env& e) {
             NXStepCache* c = nullptr;
             const struct {
                 int type;
                 float amount;
             } p = {5, 1.0f};
             return nxgApplyGrain(&c, &e.prog, &e.grey, &e.in2, &e.in2, &p);
         },
         [](Env& e) -> NXPImage& { return e.in2; }},
        {"nxbLayerBlend out=in1", [](Env& e) { return layerBlend(e, &e.in2); },
         [](Env& e) -> NXPImage& { return e.in2; }},
        {"nxbLayerBlend out=mask", [](Env& e) { return layerBlend(e, &e.mask); },
         [](Env& e) -> NXPImage& { return e.mask; }},
        {"nxbMergeBrush out=brush",
         [](Env& e) {
             NXStepCache* c = nullptr;
             const float w = 0.5f;
             // The brush image is the output as well; the record between them is left out.
             return nxbMergeBrush(&c, &e.prog, &e.in, &e.in2, nullptr, &e.in2, &w);
         },
         [](Env& e) -> NXPImage& { return e.in2; }},
        {"nxbMergeBlock out=block", [](Env& e) { return nxbMergeBlock(&e.block, &e.in, &e.block, 2); },
         [](Env& e) -> NXPImage& { return e.block; }},
    };
    std::vector<Job> jobs;
    for (const AliasCase& c : cases) {
        Job j;
        // The child answers 1 only when the call refused and the aliased record is intact.
        j.body = [&c] {
            Env e;
            NXPImage& r = c.aliased(e);
            // Copies the description of the record, plane pointers included, but not the samples,
            // which is why those are saved separately below.
            const NXPImage before = r;
            // Holds whole rows with their padding, plane after plane. For the 16-bit picture that
            // is at least 80 * 32 * 3 = 7680 bytes.
            std::vector<char> copy(static_cast<size_t>(r.step) * r.height * r.numPlane);
            for (int p = 0; p < r.numPlane; ++p)
                std::memcpy(copy.data() + static_cast<size_t>(p) * r.step * r.height, r.plane[p],
                            static_cast<size_t>(r.step) * r.height);
            const int rc = c.call(e);
            // The codes tell the failures apart: 10 is a call that claimed success, 11 a record
            // with a new shape, 12 planes that were moved or rewritten. A refusal that came after
            // a reallocation therefore still fails.
            if (rc == 1) return 10;
            // Compared before the samples, so the loop below runs over the same number of planes
            // that were saved.
            if (r.numPlane != before.numPlane || r.width != before.width || r.type != before.type) return 11;
            for (int p = 0; p < r.numPlane; ++p)
                if (r.plane[p] != before.plane[p] ||
                    std::memcmp(copy.data() + static_cast<size_t>(p) * r.step * r.height, r.plane[p],
                                static_cast<size_t>(r.step) * r.height) != 0)
                    return 12;
            return 1;
        };
        jobs.push_back(std::move(j));
    }
    runJobs(jobs);
    for (size_t k = 0; k < jobs.size(); ++k) {
        const Result& r = jobs[k].result;
        EXPECT_EQ(r.outcome, Outcome::Returned) << cases[k].name << ": " << describe(r);
        // Here 1 is the child's verdict and not the export's code, which would have to be
        // something other than 1.
        EXPECT_EQ(r.rc, 1) << cases[k].name << " (10: reported success, 11/12: aliased record changed)";
    }
}

// Effects whose work memory grew with the square of a parameter within its accepted range: a
// long motion blur held a dense matrix of its line (and a flipped copy), about 580 MB at level
// 2000 on a 1000 x 1000 picture, and padded the plane by the line's whole extent; the line's
// taps take a few hundred kilobytes and the padding at most the plane's size.
TEST(HostileInput, LongBlursStayWithinAFewPlanes) {
    struct Big {
        const char* name;
        std::function<int(NXPImage&, NXPImage&)> call;
    };
    const std::vector<Big> cases = {
        {"nxMotionBlur spin 2000",
         [](NXPImage& in, NXPImage& out) { return nxMotionBlur(nullptr, &in, &out, 0, 2000, 500, 500, 0); }},
        {"nxMotionBlur line 2000 at 45 degrees",
         [](NXPImage& in, NXPImage& out) { return nxMotionBlur(nullptr, &in, &out, 3, 2000, 500, 500, 45); }},
        {"nxMotionBlur mixed 2000",
         [](NXPImage& in, NXPImage& out) { return nxMotionBlur(nullptr, &in, &out, 2, 2000, 500, 500, 0); }},
    };
    // 400 MB lies between the roughly 580 MB of a dense matrix and what the pictures need: 1000 x
    // 1000 samples of two bytes in three planes are about 6 MB. It applies on top of the general
    // limit in runJobs.
    constexpr long kLimitKB = 400L * 1024;
    std::vector<Job> jobs;
    for (const Big& c : cases) {
        Job j;
        j.body = [&c] {
            NXPImage in{}, out{};
            // Built here and not through Env, whose 40 x 32 pictures are too small for the memory
            // of a long blur to show.
            nxNXPImageReAlloc(&in, IMTYPE_16S, 1000, 1000, 3);
            in.origImInfo = NXROI{1, 0, 0, 1000, 1000};
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < 1000; ++y) {
                    short* row = reinterpret_cast<short*>(static_cast<char*>(in.plane[p]) + y * in.step);
                    for (int x = 0; x < 1000; ++x)
                        row[x] = static_cast<short>((x * 37 + y * 11 + p * 999) % 32768);
                }
            // There is no progress record, and the size in the job is fixed, so the three cases
            // differ only in the arguments of the blur.
            return c.call(in, out);
        };
        jobs.push_back(std::move(j));
    }
    runJobs(jobs);
    for (size_t k = 0; k < jobs.size(); ++k) {
        const Result& r = jobs[k].result;
        EXPECT_EQ(r.outcome, Outcome::Returned) << cases[k].name << ": " << describe(r);
        // The blur has to succeed as well: a refusal would stay under the memory limit without
        // showing anything.
        EXPECT_EQ(r.rc, 1) << cases[k].name;
        EXPECT_LT(r.maxRssKB, kLimitKB) << cases[k].name << ": " << r.maxRssKB / 1024 << " MB";
    }
}

// Calls that crashed, read through a null address or converted an out-of-range float to an
// int: each returns, and the refusals among them do not report success.
TEST(HostileInput, KnownCrashCasesReturn) {
    struct Known {
        const char* name;
        std::function<int(Env&)> call;
        int expected;  // 0: any result
    };
    static const unsigned char kHugeJpeg[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x75, 0x30,
                                              0x75, 0x30, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
    // A 16383 x 16383 frame on a canvas of 30000 x 30000.
    static const unsigned char kHugeWebp[] = {
        'R', 'I', 'F', 'F', 40, 0, 0,    0, 'W',  'E',  'B',  'P',  'V',  'P',  '8',  'X',
        10,  0,   0,   0,   0,  0, 0,    0, 0x2F, 0x75, 0,    0x2F, 0x75, 0,    'V',  'P',
        '8', ' ', 10,  0,   0,  0, 0x10, 0, 0,    0x9D, 0x01, 0x2A, 0xFF, 0x3F, 0xFF, 0x3F};
    // Size marker of one 30000 x 30000 tile and one component, then the end of the codestream.
    static const unsigned char kHugeJ2k[] = {0xFF, 0x4F, 0xFF, 0x51, 0, 0x29, 0,    0,    0, 0,    0x75, 0x30,
                                             0,    0,    0x75, 0x30, 0, 0,    0,    0,    0, 0,    0,    0,
                                             0,    0,    0x75, 0x30, 0, 0,    0x75, 0x30, 0, 0,    0,    0,
                                             0,    0,    0,    0,    0, 1,    7,    1,    1, 0xFF, 0xD9};
    // 8-bit unencoded rows of 30000 x 30000 without a colour map.
    static const unsigned char kHugeRas[] = {0x59, 0xA6, 0x6A, 0x95, 0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 0, 0,
                                             0,    8,    0,    0,    0, 0, 0,    0,    0, 1, 0,    0,    0, 0,
                                             0,    0,    0,    0,    1, 2, 3,    4,    5, 6, 7,    8};
    // Taking the array by reference keeps its length, so sizeof gives the number of bytes; a
    // pointer would give its own size. The string is built with that length and so keeps zero
    // bytes.
    auto raw = [](const auto& bytes) {
        return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
    };
    // Loads `bytes` from a file as a grey mask.
    auto loadBytes = [](std::string bytes) {
        // The inner lambda owns a copy of the bytes, because it runs later, in a child, when the
        // argument of the outer one no longer exists.
        return [bytes](Env& e) {
            char path[] = "/tmp/nx_hostile_huge_XXXXXX";
            // Each call gets a file name of its own, so children that load at the same time do not
            // overwrite each other's file.
            const int fd = mkstemp(path);
            // A temporary file that cannot be written gives 9, which matches no expected result,
            // so the trouble shows up as a failure and not as a refused picture.
            if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                return 9;
            close(fd);
            const int rc = nxCustomMaskLoad(&e.prog, &e.mask, &e.out, path, 0);
            unlink(path);
            return rc;
        };
    };
    // The pictures declare 900 million pixels, about 900 MB at one byte each, in files of a few
    // dozen bytes, and are expected to be refused with -6. The extreme numbers, such as a hue of
    // 1.6e17 against an int limit near 2.1e9, are expected to succeed. A text holding zero bytes
    // needs an explicit length, as the 20 of the JPEG 2000 file does.
    const std::vector<Known> cases = {
        {"nxbLayerBlend without a record address",
         [](Env& e) { return layerBlend(e, &e.out, false); },  // a valid block: the checks reach the record
         -6},
        {"nxgColorSelectiveAdjust without a record address",
         [](Env& e) {
             const float v[6] = {1, 0, 0, 0, 0, 0};
             return nxgColorSelectiveAdjust(nullptr, &e.prog, &e.in, &e.out, v);
         },
         -6},
        {"nxHLSColorSpaceAdjust hue 1.6e17",
         [](Env& e) { return nxHLSColorSpaceAdjust(&e.prog, &e.in, &e.out, 1.6e17f, 30, 0.2f, 0.2f, 10); },
         1},
        {"nxLensAperture curvature 3.4e38",
         [](Env& e) { return nxLensAperture(&e.prog, &e.out, 15, 5, 3.4e38f, 0, 0, 0); }, 1},
        {"nxReflector falloff 3.4e38",
         [](Env& e) { return nxReflector(&e.prog, &e.in, &e.out, 2, 0.5f, 3.4e38f, 0.5f, 0); }, 1},
        {"nxCustomMaskLoad of a JPEG declaring 30000 x 30000", loadBytes(raw(kHugeJpeg)), -6},
        {"nxCustomMaskLoad of a WebP declaring 30000 x 30000", loadBytes(raw(kHugeWebp)), -6},
        {"nxCustomMaskLoad of a JPEG 2000 codestream declaring 30000 x 30000", loadBytes(raw(kHugeJ2k)), -6},
        {"nxCustomMaskLoad of a JPEG 2000 file declaring 30000 x 30000",
         loadBytes(std::string("\0\0\0\x0CjP  \r\n\x87\n\0\0\0\x37jp2c", 20) + raw(kHugeJ2k)), -6},
        {"nxCustomMaskLoad of a Sun raster declaring 30000 x 30000", loadBytes(raw(kHugeRas)), -6},
        {"nxCustomMaskLoad of a Radiance HDR declaring 30000 x 30000",
         loadBytes(std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 30000 +X 30000\n") +
                   std::string(16, 2)),
         -6},
        {"nxCustomMaskLoad of a PAM declaring 30000 x 30000",
         loadBytes(std::string("P7\nWIDTH 30000\nHEIGHT 30000\nDEPTH 1\nMAXVAL 255\nENDHDR\n") +
                   std::string(16, 0)),
         -6},
        {"nxCustomMaskLoad of a PFM declaring 30000 x 30000",
         loadBytes(std::string("PF\n30000 30000\n-1.0\n") + std::string(16, 0)), -6},
    };
    std::vector<Job> jobs;
    for (const Known& c : cases) {
        Job j;
        j.body = [&c] {
            Env e;
            return c.call(e);
        };
        jobs.push_back(std::move(j));
    }
    runJobs(jobs);
    for (size_t k = 0; k < jobs.size(); ++k) {
        const Result& r = jobs[k].result;
        EXPECT_EQ(r.outcome, Outcome::Returned) << cases[k].name << ": " << describe(r);
        // A wanted value of 0 switches this comparison off, so a case that must return exactly 0
        // cannot be expressed here.
        if (cases[k].expected) EXPECT_EQ(r.rc, cases[k].expected) << cases[k].name;
    }
}

// Seeded random campaign over the scalar arguments: extreme, NaN and infinite values never
// crash, hang or run away with memory.
TEST(HostileInput, ExtremeValuesStayBounded) {
    const auto cases = exportCases();
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    // Not a number, both infinities, the int limits, powers of two that overflow when multiplied,
    // a nearly zero value, the edges of byte and 16-bit ranges and two harmless fractions. Args
    // turns them into whatever type the export takes.
    const std::vector<double> extremes = {nan,  inf,          -inf,          0,       -1,    1e9,
                                          -1e9, 2147483647.0, -2147483648.0, 1 << 30, 1e-30, 255,
                                          256,  65535,        -300,          1e4,     3.5,   0.5};
    // The fixed seed and the plain modulo below repeat the same calls on each run. The generator
    // is shared by the exports, so a run limited to one of them draws other values than the full
    // run does.
    std::mt19937 rng(20261226);
    // Text that is not a number counts as 0 rounds, and the test then passes without a call.
    const int rounds = std::getenv("NX_HOSTILE_ROUNDS") ? std::atoi(std::getenv("NX_HOSTILE_ROUNDS")) : 80;
    std::vector<Job> jobs;
    std::vector<std::string> labels;
    for (int round = 0; round < rounds; ++round) {
        for (const ExportCase& c : cases) {
            if (c.defaults.empty()) continue;
            Args a = defaultsOf(c);
            std::string label = std::string(c.name) + "(";
            for (size_t k = 0; k < c.defaults.size(); ++k) {
                // An argument with a bounded list draws from that list only, because a size larger
                // than the real buffer would make a correct export read outside it.
                const std::vector<double>* pool = &extremes;
                for (const auto& b : c.bounded)
                    if (b.first == static_cast<int>(k)) pool = &b.second;
                // About one argument in three is replaced, so most calls mix valid and extreme
                // values and get past the first check. With five arguments, (2/3)^5 or about 13
                // percent of the calls keep their defaults entirely.
                if (rng() % 3 == 0) a.v[k] = (*pool)[rng() % pool->size()];
                // Six decimals are printed, so 1e-30 appears as 0.000000 in the label.
                label += (k ? ", " : "") + std::to_string(a.v[k]);
            }
            label += ")";
            Job j;
            // The arguments are copied into the job because they change with each pass of the
            // loop. The export's code is not judged later, since a drawn value may well be valid.
            j.body = [&c, a] {
                Env e;
                return c.call(e, a);
            };
            jobs.push_back(std::move(j));
            labels.push_back(label);
        }
    }
    runJobs(jobs);
    int failures = 0;
    for (size_t k = 0; k < jobs.size(); ++k) {
        const Result& r = jobs[k].result;
        // The count goes up for each bad outcome, but only the first 40 are printed; the total is
        // compared with 0 at the end, so the rest still fail the test.
        if (r.outcome != Outcome::Returned && ++failures <= 40) {
            ADD_FAILURE() << labels[k] << ": " << describe(r);
        }
    }
    EXPECT_EQ(failures, 0) << "of " << jobs.size() << " calls";
}

// Calls that used to end the process: each must come back, with the result it gives.
TEST(HostileInput, FormerCrashesReturn) {
    struct Case {
        std::string name;
        std::function<int()> call;
        int want;
    };
    // Returns a job that builds its own Env in the child. The inner capture is by value because
    // the three parameters are gone when the job runs.
    auto host = [](bool planar, bool icc, int which) {
        return [=] {
            Env e;
            Args a{};
            // A full-size buffer at scale 1, so the missing piece chosen by the first value is the
            // only irregular thing about the call.
            a.v[0] = which, a.v[1] = kW, a.v[2] = kH, a.v[3] = 1;
            return hostToQImage(e, a, planar, icc);
        };
    };
    std::vector<Case> cases;
    // Four exports with two cases each, and a third for the two that take a profile record, make
    // ten cases.
    for (int planar = 0; planar < 2; ++planar)
        for (int icc = 0; icc < 2; ++icc) {
            const std::string n =
                std::string(planar ? "Planar" : "") + "PSImage" + (icc ? "ICC" : "") + "2QImage";
            cases.push_back({n + " null record", host(planar, icc, 1), -1001});
            cases.push_back({n + " null pixels", host(planar, icc, 2), -1001});
            // Without a profile record the transform is skipped and the converted picture counts
            // as success, unlike a missing picture, which is an error.
            if (icc) cases.push_back({n + " null profile record", host(planar, icc, 3), 1});
        }
    cases.push_back({"psC1U15toU8 negative height",
                     [] {
                         // The buffers have their full size, so the height of -3 is the only odd
                         // value; it is taken as nothing to do and answered with 1.
                         std::vector<unsigned short> src(kW * kH, 20000);
                         std::vector<unsigned char> dst(kW * kH, 0);
                         return psC1U15toU8(src.data(), kW * 2, kW, -3, dst.data(), kW);
                     },
                     1});
    cases.push_back({"nxKeepCutToAlpha short second-image stride",
                     [] {
                         Env e;
                         // A row of the second image needs 40 * 4 = 160 bytes, so a stride of 4
                         // makes its rows overlap and has to be refused.
                         e.mp.image2Stride = 4;
                         return nxKeepCutToAlpha(&e.mp, 0);
                     },
                     -6});
    cases.push_back({"nxMaskBBox without counts",
                     [] {
                         Env e;
                         int x, w, y, h;
                         // The two counts are optional: null addresses are accepted and the box is
                         // still computed.
                         return nxMaskBBox(0, e.trimap.data(), kW, kW, kH, &x, &w, &y, &h, nullptr, nullptr,
                                           0, 255, 0);
                     },
                     1});
    cases.push_back({"nxGray2RGB into its colour source at a quarter of its size",
                     [] {
                         // The source was reshaped to the preview's size before its colour was read.
                         Env e;
                         NXPImage preview{};
                         // 40 / 4 by 32 / 4 gives a preview of 10 x 8, which agrees with the dec
                         // of 4 and the 40 x 32 source set below.
                         nxNXPImageReAlloc(&preview, IMTYPE_16S, kW / 4, kH / 4, 1);
                         std::memset(preview.plane[0], 0x20, static_cast<size_t>(preview.step) * (kH / 4));
                         preview.origImInfo = NXROI{4, 0, 0, kW, kH};
                         // Names the full-size colour picture as the preview's source. The same
                         // record is the output of the call, which is allowed here, whereas an
                         // output that is the grey input itself is refused in the alias test.
                         preview.owner = &e.in;
                         NXStepCache* c = nullptr;
                         const float strength = 1.0f;
                         return nxGray2RGB(&c, &e.prog, &preview, &e.in, &strength);
                     },
                     1});
    cases.push_back({"nxShowImageAlpha packed rows",
                     [] {
                         Env e;
                         unsigned char tint[3] = {255, 0, 0};
                         // Both strides are 0, meaning rows without padding: 160 bytes for the
                         // BGRA picture and 40 for the mask.
                         return nxShowImageAlpha(e.bgra.data(), 0, kW, kH, e.trimap.data(), 0, 200, 50, 3,
                                                 tint);
                     },
                     1});
    std::vector<Job> jobs;
    for (const Case& c : cases) {
        Job j;
        j.body = c.call;
        jobs.push_back(std::move(j));
    }
    runJobs(jobs);
    for (size_t k = 0; k < jobs.size(); ++k) {
        const Result& r = jobs[k].result;
        EXPECT_EQ(r.outcome, Outcome::Returned) << cases[k].name << ": " << describe(r);
        // Compared only for a child that came back, so a crash is reported once and not a second
        // time as a wrong result.
        if (r.outcome == Outcome::Returned) EXPECT_EQ(r.rc, cases[k].want) << cases[k].name;
    }
}

namespace {
// Any answer but 0 lets the work go on; 0 would ask the engine to stop and cut short the run whose
// position is being tested.
int keepGoing(int, int, void*) { return 1; }
}  // namespace

// A caller's progress record near the end of the int range: positions saturate, nothing wraps.
TEST(HostileInput, ProgressNearIntMaxStaysInRange) {
    const auto cases = exportCases();
    std::vector<Job> jobs;
    for (const ExportCase& c : cases) {
        Job j;
        j.body = [&c] {
            Env e;
            static int context = 0;
            // The context must not be null, because CStopProbe treats a callback without one as no
            // callback at all. Only three steps are left below INT_MAX, so an unchecked sum would
            // leave the int range almost at once.
            e.prog = NXProgress{INT_MAX, INT_MAX, keepGoing, &context, INT_MAX - 3};
            // The export's own result is ignored; only what the call did to the progress record
            // counts.
            c.call(e, defaultsOf(c));
            // A position that wrapped would be negative and fail this test; one that stopped at
            // INT_MAX passes.
            return e.prog.current >= INT_MAX - 3 ? 1 : 0;
        };
        jobs.push_back(std::move(j));
    }
    runJobs(jobs);
    for (size_t k = 0; k < jobs.size(); ++k) {
        EXPECT_EQ(jobs[k].result.outcome, Outcome::Returned)
            << cases[k].name << ": " << describe(jobs[k].result);
        EXPECT_EQ(jobs[k].result.rc, 1) << cases[k].name << ": the position went backwards";
    }
}
