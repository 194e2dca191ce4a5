// The image data and the engine holder: records handed to the module, result codes, masks,
// trimap history and mask files.
#include <gtest/gtest.h>

#include <cstring>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>

#include "MyImageData.h"
#include "NxImProc.h"
#include "NxTrimapHist.h"
#include "windowfakes.h"

namespace {

// Wires a real MyImageData to a fake host and a fake module over planes the test can read back.
// `data` is declared last, so it is destroyed first, while the planes, view, host and module it
// was given pointers to still exist. A new member that `data` is to point to belongs above it.
struct Bench {
    // `before` may write the host's planes before the image data takes them.
    Bench(int w, int h, const std::function<void(HostPlanes&)>& before = {})
        : planes(w, h), view(w, h, QImage::Format_ARGB32) {
        // Must run before setup(): the image data builds its picture from the planes there, so a
        // sample written afterwards would not be in m_image_p. The row step handed over is 2 * w
        // because it counts bytes and a sample has 16 bits.
        if (before) before(planes);
        host.view = &view;
        data.setup(planes.p(0), planes.p(1), planes.p(2), 2 * w, 0x10, w, h, &view);
        data.setModule(&module);
    }
    HostPlanes planes;
    QImage view;
    FakeHost host;
    FakeModule module;
    MyImageData data{&host};
};

// Puts a fresh engine holder behind the global pointer for one test and restores the earlier
// pointer on leaving. Without the restore the global would point to the destroyed `holder` of a
// finished test.
struct HolderGuard {
    HolderGuard() {
        saved = gNxLib_p;
        gNxLib_p = &holder;
    }
    ~HolderGuard() { gNxLib_p = saved; }
    NxImProc holder;
    NxImProc* saved;
};

// Sets every sample of the 16-bit record `out` to value(plane, x, y).
void fillRecord(NXPImage* out, const std::function<short(int, int, int)>& value) {
    // `step` is a row length in bytes, so the row offset is added to a char pointer before the
    // cast to short; adding it to a short pointer would skip twice as far.
    for (int c = 0; c < out->numPlane; ++c)
        for (int y = 0; y < out->height; ++y)
            for (int x = 0; x < out->width; ++x)
                reinterpret_cast<short*>(static_cast<char*>(out->plane[c]) + y * out->step)[x] = value(c, x, y);
}

}  // namespace

// The thumbnail call is given 240 x 180 and a decimation of 4, yet the record measures 1000 / 4 =
// 250 by 800 / 4 = 200: the size follows from the image and the factor. The output record still
// has width 0 after set-up.
TEST(ImageData, ThumbnailIgnoresSizeArgumentsAndPreviewFollowsRegion) {
    Bench b(1000, 800);
    b.data.setupIOImagesThumb(240, 180, 4);
    ASSERT_EQ(b.module.images.size(), 1);
    EXPECT_EQ(b.module.images[0]->width, 250);
    EXPECT_EQ(b.module.images[0]->height, 200);
    EXPECT_EQ(b.module.masks[0]->width, 250);
    EXPECT_EQ(b.module.outputs[0]->width, 0);

    QRect r(100, 50, 301, 200);
    // The preview width is cut to a whole number, 301 / 3 = 100 rest 1. The origin in origImInfo
    // stays in full-size pixels, so 100 and 50 come back undivided although the decimation is 3.
    // One image after the second set-up shows that the module's records are replaced, not added
    // to.
    b.data.setInRectDec(r, 3);
    b.data.setupIOImages();
    ASSERT_EQ(b.module.images.size(), 1);
    EXPECT_EQ(b.module.images[0]->width, 100);  // 301 / 3
    EXPECT_EQ(b.module.images[0]->origImInfo.dec, 3);
    EXPECT_EQ(b.module.images[0]->origImInfo.x, 100);
    EXPECT_EQ(b.module.images[0]->origImInfo.y, 50);
}

