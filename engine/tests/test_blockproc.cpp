/*
 * Checks how a plane is cut into overlapping tiles, handed out as float blocks with borders, and
 * blended back into an output plane. A walk is init, then getABlock and doneABlock in turn until
 * getABlock returns null; the kernel edits the block between the two calls. Expected values come
 * from the formulas worked out beside the tests, or from a second processor used as reference. The
 * later tests run one processor for each colour plane and the mask in lockstep, and compare the
 * concurrent walk with the sequential one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BlockProcP1.h"
#include "nxp/system.h"
#include "nxtest_mats.h"

using nxtest::thrownText;

namespace {

// The same seed gives the same plane, which lets tests rebuild their input at will. The upper
// bounds are exclusive, so the full sample range is covered, 255 and 32767 included. A type other
// than CV_8UC1 is filled with the 16-bit range.
cv::Mat randomPlane(int rows, int cols, int type, unsigned seed) {
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    if (type == CV_8UC1)
        rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    else
        rng.fill(m, cv::RNG::UNIFORM, -32768, 32768);
    return m;
}

// Walks the whole plane; `kernel` sees every block and the tile index.
int walk(CBlockProcP1& p, const std::function<void(cv::Mat&, int)>& kernel = nullptr) {
    // Returns the number of tiles visited. The processor must have been through init. Without a
    // kernel the blocks go back unchanged, which makes the walk an identity pass. Each block is
    // finished before the next is fetched, because doneABlock works on the tile that getABlock
    // handed out last.
    int n = 0;
    while (cv::Mat* blk = p.getABlock()) {
        if (kernel) kernel(*blk, n);
        p.doneABlock();
        ++n;
    }
    return n;
}

// Ranges are half open: with {215, 272}, row 215 is inside and row 272 is not.
bool inRanges(int v, const std::vector<std::pair<int, int>>& ranges) {
    for (auto& r : ranges)
        if (v >= r.first && v < r.second) return true;
    return false;
}

}  // namespace

// Here r16 goes to the next multiple of 16 even from an exact one, so 256 becomes 272 while 250
// becomes 256. The last tile is pulled back to end at the image edge: in the first case 3 * 243 =
// 729 would overshoot, so it starts at 1000 - 272 = 728.
TEST(BlockProcP1, TilePlanAndOriginsAlongARow) {
    struct Case {
        bool align16;
        int border, overlap, width, blockW;
        int tile, step, num;
        std::vector<int> origins;
    } cases[] = {
        // r16(256) = 272; n = int(728/272 + 0.85) + 1 = 4; step = 728/3 + 1 = 243; last flush at 728
        {true, 0, 0, 1000, 256, 272, 243, 4, {0, 243, 486, 728}},
        // B = 256, f = 0.875: n = int(744/224 + 0.85) + 1 = 5, step = 744/4 + 1 = 187
        {false, 8, 32, 1000, 272, 256, 187, 5, {0, 187, 374, 561, 744}},
        // 300 < int(1.5*256): one tile of r16(300), sticking out of the image
        {true, 0, 0, 300, 256, 304, 304, 1, {0}},
        // 384 <= 500 < 768: two tiles of r16(250) = 256, step r16(250) = 256, second flush at 244
        {true, 0, 0, 500, 256, 256, 256, 2, {0, 244}},
        // f = 0.875: 500 < int(448*1.5) = 672: tile r16(int(250/0.875)) = 288, step 256, last at 212
        {true, 0, 32, 500, 256, 288, 256, 2, {0, 212}},
        // no alignment and L <= B: one tile of B
        {false, 0, 0, 200, 256, 256, 256, 1, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width << " block " << c.blockW);
        // An empty output is accepted by init, so the plan can be studied without writing anything
        // back. With only 20 rows a single band is enough, which leaves the columns as the one
        // axis under test.
        cv::Mat in(20, c.width, CV_8UC1, cv::Scalar(7)), none;
        CBlockProcP1 p;
        ASSERT_EQ(p.init(in, none, c.blockW, c.blockW, c.align16, c.overlap, c.border, 0), 1);
        EXPECT_EQ(p.m_tileW, c.tile);
        EXPECT_EQ(p.m_stepX, c.step);
        EXPECT_EQ(p.m_numX, c.num);
        EXPECT_EQ(p.m_numY, 1);
        // The block can be larger than the size asked for: the first case requests 256 but its
        // aligned tile makes the block 272 wide.
        EXPECT_EQ(p.m_block.cols, c.tile + 2 * c.border);
        std::vector<int> xs;
        // m_x holds the origin of the current tile only between getABlock and the next fetch, so
        // it is recorded from inside the kernel.
        walk(p, [&](cv::Mat&, int) { xs.push_back(p.m_x); });
        EXPECT_EQ(xs, c.origins);
    }
}

TEST(BlockProcP1, BlocksShowTheTileWithReplicatedBorders) {
    // Every block, edge tiles included, shows input(clamp(y - b + r), clamp(x - b + c)) scaled.
    struct Case {
        // In the second case the inner size is 64 - 2 * 4 = 56 and the image is 20 wide, below
        // int(1.5 * 56) = 84. One tile of r16(20) = 32 results, and its columns 20 to 31 must
        // repeat image column 19.
        int type, rows, cols, block, border, overlap;
        bool align16;
        float scale;
    } cases[] = {
        {CV_8UC1, 150, 230, 80, 8, 10, false, 1.0f / 255.0f},
        {CV_16SC1, 90, 20, 64, 4, 0, true, 1.0f / 32767.0f},  // one tile wider than the image
        {CV_16SC1, 130, 170, 48, 3, 5, true, 1.0f / 32767.0f},
    };
    for (const Case& c : cases) {
        const cv::Mat in = randomPlane(c.rows, c.cols, c.type, 5);
        cv::Mat none;
        CBlockProcP1 p;
        p.init(in, none, c.block, c.block, c.align16, c.overlap, c.border, 0);
        int bad = 0;
        walk(p, [&](cv::Mat& blk, int) {
            for (int r = 0; r < blk.rows; ++r)
                for (int col = 0; col < blk.cols; ++col) {
                    // The block starts one border before the tile origin. With m_y = 0 and border
                    // 8, block row 3 maps to -5 and is clamped to image row 0.
                    const int y = std::clamp(p.m_y - c.border + r, 0, c.rows - 1);
                    const int x = std::clamp(p.m_x - c.border + col, 0, c.cols - 1);
                    const float v = c.type == CV_8UC1 ? in.at<uchar>(y, x) : in.at<short>(y, x);
                    // The tolerance leaves room for float rounding in the scaling but is far below
                    // one sample step, 1/32767 being about 3e-5.
                    if (std::fabs(blk.at<float>(r, col) - v * c.scale) > 1e-7f) ++bad;
                }
        });
        EXPECT_EQ(bad, 0) << "type " << c.type;
    }
}

TEST(BlockProcP1, IdentityWalkOverA16BitPlaneIsExactOutsideTheBandOverlaps) {
    // align16, block 272 with border 8 and overlap 32: inner B = 256, f = 0.875.
    // Columns: tile 272, n = 4, step 243 -> origins 0, 243, 486, 728.
    // Rows (700): tile 272, n = int(428/238 + 0.85) + 1 = 3, step 215 -> bands at 0, 215, 428;
    // band overlaps are rows [215, 272) and [428, 487), where the truncating blend may lose 1.
    const std::vector<std::pair<int, int>> rowOverlaps = {{215, 272}, {428, 487}};
    const cv::Mat src = randomPlane(700, 1000, CV_16SC1, 42);
    struct Case {
        int mode;
        bool inPlace;
    } cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << (c.inPlace ? " in place" : ""));
        cv::Mat in = src.clone();
        // Copying a cv::Mat header shares its pixels, so in the in-place case finished tiles land
        // in the very plane that later tiles are read from. The comparison therefore uses src,
        // which stays a separate copy.
        cv::Mat out = c.inPlace ? in : cv::Mat(700, 1000, CV_16SC1, cv::Scalar(0));
        CBlockProcP1 p;
        p.init(in, out, 272, 272, true, 32, 8, c.mode);
        EXPECT_EQ(p.m_numX * p.m_numY, 12);
        EXPECT_EQ(walk(p), 12);
        int exactMiss = 0, far = 0;
        for (int y = 0; y < 700; ++y)
            for (int x = 0; x < 1000; ++x) {
                // Both shorts are promoted to int before the subtraction, so even the largest
                // possible difference of 65535 does not overflow.
                const int d = std::abs(out.at<short>(y, x) - src.at<short>(y, x));
                // Keeping the earlier tile (mode 3) reproduces the input everywhere.
                if (d != 0 && (c.mode == 3 || !inRanges(y, rowOverlaps))) ++exactMiss;
                // Counted over the whole plane, band overlaps included: there the blend may be off
                // by one but no more.
                if (d > 1) ++far;
            }
        EXPECT_EQ(exactMiss, 0);
        EXPECT_EQ(far, 0);
    }
}

TEST(BlockProcP1, OverlapsBlendLinearlyOrKeepTheEarlierTile) {
    // Width (or height) 100, block 64, no border, overlap 16: B = 64, f = 0.75,
    // n = int(36/48 + 0.85) + 1 = 2, step 37, second tile flush at 36, overlap [36, 64) = 28.
    // Tile 0 is filled with 0.2 (51), tile 1 with 0.8 (204); ramp(k) = (k + 1)/29.
    for (bool vertical : {false, true})
        for (int mode : {0, 3}) {
            SCOPED_TRACE(::testing::Message() << (vertical ? "rows" : "columns") << " mode " << mode);
            cv::Mat in(vertical ? 100 : 10, vertical ? 10 : 100, CV_8UC1, cv::Scalar(0));
            cv::Mat out(in.size(), CV_8UC1, cv::Scalar(0));
            CBlockProcP1 p;
            p.init(in, out, 64, 64, false, 16, 0, mode);
            // setTo discards the input, so the result depends on nothing but the tile plan and the
            // blend. Written back to 8 bits, 0.2 * 255 = 51 and 0.8 * 255 = 204.
            EXPECT_EQ(walk(p, [](cv::Mat& blk, int n) { blk.setTo(n == 0 ? 0.2f : 0.8f); }), 2);
            for (int i = 0; i < 100; ++i) {
                int want;
                if (i < 36)
                    want = 51;
                else if (i >= 64)
                    want = 204;
                else if (mode == 3)
                    want = 51;
                else {
                    // At i = 37 the ramp is 2/29 and v = 51 + 306/29 = 61.55: columns round this
                    // to 62, rows cut it to 61. The weights never reach 0 or 1 inside the overlap,
                    // since the first is 1/29 and the last 28/29.
                    const double v = 51 + 153.0 * (i - 35) / 29.0;
                    want = vertical ? int(v) : int(std::lround(v));  // bands truncate, tiles round
                }
                // The short side of 10 fits in one tile, so index 3 stands for any line across the
                // overlap.
                const int got = vertical ? out.at<uchar>(i, 3) : out.at<uchar>(3, i);
                EXPECT_EQ(got, want) << "at " << i;
            }
        }
}

// Samples are scaled before they are stored, so 2.0 becomes 65534 in 16 bits and -0.5 becomes
// -127.5 in 8 bits, and both must stop at the end of the range instead of wrapping around.
TEST(BlockProcP1, WriteBackSaturatesAndAnEmptyOutputWritesNothing) {
    struct Case {
        int type;
        float value;
        int want;
    } cases[] = {
        {CV_16SC1, 2.0f, 32767}, {CV_16SC1, -2.0f, -32768}, {CV_8UC1, 1.5f, 255}, {CV_8UC1, -0.5f, 0}};
    for (const Case& c : cases) {
        // one band (20 rows), so only the rounding column blend meets the saturated values
        cv::Mat in(20, 50, c.type, cv::Scalar(3)), out(20, 50, c.type, cv::Scalar(9));
        CBlockProcP1 p;
        p.init(in, out, 32, 32, false, 4, 2, 0);
        walk(p, [&](cv::Mat& blk, int) { blk.setTo(c.value); });
        double lo, hi;
        cv::minMaxLoc(out, &lo, &hi);
        // Equal minimum and maximum mean that the whole plane has the wanted value. The output
        // started at 9, which no case expects, so a pixel that was never written would show.
        EXPECT_EQ(lo, c.want);
        EXPECT_EQ(hi, c.want);
    }
    cv::Mat in(40, 50, CV_8UC1, cv::Scalar(3)), none;
    const cv::Mat before = in.clone();
    CBlockProcP1 p;
    // With an empty output the walk still visits the full tile count, and whatever the kernel puts
    // in a block must not reach the input plane.
    p.init(in, none, 32, 32, false, 4, 2, 0);
    const int n = walk(p, [](cv::Mat& blk, int) { blk.setTo(0.9f); });
    EXPECT_EQ(n, p.m_numX * p.m_numY);
    EXPECT_EQ(cv::countNonZero(in != before), 0);
}

TEST(BlockProcP1, WrapModeBlendsTheBorderTowardTheBlurredOppositeEdge) {
    // Border b: blur k = (b/2)*2 + 3, sigma 0.2k, stacks of h = b + k/2 rows (columns) from
    // each side; border row i keeps max(0, i - 1 - b/4)/(b - b/4) of its own value. For b = 8
    // that is k = 11, h = 13 and rows 0..3 fully blurred, 4..7 keeping 1/6, 2/6, 3/6, 4/6.
    struct Case {
        int block, border, overlap;
    } cases[] = {{96, 8, 16}, {256, 50, 103}};
    const cv::Mat in = randomPlane(420, 380, CV_8UC1, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "border " << c.border);
        // k is odd, as GaussianBlur requires. h adds half a kernel to the border so that the
        // reflected outer ends of the stack cannot influence the rows taken from it: the outermost
        // one used is h - b = k/2, and its kernel just reaches row 0. For b = 50 this gives k = 53
        // and h = 76.
        const int b = c.border, k = (b / 2) * 2 + 3, h = b + k / 2, R = c.block, K = c.block;
        const double sigma = 0.2 * k;
        // The own share of a pixel grows toward the tile but stops short of 1. For b = 50 the
        // first 14 rows are fully blurred and row 49 keeps 36/38.
        auto weight = [&](int i) { return std::max(0, i - 1 - b / 4) / double(b - b / 4); };
        if (b == 8) {
            EXPECT_NEAR(weight(4), 1 / 6.0, 1e-12);
            EXPECT_NEAR(weight(7), 4 / 6.0, 1e-12);
        }
        cv::Mat none;
        CBlockProcP1 plain, wrap;
        plain.init(in, none, c.block, c.block, false, c.overlap, b, 0);
        wrap.init(in, none, c.block, c.block, false, c.overlap, b, 1);
        int tiles = 0;
        while (cv::Mat* a = plain.getABlock()) {
            // The two processors differ in mode alone, so their plans agree and they must be
            // advanced together to compare the same tile.
            cv::Mat* w = wrap.getABlock();
            ASSERT_NE(w, nullptr);
            // The reference is built on a copy because the untouched plain block is needed again
            // for the check of the inner area.
            cv::Mat ref = a->clone();
            cv::Mat st, T;  // rows: last h rows over the first h rows, blurred
            // Stacking the last rows above the first makes the opposite edges neighbours, with the
            // seam at row h. Top row i is then stack row h + i, and bottom row R - 1 - i is stack
            // row h - 1 - i. For b = 8 the top border starts at stack row 13 and the bottom border
            // is read upward from row 12.
            cv::vconcat(ref.rowRange(R - h, R), ref.rowRange(0, h), st);
            cv::GaussianBlur(st, T, cv::Size(k, k), sigma, sigma, cv::BORDER_REFLECT_101);
            for (int i = 0; i < b; ++i)
                for (int col = 0; col < K; ++col) {
                    float& top = ref.at<float>(i, col);
                    float& bot = ref.at<float>(R - 1 - i, col);
                    top = float((1 - weight(i)) * T.at<float>(h + i, col) + weight(i) * top);
                    bot = float((1 - weight(i)) * T.at<float>(h - 1 - i, col) + weight(i) * bot);
                }
            cv::Mat sc, M;
            // The columns are stacked from the block whose top and bottom borders are already
            // blended, so the corners receive both passes. Doing the columns first would give
            // other corner values.
            cv::hconcat(ref.colRange(K - h, K), ref.colRange(0, h), sc);
            cv::GaussianBlur(sc, M, cv::Size(k, k), sigma, sigma, cv::BORDER_REFLECT_101);
            for (int r = 0; r < R; ++r)
                for (int i = 0; i < b; ++i) {
                    float& left = ref.at<float>(r, i);
                    float& right = ref.at<float>(r, K - 1 - i);
                    left = float((1 - weight(i)) * M.at<float>(r, h + i) + weight(i) * left);
                    right = float((1 - weight(i)) * M.at<float>(r, h - 1 - i) + weight(i) * right);
                }
            EXPECT_LT(cv::norm(ref, *w, cv::NORM_INF), 1e-5) << "tile " << tiles;
            const cv::Rect inner(b, b, K - 2 * b, R - 2 * b);  // the tile itself is untouched
            // Exact equality is required here, unlike in the borders: the wrap must not touch
            // pixels that belong to the tile.
            EXPECT_EQ(cv::norm((*a)(inner), (*w)(inner), cv::NORM_INF), 0.0);
            plain.doneABlock();
            wrap.doneABlock();
            ++tiles;
        }
        EXPECT_EQ(tiles, plain.m_numX * plain.m_numY);
    }

    // Without a border the wrap mode changes nothing.
    CBlockProcP1 p0, p1;
    cv::Mat none;
    p0.init(in, none, 64, 64, false, 8, 0, 0);
    p1.init(in, none, 64, 64, false, 8, 0, 1);
    EXPECT_EQ(cv::norm(*p0.getABlock(), *p1.getABlock(), cv::NORM_INF), 0.0);
}

TEST(BlockProcP1, FailuresAreThrownAsTexts) {
    cv::Mat in8(50, 60, CV_8UC1, cv::Scalar(1)), none;
    struct Case {
        // Each entry runs one call sequence that must throw. The whole message is compared, so a
        // reworded text in the class needs the same change here.
        std::function<void()> run;
        const char* text;
    } cases[] = {
        {[] {
             cv::Mat in(10, 10, CV_16UC1), o;
             CBlockProcP1().init(in, o, 32, 32, false, 0, 0, 0);
         },
         "CBlockProcP1::init - m_in.type() != CV_8UC1 && m_in.type() != CV_16SC1"},
        {[&] {
             cv::Mat o(50, 61, CV_8UC1);
             CBlockProcP1().init(in8, o, 32, 32, false, 0, 0, 0);
         },
         "CBlockProcP1::init - in and out is not the same size and out is not empty"},
        {[&] {
             cv::Mat o(50, 60, CV_16SC1);
             CBlockProcP1().init(in8, o, 32, 32, false, 0, 0, 0);
         },
         "CBlockProcP1::init - in and out differ in type"},
        // an overlap as wide as the inner block would never advance
        {[&] { CBlockProcP1().init(in8, none, 32, 32, false, 16, 8, 0); },
         "CBlockProcP1::init - tile step < 1 (need 0 <= overlap < block size - 2*border)"},
        {[&] { CBlockProcP1().init(in8, none, 32, 32, true, 40, 0, 0); },
         "CBlockProcP1::init - tile step < 1 (need 0 <= overlap < block size - 2*border)"},
        {[&] { CBlockProcP1().init(in8, none, 32, 32, false, 0, -1, 0); },
         "CBlockProcP1::init - tile step < 1 (need 0 <= overlap < block size - 2*border)"},
        {[] {
             // An image without pixels gets through init; the failure appears only when the first
             // block is filled.
             cv::Mat e(0, 0, CV_8UC1), o;
             CBlockProcP1 p;
             p.init(e, o, 32, 32, true, 0, 0, 0);
             p.getABlock();
         },
         "CBlockProcP1::convertBlkDupBorder - roiSize < 1"},
        {[] {
             cv::Mat m(4, 4, CV_8UC1);
             CBlockProcP1::imageExtendBorder(m, 1, 1, 1, 1);
         },
         "CBlockProcP1::imageExtendBorder - inOut.type()!=CV_32FC1"},
        {[&] {  // a tile skipped without doneABlock leaves a gap in the band
             cv::Mat in(20, 100, CV_8UC1, cv::Scalar(1)), o(20, 100, CV_8UC1);
             CBlockProcP1 p;
             p.init(in, o, 32, 32, false, 0, 0, 0);
             p.getABlock();
             p.doneABlock();
             p.getABlock();
             p.getABlock();
             p.doneABlock();
         },
         "CBlockProcP1::doneABlock - ovlpX < 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(thrownText(c.run), c.text);
}

TEST(BlockProcP1, ImageExtendBorderReplicatesRowsThenColumns) {
    // The zeros form a one-pixel rim around a 2 x 3 interior. Each rim pixel takes the nearest
    // interior value, so the corners become 1, 3, 4 and 6.
    cv::Mat m = (cv::Mat_<float>(4, 5) << 0, 0, 0, 0, 0,  //
                 0, 1, 2, 3, 0,                           //
                 0, 4, 5, 6, 0,                           //
                 0, 0, 0, 0, 0);
    CBlockProcP1::imageExtendBorder(m, 1, 1, 1, 1);
    const cv::Mat want = (cv::Mat_<float>(4, 5) << 1, 1, 2, 3, 3,  //
                          1, 1, 2, 3, 3,                           //
                          4, 4, 5, 6, 6,                           //
                          4, 4, 5, 6, 6);
    EXPECT_EQ(cv::norm(m, want, cv::NORM_INF), 0.0);
}

TEST(BlockProcP1, CopiesOfAFreshProcessorWalkOnTheirOwn) {
    const cv::Mat a = randomPlane(60, 70, CV_16SC1, 1), b = randomPlane(60, 70, CV_16SC1, 2);
    // The outputs start with undefined contents, so the final comparisons also depend on the tiles
    // covering both planes completely.
    cv::Mat oa(60, 70, CV_16SC1), ob(60, 70, CV_16SC1);
    // The vector is filled with copies of one processor that has not been through init.
    // Interleaving the two walks then shows whether such copies share position or buffers: a
    // shared state would mix the planes or skip tiles.
    std::vector<CBlockProcP1> procs(2, CBlockProcP1());
    procs[0].init(a, oa, 32, 32, false, 4, 2, 0);
    procs[1].init(b, ob, 32, 32, false, 4, 2, 0);
    while (procs[0].getABlock()) {
        ASSERT_NE(procs[1].getABlock(), nullptr);
        procs[0].doneABlock();
        procs[1].doneABlock();
    }
    // Both planes have the same size and settings, so the second walk must run out together with
    // the first.
    EXPECT_EQ(procs[1].getABlock(), nullptr);
    // each output follows its own input (band overlaps may lose 1 to truncation)
    EXPECT_LE(cv::norm(oa, a, cv::NORM_INF), 1.0);
    EXPECT_LE(cv::norm(ob, b, cv::NORM_INF), 1.0);
}

namespace {

// An image record with its own pixels. The plane pointers in img refer to the buffers held by
// planes, so they are valid only while those matrices live. Growing the vector moves matrix
// headers but not pixel buffers, so pointers taken earlier in the loop stay good.
struct Record {
    std::vector<cv::Mat> planes;
    NXPImage img{};
    Record(int type, int numPlane, int w, int h, unsigned seed = 0) {
        img.type = type;
        img.numPlane = numPlane;
        img.width = w;
        img.height = h;
        img.step = 0;  // tightly packed rows
        for (int i = 0; i < numPlane; ++i) {
            // Each plane gets its own seed, so mixed-up planes do not go unnoticed. A freshly
            // allocated matrix has no row padding, which matches the step of 0.
            planes.push_back(randomPlane(h, w, type == IMTYPE_8U ? CV_8UC1 : CV_16SC1, seed + i));
            img.plane[i] = planes.back().data;
        }
    }
};

}  // namespace

TEST(BlockProcNXP, RecordChecks) {
    const char* typeMsg = "CBlockProcNXP::init - in_p->type != out_p->type || in_p->type != IMTYPE_16S";
    const char* planeMsg = "CBlockProcNXP::init - in_p->numPlane != out_p->numPlane || in_p->numPlane != 1";
    const char* maskMsg = "CBlockProcNXP::init - mask_p->type != IMTYPE_8U || mask_p->numPlane != 1";
    // Input and output must both be 16-bit and agree on 1 or 3 planes; 2, 4 or unequal counts are
    // refused. A mask is optional, and when given it must be a single 8-bit plane of the same
    // size.
    struct Case {
        int inType, inPlanes, outType, outPlanes;
        int maskType, maskPlanes, maskW;  // maskPlanes 0: no mask
        const char* text;                 // null: accepted
        int numPlane;
    } cases[] = {
        {IMTYPE_16S, 1, IMTYPE_16S, 1, 0, 0, 0, nullptr, 1},
        {IMTYPE_16S, 3, IMTYPE_16S, 3, 0, 0, 0, nullptr, 3},
        {IMTYPE_16S, 3, IMTYPE_16S, 3, IMTYPE_8U, 1, 40, nullptr, 3},
        {IMTYPE_16S, 2, IMTYPE_16S, 2, 0, 0, 0, planeMsg, 0},
        {IMTYPE_16S, 4, IMTYPE_16S, 4, 0, 0, 0, planeMsg, 0},
        {IMTYPE_16S, 3, IMTYPE_16S, 1, 0, 0, 0, planeMsg, 0},
        {IMTYPE_8U, 1, IMTYPE_8U, 1, 0, 0, 0, typeMsg, 0},
        {IMTYPE_16S, 1, IMTYPE_8U, 1, 0, 0, 0, typeMsg, 0},
        {IMTYPE_16S, 1, IMTYPE_16S, 1, IMTYPE_8U, 2, 40, maskMsg, 0},
        {IMTYPE_16S, 1, IMTYPE_16S, 1, IMTYPE_16S, 1, 40, maskMsg, 0},
        // the mask processor must walk the same tiles as the colour planes
        {IMTYPE_16S, 1, IMTYPE_16S, 1, IMTYPE_8U, 1, 41, "CBlockProcNXP::init - mask size differs from in_p",
         0},
    };
    for (const Case& c : cases) {
        Record in(c.inType, c.inPlanes, 40, 30), out(c.outType, c.outPlanes, 40, 30);
        // Built even for the cases without a mask, where it has no planes and a null pointer is
        // passed instead.
        Record mask(c.maskType, c.maskPlanes, c.maskW, 30);
        CBlockProcNXP f;
        const std::string t = thrownText(
            [&] { f.init(&in.img, c.maskPlanes ? &mask.img : nullptr, &out.img, 32, 32, true, 4, 2, 0); });
        // thrownText yields an empty string when nothing was thrown, which is how an accepted
        // record is recognised.
        EXPECT_EQ(t, c.text ? c.text : "") << c.inPlanes << " planes, mask " << c.maskPlanes;
        // The mask is not counted, so three colour planes with a mask still report 3. After a
        // refused init the count is 0.
        EXPECT_EQ(f.m_numPlane, c.numPlane);
    }
    Record in(IMTYPE_16S, 1, 40, 30), out(IMTYPE_16S, 1, 40, 30);
    out.img.plane[0] = nullptr;
    CBlockProcNXP f;
    EXPECT_EQ(thrownText([&] { f.init(&in.img, nullptr, &out.img, 32, 32, true, 4, 2, 0); }),
              "CBlockProcNXP::init - plane is null");
}

TEST(BlockProcNXP, LockstepWalkOverColourPlanesAndMask) {
    const int w = 300, h = 200;
    Record in(IMTYPE_16S, 3, w, h, 20), out(IMTYPE_16S, 3, w, h, 30), mask(IMTYPE_8U, 1, w, h, 40);
    // Dividing in place keeps the pixel buffer, so the pointers already stored in the record see
    // the halved values.
    for (auto& p : in.planes) p /= 2;  // the engine's 15-bit range
    CBlockProcNXP f;
    f.init(&in.img, &mask.img, &out.img, 128, 128, true, 16, 4, 0);
    ASSERT_EQ(f.m_numPlane, 3);
    int tiles = 0, maskMiss = 0;
    for (;;) {
        cv::Mat* blk[4];
        // Processors 0 to 2 carry the colour planes and 3 the mask. All four fetch before any of
        // them finishes, so the kernel has the same tile of each plane at hand together.
        for (int i = 0; i < 4; ++i) blk[i] = f.m_proc[i].getABlock();
        if (!blk[0]) break;
        for (int i = 1; i < 4; ++i) {
            ASSERT_NE(blk[i], nullptr);
            EXPECT_EQ(f.m_proc[i].m_x, f.m_proc[0].m_x);
            EXPECT_EQ(f.m_proc[i].m_y, f.m_proc[0].m_y);
        }
        // the mask block carries mask/255 at the tile's pixels
        const int b = f.m_proc[0].m_border, x0 = f.m_proc[0].m_x, y0 = f.m_proc[0].m_y;
        for (int r = 0; r < f.m_proc[0].m_tileH && y0 + r < h; ++r)
            for (int c = 0; c < f.m_proc[0].m_tileW && x0 + c < w; ++c)
                if (blk[3]->at<float>(b + r, b + c) !=
                    mask.planes[0].at<uchar>(y0 + r, x0 + c) * (1.0f / 255.0f))
                    ++maskMiss;
        // swap red and blue
        cv::Mat t = blk[0]->clone();
        blk[2]->copyTo(*blk[0]);
        t.copyTo(*blk[2]);
        // The mask processor is finished too, although its block was only read, so that the four
        // walks stay on the same tile.
        for (int i = 0; i < 4; ++i) f.m_proc[i].doneABlock();
        ++tiles;
    }
    EXPECT_EQ(tiles, f.m_proc[0].m_numX * f.m_proc[0].m_numY);
    EXPECT_EQ(maskMiss, 0);
    // The swap done in the blocks must appear in the planes, again within the one step that
    // truncation in band overlaps may cost.
    EXPECT_LE(cv::norm(out.planes[0], in.planes[2], cv::NORM_INF), 1.0);
    EXPECT_LE(cv::norm(out.planes[1], in.planes[1], cv::NORM_INF), 1.0);
    EXPECT_LE(cv::norm(out.planes[2], in.planes[0], cv::NORM_INF), 1.0);
}

TEST(BlockProcP1, ConcurrentWalkEqualsTheSequentialWalk) {
    // Same plan, borders and blends as getABlock / doneABlock, for both sample types, the
    // blending modes and block groups from one band to all bands at once; a kernel that is not
    // the identity so that blends show. Left-out tiles may differ only inside their own area.
    // A sparse walk gives the same there without reading the input outside the blocks it
    // processes (poisoned here).
    struct Case {
        // A 40 x 40 float block takes 1600 * 4 bytes, so 3 * 1600 * 4 is the size of three such
        // blocks.
        int type, mode, blockW, blockH, overlap, border;
        std::size_t groupBytes;
        bool skip, sparse;
    } cases[] = {
        {CV_16SC1, 1, 64, 48, 9, 5, 0, false, false},       {CV_16SC1, 1, 64, 48, 9, 5, 1, false, false},
        {CV_8UC1, 0, 40, 40, 12, 3, 3 * 1600 * 4, false, false}, {CV_16SC1, 3, 40, 56, 7, 0, 1, false, false},
        {CV_16SC1, 1, 64, 48, 9, 5, 1, true, false},        {CV_8UC1, 1, 48, 48, 20, 6, 0, true, false},
        {CV_16SC1, 1, 64, 48, 9, 5, 1, true, true},         {CV_16SC1, 1, 64, 48, 9, 5, 0, true, true},
        {CV_8UC1, 0, 40, 40, 12, 3, 3 * 1600 * 4, true, true}, {CV_16SC1, 3, 40, 56, 7, 0, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " mode " << c.mode << " " << c.blockW << "x" << c.blockH
                                          << " group " << c.groupBytes << (c.skip ? " skip" : "")
                                          << (c.sparse ? " sparse" : ""));
        const cv::Mat in = randomPlane(157, 213, c.type, 5);
        // The kernel changes only the block it is given and keeps no state, so several workers can
        // run it at once.
        auto kernel = [](cv::Mat& blk) {
            for (int r = 0; r < blk.rows; ++r)
                for (int x = 0; x < blk.cols; ++x) blk.at<float>(r, x) = 0.8f * blk.at<float>(r, x) + 0.1f;
        };
        cv::Mat seq = cv::Mat::zeros(in.size(), c.type);
        CBlockProcP1 a;
        a.init(in, seq, c.blockW, c.blockH, false, c.overlap, c.border, c.mode);
        walk(a, [&](cv::Mat& blk, int) { kernel(blk); });
        // About a third of the tiles are left out.
        std::vector<cv::Rect> skipped;
        // Keeps a tile unless x / 7 + y / 5 is divisible by 3, so the tile at (0, 0) is left out.
        // The rule is written out again for blockSources and for the walk inside the team, because
        // this version also records what it skips; the three must stay identical.
        auto needed = [&](const cv::Rect& t) {
            const bool keep = !c.skip || (t.x / 7 + t.y / 5) % 3 != 0;
            if (!keep) {
#pragma omp critical
                // Appending to a vector from several threads is a data race, hence the critical
                // section.
                skipped.push_back(t);
            }
            return keep;
        };
        // Starts from 77 where the sequential output starts from 0, so a pixel the concurrent walk
        // fails to write cannot pass by both sides keeping the same fill.
        cv::Mat par(in.size(), c.type, cv::Scalar(77));
        cv::Mat source = in;
        if (c.sparse) {
            // A separate processor with the same settings reports which input areas the kept tiles
            // will read. Different settings would mark the wrong pixels as readable.
            CBlockProcP1 plan;
            plan.init(in, par, c.blockW, c.blockH, false, c.overlap, c.border, c.mode);
            cv::Mat read(in.size(), CV_8UC1, cv::Scalar(0));
            for (const cv::Rect& r : plan.blockSources([&](const cv::Rect& t) {
                     return !c.skip || (t.x / 7 + t.y / 5) % 3 != 0;
                 }))
                read(r).setTo(1);
            // source still shares its pixels with in, so it is cloned before the poison is
            // written. What lies outside the marked areas is set to an end of the sample range, so
            // that a stray read distorts the result.
            source = in.clone();
            source.setTo(cv::Scalar(c.type == CV_8UC1 ? 255 : -32768), read == 0);
        }
        CBlockProcP1 b;
        b.init(source, par, c.blockW, c.blockH, false, c.overlap, c.border, c.mode);
        const std::vector<cv::Range> rows = b.walkConcurrent([&](cv::Mat& blk, int) { kernel(blk); }, needed,
                                                             c.groupBytes, c.sparse);
        // Marks the area of the skipped tiles, overlaps included: the sequential walk blended
        // those tiles in there, so the two results may rightly differ.
        cv::Mat free = cv::Mat::zeros(in.size(), CV_8UC1);
        for (const cv::Rect& t : skipped) free(t).setTo(1);
        if (!c.skip) {
            // With no tile left out, the rows reported as written must form one single range over
            // the full height.
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0], cv::Range(0, in.rows));
        }
        int bad = 0;
        for (int y = 0; y < in.rows; ++y)
            for (int x = 0; x < in.cols; ++x) {
                if (free.at<uchar>(y, x)) continue;
                const double u = c.type == CV_8UC1 ? seq.at<uchar>(y, x) : seq.at<short>(y, x);
                const double v = c.type == CV_8UC1 ? par.at<uchar>(y, x) : par.at<short>(y, x);
                // A mismatch adds 1. No tolerance is given, so the blends must round and truncate
                // exactly as in the sequential walk.
                bad += u != v;
            }
        EXPECT_EQ(bad, 0);
        if (c.skip) {
            // Guards the test itself: if the rule stopped skipping tiles, these cases would prove
            // nothing.
            EXPECT_FALSE(skipped.empty());
        }
        // Started from inside a loop that holds the workers, the walk's steps become the team's
        // tasks: the same output, and worker numbers within the team.
        cv::Mat inTeam(in.size(), c.type, cv::Scalar(77));
        CBlockProcP1 d;
        d.init(source, inTeam, c.blockW, c.blockH, false, c.overlap, c.border, c.mode);
        // Both are atomic because the kernel may run on several threads of the team at once. The
        // -1 lies below any worker number, so the first block replaces it.
        std::atomic<int> topWorker{-1}, slots{0};
#pragma omp parallel num_threads(4)
#pragma omp single
        {
            // Asked inside the parallel region, since this is the team whose worker numbers it has
            // to bound. One thread starts the walk while the others wait at the end of the single
            // block, where they can pick up its tasks.
            slots = nxpWorkerSlots();
            d.walkConcurrent(
                [&](cv::Mat& blk, int worker) {
                    // Keeps the highest worker number seen. If another thread changes topWorker in
                    // between, the exchange fails and reloads top, and the loop tries again only
                    // while this worker is still higher.
                    for (int top = topWorker;
                         worker > top && !topWorker.compare_exchange_weak(top, worker);) {
                    }
                    kernel(blk);
                },
                [&](const cv::Rect& t) { return !c.skip || (t.x / 7 + t.y / 5) % 3 != 0; }, c.groupBytes,
                c.sparse);
        }
        EXPECT_EQ(cv::norm(inTeam, par, cv::NORM_INF), 0.0);
        // Worker numbers count from 0, so the highest must stay below the slot count; a caller can
        // then size per-worker storage by the slots.
        EXPECT_LT(topWorker, slots);
    }
}
