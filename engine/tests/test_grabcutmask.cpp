// Segmentation context: pyramid level choice, the run on a record, band and closing steps.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "maskperi.h"

// The longer side decides, in either orientation: 200x1000 is judged by 1000. The pair 799 and 800
// pins the step from 1 to 2 exactly, while the other steps are only bracketed, 0 to 1 between 150
// and 500 and 2 to 3 between 1000 and 4000.
TEST(GrabCutMask, LevelsFromTheLongerSide) {
    struct Case {
        int w, h, want;
    } cases[] = {{500, 300, 1}, {200, 1000, 2}, {150, 120, 0}, {100, 100, 0}, {4000, 10, 3}, {799, 5, 1}, {800, 5, 2}};
    for (const Case& c : cases) EXPECT_EQ(grabCutLevels(c.w, c.h), c.want) << c.w << "x" << c.h;
}

namespace {
// rec holds raw pointers into the three Mats, so a test may change pixels with setTo or at, but
// must not give a Mat a new buffer after construction.
struct Record {
    int w, h;
    cv::Mat image, trimap, brush;
    NXMaskParam rec{};
    Record(int w_, int h_) : w(w_), h(h_), image(h_, w_, CV_8UC4, cv::Scalar(30, 40, 50, 0)),
                             trimap(h_, w_, CV_8U, cv::Scalar(126)), brush(h_, w_, CV_8U, cv::Scalar(0)) {
        rec.image = image.data;
        rec.imageStride = static_cast<int>(image.step);
        rec.trimap = trimap.data;
        rec.trimapStride = static_cast<int>(trimap.step);
        rec.brush = brush.data;
        rec.brushStride = static_cast<int>(brush.step);
        rec.imgW = rec.grabCutW = w;
        rec.imgH = rec.grabCutH = h;
    }
};
}  // namespace

TEST(GrabCutMask, RunSegmentsAndKeepsTheStrokes) {
    Record r(120, 100);
    // Covers x 40..79 and y 30..69. The points read below are (row, column), so (40, 45) lies in
    // the square but off the keep stroke, and (10, 100) lies off both the square and the strokes.
    const cv::Rect square(40, 30, 40, 40);
    r.image(square).setTo(cv::Scalar(200, 220, 240, 0));
    r.trimap(cv::Rect(55, 45, 10, 10)).setTo(255);  // keep stroke
    r.trimap(cv::Rect(8, 8, 10, 80)).setTo(1);      // cut stroke
    // Inside the bright square but outside the keep stroke, where a computed pixel would become
    // 254. Reading 77 back shows that the run leaves such a value alone.
    r.trimap.at<unsigned char>(50, 70) = 77;        // a brush value
    ASSERT_EQ(grabCutMaskRun(&r.rec, 0), 1);
    ASSERT_NE(r.rec.grabCutContext, nullptr);
    EXPECT_EQ(r.brush.at<unsigned char>(50, 60), 255);
    EXPECT_EQ(r.brush.at<unsigned char>(40, 45), 254);  // computed foreground, even
    EXPECT_EQ(r.brush.at<unsigned char>(10, 100), 0);   // computed background
    EXPECT_EQ(r.brush.at<unsigned char>(20, 10), 1);
    EXPECT_EQ(r.brush.at<unsigned char>(50, 70), 77);
    // The result goes to both planes, so the trimap now also holds the computed 0 and 254 beside
    // the strokes.
    EXPECT_EQ(cv::norm(r.brush, r.trimap, cv::NORM_INF), 0);

    // Unchanged strokes: the kept models evaluate the image.
    auto* ctx = static_cast<GrabCutContext*>(r.rec.grabCutContext);
    EXPECT_EQ(ctx->lastMode, cv::GC_INIT_WITH_MASK);
    // This run reads the trimap that the first one rewrote. Its computed values must not count as
    // new strokes, or the models would be initialised again instead of evaluated.
    ASSERT_EQ(grabCutMaskRun(&r.rec, 0), 1);
    EXPECT_EQ(ctx->lastMode, cv::GC_EVAL);
    // Finish clears the record's context pointer, so lastMode has to be read through ctx before
    // this call.
    grabCutMaskFinish(&r.rec);
    EXPECT_EQ(r.rec.grabCutContext, nullptr);

    Record bad(20, 20);
    // imgW stays 20, so the segmentation width no longer matches the image and the run answers
    // with its error code instead of 1.
    bad.rec.grabCutW = 30;
    EXPECT_EQ(grabCutMaskRun(&bad.rec, 0), -1000);
}

TEST(GrabCutMask, AFirstRunWithoutStrokesEvaluatesTheSeededMask) {
    Record r(120, 100);
    r.image(cv::Rect(40, 30, 40, 40)).setTo(cv::Scalar(200, 220, 240, 0));
    ASSERT_EQ(grabCutMaskRun(&r.rec, 0), 1);
    // The trimap is 126 everywhere, so there is no stroke to initialise from, and even the first
    // run uses GC_EVAL. The square then reads 254, not the 255 of a keep stroke.
    EXPECT_EQ(static_cast<GrabCutContext*>(r.rec.grabCutContext)->lastMode, cv::GC_EVAL);
    EXPECT_EQ(r.brush.at<unsigned char>(50, 60), 254);
    EXPECT_EQ(r.brush.at<unsigned char>(2, 2), 0);
    grabCutMaskFinish(&r.rec);
}

