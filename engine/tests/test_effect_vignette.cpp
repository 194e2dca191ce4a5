/*
 * Checks nxVignette on constant pictures, so that one sample per plane can stand for the whole
 * output. The first test runs a table of value, mask and amount against worked results. The second
 * passes records that must be refused with -6 and reads the reason back from the trace.
 */
#include <gtest/gtest.h>

#include <string>

#include "nuvexcom.h"
#include "nxtest_records.h"

using namespace nxtest;

TEST(Vignette, SubtractsTheMaskTimesTheFullDoubleRange) {
    // d = m * amount / 255 * 65535 = m * amount * 257, subtracted, halves to even, saturated.
    struct Case {
        // For 20000, mask 10 and amount 0.25 the share is 10 * 0.25 * 257 = 642.5; the difference
        // 19357.5 is a tie and goes to the even 19358.
        int v, m;
        float amount;
        int expect;
    } cases[] = {
        {1234, 0, 1.0f, 1234},     {32767, 255, 1.0f, -32768}, {0, 255, 1.0f, -32768},
        {32767, 128, 1.0f, -129},  {32767, 255, 0.5f, 0},      {100, 255, 0.5f, -32668},
        {20000, 10, 0.25f, 19358},
    };
    for (const Case& c : cases) {
        NXPImage in = constRecord(IMTYPE_16S, 4, 3, 3, c.v), mask = constRecord(IMTYPE_8U, 5, 3, 1, c.m),
                 out{};
        Releaser rel{{&in, &mask, &out}};
        ASSERT_EQ(nxVignette(nullptr, &in, &mask, &out, c.amount), 1);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(sample(out, p, 3, 2), c.expect) << c.v << " " << c.m << " " << c.amount;
    }
}

TEST(Vignette, RefusesRecordsItCannotRead) {
    NXPImage in = constRecord(IMTYPE_16S, 6, 4, 3, 9), mask = constRecord(IMTYPE_8U, 6, 4, 1, 9);
    NXPImage small = constRecord(IMTYPE_8U, 6, 3, 1, 9), grey = constRecord(IMTYPE_8U, 6, 4, 3, 9);
    NXPImage two = constRecord(IMTYPE_16S, 6, 4, 2, 9), out{};
    Releaser rel{{&in, &mask, &small, &grey, &two, &out}};
    struct Case {
        NXPImage *in, *mask, *out;
        const char* text;
    } cases[] = {
        {nullptr, &mask, &out, "nxVignette - !in_p || !out_p"},
        {&in, &mask, nullptr, "nxVignette - !in_p || !out_p"},
        {&grey, &mask, &out, "nxVignette - in_p is not three 16-bit planes"},
        {&two, &mask, &out, "nxVignette - in_p is not three 16-bit planes"},
        {&in, nullptr, &out, "nxVignette - mask_p is not an 8-bit plane covering in_p"},
        {&in, &small, &out, "nxVignette - mask_p is not an 8-bit plane covering in_p"},
        {&in, &mask, &mask, "nxVignette - out_p == mask_p"},
    };
    for (const Case& c : cases) {
        nx::traceReset();
        EXPECT_EQ(nxVignette(nullptr, c.in, c.mask, c.out, 1.0f), -6) << c.text;
        // Position 0 demands that nothing precedes this failure in the trace, which is why
        // traceReset runs before each call.
        EXPECT_EQ(std::string(getErrMsg()).find(std::string("nxVignette") + c.text + "TIME END: "), 0u)
            << c.text;
    }
    EXPECT_EQ(sample(mask, 0, 5, 3), 9);
}
