/*
 * Converts small planar records into display buffers and checks the bytes, with and without ICC
 * profiles, then calls the underlying profile conversion directly. Expected colours come from a
 * plain formula, srgbTo, while the profiles are built in memory with lcms2, so no profile files
 * are needed. Buffers are prefilled with a known byte, which lets a test tell written pixels from
 * untouched ones. Some tests change process-wide state, namely the OpenMP thread count and
 * engineBusy, and put it back before they end. The last test runs in forked children because it
 * limits their address space.
 */
#include <gtest/gtest.h>
#include <lcms2.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "iccconvert.h"
#include "nuvexcom.h"
#include "nxeffects.h"

namespace {

// Owns the image it creates and releases it on destruction, so tests can leave early through a
// failed ASSERT without leaking it.
struct Record {
    NXPImage* p;
    Record(int type, int w, int h, int n) : p(nxNXPImageCreate(type, w, h, n)) {}
    ~Record() { nxNXPImageDestroy(p); }
    template <typename T>
    T& at(int plane, int x, int y) {
        // The step counts bytes, so the row offset is added to a byte pointer first; x is applied
        // after the cast and counts samples of T.
        return reinterpret_cast<T*>(static_cast<unsigned char*>(p->plane[plane]) + y * p->step)[x];
    }
};

Record colour(int w, int h, short r, short g, short b) {
    Record rec(IMTYPE_16S, w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rec.at<short>(0, x, y) = r;
            rec.at<short>(1, x, y) = g;
            rec.at<short>(2, x, y) = b;
        }
    return rec;
}

// Pixel storage together with the descriptor that points into it. Four bytes per pixel are
// reserved for both types, so a grey buffer uses just the first quarter, and the fill value shows
// what a conversion left alone.
struct Buffer {
    std::vector<unsigned char> bytes;
    NXQtImage q;
    Buffer(int w, int h, int type, unsigned char fill = 0x5a)
        : bytes(static_cast<std::size_t>(w) * h * 4, fill) {
        q = NXQtImage{bytes.data(), type == IMTYPE_QIMAGE_8UBGRA ? 4 * w : w, w, h, type};
    }
    const unsigned char* px(int x, int y) const {
        // The pixel size follows from the descriptor: a BGRA buffer 3 wide has 12 bytes per line,
        // giving 4, and a grey one has 3, giving 1.
        return &bytes[y * q.bytesPerLine + x * (q.bytesPerLine / q.width)];
    }
};

// Takes over the handle and closes it. The first save has no destination and just reports the size
// needed; the second fills the bytes.
std::vector<unsigned char> saveProfile(cmsHPROFILE h) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    cmsSaveProfileToMem(h, bytes.data(), &size);
    cmsCloseProfile(h);
    return bytes;
}

// RGB with the sRGB primaries and white point but a pure power curve.
std::vector<unsigned char> gammaProfile(double gamma) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    // One curve serves the three channels, so it is freed once. The profile holds its own copy,
    // which is why this can come before saving.
    cmsFreeToneCurve(curve);
    return saveProfile(h);
}

// sRGB byte to the byte of a pure power curve of `gamma` on the same primaries.
double srgbTo(double v, double gamma) {
    const double c = v / 255.0;
    // Undoes the sRGB curve, then applies the target's. For 128, the linear value is about 0.216,
    // which gives about 55 for gamma 1.0 and about 109 for gamma 1.8.
    const double lin = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return 255.0 * std::pow(lin, 1.0 / gamma);
}

}  // namespace

TEST(Image2QImage, ShiftsFifteenBitPlanesIntoBgraAndGrey) {
    // Eight-bit values sit in the planes multiplied by 128: 32640 is 255 * 128 and 16384 is 128 *
    // 128, so a shift by 7 brings back 255 and 128.
    Record rec = colour(3, 2, 32640, 16384, 0);
    rec.at<short>(0, 1, 0) = -5;  // red below 0
    rec.at<short>(1, 1, 0) = 32767;
    Buffer bgra(3, 2, IMTYPE_QIMAGE_8UBGRA), grey(3, 2, IMTYPE_QIMAGE_8UC1);
    ASSERT_EQ(nxNXPImage2QImage(nullptr, rec.p, &bgra.q), 1);
    ASSERT_EQ(nxNXPImage2QImage(nullptr, rec.p, &grey.q), 1);
    const unsigned char* p = bgra.px(0, 0);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 128);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);
    p = bgra.px(1, 0);
    // Without a clamp, -5 >> 7 would be -1 and show as 255 once cut to a byte.
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[1], 255);
    // Grey output takes the first plane alone: red is 255 here while green is 128 and blue 0, so a
    // mix of the three would be lower.
    EXPECT_EQ(grey.px(0, 1)[0], 255);
    EXPECT_EQ(grey.px(1, 0)[0], 0);  // a negative sample shows as 0 in grey too

    Record g(IMTYPE_8U, 2, 2, 1);
    g.at<unsigned char>(0, 0, 0) = 7;
    g.at<unsigned char>(0, 1, 1) = 200;
    ASSERT_EQ(nxNXPImage2QImage(nullptr, g.p, &bgra.q), 1);
    EXPECT_EQ(bgra.px(1, 1)[0], 200);
    EXPECT_EQ(bgra.px(1, 1)[1], 200);
    EXPECT_EQ(bgra.px(1, 1)[2], 200);
    EXPECT_EQ(bgra.px(1, 1)[3], 255);
    EXPECT_EQ(bgra.px(2, 0)[0], 0);  // from the earlier colour call: outside the 2 x 2 record
    ASSERT_EQ(nxNXPImage2QImage(nullptr, g.p, &grey.q), 1);
    EXPECT_EQ(grey.px(0, 0)[0], 7);
}