// The masks store levels as palette indices, so drawing or saving them as pictures gives the right
// grey only if entry i is the colour (i, i, i). The last two checks fix the starting contents: a
// trimap of 255 and a brush of 0.
TEST(ImageData, MaskImagesCarryGreyTable) {
    Bench b(40, 30);
    for (QImage* m : {b.data.m_trimap_p, b.data.m_alpha_p, b.data.m_brush_p}) {
        ASSERT_EQ(m->format(), QImage::Format_Indexed8);
        ASSERT_EQ(m->colorCount(), 256);
        EXPECT_EQ(m->color(128), qRgb(128, 128, 128));
        EXPECT_EQ(m->color(255), qRgb(255, 255, 255));
    }
    EXPECT_EQ(b.data.m_trimap_p->pixelIndex(3, 3), 255);
    EXPECT_EQ(b.data.m_brush_p->pixelIndex(3, 3), 0);
}

TEST(ImageData, OneRunGuardRefusesNestedRunsAndRecordSwaps) {
    Bench b(64, 48);
    QRect all(0, 0, 64, 48);
    b.data.setInRectDec(all, 1);
    b.data.setupIOImages();
    // Taken after the explicit set-up, so that the count below contains the run alone. `nested`
    // starts at -1, which tells a refused inner run, returning 0, from a callback that was not
    // reached.
    const int setupsBefore = b.module.setups;
    int nested = -1;
    // The callback enters the image data again from inside the module's run. The set-ups must then
    // leave the records alone, since the module is working on them at that moment, and the inner
    // doFilter must return without a second run.
    b.module.onRun = [&]() {
        // What a resize timer or a view change may do while the engine reports progress.
        b.data.setupIOImages();
        b.data.setupIOImagesThumb(240, 180, 2);
        b.data.setupIOImagesForFinalApply(false);
        nested = b.data.doFilter(QFileInfo());
    };
    b.module.result = 14;
    b.data.doFilter(QFileInfo());
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(b.module.runs, 1);
    // Only the run's own set-up reached the module.
    EXPECT_EQ(b.module.setups, setupsBefore + 1);
    EXPECT_FALSE(b.data.runInProgress());
}

// A result is copied into the host only when its size matches the host's. Here the output is 10 x
// 10 against planes of 20 x 10, so the copy returns false and plane 0 keeps its earlier contents.
TEST(ImageData, FinalCopyRefusesOutputOfOtherGeometry) {
    Bench b(20, 10);
    const auto before = b.planes.planes[0];
    b.data.setupIOImagesForFinalApply(true);
    NXPImage* out = b.module.outputs[0];
    nxNXPImageReAlloc(out, IMTYPE_16S, 10, 10, 3);
    EXPECT_FALSE(b.data.copyNXPImageOutToIn());
    EXPECT_EQ(b.planes.planes[0], before);

    b.data.setupIOImagesForFinalApply(true);
    // The output record is fetched again after the second set-up instead of using the earlier
    // pointer. The fill depends on plane and column only: plane 2, column 7 gives 100 * 2 + 7 =
    // 207, looked up in row 5 at index 5 * 20 + 7.
    out = b.module.outputs[0];
    nxNXPImageReAlloc(out, IMTYPE_16S, 20, 10, 3);
    fillRecord(out, [](int c, int x, int) { return short(100 * c + x); });
    EXPECT_TRUE(b.data.copyNXPImageOutToIn());
    EXPECT_EQ(b.planes.planes[2][5 * 20 + 7], 207);
}