TEST(GrabCutMask, BandAroundADisc) {
    Record r(160, 160);
    cv::circle(r.brush, cv::Point(80, 80), 50, cv::Scalar(254), cv::FILLED);
    r.brush.at<unsigned char>(80, 80) = 255;  // fixed by a stroke
    // Width 8 split over both sides of the radius 50 gives a band from about 46 to 54. The checks
    // leave 45 to 48 and 52 to 56 open, where pixel rounding decides.
    grabCutMaskBand(&r.rec, 8);
    for (int y = 0; y < 160; y += 3)
        for (int x = 0; x < 160; x += 3) {
            if (x == 80 && y == 80) continue;
            const double d = std::hypot(x - 80, y - 80);
            const int t = r.trimap.at<unsigned char>(y, x);
            if (d <= 45) ASSERT_EQ(t, 254) << x << "," << y;
            else if (d >= 56) ASSERT_EQ(t, 0) << x << "," << y;
            else if (d >= 48 && d <= 52) ASSERT_EQ(t, 126) << x << "," << y;
        }
    EXPECT_EQ(r.trimap.at<unsigned char>(80, 80), 255);

    // Foreground reaching the rectangle's edge forms no band along it.
    Record e(40, 40);
    // Columns 0..19 are foreground. Column 0 ends only at the image edge and stays 254, while
    // column 19 meets background at column 20 and falls into the band.
    e.brush.colRange(0, 20).setTo(254);
    grabCutMaskBand(&e.rec, 8);
    EXPECT_EQ(e.trimap.at<unsigned char>(20, 0), 254);
    EXPECT_EQ(e.trimap.at<unsigned char>(20, 19), 126);
}

TEST(GrabCutMask, FinishFixesTheClearValues) {
    // No run came first, so the context pointer is still null and finish must cope with that. The
    // brush starts at 0, so matching values there show that finish writes both planes.
    Record r(6, 1);
    const unsigned char in[6] = {254, 0, 129, 128, 1, 200};
    const unsigned char want[6] = {255, 1, 128, 128, 1, 200};
    for (int x = 0; x < 6; ++x) r.trimap.at<unsigned char>(0, x) = in[x];
    grabCutMaskFinish(&r.rec);
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(r.trimap.at<unsigned char>(0, x), want[x]) << x;
        EXPECT_EQ(r.brush.at<unsigned char>(0, x), want[x]) << x;
    }
}

TEST(GrabCutMask, BorderBands) {
    cv::Mat m(6, 8, CV_8U, cv::Scalar(0));
    // G8 takes width before height, the reverse of cv::Mat, and works on the Mat's own memory, so
    // the results can be read from m.
    G8 g(8, 6, m.data, 8);
    setBorderBands(&g, 0, 0, 0, -1);
    EXPECT_EQ(cv::countNonZero(m), 0);
    // The bands are left 1, right 2, top 1 and bottom 0: columns 0, 6 and 7 and row 0 are filled,
    // while column 5 and row 5 stay clear.
    setBorderBands(&g, 1, 2, 1, 0);
    EXPECT_EQ(m.at<unsigned char>(3, 0), 255);
    EXPECT_EQ(m.at<unsigned char>(3, 6), 255);
    EXPECT_EQ(m.at<unsigned char>(3, 5), 0);
    EXPECT_EQ(m.at<unsigned char>(0, 3), 255);
    EXPECT_EQ(m.at<unsigned char>(5, 3), 0);
}

TEST(GrabCutMask, ContextCreationFormsBuildTheSameFreshContext) {
    auto fresh = [](const GrabCutContext* c, int w, int h) {
        return c->width == w && c->height == h && c->strokeSum == 0.0 && c->bgModel.empty() &&
               c->fgModel.empty() && c->mask.rows == h && c->mask.cols == w && c->mask.type() == CV_8U &&
               !c->initialised;
    };
    GrabCutContext* a = grabCutContextNew(30, 20);
    EXPECT_TRUE(fresh(a, 30, 20));
    // In the caller's storage: built there, used, and ended without freeing the storage.
    alignas(GrabCutContext) unsigned char storage[sizeof(GrabCutContext)];
    GrabCutContext* b = grabCutContextConstruct(storage, 30, 20);
    EXPECT_EQ(static_cast<void*>(b), static_cast<void*>(storage));
    EXPECT_TRUE(fresh(b, 30, 20));
    // Both segment alike: a bright square with a keep stroke inside, a cut stroke outside.
    cv::Mat image(20, 30, CV_8UC3, cv::Scalar(30, 40, 50)), strokes(20, 30, CV_8U, cv::Scalar(0));
    image(cv::Rect(10, 5, 10, 10)).setTo(cv::Scalar(200, 220, 240));
    strokes(cv::Rect(13, 8, 4, 4)).setTo(255);
    strokes(cv::Rect(1, 1, 3, 18)).setTo(1);
    // The clone matters: a plain Mat copy would share the buffer, and the comparison below would
    // then pass whatever the two contexts did.
    cv::Mat alphaA(20, 30, CV_8U, cv::Scalar(127)), alphaB = alphaA.clone();
    for (auto [ctx, alpha] : {std::pair<GrabCutContext*, cv::Mat*>{a, &alphaA}, {b, &alphaB}})
        grabCutContextStep(image.data, static_cast<int>(image.step), 30, 20, alpha->data,
                           static_cast<int>(alpha->step), strokes.data, static_cast<int>(strokes.step), ctx);
    EXPECT_TRUE(b->initialised);
    EXPECT_EQ(cv::norm(alphaA, alphaB, cv::NORM_INF), 0);
    grabCutContextDestruct(b);  // the models and mask are released; the sanitizer build checks
    // a came from grabCutContextNew and b sits in a stack array, so the two closing calls must not
    // be swapped.
    grabCutContextRelease(a);
}
