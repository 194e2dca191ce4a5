// Plane tile drivers between interleaved host images and 16-bit engine planes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "BlockProcPlanes.h"
#include "nxtest_mats.h"

namespace {

// The upper bound is exclusive for integer types, so callers pass 256, 32768 or 32769 to get 255,
// 32767 or 32768 as the largest sample. The fixed seed keeps runs repeatable.
cv::Mat randomMat(int rows, int cols, int type, double lo, double hi, unsigned seed) {
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    return m;
}

// Walks to the end; returns the rows of the image that lie in a row overlap of two bands.
template <typename P, typename Get, typename K>
std::vector<bool> walk(P& p, Get get, K kernel) {
    // Each tile goes through get, kernel and setBlock in that order. A tile at m_x 0 starts a new
    // band: if the last band ended at row 200 and this one starts at 160, rows 160 to 199 are
    // marked. The band end is cut to the image height so that the last band cannot mark rows past
    // it.
    std::vector<bool> inRowOverlap(static_cast<std::size_t>(p.m_h), false);
    int lastEnd = 0;
    while (get(p)) {
        kernel(p);
        if (p.m_x == 0) {
            for (int y = p.m_y; y < lastEnd; ++y) inRowOverlap[y] = true;
            lastEnd = std::min(p.m_h, p.m_y + p.m_tileH);
        }
        EXPECT_EQ(p.setBlock(), 1);
    }
    return inRowOverlap;
}
// Without a kernel the tiles go back as they were read, so any difference comes from the driver's
// own conversion and blending.
template <typename P, typename Get>
std::vector<bool> walk(P& p, Get get) {
    return walk(p, get, [](P&) {});
}

// Largest |got - want| outside and inside the row overlaps (multi-channel rows compared whole).
std::pair<double, double> diffs(const cv::Mat& got, const cv::Mat& want, const std::vector<bool>& rows) {
    // Two bands are blended where they overlap, and the rounding of the weighted sum may cost one
    // unit there. Callers therefore allow a difference of 1 inside and none outside.
    double outside = 0, inside = 0;
    for (int y = 0; y < got.rows; ++y) {
        const double d = cv::norm(got.row(y), want.row(y), cv::NORM_INF);
        (rows[y] ? inside : outside) = std::max(rows[y] ? inside : outside, d);
    }
    return {outside, inside};
}

}  // namespace

