// Host-image block processors over CV_8UC3 / CV_16UC3 matrices.
#include <gtest/gtest.h>

#include <array>

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "BlockProcPS.h"
#include "nxtest_mats.h"

namespace {

cv::Mat randomHost(int rows, int cols, int type, unsigned seed) {
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    // The upper bound is exclusive, so 8-bit samples cover 0..255 and 16-bit ones 0..32768, the
    // full-scale value itself included.
    rng.fill(m, cv::RNG::UNIFORM, 0, type == CV_8UC3 ? 256 : 32769);
    return m;
}

// Largest difference between a and b, and whether rows outside `rowOverlap` are exact.
struct Diff {
    int maxAll = 0, maxOutsideRowOverlaps = 0;
};
// Drives p through its whole walk, passing each block to k if one is given, then compares out with
// in. The position members describe the current tile between getABlock and doneABlock, so they are
// read before the block is handed back. With k null the blocks return untouched, and a difference
// can only come from the processor's own conversion and merging.
template <typename P>
Diff walkIdentity(P& p, const cv::Mat& in, const cv::Mat& out,
                  const std::function<void(cv::Mat*)>& k = nullptr) {
    std::vector<std::pair<int, int>> rowOverlaps;
    int lastEnd = 0;
    while (cv::Mat* b = p.getABlock()) {
        if (k) k(b);
        // At the first tile of a row lastEnd still holds the clipped bottom of the row before, so
        // this test must precede the update below. If that row ended at 192 and this one starts at
        // 144, rows 144 to 191 are noted as covered twice.
        if (p.m_x == 0 && p.m_y > 0 && lastEnd > p.m_y) rowOverlaps.push_back({p.m_y, lastEnd});
        if (p.m_x == 0) lastEnd = std::min(p.m_h, p.m_y + p.m_tileH);
        p.doneABlock();
    }
    Diff d;
    cv::Mat a, b;
    // Spreading the channels over columns keeps the row numbers valid for rowOverlaps, and signed
    // 32-bit values let the subtraction go negative without wrapping.
    in.reshape(1).convertTo(a, CV_32S);
    out.reshape(1).convertTo(b, CV_32S);
    for (int y = 0; y < a.rows; ++y) {
        bool inOv = false;
        for (auto& r : rowOverlaps) inOv |= y >= r.first && y < r.second;
        for (int x = 0; x < a.cols; ++x) {
            const int e = std::abs(a.at<int>(y, x) - b.at<int>(y, x));
            d.maxAll = std::max(d.maxAll, e);
            if (!inOv) d.maxOutsideRowOverlaps = std::max(d.maxOutsideRowOverlaps, e);
        }
    }
    return d;
}

}  // namespace

TEST(BlockProcPS, IdentityWalksAreExactOutsideRowOverlaps) {
    for (int type : {CV_8UC3, CV_16UC3})
        for (bool planar : {true, false})
            for (bool align : {true, false}) {
                const cv::Mat in = randomHost(700, 1000, type, 5);
                cv::Mat out(in.size(), type, cv::Scalar::all(0));
                CBlockProcPS p(planar);
                p.init(in, out, align, 256, 192, 0.25f);
                const Diff d = walkIdentity(p, in, out);
                // Rows covered by a single tile row must come back exactly, even where tiles
                // overlap sideways; rows shared by two tile rows may be off by one step.
                EXPECT_EQ(d.maxOutsideRowOverlaps, 0) << type << planar << align;
                EXPECT_LE(d.maxAll, 1) << type << planar << align;
            }
}