// The host's 16-bit full intensity, 32768, and anything above it reach the engine as its largest
// sample 32767, never as a negative one; the host's planes keep what the host wrote until the
// final copy, which writes the result into them.
TEST(ImageData, HostFullIntensityReachesTheEngineAsItsLargestSample) {
    const int w = 20, h = 10;
    HostPlanes planes(w, h);
    // Index 4 * 20 + 7 = 87 is pixel (7, 4). The three planes get the first value that no longer
    // fits a signed 16-bit sample, the largest unsigned one, and 32767, which fits and must pass
    // unchanged.
    const std::size_t at = 4 * w + 7;
    const unsigned short host[3] = {32768, 65535, 32767};
    for (int c = 0; c < 3; ++c) planes.planes[c][at] = host[c];
    const unsigned short beside = planes.planes[1][at + 1];
    QImage view(w, h, QImage::Format_ARGB32);
    FakeHost fakeHost;
    fakeHost.view = &view;
    FakeModule module;
    MyImageData data(&fakeHost);
    data.setup(planes.p(0), planes.p(1), planes.p(2), 2 * w, 0x10, w, h, &view);
    data.setModule(&module);

    // The three channels end at the same largest sample, so the picture is pure white there. A
    // sample that had turned negative would have shown as a dark channel instead.
    EXPECT_EQ(data.m_image_p->pixel(7, 4), qRgb(255, 255, 255));
    auto sample = [](const NXPImage* r, int c, int x, int y) {
        return reinterpret_cast<const short*>(static_cast<const char*>(r->plane[c]) + y * r->step)[x];
    };
    QRect all(0, 0, w, h);
    data.setInRectDec(all, 1);
    data.setupIOImages();
    ASSERT_EQ(module.images.size(), 1);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(sample(module.images[0], c, 7, 4), 32767) << c;
    // The neighbour is compared as well, to show that limiting one bright sample leaves the
    // ordinary one beside it as it was.
    EXPECT_EQ(sample(module.images[0], 1, 8, 4), beside);

    // The final-apply input is limited in the same way, but the host's planes must still hold
    // 32768 and 65535: they are written by the copy of the result, not by the set-up.
    data.setupIOImagesForFinalApply(true);
    const NXPImage* in = module.images[0];
    for (int c = 0; c < 3; ++c) EXPECT_EQ(sample(in, c, 7, 4), 32767) << c;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(planes.planes[c][at], host[c]) << c;

    NXPImage* out = module.outputs[0];
    nxNXPImageReAlloc(out, IMTYPE_16S, w, h, 3);
    // The fill encodes plane, row and column, so a mixed-up plane or row shows in the number:
    // pixel (7, 4) is 10 * 4 + 7 = 47 in plane 0 and 1047 in plane 1, and the last pixel (19, 9)
    // of plane 2 is 2000 + 90 + 19 = 2109.
    fillRecord(out, [](int c, int x, int y) { return short(1000 * c + 10 * y + x); });
    EXPECT_TRUE(data.copyNXPImageOutToIn());
    EXPECT_EQ(planes.planes[0][at], 47);
    EXPECT_EQ(planes.planes[1][at], 1047);
    EXPECT_EQ(planes.planes[2][9 * w + 19], 2109);
}

// A result below black (a resampling overshoot) is black in the view and must reach the host as
// black, not as the unsigned reading of a negative sample, far above the host's white; with a
// full-white host sample the copy goes through the engine's own copy of the planes.
TEST(ImageData, AResultBelowBlackReachesTheHostAsBlack) {
    const int w = 8, h = 4;
    // The two host values choose the two ways the planes are handed over: 1000 fits a signed
    // sample, 32768 does not. The result must come out the same in both.
    for (const unsigned short hostWhite : {1000, 32768}) {
        Bench b(w, h, [&](HostPlanes& planes) { planes.planes[0][0] = hostWhite; });
        b.data.setupIOImagesForFinalApply(true);
        NXPImage* out = b.module.outputs[0];
        nxNXPImageReAlloc(out, IMTYPE_16S, w, h, 3);
        // Column 3 holds -5713, whose bits read as an unsigned 16-bit number are 65536 - 5713 =
        // 59823. The check for 0 in that column therefore fails if the sample is copied bit for
        // bit, while column 4 shows that ordinary values pass unchanged.
        fillRecord(out, [](int c, int x, int) { return short(x == 3 ? -5713 : 100 * c + x); });
        ASSERT_TRUE(b.data.copyNXPImageOutToIn()) << hostWhite;
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(b.planes.planes[c][2 * w + 3], 0) << hostWhite << " plane " << c;
            EXPECT_EQ(b.planes.planes[c][2 * w + 4], 100 * c + 4) << hostWhite << " plane " << c;
        }
        EXPECT_EQ(b.data.m_image_p->pixel(3, 2), qRgb(0, 0, 0)) << hostWhite;
    }
}