// An image of 1000 x 700 with smaller tiles makes each walk cross tile seams in both directions,
// so an exact result also covers the joins and the cut tiles at the edges.
TEST(PlaneTileDrivers, IdentityWalksThroughEveryDriver) {
    const int W = 1000, H = 700;
    for (int code : {1, 3}) {
        const int hostType = code == 1 ? CV_8UC3 : CV_16UC3;
        const cv::Mat host = randomMat(H, W, hostType, 0, code == 1 ? 256 : 32769, 11);
        const cv::Mat planeIn = randomMat(H, W, CV_16SC1, 0, 32768, 12);
        // Host to host.
        for (bool planar : {true, false}) {
            cv::Mat out(H, W, hostType, cv::Scalar::all(0));
            // The flag fixes the tile layout for the driver's lifetime, and the getter has to
            // match it; the other one returns null.
            CBlockProcC3P3 p(planar);
            p.init(code, host.data, static_cast<int>(host.step), out.data, static_cast<int>(out.step), W, H,
                   256, 200, 0.2f, nullptr, nullptr, nullptr);
            const auto rows = planar ? walk(p, [](CBlockProcC3P3& q) { return q.getABlockP3() != nullptr; })
                                     : walk(p, [](CBlockProcC3P3& q) { return q.getABlockC3() != nullptr; });
            const auto d = diffs(out, host, rows);
            EXPECT_EQ(d.first, 0) << code << planar;
            EXPECT_LE(d.second, 1) << code << planar;
        }
        // Host to planes: the reader's bias gives v*128 + 63 (8-bit) or v, at most 32767 (16-bit).
        {
            std::vector<cv::Mat> outs(4);
            short* ptrs[4];
            for (int i = 0; i < 4; ++i) {
                outs[i] = cv::Mat(H, W, CV_16SC1, cv::Scalar(0));
                ptrs[i] = outs[i].ptr<short>();
            }
            // Three host channels feed four output planes. The driver fills the first three tiles,
            // and the kernel writes a sample of the fourth itself, so only the first three are
            // compared with the host.
            CBlockProcC3Pn p;
            p.init(code, host.data, static_cast<int>(host.step), 4, ptrs, static_cast<int>(outs[0].step), W,
                   H, 256, 200, 0.2f, nullptr, nullptr, nullptr);
            const auto rows = walk(
                p, [](CBlockProcC3Pn& q) { return q.getABlock() != nullptr; },
                [](CBlockProcC3Pn& q) { q.m_blocks[3]->row(0)[0] = 0.5f; });
            std::vector<cv::Mat> ch;
            cv::split(host, ch);
            // For 8-bit input 1 becomes 191 and 255 becomes 32703. The 16-bit samples keep their
            // value except 32768, which does not fit in a short.
            for (int c = 0; c < 3; ++c) {
                cv::Mat want;
                if (code == 1)
                    ch[c].convertTo(want, CV_16S, 128, 63);
                else
                    ch[c].convertTo(want, CV_16S);  // 32768 saturates to 32767
                const auto d = diffs(outs[c], want, rows);
                EXPECT_EQ(d.first, 0) << code << c;
                EXPECT_LE(d.second, 1) << code << c;
            }
        }
        // Planes to host: v/128 rounded (8-bit) or v (16-bit).
        {
            // One plane serves as all three inputs, so the expected image is a single converted
            // plane merged three times.
            const short* in[3] = {planeIn.ptr<short>(), planeIn.ptr<short>(), planeIn.ptr<short>()};
            cv::Mat out(H, W, hostType, cv::Scalar::all(0));
            CBlockProcPnC3 p;
            p.init(3, in, static_cast<int>(planeIn.step), code, out.data, static_cast<int>(out.step), W, H,
                   256, 200, 0.2f, nullptr, nullptr, nullptr);
            const auto rows = walk(p, [](CBlockProcPnC3& q) { return q.getABlock() != nullptr; });
            cv::Mat one, want;
            // The conversion rounds and saturates: 32767 / 128 is 255.99, which rounds to 256 and
            // is stored as 255.
            planeIn.convertTo(one, code == 1 ? CV_8U : CV_16U, code == 1 ? 1.0 / 128 : 1.0);
            cv::merge(std::vector<cv::Mat>{one, one, one}, want);
            const auto d = diffs(out, want, rows);
            EXPECT_EQ(d.first, 0) << code;
            EXPECT_LE(d.second, 1) << code;
        }
    }
    // Planes to planes.
    const cv::Mat a = randomMat(H, W, CV_16SC1, -32768, 32768, 13),
                  b = randomMat(H, W, CV_16SC1, -32768, 32768, 14);
    cv::Mat oa(H, W, CV_16SC1, cv::Scalar(0)), ob(H, W, CV_16SC1, cv::Scalar(0));
    const short* in[2] = {a.ptr<short>(), b.ptr<short>()};
    short* out[2] = {oa.ptr<short>(), ob.ptr<short>()};
    CBlockProcPmPn p;
    p.init(2, in, static_cast<int>(a.step), 2, out, static_cast<int>(oa.step), W, H, 300, 256, 0.15f, nullptr,
           nullptr, nullptr);
    const auto rows = walk(
        p, [](CBlockProcPmPn& q) { return q.getABlock() != nullptr; },
        [](CBlockProcPmPn& q) {
            // Input tiles come first in m_blocks and output tiles follow, so with two inputs,
            // input i belongs to output 2 + i. The target matrix already has the right size and
            // type, so copyTo writes into the tile's memory and does not allocate a new buffer.
            for (int i = 0; i < 2; ++i)
                cv::Mat(q.m_tileH, q.m_tileW, CV_32F, q.m_blocks[i]->data, q.m_blocks[i]->step)
                    .copyTo(cv::Mat(q.m_tileH, q.m_tileW, CV_32F, q.m_blocks[2 + i]->data,
                                    q.m_blocks[2 + i]->step));
        });
    EXPECT_EQ(diffs(oa, a, rows).first, 0);
    EXPECT_LE(diffs(ob, b, rows).second, 1);
}

