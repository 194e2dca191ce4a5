/*
 * Runs nxAddGrain on a flat 16-bit picture and compares whole planes, first against the input,
 * then between two runs, and last against a direct call of addSyntheticGrain.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nxpimage.h"
#include "nxtest_records.h"
#include "vignettegrain.h"
#include "nxtest_mats.h"

using namespace nxtest;

namespace {
// The largest absolute pixel difference in plane p, so 0 means the planes are identical.
double diff(const NXPImage& a, const NXPImage& b, int p) {
    return cv::norm(planeOf(a, p), planeOf(b, p), cv::NORM_INF);
}
}  // namespace

TEST(AddGrainOp, AmountThresholdAndPreviewScale) {
    NXPImage in = constRecord(IMTYPE_16S, 300, 200, 3, 16000), out{}, other{};
    Releaser rel{{&in, &out, &other}};
    // The cut-off includes 0.01 itself: that amount copies the input exactly, while 0.0101 already
    // changes plane 0.
    ASSERT_EQ(nxAddGrain(nullptr, &in, &out, 0, 0.01f, 2), 1);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(diff(in, out, p), 0);
    ASSERT_EQ(nxAddGrain(nullptr, &in, &out, 0, 0.0101f, 2), 1);
    EXPECT_GT(diff(in, out, 0), 0);
    // The grain type is not read; at dec 2 a size of 4 reaches the kernel as 2.
    ASSERT_EQ(nxAddGrain(nullptr, &in, &out, 0, 0.5f, 4), 1);
    ASSERT_EQ(nxAddGrain(nullptr, &in, &other, 9, 0.5f, 4), 1);
    // This also needs repeatable noise: grain that varied from call to call would fail here.
    EXPECT_EQ(diff(out, other, 1), 0);
    in.origImInfo.dec = 2;
    ASSERT_EQ(nxAddGrain(nullptr, &in, &out, 0, 0.5f, 4), 1);
    std::vector<cv::Mat> src, want(3);
    NXPImToMats(&in, src);
    // create takes rows first, so 200 is the height.
    for (auto& w : want) w.create(200, 300, CV_16SC1);
    addSyntheticGrain(src, want, 0, 0.5f, 2.0f);
    EXPECT_EQ(cv::norm(planeOf(out, 2), want[2], cv::NORM_INF), 0);
    EXPECT_EQ(nxAddGrain(nullptr, &in, nullptr, 0, 0.5f, 4), -6);
    EXPECT_NE(std::string(getErrMsg()).find("nxAddGrain - !in_p || !out_p"), std::string::npos);
}
