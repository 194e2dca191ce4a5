// A real photograph: the ladybird of LadyBird.jpg (mate-backgrounds) cut out from a trimap
// painted around it. Skipped when the photograph is not installed. With NX_MASK_OUT set to a
// folder, the alpha and a composite over white are written there as PNG files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nxeffectops.h"

namespace {
const char* kPhoto = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";

// Trimap painted along the beetle's outline: the red shell and the dark body in the
// beetle's neighbourhood, closed, then a band of 12 pixels each side of its edge (the dark legs
// included) is left to compute; keep strokes over the shell and head.
cv::Mat paintTrimap(const cv::Mat& bgr) {
    const cv::Rect near(1640, 690, 320, 300);
    cv::Mat hsv, body = cv::Mat::zeros(bgr.size(), CV_8UC1);
    cv::cvtColor(bgr(near), hsv, cv::COLOR_BGR2HSV);
    cv::Mat shell, dark;
    cv::inRange(hsv, cv::Scalar(0, 120, 120), cv::Scalar(20, 255, 255), shell);
    cv::inRange(hsv, cv::Scalar(0, 0, 0), cv::Scalar(180, 255, 70), dark);
    cv::Mat m = shell | dark;
    cv::morphologyEx(m, m, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(15, 15)));
    cv::morphologyEx(m, m, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(9, 9)));
    m.copyTo(body(near));
    const cv::Mat k = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(25, 25));
    cv::Mat inner, outer;
    cv::erode(body, inner, k);
    cv::dilate(body, outer, k);
    cv::Mat t(bgr.size(), CV_8UC1, cv::Scalar(1));
    t.setTo(126, outer);
    t.setTo(255, inner);
    // Keep strokes over the shell's highlights and the head's white patches.
    const cv::Point o(1620, 660);
    cv::ellipse(t, o + cv::Point(178, 118), cv::Size(98, 52), 0, 0, 360, cv::Scalar(255), cv::FILLED);
    cv::ellipse(t, o + cv::Point(180, 172), cv::Size(60, 24), 0, 0, 360, cv::Scalar(255), cv::FILLED);
    return t;
}
}  // namespace

TEST(MaskPhoto, LadybirdComesOutWithASoftEdge) {
    cv::Mat bgr = cv::imread(kPhoto, cv::IMREAD_COLOR);
    if (bgr.empty()) GTEST_SKIP() << "mate-backgrounds not installed";
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    for (int quality : {0, 1}) {
        cv::Mat trimap = paintTrimap(bgr), brush = trimap.clone(), image2 = bgra.clone();
        const cv::Mat painted = trimap.clone();
        NXMaskParam p{};
        p.image = bgra.data;
        p.imageStride = static_cast<int>(bgra.step);
        p.trimap = trimap.data;
        p.trimapStride = static_cast<int>(trimap.step);
        p.image2 = image2.data;
        p.image2Stride = static_cast<int>(image2.step);
        p.brush = brush.data;
        p.brushStride = static_cast<int>(brush.step);
        p.imgW = bgr.cols;
        p.imgH = bgr.rows;
        const cv::Rect band = cv::boundingRect(painted != 1);
        p.roiX = band.x;
        p.roiY = band.y;
        p.roiW = band.width;
        p.roiH = band.height;
        ASSERT_EQ(nxKeepCutToAlpha(&p, quality), 1);

        // In the band, clearly green pixels (the stem, the leaf behind) go to the background
        // and clearly red ones (the shell) to the beetle.
        int green = 0, greenOut = 0, red = 0, redIn = 0, soft = 0;
        for (int y = band.y; y < band.y + band.height; ++y)
            for (int x = band.x; x < band.x + band.width; ++x) {
                if (painted.at<unsigned char>(y, x) != 126) continue;
                const cv::Vec3b c = bgr.at<cv::Vec3b>(y, x);
                const int a = trimap.at<unsigned char>(y, x);
                if (c[1] > c[2] + 40 && c[1] > c[0] + 40) {
                    ++green;
                    greenOut += a < 64;
                } else if (c[2] > 150 && c[2] > c[1] + 80) {
                    ++red;
                    redIn += a > 191;
                }
                soft += a > 20 && a < 235;
            }
        EXPECT_GT(greenOut, green * 0.9) << "quality " << quality;
        EXPECT_GT(redIn, red * 0.9) << "quality " << quality;
        EXPECT_GT(soft, 0);
        EXPECT_EQ(trimap.at<unsigned char>(660 + 118, 1620 + 178), 255);  // inside the shell
        EXPECT_EQ(trimap.at<unsigned char>(100, 100), 1);

        if (const char* dir = std::getenv("NX_MASK_OUT")) {
            const std::string q = std::to_string(quality);
            const cv::Rect view(1560, 620, 480, 420);
            cv::Mat a = trimap(view).clone(), comp(view.size(), CV_8UC3);
            for (int y = 0; y < view.height; ++y)
                for (int x = 0; x < view.width; ++x) {
                    const float al = a.at<unsigned char>(y, x) / 255.0f;
                    const cv::Vec3b c = bgr.at<cv::Vec3b>(view.y + y, view.x + x);
                    for (int k = 0; k < 3; ++k)
                        comp.at<cv::Vec3b>(y, x)[k] =
                            cv::saturate_cast<unsigned char>(al * c[k] + (1 - al) * 255);
                }
            cv::imwrite(std::string(dir) + "/ladybird_alpha_q" + q + ".png", a);
            cv::imwrite(std::string(dir) + "/ladybird_composite_q" + q + ".png", comp);
            cv::Mat tri = painted(view).clone();
            cv::imwrite(std::string(dir) + "/ladybird_trimap.png", tri);
        }
    }
}