TEST(EngineHolder, MapsEngineCodes) {
    MaskOpsGuard guard;
    HolderGuard h;
    static int engineResult;
    // Writes a region of its own into the parameters, so that the success case can show that
    // computeAlpha hands the engine's region back through its rectangle argument, (5, 5, 4, 4)
    // becoming (0, 0, 30, 20).
    nxMaskOps().keepCutToAlpha = [](NXMaskParam* p, int) {
        p->roiX = 0, p->roiY = 0, p->roiW = 30, p->roiH = 20;
        return engineResult;
    };
    nxMaskOps().smartPaintAlphaSmooth = [](NXMaskParam*, int, float) { return engineResult; };
    QImage image(30, 20, QImage::Format_ARGB32);
    QImage* trimap = nxNewMaskImage(30, 20, 126);
    QImage* brush = nxNewMaskImage(30, 20, 0);
    struct Case {
        int engine, alpha, smartPaint;
    } cases[] = {{1, 0, 0}, {-5, 3, 3}, {-1, 6, 6}, {-6, 1, 7}, {-3, 1, 1}, {0, 1, 1}};
    for (const Case& c : cases) {
        engineResult = c.engine;
        QRect r(5, 5, 4, 4);
        EXPECT_EQ(h.holder.computeAlpha(r, &image, trimap, nullptr, brush, nullptr, true, false, 0), c.alpha)
            << c.engine;
        if (c.engine == 1) {
            EXPECT_EQ(r, QRect(0, 0, 30, 20));
        }
        QRect s(5, 5, 4, 4);
        EXPECT_EQ(h.holder.computeSPAlpha(s, &image, trimap, brush, nullptr, true, 3, 0.5f, 0), c.smartPaint)
            << c.engine;
    }
    QRect invalid;
    // The last table row left engineResult at 0, which would be reported as 1. Getting 0 for an
    // empty rectangle therefore shows that the answer did not come from the engine.
    EXPECT_EQ(h.holder.computeAlpha(invalid, &image, trimap, nullptr, brush, nullptr, true, false, 0), 0);
    delete trimap;
    delete brush;
}

TEST(EngineHolder, InitMaskPassesStrokesOfTheImage) {
    MaskOpsGuard guard;
    static std::vector<int> args;
    static NXMaskParam seen;
    nxMaskOps().initMask = [](NXMaskParam* p, int x1, int y1, unsigned char v1, int x2, int y2,
                              unsigned char v2, int x3, int y3, unsigned char v3, int x4, int y4,
                              unsigned char v4, int x5, int y5, unsigned char v5) {
        // The structure is copied during the call, because the test looks at its fields after
        // initMask has returned.
        seen = *p;
        args = {x1, y1, v1, x2, y2, v2, x3, y3, v3, x4, y4, v4, x5, y5, v5};
        return 1;
    };
    Bench b(100, 50);
    int completed = -1;
    QObject::connect(&b.data, &MyImageData::computeCompleted, [&](int cmd) { completed = cmd; });
    b.data.initMask();
    // Five points scaled from the 100 x 50 image: 10% and 90% of the width at 10% and 90% of the
    // height, then the centre (50, 25). The upper two carry 255, the lower two 0 and the centre
    // 128, which makes a ramp from top to bottom.
    const std::vector<int> expected = {10, 5, 255, 90, 5, 255, 10, 45, 0, 90, 45, 0, 50, 25, 128};
    EXPECT_EQ(args, expected);
    EXPECT_EQ(seen.roiW, 100);
    EXPECT_EQ(seen.roiH, 50);
    EXPECT_EQ(seen.refineBorder, 4);
    EXPECT_EQ(seen.image2, nullptr);
    EXPECT_EQ(seen.progressCallback, &progProc);
    EXPECT_EQ(completed, 0);
    EXPECT_TRUE(b.data.m_alphaValid);
}