TEST(Image2QImage, WritesOnlyTheCommonAreaAndTransformsTheWholeBuffer) {
    Record rec = colour(100, 80, 128 * 100, 128 * 100, 128 * 100);
    Buffer buf(60, 100, IMTYPE_QIMAGE_8UBGRA, 0x33);
    // The record is 100 x 80 and the buffer 60 x 100, so they share 60 x 80. Pixel (59, 79) is the
    // last one written, and row 80 keeps its fill.
    ASSERT_EQ(nxNXPImage2QImage(nullptr, rec.p, &buf.q), 1);
    EXPECT_EQ(buf.px(59, 79)[0], 100);
    EXPECT_EQ(buf.px(0, 80)[0], 0x33);
    EXPECT_EQ(buf.px(0, 80)[3], 0x33);

    // With a display profile only, sRGB is the source; rows 80.. (never written) are
    // transformed as well and alpha is left alone everywhere.
    const auto linear = gammaProfile(1.0);
    NXICCInfo icc{nullptr, 0, linear.data(), static_cast<int>(linear.size())};
    ASSERT_EQ(nxNXPImage2QImage(&icc, rec.p, &buf.q), 1);
    // Rows 0 to 79 are written afresh before the transform, so they go from 100 to about 32 once,
    // not twice. Rows from 80 on still hold 0x33 from construction, because the first call had no
    // profiles, and go from 51 to about 8.
    EXPECT_NEAR(buf.px(10, 10)[0], srgbTo(100, 1.0), 1.0);
    EXPECT_NEAR(buf.px(10, 90)[0], srgbTo(0x33, 1.0), 1.0);
    EXPECT_EQ(buf.px(10, 90)[3], 0x33);
    EXPECT_EQ(buf.px(10, 10)[3], 255);
}

TEST(Image2QImage, ProfilePairConvertsEachChannel) {
    const auto srgb = saveProfile(cmsCreate_sRGBProfile());
    const auto linear = gammaProfile(1.0);
    Record rec = colour(16, 4, 200 * 128, 128 * 128, 30 * 128);
    Buffer buf(16, 4, IMTYPE_QIMAGE_8UBGRA);
    NXICCInfo icc{srgb.data(), static_cast<int>(srgb.size()), linear.data(), static_cast<int>(linear.size())};
    ASSERT_EQ(nxNXPImage2QImage(&icc, rec.p, &buf.q), 1);
    EXPECT_NEAR(buf.px(5, 3)[2], srgbTo(200, 1.0), 1.0);
    EXPECT_NEAR(buf.px(5, 3)[1], srgbTo(128, 1.0), 1.0);
    EXPECT_NEAR(buf.px(5, 3)[0], srgbTo(30, 1.0), 1.0);

    // Grey records and calls without profiles are not transformed.
    Record g(IMTYPE_8U, 16, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) g.at<unsigned char>(0, x, y) = 128;
    ASSERT_EQ(nxNXPImage2QImage(&icc, g.p, &buf.q), 1);
    // A transform to the linear profile would have brought 128 down to about 55.
    EXPECT_EQ(buf.px(3, 3)[1], 128);
    NXICCInfo none{nullptr, 0, nullptr, 0};
    ASSERT_EQ(nxNXPImage2QImage(&none, rec.p, &buf.q), 1);
    EXPECT_EQ(buf.px(3, 3)[2], 200);
    // A pointer set with no size on either side: nothing to do.
    NXICCInfo sizeless{srgb.data(), 0, linear.data(), 0};
    ASSERT_EQ(nxNXPImage2QImage(&sizeless, rec.p, &buf.q), 1);
    EXPECT_EQ(buf.px(3, 3)[2], 200);
}