TEST(BlockProcPS, SamplesArriveScaledAndSixteenBitResultsClampAtFullScale) {
    cv::Mat in8(4, 4, CV_8UC3, cv::Scalar::all(255)), out8(4, 4, CV_8UC3, cv::Scalar::all(0));
    CBlockProcPS p8(true);
    p8.init(in8, out8, false, 64, 64, 0.25f);
    cv::Mat* b = p8.getABlock();
    ASSERT_NE(b, nullptr);
    // 8-bit samples are divided by 256, not 255: 255 / 256 = 0.99609375, which a float holds
    // exactly, so strict equality works.
    EXPECT_EQ(b[0].at<float>(0, 0), 0.99609375f);
    EXPECT_EQ(b[2].at<float>(63, 63), 0.99609375f);  // replicated past the image
    p8.doneABlock();
    EXPECT_EQ(out8.at<cv::Vec3b>(3, 3), cv::Vec3b(255, 255, 255));

    cv::Mat in16(4, 4, CV_16UC3, cv::Scalar::all(32768)), out16(4, 4, CV_16UC3, cv::Scalar::all(0));
    CBlockProcPS p16(false);
    p16.init(in16, out16, false, 64, 64, 0.25f);
    b = p16.getABlock();
    EXPECT_EQ(b[0].at<cv::Vec3f>(0, 0)[1], 1.0f);
    // In the interleaved layout b[0] carries all three channels. 1.5 * 32768 = 49152 would still
    // fit in 16 unsigned bits, so the 32768 expected below proves a clamp at full scale, not the
    // saturation of the type.
    b[0] *= 1.5f;  // above the host's full intensity
    p16.doneABlock();
    EXPECT_EQ(out16.at<cv::Vec3w>(2, 2)[0], 32768);
    EXPECT_EQ(p16.getABlock(), nullptr);
}

TEST(BlockProcPS, ReaderAliasWalksWithoutMerging) {
    // 100 x 60, 64 x 64 blocks, align16, overlap 0.25: two 80-wide tiles at x = 0 and 20, one
    // 64-high tile whose last 4 rows repeat the last image row.
    cv::Mat in = randomHost(60, 100, CV_8UC3, 3);
    CBlockReaderC3 r(true);
    ASSERT_EQ(r.init(in, cv::Mat(), true, 64, 64, 0.25f), 1);
    std::vector<int> xs;
    // The reader moves on at each getABlock, with no doneABlock in between.
    while (cv::Mat* b = r.getABlock()) {
        xs.push_back(r.m_x);
        EXPECT_EQ(b[0].cols, 80);
        EXPECT_EQ(b[0].rows, 64);
        // Tile row 63 lies below the last image row, 59, and must repeat it; tile column 5 is
        // image column m_x + 5.
        EXPECT_EQ(b[1].at<float>(63, 5), in.at<cv::Vec3b>(59, r.m_x + 5)[1] / 256.0f);
    }
    EXPECT_EQ(xs, (std::vector<int>{0, 20}));
    cv::Mat grey(60, 100, CV_8UC1);
    CBlockReaderC3 g(false);
    g.init(grey, cv::Mat(), true, 64, 64, 0.25f);
    EXPECT_EQ(g.getABlock(), nullptr);
}