TEST(PlaneTileDrivers, SaturationClampAndStripSteps) {
    // A planar sample of 1.0 or more is 32767, -1.0 or less -32768; a host sample above 1.0 is
    // clamped to 32768 (16-bit) or 255 (8-bit).
    cv::Mat in(2, 100, CV_16SC1, cv::Scalar(100)), out(2, 100, CV_16SC1, cv::Scalar(0));
    const short* ip[1] = {in.ptr<short>()};
    short* op[1] = {out.ptr<short>()};
    CBlockProcPmPn p;
    p.init(1, ip, 200, 1, op, 200, 100, 2, 128, 128, 0.1f, nullptr, nullptr, nullptr);
    // The strip step is the next multiple of 8 strictly above the bytes of a row: 200 gives 208,
    // and further down 48 gives 56, 96 gives 104 and 300 gives 304.
    EXPECT_EQ(p.m_stripStep, 208);
    ASSERT_NE(p.getABlock(), nullptr);
    // With one input plane, m_blocks[1] is the output tile. The image fits into a single tile, so
    // no blending alters the two samples before they are stored.
    p.m_blocks[1]->row(0)[0] = 1.5f;
    p.m_blocks[1]->row(0)[1] = -2.0f;
    ASSERT_EQ(p.setBlock(), 1);
    EXPECT_EQ(out.at<short>(0, 0), 32767);
    EXPECT_EQ(out.at<short>(0, 1), -32768);

    for (int code : {1, 3}) {
        cv::Mat host(2, 16, code == 1 ? CV_8UC3 : CV_16UC3, cv::Scalar::all(5)), dst = host.clone();
        CBlockProcC3P3 c(false);
        c.init(code, host.data, static_cast<int>(host.step), dst.data, static_cast<int>(dst.step), 16, 2, 64,
               64, 0.1f, nullptr, nullptr, nullptr);
        EXPECT_EQ(c.m_stripStep, code == 1 ? 56 : 104);
        IMG3<float>* blk = c.getABlockC3();
        ASSERT_NE(blk, nullptr);
        // Asking for the wrong layout returns null and leaves the current tile in place, since
        // setBlock below still succeeds.
        EXPECT_EQ(c.getABlockP3(), nullptr);
        blk->row(0)[0] = 1.5f;
        ASSERT_EQ(c.setBlock(), 1);
        if (code == 1)
            EXPECT_EQ(dst.at<cv::Vec3b>(0, 0)[0], 255);
        else
            EXPECT_EQ(dst.at<cv::Vec3w>(0, 0)[0], 32768);
    }
    cv::Mat h8(2, 100, CV_8UC3);
    CBlockProcC3P3 s(true);
    s.init(1, h8.data, 300, h8.data, 300, 100, 2, 64, 64, 0.1f, nullptr, nullptr, nullptr);
    EXPECT_EQ(s.m_stripStep, 304);
}

TEST(PlaneTileDrivers, RefusesCountsAndWalksThatCannotEnd) {
    cv::Mat img(8, 8, CV_16SC1);
    short* planes[7];
    const short* cplanes[7];
    // All entries point to one small plane; the calls below are refused for their counts or
    // overlap, so the pointers only need to be valid.
    for (int i = 0; i < 7; ++i) cplanes[i] = planes[i] = img.ptr<short>();
    CBlockProcPmPn pm;
    EXPECT_NE(nxtest::thrownText([&] {
                  pm.init(7, cplanes, 16, 1, planes, 16, 8, 8, 64, 64, 0.1f, nullptr, nullptr, nullptr);
              }),
              "");
    EXPECT_NE(nxtest::thrownText([&] {
                  pm.init(1, cplanes, 16, 0, planes, 16, 8, 8, 64, 64, 0.1f, nullptr, nullptr, nullptr);
              }),
              "");
    EXPECT_NE(nxtest::thrownText([&] {
                  // An overlap of 1.0 would put the next tile where the current one is, so the
                  // walk could not advance.
                  pm.init(1, cplanes, 16, 1, planes, 16, 8, 8, 64, 64, 1.0f, nullptr, nullptr, nullptr);
              }),
              "");
    CBlockProcPnC3 pn;
    EXPECT_NE(nxtest::thrownText([&] {
                  // This driver writes three host channels and cannot take them from two planes.
                  pn.init(2, cplanes, 16, 1, img.data, 24, 8, 8, 64, 64, 0.1f, nullptr, nullptr, nullptr);
              }),
              "");
    CBlockProcC3Pn cn;
    EXPECT_NE(nxtest::thrownText([&] {
                  // The reverse driver likewise needs an output plane for each of the three host
                  // channels.
                  cn.init(1, img.data, 24, 2, planes, 16, 8, 8, 64, 64, 0.1f, nullptr, nullptr, nullptr);
              }),
              "");
    // Pairing: a second getABlock before setBlock makes setBlock refuse.
    cv::Mat big(100, 1000, CV_16SC1, cv::Scalar(0)), bigOut = big.clone();
    const short* bi[1] = {big.ptr<short>()};
    short* bo[1] = {bigOut.ptr<short>()};
    // The same object is set up again after three refused calls, so a failed init must not spoil a
    // later one. At 1000 columns and 128 per tile there are plenty of tiles left for the extra
    // getABlock.
    pm.init(1, bi, static_cast<int>(big.step), 1, bo, static_cast<int>(bigOut.step), 1000, 100, 128, 128,
            0.1f, nullptr, nullptr, nullptr);
    ASSERT_NE(pm.getABlock(), nullptr);
    ASSERT_EQ(pm.setBlock(), 1);
    ASSERT_NE(pm.getABlock(), nullptr);
    ASSERT_NE(pm.getABlock(), nullptr);
    pm.m_doneX = 0;
    EXPECT_EQ(pm.setBlock(), 0);
}