TEST(ImageData, SmartPaintOutOfMemoryKeepsPaintingAndGoesOn) {
    MaskOpsGuard guard;
    HolderGuard h;
    RecordingPrompt prompt;
    // Returns -6, the code that computeSPAlpha turns into 7 in MapsEngineCodes. The distinct fills
    // below, 9 in the trimap and 200 in the alpha, make it visible if a failed computation
    // overwrites either of them.
    nxMaskOps().smartPaintAlphaSmooth = [](NXMaskParam* p, int, float) {
        p->trimap[0] = 77;
        return -6;
    };
    Bench b(40, 30);
    b.data.m_trimap_p->fill(9);
    b.data.m_alpha_p->fill(200);
    int failed = -1, completed = -1;
    QObject::connect(&b.data, &MyImageData::computeFailed, [&](int c) { failed = c; });
    QObject::connect(&b.data, &MyImageData::computeCompleted, [&](int c) { completed = c; });
    EXPECT_NO_THROW(b.data.compute(4));
    // computeFailed carries the command number given to compute(), here 4, and computeCompleted
    // must stay silent, so `completed` keeps its -1. The failure is told in one box and
    // m_alphaValid stays false.
    EXPECT_EQ(failed, 4);
    EXPECT_EQ(completed, -1);
    ASSERT_EQ(prompt.texts.size(), 1);
    EXPECT_TRUE(prompt.texts[0].contains("<h3>Cannot Compute</h3>"));
    EXPECT_EQ(b.data.m_alpha_p->pixelIndex(0, 0), 200);
    EXPECT_EQ(b.data.m_trimap_p->pixelIndex(5, 5), 9);
    EXPECT_FALSE(b.data.m_alphaValid);
}

TEST(TrimapHistory, SixUndosFromTheNewestState) {
    // A width of 13 is no multiple of four, so QImage pads the rows of this 8-bit image to 16
    // bytes. Checking the last pixel (12, 6) below catches a history that mixes up width and row
    // length.
    QImage* image = nxNewMaskImage(13, 7, 0);
    NxTrimapHist hist(13, 7);
    EXPECT_EQ(hist.bytesHeld(), 0);
    hist.add(image);
    EXPECT_EQ(hist.status(), 0);
    for (int v = 1; v <= 6; ++v) {
        image->fill(v);
        hist.add(image);
    }
    // Status is 0 with a single state, 1 when there is something to undo and, further down, 2 when
    // only a redo is left. Seven states, 0 to 6, are held here, which gives the six undos from 5
    // back to 0.
    EXPECT_EQ(hist.status(), 1);
    for (int v = 5; v >= 0; --v) {
        ASSERT_TRUE(hist.undo(image));
        EXPECT_EQ(image->pixelIndex(12, 6), v);
    }
    // 99 marks the image, so that a refused undo can be seen to leave it untouched.
    image->fill(99);
    EXPECT_FALSE(hist.undo(image));
    EXPECT_EQ(image->pixelIndex(0, 0), 99);
    EXPECT_EQ(hist.status(), 2);
    ASSERT_TRUE(hist.redo(image));
    EXPECT_EQ(image->pixelIndex(0, 0), 1);
    // Further states keep the number of undos at six.
    for (int v = 10; v < 20; ++v) {
        image->fill(v);
        hist.add(image);
    }
    int undos = 0;
    while (hist.undo(image)) ++undos;
    // The states 10 to 19 exceed what is kept. Six steps back from 19 end at 13.
    EXPECT_EQ(undos, 6);
    EXPECT_EQ(image->pixelIndex(0, 0), 13);
    delete image;
}

