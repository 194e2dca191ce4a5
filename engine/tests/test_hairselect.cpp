// Stroke tools on the trimap: colour-line alpha and colour-distance selection.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "maskperi.h"

namespace {
// rec points at the fg and bg arrays inside the same object, so a copied Record would still refer
// to the colours of its source. Use each one where it was built.
struct Record {
    cv::Mat image, trimap;
    unsigned char fg[3] = {200, 200, 200}, bg[3] = {0, 0, 0};
    NXMaskParam rec{};
    Record(int w, int h, cv::Scalar colour, unsigned char t)
        : image(h, w, CV_8UC4, colour), trimap(h, w, CV_8U, cv::Scalar(t)) {
        rec.image = image.data;
        rec.imageStride = static_cast<int>(image.step);
        rec.trimap = trimap.data;
        rec.trimapStride = static_cast<int>(trimap.step);
        rec.imgW = w;
        rec.imgH = h;
        rec.fgColor = fg;
        rec.bgColor = bg;
    }
};
}  // namespace

// Each case has one coordinate outside 0..19. The call still returns 1, so that result does not
// tell whether a pixel was changed.
TEST(HairSelect, PointsOutsideChangeNothing) {
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {{-1, 5, 10, 5}, {5, 5, 20, 5}, {5, 20, 5, 5}, {5, 5, 5, -3}};
    for (const Case& c : cases) {
        Record r(20, 20, cv::Scalar(50, 60, 70, 0), 126);
        EXPECT_EQ(nxHairSelect(&r.rec, c.x1, c.y1, c.x2, c.y2, 2), 1);
        EXPECT_EQ(cv::countNonZero(r.trimap != 126), 0) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

TEST(HairSelect, FlatAlphaIsFixedInsideTheStrokeRegion) {
    // Colour 102 on the line from black to 200 gives alpha 102 / 200 -> 130 (of 255).
    Record r(30, 30, cv::Scalar(102, 102, 102, 0), 130);
    EXPECT_EQ(nxHairSelect(&r.rec, 10, 15, 20, 15, 3), 1);
    // Region x 7..23, y 12..18; its frame is never written.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            // The region is the stroke widened by 3: 10 - 3 to 20 + 3 across and 15 - 3 to 15 + 3
            // down. Dropping its one-pixel frame leaves 8..22 and 13..17.
            const bool inner = x >= 8 && x <= 22 && y >= 13 && y <= 17;
            ASSERT_EQ(r.trimap.at<unsigned char>(y, x), inner ? 131 : 130) << x << "," << y;
        }
}

TEST(HairSelect, ColourLineAlphaProjectsAndClamps) {
    struct Case {
        // Alpha is the pixel's projection on the line from bg to fg: for (0, 0, 120) it is 120 *
        // 200 / (3 * 200 * 200) = 0.2, hence 51. For 255 grey it is 1.275, clamped to 255.
        unsigned char b, g, r, want;
    } cases[] = {{0, 0, 0, 0}, {200, 200, 200, 255}, {255, 255, 255, 255}, {100, 100, 100, 128}, {0, 0, 120, 51}};
    for (const Case& c : cases) {
        const unsigned char px[3] = {c.b, c.g, c.r}, m = 1;
        const unsigned char fg[3] = {200, 200, 200}, bg[3] = {0, 0, 0};
        unsigned char a = 9;
        EXPECT_EQ(colorLineAlpha(px, 3, 1, 1, &m, 1, &a, 1, fg, bg), 0);
        EXPECT_EQ(a, c.want) << int(c.b) << " " << int(c.g) << " " << int(c.r);
    }
    // With mask 0 the pixel is skipped and alpha keeps its 9, even though passing fg for both
    // colours gives a line of no length.
    const unsigned char px[3] = {10, 20, 30}, m = 0, fg[3] = {1, 2, 3};
    unsigned char a = 9;
    colorLineAlpha(px, 3, 1, 1, &m, 1, &a, 1, fg, fg);
    EXPECT_EQ(a, 9);
}

TEST(HairSelect, LineColourSelectKeepsOrCutsNearColours) {
    Record r(20, 10, cv::Scalar(30, 20, 10, 0), 126);  // blue 30, green 20, red 10
    r.image.at<cv::Vec4b>(5, 12) = cv::Vec4b(200, 200, 200, 0);
    r.trimap.at<unsigned char>(5, 8) = 77;
    // The reference colour is red first while the image is blue first. Against blue 30, green 20,
    // red 10 it differs only by 1 in blue, which is below the threshold 2.
    const unsigned char red10[3] = {10, 20, 31};
    EXPECT_EQ(nxLineColorSelect(&r.rec, 2, 5, 15, 5, 1, red10, 2, 1), 1);
    EXPECT_EQ(r.trimap.at<unsigned char>(5, 5), 255);
    EXPECT_EQ(r.trimap.at<unsigned char>(4, 5), 255);
    EXPECT_EQ(r.trimap.at<unsigned char>(5, 12), 126);  // far colour
    EXPECT_EQ(r.trimap.at<unsigned char>(5, 8), 77);    // brush-fixed
    EXPECT_EQ(r.trimap.at<unsigned char>(2, 5), 126);   // off the stroke
    // The last argument now asks for a cut. Column 3 was set to 255 by the first call, so a
    // wrongly selected pixel would show.
    EXPECT_EQ(nxLineColorSelect(&r.rec, 2, 5, 15, 5, 1, red10, 1, 0), 1);  // 1 < 1 fails
    EXPECT_EQ(r.trimap.at<unsigned char>(5, 3), 255);
}