TEST(Image2QImage, TransformFollowsTheProfileBytesNotTheirAddress) {
    const auto g10 = gammaProfile(1.0), g18 = gammaProfile(1.8);
    std::vector<unsigned char> profile;
    // Room for both profiles is reserved up front, so neither assign reallocates and the second
    // profile lands at the address of the first. The ASSERT below confirms this; without it the
    // test could pass without testing anything.
    profile.reserve(g10.size() + g18.size());
    const unsigned char* before = nullptr;
    double want[2] = {srgbTo(128, 1.0), srgbTo(128, 1.8)};
    const std::vector<unsigned char>* src[2] = {&g10, &g18};
    Record rec = colour(8, 2, 128 * 128, 128 * 128, 128 * 128);
    for (int i = 0; i < 2; ++i) {
        profile.assign(src[i]->begin(), src[i]->end());
        if (before) {
            ASSERT_EQ(profile.data(), before);
        }
        before = profile.data();
        Buffer buf(8, 2, IMTYPE_QIMAGE_8UBGRA);
        NXICCInfo icc{nullptr, 0, profile.data(), static_cast<int>(profile.size())};
        ASSERT_EQ(nxNXPImage2QImage(&icc, rec.p, &buf.q), 1);
        // A transform kept from the first pass and found again by address would give about 55 in
        // the second, where about 109 is wanted.
        EXPECT_NEAR(buf.px(7, 1)[1], want[i], 1.0) << "gamma profile " << i;
    }
}