TEST(MaskFile, SwapsCutAndZeroAndLoadsBackAtFullSize) {
    Bench b(64, 32);
    // A preview of part of the image: the mask must still cover the whole image.
    QRect part(10, 10, 20, 10);
    b.data.setInRectDec(part, 2);
    b.data.setupIOImages();
    // Four vertical bands of 16 pixels. In the file 0 and 1 change places while 126 and 255 stay,
    // and loading swaps them back, so the trimap values return as painted.
    const int values[4] = {0, 1, 126, 255};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) b.data.m_trimap_p->scanLine(y)[x] = uchar(values[(x / 16) % 4]);
    QTemporaryDir dir;
    const QString file = dir.path() + "/mask é.tiff";
    ASSERT_TRUE(b.data.saveAlpha(file));
    QImage stored(file);
    ASSERT_FALSE(stored.isNull());
    const int expected[4] = {1, 0, 126, 255};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(qGray(stored.pixel(16 * i + 3, 20)), expected[i]) << i;
    EXPECT_EQ(b.data.m_trimap_p->scanLine(0)[1], 0);  // the trimap itself unchanged

    // 7 is none of the band values, so pixels that loadAlpha fails to write stand out. The reads
    // use the last column of a band in the bottom row and the first column in the top row, to
    // cover the full size.
    b.data.m_trimap_p->fill(7);
    b.data.m_alpha_p->fill(7);
    ASSERT_TRUE(b.data.loadAlpha(file));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.data.m_trimap_p->scanLine(31)[16 * i + 15], values[i]) << i;
        EXPECT_EQ(b.data.m_alpha_p->scanLine(0)[16 * i], values[i]) << i;
    }
    b.data.m_trimap_p->fill(7);
    EXPECT_FALSE(b.data.loadAlpha(dir.path() + "/missing.tiff"));
    EXPECT_EQ(b.data.m_trimap_p->scanLine(0)[0], 7);
}

TEST(ImageData, MaskAdjustRedrawsTheRegionThroughTheBase) {
    Bench b(40, 30);
    QRect roi(5, 4, 10, 8);
    b.data.setRoi(roi);
    // Magenta marks pixels nobody has drawn. The region spans x 5 to 14 and y 4 to 11, so (6, 5)
    // must change, (20, 20) must stay magenta, and (14, 11), read after the second call, is the
    // region's last pixel.
    b.view.fill(Qt::magenta);
    std::vector<QRect> views;
    QObject::connect(&b.data, &MyImageData::updateView, [&](QRect& r) { views.push_back(r); });
    NxImageData* base = &b.data;
    base->doMaskAdjust();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0], roi);
    // View mode 0: the source again inside the region, nothing outside it.
    EXPECT_EQ(b.view.pixel(6, 5), b.data.m_image_p->pixel(6, 5));
    EXPECT_EQ(b.view.pixel(20, 20), QColor(Qt::magenta).rgb());
    b.view.fill(Qt::magenta);
    b.data.doMaskAdjustStrength(0.25f);
    EXPECT_FLOAT_EQ(b.data.m_maskStrength, 0.25f);
    EXPECT_EQ(views.size(), 2u);
    EXPECT_EQ(b.view.pixel(14, 11), b.data.m_image_p->pixel(14, 11));
}

TEST(TrimapHistory, TheFirstChangeAfterApplyCanBeUndone) {
    Bench b(24, 16);
    QSignalSpy status(&b.data, &MyImageData::trimapHistoryStatusChange);
    b.data.setupIOImagesForFinalApply(false);
    // The restarted history must already hold the present trimap as its base. Request 1 then
    // records the stroke and request 2 steps back to the starting 255; without that base there
    // would be nothing to return to.
    b.data.recreateMaskHist();
    b.data.m_trimap_p->fill(9);  // the first stroke after Apply
    b.data.trimapHistoryRequest(1);
    EXPECT_EQ(status.last()[0].toInt(), 1);
    b.data.trimapHistoryRequest(2);
    EXPECT_EQ(b.data.m_trimap_p->pixelIndex(3, 3), 255);
    EXPECT_EQ(status.last()[0].toInt(), 2);
}

namespace {

int refuse8u(unsigned char*, int, int, int, int, int, int, int, int, unsigned char, unsigned char) {
    return -6;
}

}  // namespace

