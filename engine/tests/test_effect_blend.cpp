/*
 * Exercises the blending calls: a masked mix of two images, a masked mix with a constant colour, a
 * combination of two images, and a layer blend with opacity and a mask in source coordinates. The
 * tests build tiny records, run a call and compare a few samples with values worked out by hand.
 * Success is 1 and a refusal is -6, with the reason left in the text that getErrMsg returns. That
 * text is shared between calls, so the layer tests clear it with nx::traceReset before a call
 * whose message matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "effecta_blend.h"
#include "nuvexcom.h"
#include "nxtest_records.h"

using namespace nxtest;

// The mask is a weight out of 255 for the first image, and the second image gets the remainder. So
// 32767 against 0 at mask 1 gives 32767 / 255 = 128.498, stored as 128, and 255 against 0 at mask
// 128 gives 128.
TEST(AlphaBlend, WeightsTheFirstImageByTheMask) {
    struct Case {
        int type, a, b, m, expect;
    } cases[] = {
        {IMTYPE_8U, 255, 0, 128, 128},  {IMTYPE_8U, 10, 200, 255, 10},    {IMTYPE_8U, 10, 200, 0, 200},
        {IMTYPE_16S, 32767, 0, 1, 128}, {IMTYPE_16S, 100, -100, 0, -100},
    };
    for (const Case& c : cases) {
        NXPImage a = constRecord(c.type, 5, 4, 3, c.a), b = constRecord(c.type, 5, 4, 3, c.b);
        NXPImage m = constRecord(IMTYPE_8U, 5, 4, 1, c.m), out{};
        Releaser rel{{&a, &b, &m, &out}};
        // Both blend types must give the same result, and the second pass writes into the record
        // that the first one already filled.
        for (int blendType : {0, 7}) {
            ASSERT_EQ(nxAlphaBlend(nullptr, &a, &b, &m, &out, blendType), 1);
            for (int p = 0; p < 3; ++p) EXPECT_EQ(sample(out, p, 4, 3), c.expect) << c.a << " " << c.m;
        }
    }
}

TEST(AlphaBlend, RefusesMissingOrSmallRecords) {
    NXPImage a = constRecord(IMTYPE_8U, 5, 4, 1, 1), small = constRecord(IMTYPE_8U, 4, 4, 1, 1);
    NXPImage out{};
    Releaser rel{{&a, &small, &out}};
    EXPECT_EQ(nxAlphaBlend(nullptr, &a, &a, nullptr, &out, 0), -6);
    EXPECT_EQ(nxAlphaBlend(nullptr, &a, &small, &a, &out, 0), -6);
    EXPECT_EQ(nxAlphaBlend(nullptr, &a, &a, &small, &out, 0), -6);
    // A null output is caught in the clone step, so the trace names NXPImClone and not the blend
    // call.
    EXPECT_EQ(nxAlphaBlend(nullptr, &a, &a, &a, nullptr, 0), -6);
    EXPECT_NE(std::string(getErrMsg()).find("NXPImClone - !in_p || !out_p"), std::string::npos);
}

TEST(AlphaBlendC, ConstantColourWhereTheMaskIsZero) {
    NXPImage in = makeRecord(IMTYPE_16S, 4, 2, 3, [](int p, int, int) { return 1000 * (p + 1); });
    // Column 0 keeps the image and the other columns take the colour, so one call covers both ends
    // of the mask.
    NXPImage m = makeRecord(IMTYPE_8U, 4, 2, 1, [](int, int x, int) { return x == 0 ? 255 : 0; });
    NXPImage out{};
    Releaser rel{{&in, &m, &out}};
    const short color[3] = {30000, 20000, 10000};
    ASSERT_EQ(nxAlphaBlendC(nullptr, &in, color, &m, &out, 0), 1);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(sample(out, p, 0, 1), 1000 * (p + 1));
        EXPECT_EQ(sample(out, p, 3, 1), color[p]);
    }
    NXPImage in8 = constRecord(IMTYPE_8U, 4, 2, 3, 9);
    Releaser rel8{{&in8}};
    EXPECT_EQ(nxAlphaBlendC(nullptr, &in8, color, &m, &out, 0), -6);
    EXPECT_NE(std::string(getErrMsg()).find("nxAlphaBlendC - in_p->type != 16S"), std::string::npos);
}

// With operation 5, 16-bit samples are multiplied on a scale of 32767: 16384 * 16384 / 32767 =
// 8192. 8-bit samples are screened: 255 - 127 * 127 / 255 = 191.75, stored as 192, so 0 leaves the
// other value alone and 255 stays 255.
TEST(ArOp, MultipliesSixteenBitAndScreensEightBit) {
    struct Case {
        int type, a, b, expect;
    } cases[] = {{IMTYPE_16S, 32767, 32767, 32767},
                 {IMTYPE_16S, 16384, 16384, 8192},
                 {IMTYPE_8U, 0, 77, 77},
                 {IMTYPE_8U, 255, 3, 255},
                 {IMTYPE_8U, 128, 128, 192}};
    for (const Case& c : cases) {
        NXPImage a = constRecord(c.type, 3, 3, 3, c.a), b = constRecord(c.type, 3, 3, 3, c.b), out{};
        Releaser rel{{&a, &b, &out}};
        ASSERT_EQ(nxArOp(nullptr, &a, &b, &out, 5), 1);
        EXPECT_EQ(sample(out, 0, 2, 2), c.expect);
        // 8-bit: only plane 0 is combined, the others keep the copy of the first input.
        EXPECT_EQ(sample(out, 2, 1, 1), c.type == IMTYPE_8U ? c.a : c.expect);
    }
    NXPImage a = constRecord(IMTYPE_16S, 3, 3, 1, 1), out{};
    Releaser rel{{&a, &out}};
    EXPECT_EQ(nxArOp(nullptr, &a, &a, &out, 0), -6);  // 16-bit needs three planes
    EXPECT_EQ(nxArOp(nullptr, &a, nullptr, &out, 0), -6);
}

TEST(LayerBlend, BlendsThroughTheCoveredPartOfASourceMask) {
    // Source 8 x 4: mask 255 in columns 0..3, 0 beyond. The image at dec 2 from x = 2 covers
    // source columns 2..5: its column 0 sees 255, column 1 sees 0.
    NXPImage mask = makeRecord(IMTYPE_8U, 8, 4, 1, [](int, int x, int) { return x < 4 ? 255 : 0; });
    NXPImage in = constRecord(IMTYPE_16S, 2, 2, 3, 101), pre = constRecord(IMTYPE_16S, 2, 2, 3, 100), out{};
    // Both images need the same placement, because the mask is looked up in source coordinates: at
    // dec 2 from x = 2, column 0 covers source columns 2 and 3, and column 1 covers 4 and 5.
    in.origImInfo = pre.origImInfo = NXROI{2, 2, 0, 8, 4};
    Releaser rel{{&mask, &in, &pre, &out}};
    struct Case {
        float opacity;
        bool weightsIn;
        int col0, col1;
    } cases[] = {
        {1.0f, true, 101, 100},   // mask 255 takes the processed image
        {1.0f, false, 100, 101},  // the mask weights the unprocessed image instead
        {0.0f, true, 100, 100},   // opacity 0 leaves the other image everywhere
        {0.5f, true, 100, 100},   // 100.5 rounds to even
        {0.5f, false, 100, 101},  // 100.5 again, column 1 all processed
    };
    // The inputs differ by a single level, so a half-way mix lands on 100.5 and the rounding rule
    // becomes visible. The same out record serves every case.
    for (const Case& c : cases) {
        ASSERT_EQ(nxLayerBlend(nullptr, &in, &out, &pre, &mask, c.opacity, c.weightsIn), 1);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(sample(out, p, 0, 1), c.col0) << c.opacity << c.weightsIn;
            EXPECT_EQ(sample(out, p, 1, 1), c.col1) << c.opacity << c.weightsIn;
        }
    }
}

TEST(LayerBlend, NoMaskAndRefusals) {
    NXPImage in = constRecord(IMTYPE_16S, 2, 2, 3, 101), pre = constRecord(IMTYPE_16S, 2, 2, 3, 100);
    NXPImage other = constRecord(IMTYPE_16S, 2, 3, 3, 100), mask = constRecord(IMTYPE_8U, 2, 2, 1, 255);
    NXPImage small = constRecord(IMTYPE_8U, 1, 2, 1, 255), out = constRecord(IMTYPE_8U, 1, 1, 1, 42);
    Releaser rel{{&in, &pre, &other, &mask, &small, &out}};
    // No mask at full opacity: nothing to do, nothing touched, no trace line.
    nx::traceReset();
    EXPECT_EQ(nxLayerBlend(nullptr, &in, &out, &pre, nullptr, 1.0f, true), 1);
    EXPECT_EQ(std::string(getErrMsg()), "");
    EXPECT_EQ(sample(out, 0, 0, 0), 42);
    // Each row breaks one condition and leaves the rest valid. The third row shows that a missing
    // mask is accepted only at full opacity, since the loop runs at 0.5.
    struct Case {
        NXPImage *in, *pre, *mask, *out;
        const char* text;
    } cases[] = {
        {nullptr, &pre, &mask, &out, "nxLayerBlend - !in_p || !inPre_p"},
        {&in, &other, &mask, &out, "nxLayerBlend - in_p != inPre_p"},
        {&in, &pre, nullptr, &out, "nxLayerBlend - !mask_p"},
        {&in, &pre, &pre, &out, "nxLayerBlend - mask_p->type != IMTYPE_8U"},
        {&in, &pre, &small, &out, "nxLayerBlend - mask_p does not cover in_p"},
        {&in, &pre, &mask, &mask, "nxLayerBlend - out_p == mask_p"},
    };
    for (const Case& c : cases) {
        // Without the reset, text left by an earlier row could satisfy the search.
        nx::traceReset();
        EXPECT_EQ(nxLayerBlend(nullptr, c.in, c.out, c.pre, c.mask, 0.5f, true), -6) << c.text;
        EXPECT_NE(std::string(getErrMsg()).find(c.text), std::string::npos) << c.text;
    }
    // The row that passes the mask as output must be refused before anything is written, so the
    // mask still holds 255.
    EXPECT_EQ(sample(mask, 0, 1, 1), 255);
}