TEST(Image2QImage, ManyThreadsEachUseTheirOwnRows) {
    // More threads than any fixed table of per-thread buffers would hold.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(40);
    const auto linear = gammaProfile(1.0);
    Record rec = colour(64, 333, 90 * 128, 180 * 128, 250 * 128);
    Buffer buf(64, 333, IMTYPE_QIMAGE_8UBGRA);
    NXICCInfo icc{nullptr, 0, linear.data(), static_cast<int>(linear.size())};
    const int rc = nxNXPImage2QImage(&icc, rec.p, &buf.q);
    // Restored before the result is checked, since a failed ASSERT returns at once and would leave
    // later tests running with 40 threads.
    omp_set_num_threads(saved);
    ASSERT_EQ(rc, 1);
    const unsigned char* first = buf.px(0, 0);
    EXPECT_NEAR(first[2], srgbTo(90, 1.0), 1.0);
    // The record has a single colour, so all four bytes of each pixel must equal those of the
    // first one. The 333 rows do not divide evenly among 40 threads, which brings uneven shares
    // into the test.
    for (int y = 0; y < 333; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(buf.px(x, y)[c], first[c]) << x << "," << y;
}

TEST(Image2QImage, FailuresReturnTheirCodeAndEveryExitClearsTheBusyByte) {
    Record four(IMTYPE_16S, 4, 4, 4), three = colour(4, 4, 1, 2, 3);
    Buffer buf(4, 4, IMTYPE_QIMAGE_8UBGRA);
    NXQtImage badType = buf.q;
    badType.qImType = 66;
    const unsigned char junk[200] = {1, 2, 3};
    NXICCInfo badIcc{junk, 200, nullptr, 0};
    struct Case {
        NXICCInfo* icc;
        NXPImage* in;
        NXQtImage* q;
        const char* text;
    } cases[] = {
        {nullptr, nullptr, &buf.q, "nxNXPImage2QImage - !in_p || !qImOut_p"},
        {nullptr, three.p, nullptr, "nxNXPImage2QImage - !in_p || !qImOut_p"},
        {nullptr, four.p, &buf.q, "nxNXPImage2QImage - not valid nxpimage,"},
        {nullptr, three.p, &badType,
         "nxNXPImage2QImage - IMTYPE_QIMAGE_8UBGRA != qImOut_p->qImType  && IMTYPE_QIMAGE_8UC1 != "
         "qImOut_p->qImType"},
        {&badIcc, three.p, &buf.q, "nxNXPImage2QImage - rc= iccConvertQImage"},
    };
    // The busy byte is tried both clear and set on entry: a set byte does not turn the call away,
    // and failures as well as success leave it at 0.
    for (int busy = 0; busy < 2; ++busy) {
        for (const Case& c : cases) {
            // Clears the text of the previous case, so that the prefix check below sees the
            // message of this call alone.
            nx::traceReset();
            engineBusy = static_cast<unsigned char>(busy);
            EXPECT_EQ(nxNXPImage2QImage(c.icc, c.in, c.q), -6) << c.text;
            EXPECT_EQ(engineBusy, 0) << c.text;
            const std::string t = getErrMsg();
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; further text may follow the message.
            EXPECT_EQ(t.rfind(c.text, 0), 0u) << t;
            EXPECT_NE(t.find("TIME END: "), std::string::npos);
        }
        engineBusy = static_cast<unsigned char>(busy);
        EXPECT_EQ(nxNXPImage2QImage(nullptr, three.p, &buf.q), 1);
        EXPECT_EQ(engineBusy, 0);
    }
    engineBusy = 0;
}

TEST(IccConvert, FifteenBitRowsGoThroughTheSixteenBitTransform) {
    const auto linear = gammaProfile(1.0);
    // One row: 15-bit mid grey 16384 and white 32767; a second row of 32768 (read unsigned,
    // clamped to 32767 first).
    std::uint16_t rows[2][6] = {{16384, 16384, 16384, 32767, 32767, 32767}, {32768, 32768, 32768, 0, 0, 0}};
    ASSERT_EQ(iccConvert(nullptr, 0, linear.data(), static_cast<int>(linear.size()), rows, false, 12, 2, 2),
              1);
    // In 16 bits the 15-bit 16384 is doubled to 32768, about half of full scale. The linear
    // result, about 0.214, is taken back to 65535 and halved, giving about 7014.
    const double mid = srgbTo(255.0 * 32768 / 65535, 1.0) / 255.0 * 65535 / 2;
    EXPECT_NEAR(rows[0][0], mid, 16);
    EXPECT_NEAR(rows[0][3], 32767, 2);
    EXPECT_NEAR(rows[1][1], 32767, 2);
    EXPECT_EQ(rows[1][4], 0);

    unsigned char rgb[2][3] = {{128, 128, 128}, {0, 255, 0}};
    ASSERT_EQ(iccConvert(nullptr, 0, linear.data(), static_cast<int>(linear.size()), rgb, true, 3, 1, 2), 1);
    EXPECT_NEAR(rgb[0][0], srgbTo(128, 1.0), 1.0);
    // With neither profile there is nothing to do and that counts as success, whereas one
    // unreadable profile is enough to fail the calls below.
    EXPECT_EQ(iccConvert(nullptr, 0, nullptr, 0, rgb, true, 3, 1, 2), 1);
    const unsigned char junk[64] = {};
    EXPECT_EQ(iccConvert(junk, 64, nullptr, 0, rgb, true, 3, 1, 2), 0);
    EXPECT_EQ(iccConvertQImage(junk, 64, nullptr, 0, rgb[0], 4, 1, 1), 0);
}

#if !defined(__SANITIZE_ADDRESS__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Row buffers that cannot be had fail the conversion (result 0) instead of ending the process.
// Run in a child whose address space is capped just above what it already uses (the sanitizer
// build reserves far more address space than any cap would leave, so it skips this).
TEST(IccConvert, RowBuffersThatCannotBeHadFailTheConversion) {
    const auto linear = gammaProfile(1.0);
    for (int eightBitQImage = 0; eightBitQImage < 3; ++eightBitQImage) {
        // Pending output is written out first, so the child does not start with a copy of it in
        // its own buffers.
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            // One row of 16M pixels: the image itself is taken before the cap, each worker's
            // row buffers (48 MB or more) after it.
            const int w = 1 << 24;
            std::vector<unsigned char> bits(static_cast<size_t>(w) * 4, 100);
            omp_set_num_threads(4);
            {
                FILE* f = std::fopen("/proc/self/statm", "r");
                // The first number in statm is the process's total virtual size in pages. The cap
                // adds 16 MB to it, some room for smaller allocations but far less than the 48 MB
                // a row buffer needs.
                long pages = 0;
                if (!f || std::fscanf(f, "%ld", &pages) != 1) _exit(20);
                std::fclose(f);
                rlimit lim{};
                lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (16 << 20);
                if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(21);
            }
            int rc;
            // The counter picks one of three paths: 0 the four-byte display buffer, 1 packed 8-bit
            // RGB, 2 packed 16-bit RGB. The width is halved for the last two because 16-bit pixels
            // take 6 bytes, so w / 2 of them fill exactly the w * 3 bytes of the line, within the
            // w * 4 allocated.
            if (eightBitQImage == 0)
                rc = iccConvertQImage(nullptr, 0, linear.data(), static_cast<int>(linear.size()), bits.data(),
                                      w * 4, w, 1);
            else
                rc = iccConvert(nullptr, 0, linear.data(), static_cast<int>(linear.size()), bits.data(),
                                eightBitQImage == 1, w * 3, w / 2, 1);
            // Leaves without running the parent's exit handlers in the child. Status 0 means the
            // conversion failed as wanted, 11 that it succeeded, and 20 or 21 that the cap could
            // not be set up.
            _exit(rc == 0 ? 0 : 10 + rc);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status))
            << "the conversion ended the process (signal " << WTERMSIG(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0) << eightBitQImage;
    }
}
#endif