TEST(ImageData, RefusedMaskToolsAreReportedOncePerFailure) {
    struct Case {
        const char* what;
        std::function<void(NxMaskOps&)> refuse;
        std::function<void(Bench&)> use;
    } cases[] = {
        {"stroke segments", [](NxMaskOps& o) { o.drawLine8u = refuse8u; },
         [](Bench& b) {
             QPoint p0(5, 5), p1(20, 9);
             b.data.drawAlphaLine(p0, p1, 2, 1, 10);
             b.data.drawAlphaLine(p1, p0, 2, 1, 10);  // the same failure again: no second box
         }},
        {"trimap overlay",
         [](NxMaskOps& o) {
             o.showImageAlpha = [](unsigned char*, int, int, int, unsigned char*, int, unsigned char,
                                   unsigned char, int, unsigned char*) { return -6; };
         },
         [](Bench& b) {
             b.data.m_viewMode = 1;
             b.data.makeViewImage(QRect(0, 0, 40, 30));
         }},
        {"preview placement",
         [](NxMaskOps& o) {
             o.copyBgraToBgraRect = [](unsigned char*, int, int, int, unsigned char*, int, int, int, int, int,
                                       int) { return -6; };
         },
         [](Bench& b) {
             QImage result(20, 15, QImage::Format_ARGB32);
             result.fill(Qt::cyan);
             // The result is 20 x 15 and its target 40 x 30, so pixel (30, 20) is cyan only if the
             // picture was also enlarged after the placement operation refused.
             b.data.showImageInPreview(&result, QRect(0, 0, 40, 30));
             // The preview is placed all the same.
             EXPECT_EQ(b.view.pixel(30, 20), QColor(Qt::cyan).rgb());
         }},
        {"flood fill",
         [](NxMaskOps& o) {
             o.floodFillAlpha = [](unsigned char*, int, int, int, int, int, unsigned char, unsigned char,
                                   unsigned char, int, NXMaskRect*) { return -6; };
         },
         [](Bench& b) {
             QPoint p(3, 3);
             b.data.drawAlphaFlood(p, 0);
         }},
        {"gradient marks",
         [](NxMaskOps& o) {
             // Both operations are replaced: the strokes are refused, and the computation throws
             // if it is reached. One box therefore means that computeGradient stopped after the
             // refused marks.
             o.drawLine8u = refuse8u;
             o.smartPaintAlphaSmooth = [](NXMaskParam*, int, float) -> int {
                 throw "no computation expected";
             };
         },
         [](Bench& b) {
             QPoint p0(2, 2), p1(30, 20);
             b.data.computeGradient(p0, p1, 3, 0, 255);
         }},
    };
    HolderGuard h;
    for (const Case& c : cases) {
        MaskOpsGuard guard;
        RecordingPrompt prompt;
        c.refuse(nxMaskOps());
        Bench b(40, 30);
        c.use(b);
        ASSERT_EQ(prompt.texts.size(), 1) << c.what;
        EXPECT_TRUE(prompt.texts[0].contains("<h3>Mask Tool Failure</h3>")) << c.what;
    }
    // After a success the next failure is told again.
    MaskOpsGuard guard;
    RecordingPrompt prompt;
    Bench b(40, 30);
    static int rc;
    nxMaskOps().drawLine8u = [](unsigned char*, int, int, int, int, int, int, int, int, unsigned char,
                                unsigned char) { return rc; };
    QPoint p(4, 4);
    // Failure, success, failure: the first is told, the success ends the silence, and the last is
    // told again, which makes two boxes.
    for (int r : {-6, 1, -6}) {
        rc = r;
        b.data.drawAlphaLine(p, p, 1, 0, 10);
    }
    EXPECT_EQ(prompt.texts.size(), 2);
}

