// Tile driver shared by several worker threads.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "BlockProcPmPnT.h"
#include "nxtest_mats.h"

namespace {
// Wraps the image's own pixels without copying them, so writes through the Mat land in the image
// and the Mat must not outlive it.
cv::Mat asMat(IMG<short, 1>& i) { return cv::Mat(i.height, i.width, CV_16SC1, i.data, i.step); }

// Identity walk on all workers; the output is compared with the input.
template <typename B>
void identityWalk(CBlockProcPmPnT& p) {
#pragma omp parallel
    {
        B blk(p.m_tileW, p.m_tileH);
        int x, y;
        // Each thread keeps its own block, while the driver hands out tile positions from shared
        // state until it answers false. No thread needs to know which tiles the others took.
        while (p.getABlockLoc(&x, &y)) {
            p.getInBlock(x, y, 0, &blk);
            p.saveOutBlock(x, y, 0, &blk);
        }
    }
}
}  // namespace

TEST(SharedPlanarDriver, IdentityWalksCoverEveryPixel) {
    const int W = 1000, H = 700;
    for (int border : {0, 4})
        for (bool useFloat : {true, false}) {
            IMG<short, 1> in(W, H), out(W, H);
            cv::Mat src = asMat(in);
            // The upper bound is exclusive, so samples run from -32767 to 32767. That keeps -32768
            // free as the marker init puts in the output.
            cv::RNG(3).fill(src, cv::RNG::UNIFORM, -32767, 32768);
            IMG<short, 1>* ins[1] = {&in};
            IMG<short, 1>* outs[1] = {&out};
            CBlockProcPmPnT p;
            ASSERT_EQ(p.init(1, ins, 1, outs, 256, 256, 16, border), 1);
            if (useFloat)
                identityWalk<GIMG<float>>(p);
            else
                identityWalk<GIMG<short>>(p);
            cv::Mat diff;
            cv::absdiff(src, asMat(out), diff);
            double mx;
            cv::minMaxLoc(diff, nullptr, &mx);
            EXPECT_LE(mx, 1) << border << useFloat;  // no -32768 marker is left, margin included
            int x, y;
            EXPECT_FALSE(p.getABlockLoc(&x, &y));
        }
}

TEST(SharedPlanarDriver, CountsClampAndFirstTile) {
    IMG<short, 1> img(64, 64);
    IMG<short, 1>* imgs[7] = {&img, &img, &img, &img, &img, &img, &img};
    CBlockProcPmPnT p;
    EXPECT_EQ(p.init(7, imgs, 1, imgs, 32, 32, 8, 0), 0);
    EXPECT_EQ(p.init(0, imgs, 0, imgs, 32, 32, 8, 0), 0);
    // Plane counts out of range are answered with 0, but bad tile geometry is thrown as text: 32
    // beside a tile of 32, and a border of 5 beside 8.
    EXPECT_NE(nxtest::thrownText([&] { p.init(1, imgs, 1, imgs + 1, 32, 32, 32, 0); }), "");
    EXPECT_NE(nxtest::thrownText([&] { p.init(1, imgs, 1, imgs + 1, 32, 32, 8, 5); }), "");
    IMG<short, 1> out(64, 64);
    IMG<short, 1>* outs[1] = {&out};
    ASSERT_EQ(p.init(0, imgs, 1, outs, 32, 32, 8, 0), 1);  // a generator: no inputs
    EXPECT_EQ(out.row(10)[10], -32768);
    int x = -1, y = -1;
    ASSERT_TRUE(p.getABlockLoc(&x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    GIMG<float> blk(p.m_tileW, p.m_tileH);
    for (int r = 0; r < blk.height; ++r)
        for (int c = 0; c < blk.width; ++c) blk.row(r)[c] = (c % 2) ? 1.5f : -1.0f;
    // Saving scales -1..1 by 32767 and clamps: 1.5 in odd columns becomes 32767, and -1.0 in even
    // ones becomes -32767, which stays clear of the marker. The scaling happens inside the block
    // itself, so its contents are no longer the values put in.
    p.saveOutBlock(x, y, 0, &blk);
    EXPECT_EQ(out.row(20)[21], 32767);
    EXPECT_EQ(out.row(20)[20], -32767);
    EXPECT_EQ(blk.row(20)[20], -32767.0f);
}
