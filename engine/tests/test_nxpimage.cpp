/*
 * Exercises NXPImage records from allocation through cloning and cv::Mat views to release. Most
 * tests start from emptyRecord, let nxNXPImageReAlloc build the planes and call it again with zero
 * sizes to free them. The image count is shared by the whole process, so tests save it first and
 * compare against that value. The trace text is shared too and is reset where a test must be sure
 * which call wrote a message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nuvexcom.h"
#include "nxp/alloc.h"
#include "nxeffects.h"
#include "nxpimage.h"

namespace {
NXPImage emptyRecord() {
    // The braces set the planes, owner, flags and sizes to null or zero, so the first reallocation
    // finds nothing to release.
    NXPImage r{};
    // The order is dec, x, y, width, height, and dec starts at 1 rather than 0.
    r.origImInfo = NXROI{1, 0, 0, 0, 0};
    return r;
}
std::string trace() { return getErrMsg(); }
}  // namespace

TEST(NXPImageReAlloc, AllocatesAlignedPlanesAndCounts) {
    NXPImage r = emptyRecord();
    const int before = nx::imageCount();
    // A row of 100 shorts is 200 bytes, rounded up to a multiple of 32 as 224. Then 224 * 80 * 3 =
    // 53760.
    EXPECT_EQ(nxNXPImageReAlloc(&r, IMTYPE_16S, 100, 80, 3), 53760);
    EXPECT_EQ(r.step, 224);
    EXPECT_EQ(r.flags, 1);
    // A record that allocated its own planes has flags 1 and points to itself as owner.
    EXPECT_EQ(r.owner, &r);
    EXPECT_EQ(r.origImInfo.dec, 1);
    EXPECT_EQ(r.origImInfo.x, 0);
    EXPECT_EQ(r.origImInfo.y, 0);
    EXPECT_EQ(r.origImInfo.width, 100);
    EXPECT_EQ(r.origImInfo.height, 80);
    EXPECT_EQ(nx::imageCount(), before + 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(r.plane[i], nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r.plane[i]) % 32, 0u);
    }
    EXPECT_EQ(r.plane[3], nullptr);
    EXPECT_NE(trace().find("ImageReAlloc done"), std::string::npos);

    // Same geometry: returns the size and touches nothing.
    void* p0 = r.plane[0];
    // The plane pointer saved above shows that samples survive a repeated request.
    EXPECT_EQ(nxNXPImageReAlloc(&r, IMTYPE_16S, 100, 80, 3), 53760);
    EXPECT_EQ(r.plane[0], p0);

    // Emptying releases the planes and lowers the count; type is kept.
    EXPECT_EQ(nxNXPImageReAlloc(&r, IMTYPE_16S, 0, 0, 0), 0);
    EXPECT_EQ(nx::imageCount(), before);
    EXPECT_EQ(r.plane[0], nullptr);
    EXPECT_EQ(r.owner, nullptr);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.type, IMTYPE_16S);
    EXPECT_NE(trace().find("ImageReAlloc ok - no need to allocate\n"), std::string::npos);
}

TEST(NXPImageReAlloc, BadRequestsLeaveTheRecordAlone) {
    NXPImage r = emptyRecord();
    ASSERT_GT(nxNXPImageReAlloc(&r, IMTYPE_8U, 8, 8, 1), 0);
    // The copy is taken after a good allocation, so a refused request must also leave live planes
    // and their pointers in place.
    const NXPImage copy = r;
    struct Case {
        int type, w, h, n;
    } cases[] = {{IMTYPE_8U, 8, 9, 5}, {IMTYPE_QIMAGE_8UC1, 8, 9, 1}, {0, 8, 9, 1}};
    // Each case asks for height 9, not 8, so the shortcut for equal geometry cannot answer first.
    // One fails on 5 planes where a record has 4, the others on the type.
    for (const Case& c : cases) {
        EXPECT_EQ(nxNXPImageReAlloc(&r, c.type, c.w, c.h, c.n), -1);
        EXPECT_EQ(std::memcmp(&r, &copy, sizeof r), 0);
    }
    EXPECT_EQ(nxNXPImageReAlloc(nullptr, IMTYPE_8U, 8, 8, 1), -1);
    EXPECT_EQ(nxNXPImageCreate(IMTYPE_8U, 8, 8, 5), nullptr);
    EXPECT_EQ(nxNXPImageCreate(IMTYPE_QIMAGE_8UC1, 8, 8, 1), nullptr);
    EXPECT_EQ(nxNXPImageCreate(IMTYPE_8U, -1, 8, 1), nullptr);
    nxNXPImageReAlloc(&r, IMTYPE_8U, 0, 0, 0);
}

TEST(NXPImageReAlloc, WrappingRecordsAreNeverFreed) {
    static short pixels[64];
    // The record is filled in by hand over a static array, and flags stays 0 to say that the
    // planes are not its own.
    NXPImage r = emptyRecord();
    r.type = IMTYPE_16S;
    r.numPlane = 1;
    r.plane[0] = pixels;
    r.step = 16;
    r.width = 8;
    r.height = 8;
    const int before = nx::imageCount();
    // The geometry already matches, so the call only answers 16 * 8 = 128 bytes.
    EXPECT_EQ(nxNXPImageReAlloc(&r, IMTYPE_16S, 8, 8, 1), 128);
    EXPECT_EQ(r.plane[0], pixels);
    // Emptying drops the pointer without freeing the array, and the count does not move because it
    // was never raised.
    EXPECT_EQ(nxNXPImageReAlloc(&r, IMTYPE_16S, 0, 0, 0), 0);
    EXPECT_EQ(r.plane[0], nullptr);
    EXPECT_EQ(r.owner, &r);
    EXPECT_EQ(nx::imageCount(), before);
}

TEST(NXPImageReAlloc, ZeroPlanesStillCountAsAnAllocation) {
    NXPImage r = emptyRecord();
    const int before = nx::imageCount();
    // The answer 0 is the byte size, not an error. Flags and count are still raised, so the record
    // needs the usual release.
    EXPECT_EQ(nxNXPImageReAlloc(&r, IMTYPE_8U, 10, 10, 0), 0);
    EXPECT_EQ(r.flags, 1);
    EXPECT_EQ(nx::imageCount(), before + 1);
    nxNXPImageReAlloc(&r, IMTYPE_8U, 0, 0, 0);
    EXPECT_EQ(nx::imageCount(), before);
}

TEST(NXPImageReAlloc, FailedAllocationEmptiesTheRecordAndAnswersMinusOne) {
    NXPImage r = emptyRecord();
    const int before = nx::imageCount();
    // The reset makes sure that the message found below comes from this call. A width of 2^30 at 2
    // bytes a sample needs 2^31 bytes a row, one more than the largest int.
    nx::traceReset();
    // Nothing may unwind into the caller's C code: the failure is traced and answered.
    EXPECT_EQ(nxNXPImageReAlloc(&r, IMTYPE_16S, 1 << 30, 4, 2), -1);
    EXPECT_NE(std::string(getErrMsg()).find("nxNXPImageReAlloc allocate error\n"), std::string::npos);
    // The failed record ends up empty, not with the requested geometry, so it can be used again.
    EXPECT_EQ(r.numPlane, 0);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.plane[0], nullptr);
    EXPECT_EQ(nx::imageCount(), before);
    EXPECT_EQ(nxNXPImageCreate(IMTYPE_8U, 0x7fffffff, 4, 3), nullptr);
    EXPECT_EQ(nxNXPImageCreate(IMTYPE_8U, 4, 4, -1), nullptr);
    EXPECT_EQ(nxNXPImageReAlloc(&r, IMTYPE_8U, 4, 4, -1), -1);
    // The second or third plane fails: the planes already made are released, none is left.
    for (int made : {1, 2}) {
        // A fresh record for each pass keeps the outcome of one from affecting the next.
        NXPImage s = emptyRecord();
        // This many plane allocations succeed and the next one fails. The setting outlives the
        // call, so -1 has to switch it off again before anything else allocates.
        nxpFailImageAllocationsAfter(made);
        EXPECT_EQ(nxNXPImageReAlloc(&s, IMTYPE_16S, 64, 4, 3), -1) << made;
        nxpFailImageAllocationsAfter(-1);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(s.plane[p], nullptr) << made << " plane " << p;
        EXPECT_EQ(s.numPlane, 0);
        EXPECT_EQ(nx::imageCount(), before);
    }
}

TEST(NXPImageCreate, CreatesAndDestroys) {
    const int before = nx::imageCount();
    NXPImage* r = nxNXPImageCreate(IMTYPE_8U, 33, 4, 1);
    ASSERT_NE(r, nullptr);
    // 33 bytes a row are rounded up to 64.
    EXPECT_EQ(r->step, 64);
    EXPECT_EQ(r->owner, r);
    EXPECT_EQ(nx::imageCount(), before + 1);
    nxNXPImageDestroy(r);
    EXPECT_EQ(nx::imageCount(), before);
    // Destroying a null record is allowed.
    nxNXPImageDestroy(nullptr);

    NXPImage* empty = nxNXPImageCreate(IMTYPE_16S, 0, 0, 0);
    // Zero sizes give a valid record without planes, not null, and it still has to be destroyed.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->numPlane, 0);
    EXPECT_EQ(empty->flags, 0);
    nxNXPImageDestroy(empty);
}

TEST(NXPImClone, CopiesGeometryRegionOwnerAndSamples) {
    NXPImage in = emptyRecord(), out = emptyRecord();
    nxNXPImageReAlloc(&in, IMTYPE_16S, 5, 3, 2);
    // Rows are found by bytes through step, since padding makes them longer than 5 shorts. Plane
    // 1, row 2, column 3 holds 1023.
    for (int p = 0; p < 2; ++p)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                reinterpret_cast<short*>(static_cast<char*>(in.plane[p]) + y * in.step)[x] =
                    static_cast<short>(p * 1000 + y * 10 + x);
    // The region is set after the allocation, which writes its own values there.
    in.origImInfo = NXROI{2, 10, 20, 400, 300};
    EXPECT_EQ(NXPImClone(&in, &out, 0), 1);
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.numPlane, 2);
    EXPECT_EQ(out.origImInfo.dec, 2);
    EXPECT_EQ(out.origImInfo.y, 20);
    // The owner is copied as it is, so it points at in and not at out.
    EXPECT_EQ(out.owner, in.owner);
    std::vector<cv::Mat> a, b;
    NXPImToMats(&in, a);
    NXPImToMats(&out, b);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].type(), CV_16SC1);
    for (int p = 0; p < 2; ++p) EXPECT_EQ(cv::norm(a[p], b[p], cv::NORM_INF), 0.0);

    NXPImage nc = emptyRecord();
    // With 1 as the last argument, geometry and region are still copied. Samples are not compared
    // here.
    EXPECT_EQ(NXPImClone(&in, &nc, 1), 1);
    EXPECT_EQ(nc.width, 5);
    EXPECT_EQ(nc.origImInfo.x, 10);
    for (NXPImage* r : {&in, &out, &nc}) nxNXPImageReAlloc(r, IMTYPE_16S, 0, 0, 0);
}

TEST(NXPImClone, FailureTexts) {
    NXPImage in = emptyRecord(), out = emptyRecord();
    try {
        // The error is a thrown const char*, so a handler for std::exception would miss it. FAIL
        // ends the test if nothing is thrown.
        NXPImClone(&in, nullptr, 0);
        FAIL();
    } catch (const char* t) {
        EXPECT_STREQ(t, "NXPImClone - !in_p || !out_p");
    }
    try {
        NXPImClone(&in, &out, 0);  // type 0
        FAIL();
    } catch (const char* t) {
        EXPECT_STREQ(t, "incompatible type");
    }
    // A valid type and plane count get past the earlier check. The zero width then makes the
    // reallocation answer 0, which the clone treats as a failure.
    in.type = IMTYPE_8U;
    in.numPlane = 1;
    try {
        NXPImClone(&in, &out, 0);  // width 0
        FAIL();
    } catch (const char* t) {
        EXPECT_STREQ(t,
                     "NXPImClone - 0 >= nxNXPImageReAlloc(out_p, "
                     "in_p->type,in_p->width,in_p->height,in_p->numPlane)");
    }
}

TEST(NXPImToMats, HeadersOverPlanesAndEmptyForNoPlanes) {
    NXPImage r = emptyRecord();
    // The vector starts with three entries to show that old ones are removed.
    std::vector<cv::Mat> mats(3);
    NXPImToMats(&r, mats);
    EXPECT_TRUE(mats.empty());
    nxNXPImageReAlloc(&r, IMTYPE_8U, 7, 2, 1);
    NXPImToMats(&r, mats);
    ASSERT_EQ(mats.size(), 1u);
    EXPECT_EQ(mats[0].type(), CV_8UC1);
    EXPECT_EQ(mats[0].step[0], 32u);
    // The header shares the record's memory, so it must not be used after the release below.
    EXPECT_EQ(mats[0].data, r.plane[0]);
    nxNXPImageReAlloc(&r, IMTYPE_8U, 0, 0, 0);
}

TEST(NXPImToMats, StepZeroMeansPackedRowsForEveryReader) {
    // A caller's planes of 5 x 3 16-bit samples with rows exactly 10 bytes apart, step 0.
    static short planes[3][3][5];
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) planes[p][y][x] = static_cast<short>(1000 * p + 10 * y + x);
    NXPImage r = emptyRecord();
    r.type = IMTYPE_16S;
    r.numPlane = 3;
    r.width = 5;
    r.height = 3;
    r.step = 0;
    for (int p = 0; p < 3; ++p) r.plane[p] = planes[p];
    EXPECT_TRUE(NXPImReadable(&r));
    // With step 0 the row length is worked out as 5 samples of 2 bytes.
    EXPECT_EQ(NXPImRowStep(&r), 10);
    std::vector<cv::Mat> mats;
    NXPImToMats(&r, mats);
    ASSERT_EQ(mats.size(), 3u);
    EXPECT_TRUE(mats[2].isContinuous());
    // Plane 2, row 2, column 4 is 2000 + 20 + 4.
    EXPECT_EQ(mats[2].at<short>(2, 4), 2024);
    // The clone reads the same rows.
    NXPImage out = emptyRecord();
    // The clone gets its own padded step, so the loop below has to use out.step and not 10.
    ASSERT_EQ(NXPImClone(&r, &out, 0), 1);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(reinterpret_cast<const short*>(static_cast<const char*>(out.plane[1]) + y * out.step)[3],
                  1000 + 10 * y + 3)
            << y;
    nxNXPImageReAlloc(&out, IMTYPE_16S, 0, 0, 0);
    // A negative step stays refused.
    r.step = -10;
    EXPECT_FALSE(NXPImReadable(&r));
}