TEST(ImageData, MaskViewShowsTheSoftMaskOverThePicture) {
    Bench b(32, 8);
    // Alpha 255 in the left half, 0 in the right half; the trimap a flat 60.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) b.data.m_alpha_p->scanLine(y)[x] = x < 16 ? 255 : 0;
    // The flat 60 in the trimap tells the two sources apart: with m_maskOverPicture set the view
    // must follow the alpha, and without it the grey 60 of the trimap must appear.
    b.data.m_trimap_p->fill(60);
    b.data.m_viewMode = 5;
    b.view.fill(Qt::black);
    b.data.m_maskOverPicture = true;
    b.data.makeViewImage(QRect(0, 0, 32, 8));
    // c x s / 256 + tint x (255 - s) / 256, rounded: the picture (to a 255/256 scale) where the mask
    // keeps, the overlay colour 100 where it cuts.
    const QRgb src = b.data.m_image_p->pixel(3, 2);
    const QRgb kept = b.view.pixel(3, 2);
    EXPECT_NEAR(qRed(kept), qRed(src) * 255.0 / 256, 0.51);
    EXPECT_NEAR(qGreen(kept), qGreen(src) * 255.0 / 256, 0.51);
    EXPECT_EQ(b.view.pixel(20, 5), qRgb(100, 100, 100));
    // The depth map of the smart brush stays a grey picture of the trimap.
    b.data.m_maskOverPicture = false;
    b.data.makeViewImage(QRect(0, 0, 32, 8));
    EXPECT_EQ(b.view.pixel(3, 2), qRgb(60, 60, 60));
}

TEST(ImageData, MaskStrokesInPlaceRunTheFilterOnlyForTheResultView) {
    Bench b(32, 16);
    QRect all(0, 0, 32, 16);
    b.data.setInRectDec(all, 1);
    // The brush holds 127 except under the stroke, which writes 255. After onStarMaskUpdated the
    // alpha shows both values, so it was taken from the painted brush without a filter run;
    // m_needsUpd records that the result is out of date. Changing to view mode 3 makes the same
    // call run the filter once.
    b.data.m_brush_p->fill(127);
    QPoint p0(2, 8), p1(12, 8);
    b.data.drawAlphaLine(p0, p1, 1, 1, 10);
    b.data.m_maskOverPicture = true;
    b.data.m_viewMode = 5;
    b.view.fill(Qt::black);
    b.data.onStarMaskUpdated();
    EXPECT_EQ(b.module.runs, 0);
    EXPECT_TRUE(b.data.m_needsUpd);
    EXPECT_EQ(b.data.m_viewMode, 5);
    EXPECT_EQ(b.data.m_alpha_p->pixelIndex(6, 8), 255);
    EXPECT_EQ(b.data.m_alpha_p->pixelIndex(20, 3), 127);
    // The mask view shows the new mask at once: the picture under the stroke, half veiled elsewhere.
    EXPECT_NEAR(qRed(b.view.pixel(6, 8)), qRed(b.data.m_image_p->pixel(6, 8)) * 255.0 / 256, 0.51);
    EXPECT_NE(b.view.pixel(20, 3), b.data.m_image_p->pixel(20, 3));
    b.data.m_viewMode = 3;
    b.data.onStarMaskUpdated();
    EXPECT_EQ(b.module.runs, 1);
}

TEST(ImageData, SeededDepthMapIsFarAtTheTopAndNearAtTheBottom) {
    // Depth grows with distance (0 near, 255 far), the convention of the depth-of-field blur.
    Bench b(200, 120);
    b.data.m_trimap_p->fill(0);
    b.data.initMask();
    ASSERT_TRUE(b.data.m_alphaValid);
    // Averages 140 columns, x 30 to 169, in the rows at 10% and 90% of the height, the heights at
    // which InitMaskPassesStrokesOfTheImage finds the strokes. A mean over many columns keeps
    // single odd pixels from deciding the test.
    int top = 0, bottom = 0;
    for (int x = 30; x < 170; ++x) {
        top += b.data.m_alpha_p->pixelIndex(x, 12);
        bottom += b.data.m_alpha_p->pixelIndex(x, 108);
    }
    EXPECT_GT(top / 140, 200);
    EXPECT_LT(bottom / 140, 55);
}