TEST(BlockProcPS, ReaderReadsTheCurrentTileAndReplicatesEdges) {
    // An image smaller than its one tile: 20 x 10 in a 32 x 16 tile (align16, block 48:
    // (20 / 16) * 16 + 16 and (10 / 16) * 16 + 16).
    cv::Mat in = randomHost(10, 20, CV_16UC3, 8);
    CBlockReaderC3 r(false);
    ASSERT_EQ(r.init(in, cv::Mat(), true, 48, 48, 0.25f), 1);
    ASSERT_EQ(r.readBlock(), 1);  // the tile at (0, 0), before any getABlock
    const cv::Mat& b = r.m_block[0];
    ASSERT_EQ(b.type(), CV_32FC3);
    ASSERT_EQ(b.cols, 32);
    ASSERT_EQ(b.rows, 16);
    // Each entry pairs a tile position with the image position it must equal, clamped to column 19
    // and row 9: tile (31, 2) reads image (19, 2), and (25, 13) is past both edges.
    for (auto [x, y, sx, sy] :
         {std::array<int, 4>{3, 4, 3, 4}, {31, 2, 19, 2}, {5, 15, 5, 9}, {25, 13, 19, 9}})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(b.at<cv::Vec3f>(y, x)[c], in.at<cv::Vec3w>(sy, sx)[c] / 32768.0f) << x << "," << y;
    cv::Mat grey(10, 20, CV_8UC1, cv::Scalar(1));
    CBlockReaderC3 g(true);
    g.init(grey, cv::Mat(), true, 48, 48, 0.25f);
    EXPECT_EQ(g.readBlock(), 0);

    // Edges in place: top 1 row from row 1, left 2 columns from column 2, right 1 from the
    // column left of it, bottom 2 from the row above them.
    cv::Mat p(5, 6, CV_32FC1);
    // Each value encodes its own row and column, so a 24 in the result came from row 2, column 4.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) p.at<float>(y, x) = static_cast<float>(10 * y + x);
    ASSERT_EQ(CBlockReaderC3::replicateEdges(p, 1, 2, 1, 2), 1);
    const float want[5][6] = {{12, 12, 12, 13, 14, 14},
                              {12, 12, 12, 13, 14, 14},
                              {22, 22, 22, 23, 24, 24},
                              {22, 22, 22, 23, 24, 24},
                              {22, 22, 22, 23, 24, 24}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(p.at<float>(y, x), want[y][x]) << x << "," << y;
    cv::Mat bytes(4, 4, CV_8UC1, cv::Scalar(3));
    EXPECT_EQ(CBlockReaderC3::replicateEdges(bytes, 1, 1, 1, 1), 0);
}

TEST(BlockProcPS, WalksThatCouldNotAdvanceAreRefused) {
    cv::Mat in(300, 300, CV_8UC3), out(300, 300, CV_8UC3);
    // Align flag, block side and overlap fraction. An overlap of 1.0 takes all 64 samples and
    // leaves a step of 0; 1.5 would step backwards.
    for (auto args : std::vector<std::tuple<bool, int, float>>{
             {false, 64, 1.0f}, {false, 64, 1.5f}, {true, 32, 0.25f}, {false, 64, -0.5f}}) {
        CBlockProcPS p(true);
        EXPECT_NE(nxtest::thrownText([&] {
                      p.init(in, out, std::get<0>(args), std::get<1>(args), std::get<1>(args),
                             std::get<2>(args));
                  }),
                  "");
    }
    CBlockProcPSOvp o(true);
    // The inner size is the block less a border on both sides, 64 - 2 * 8 = 48, so an overlap of
    // 48 leaves no step.
    EXPECT_NE(nxtest::thrownText([&] { o.init(in, out, 64, 64, false, 48, 8, 0); }), "");  // overlap = inner
    EXPECT_NE(nxtest::thrownText([&] { o.init(in, out, 40, 40, true, 0, 4, 0); }), "");  // align16, inner 32
    // An inner size of 48 - 2 * 4 = 40 passes with the same alignment and border with which 32 is
    // refused.
    EXPECT_EQ(o.init(in, out, 48, 48, true, 0, 4, 0), 1);
}

TEST(BlockProcPSOvp, IdentityWalksWithBordersAndBothLayouts) {
    for (int type : {CV_8UC3, CV_16UC3})
        for (int mode : {0, 1}) {
            const cv::Mat in = randomHost(700, 1000, type, 9);
            cv::Mat outP(in.size(), type, cv::Scalar::all(0)), outI(in.size(), type, cv::Scalar::all(0));
            CBlockProcPSOvp pp(true), pi(false);
            pp.init(in, outP, 288, 288, true, 32, 16, mode);
            pi.init(in, outI, 288, 288, true, 32, 16, mode);
            const Diff d = walkIdentity(pp, in, outP);
            // This Diff is dropped because outI must equal outP exactly below, which carries the
            // planar bounds over to the interleaved walk.
            walkIdentity(pi, in, outI);
            EXPECT_EQ(d.maxOutsideRowOverlaps, 0) << type << mode;
            EXPECT_LE(d.maxAll, 1) << type << mode;
            EXPECT_EQ(cv::norm(outP, outI, cv::NORM_INF), 0.0) << type << mode;
        }
}

TEST(BlockProcPSOvp, FailuresAreInts) {
    cv::Mat in = randomHost(40, 40, CV_8UC3, 1), out(40, 40, CV_8UC3);
    CBlockProcPSOvp p(true);
    p.init(in, out, 48, 48, false, 8, 4, 0);
    ASSERT_NE(p.getABlock(), nullptr);
    p.doneABlock();
    p.m_x = 5;  // a tile handed back right of what the band holds: a gap
    p.m_doneX = 2;
    // Stays -1 if nothing is thrown, so a silent return fails the comparison with 101.
    int code = -1;
    try {
        p.doneABlock();
    } catch (int e) {
        code = e;
    }
    EXPECT_EQ(code, 101);
    cv::Mat four(40, 40, CV_8UC4), four2(40, 40, CV_8UC4);
    CBlockProcPSOvp q(false);
    q.init(four, four2, 48, 48, false, 8, 4, 0);
    // A four-channel image gets through init without a throw and is refused here, by a null first
    // block.
    EXPECT_EQ(q.getABlock(), nullptr);
}
