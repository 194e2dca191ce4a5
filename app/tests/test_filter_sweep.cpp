// Every slider of every shipped filter swept over its range on a small picture: the minimum, the
// middle and the maximum (the other values at their defaults) must give three different pictures,
// so that no part of a slider's travel is dead.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <opencv2/imgproc.hpp>

#include "NXFilterHarness.h"
#include "NXFiltersAndEffectsModule.h"
#include "filterlooktools.h"
#include "nxhostparams.h"

namespace {

// Settings a slider needs before it can act, as its description says: the angle of a motion is
// that of a linear motion, a blur in front of the focal plane needs something in front of it
// (the synthetic depth map is nearest in the middle), the shape of the aperture shows in the
// discs of a strong blur, and so on. A text, or the number when the text is null.
struct SweepContext {
    const char* filter;
    const char* param;  // the slider swept
    const char* group;  // and what is set first
    const char* other;
    const char* text;
    double number;
};
const SweepContext kContexts[] = {
    {"Lens - Motion", "Motion Angle", "1Motion Blur", "Motion Type", "Linear", 0},
    {"Camera - Toy", "Camera Shake Angle", "1Toy Camera Aberrations", "Camera Shake", nullptr, 100},
    {"Bokeh - SLR Lens", "Foreground Blur Amount", "2Focal Plane Adjustments", "Focal Plane Position",
     nullptr, 255},
    {"Bokeh - Selective", "Foreground Blur Amount", "2Focal Plane Adjustments", "Focal Plane Position",
     nullptr, 255},
    {"Bokeh - SLR Lens", "Rotation", "2Focal Plane Adjustments", "Background Blur Amount", nullptr, 100},
    {"Bokeh - SLR Lens", "Rotation", "3Lens Characteristics", "Highlight Boost", nullptr, 100},
    {"Bokeh - SLR Lens", "Rotation", "3Lens Characteristics", "Blade Curvature", nullptr, -100},
    {"Bokeh - Selective", "Rotation", "2Focal Plane Adjustments", "Background Blur Amount", nullptr, 100},
    {"Bokeh - Selective", "Rotation", "3Lens Characteristics", "Highlight Boost", nullptr, 100},
    {"Bokeh - Center Focus", "Highlight Threshold", "2Lens Characteristics", "Highlight Boost", nullptr, 100},
    {"Bokeh - SLR Lens", "Highlight Threshold", "3Lens Characteristics", "Highlight Boost", nullptr, 100},
    {"Bokeh - Selective", "Highlight Threshold", "3Lens Characteristics", "Highlight Boost", nullptr, 100},
    {"Bokeh - Selective", "Grain Size", "6Vignette and Grain", "Add Grain", nullptr, 60},
    {"Camera - Tilt & Shift", "Horizontal Distortion", "3Distortion Adjustments", "Type",
     "Barrel / Pincushion", 0},
    {"Camera - Tilt & Shift", "Vertical Distortion", "3Distortion Adjustments", "Type", "Barrel / Pincushion",
     0},
    {"Camera - Tilt & Shift", "Distortion Scale", "3Distortion Adjustments", "Type", "Barrel / Pincushion",
     0},
};

// Two results this close (largest tile difference, in 8-bit levels) look the same: well below
// what the eye sees on a preview.
const double kSame = 1.0;

cv::Mat smallPhoto() {
    const cv::Mat photo = ladyBirdPhoto();
    if (photo.empty()) return photo;
    cv::Mat small;
    cv::resize(photo, small, cv::Size(256, photo.rows * 256 / photo.cols), 0, 0, cv::INTER_AREA);
    return small;
}

QStringList filterNames() {
    int n = 0;
    const NXHostEffectRow* rows = nxHostEffectTable(&n);
    QStringList out;
    for (int i = 0; i < n; ++i) out << QString::fromLatin1(rows[i].name);
    return out;
}

class SliderSweep : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(SliderSweep, EverySliderActsOverItsWholeRange) {
    const cv::Mat photo = smallPhoto();
    if (photo.empty()) GTEST_SKIP() << kLadyBirdPath << " is not installed";
    const QString filter = filterNames().value(GetParam());
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    ASSERT_EQ(h.setup(filter), 1) << filter.toStdString();
    NXFiltersAndEffectsModule* m = h.module();
    const std::vector<SliderRef> sliders = filterSliders(m);
    ASSERT_FALSE(sliders.empty()) << filter.toStdString();
    for (const SliderRef& s : sliders) {
        const NXFilterParamDetails& d = s.details;
        ASSERT_EQ(h.setup(filter), 1);  // every other value back at its default
        for (const SweepContext& c : kContexts)
            if (filter == c.filter && d.name == c.param) {
                if (c.text)
                    m->updateParamValue(c.group, c.other, QString(c.text));
                else
                    m->updateParamValue(c.group, c.other, c.number);
            }
        const double at[3] = {d.minValue, (d.minValue + d.maxValue) / 2.0, d.maxValue};
        cv::Mat pictures[3];
        for (int i = 0; i < 3; ++i) {
            m->updateParamValue(s.group, d.name, at[i]);
            const NXHarnessResult r = h.rerun(photo, 1);
            ASSERT_EQ(r.status, 1) << filter.toStdString() << " / " << d.name.toStdString() << " at "
                                   << at[i];
            pictures[i] = r.output;
        }
        // The engine's dither goes on from run to run: a slider's step must also stand out from
        // what the same value gives twice.
        m->updateParamValue(s.group, d.name, at[1]);
        const NXHarnessResult again = h.rerun(photo, 1);
        ASSERT_EQ(again.status, 1);
        const double noise = largestTileDiff(pictures[1], again.output);
        for (int i = 0; i < 2; ++i)
            EXPECT_GT(largestTileDiff(pictures[i], pictures[i + 1]), std::max(kSame, noise))
                << filter.toStdString() << " / " << d.name.toStdString() << " (" << d.tooltip.toStdString()
                << "): " << at[i] << " and " << at[i + 1] << " look the same";
    }
    EXPECT_TRUE(h.prompt().messages.isEmpty()) << h.prompt().messages.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(ShippedFilters, SliderSweep, ::testing::Range(0, int(filterNames().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             QString n = filterNames().value(info.param);
                             n.replace(QRegExp("[^A-Za-z0-9]+"), "_");
                             return n.toStdString();
                         });

// The sharp (or untouched) area of a filter grown by both its sliders at once: at their largest
// the area still ends inside the picture, so the look remains in the corners, and the upper
// half of the sliders still grows it.
struct FocusArea {
    const char* filter;
    const char* group;
    const char* width;
    const char* height;
    bool farCorner;  // the area sits left of the middle: look at the bottom-right corner
};
const FocusArea kFocusAreas[] = {
    {"Lens - Creative Blur", "1Creative Blur Adjustments", "Focus Width", "Focus Height", false},
    {"Bokeh - Center Focus", "1Bokeh Adjustments", "Focus Width", "Focus Height", false},
    {"Filter - Streak", "1Streak Filter Adjustments", "Focus Width", "Focus Height", false},
    {"Camera - Pinhole", "1Pinhole Adjustments", "Effect Width", "Effect Height", false},
    {"xF Add Vignette - Selective", "1Placement Adjustments", "Focus Width", "Focus Height", false},
    {"Lens - Dual Focus", "2Focus Area 1 Size", "Focus Width 1", "Focus Height 1", true},
};

TEST(FocusAreaSweep, TheLargestAreaStillLeavesTheCornersToTheLook) {
    const cv::Mat photo = smallPhoto();
    if (photo.empty()) GTEST_SKIP() << kLadyBirdPath << " is not installed";
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    for (const FocusArea& a : kFocusAreas) {
        const cv::Rect corner(a.farCorner ? photo.cols * 7 / 8 : 0, a.farCorner ? photo.rows * 7 / 8 : 0,
                              photo.cols / 8, photo.rows / 8);
        ASSERT_EQ(h.setup(a.filter), 1) << a.filter;
        cv::Mat at[2];
        for (int i = 0; i < 2; ++i) {
            const double v = i == 0 ? 50 : 100;
            h.module()->updateParamValue(a.group, a.width, v);
            h.module()->updateParamValue(a.group, a.height, v);
            const NXHarnessResult r = h.rerun(photo, 1);
            ASSERT_EQ(r.status, 1) << a.filter;
            at[i] = r.output;
        }
        h.module()->updateParamValue(a.group, a.width, 100);
        h.module()->updateParamValue(a.group, a.height, 100);
        const NXHarnessResult again = h.rerun(photo, 1);
        ASSERT_EQ(again.status, 1) << a.filter;
        const double noise = largestTileDiff(at[1], again.output);
        EXPECT_GT(meanAbsDiff(at[1], photo, corner), 2.0) << a.filter << ": nothing left in the corner";
        EXPECT_GT(largestTileDiff(at[0], at[1]), std::max(kSame, noise))
            << a.filter << ": 50 and 100 look the same";
    }
}

namespace {

// How much a result darkens the photograph on average, in 8-bit levels.
double meanDarkening(const NXHarnessResult& r) {
    const cv::Scalar in = cv::mean(r.input), out = cv::mean(r.output);
    return (in[0] + in[1] + in[2] - out[0] - out[1] - out[2]) / 3.0;
}

// One slider of a filter set before a run, the others at their defaults.
struct Setting {
    const char* group;
    const char* param;
    double value;
};

NXHarnessResult runWith(NXFilterHarness& h, const char* filter, const std::vector<Setting>& settings,
                        const cv::Mat& photo, int dec) {
    NXHarnessResult r;
    r.status = h.setup(filter);
    if (r.status != 1) return r;
    for (const Setting& s : settings) h.module()->updateParamValue(s.group, s.param, s.value);
    return h.rerun(photo, dec);
}

// Columns (dim 0) or rows (dim 1) of a picture whose brightest sample is below 10: a flat black
// band.
int blackLines(const cv::Mat& bgr, int dim) {
    cv::Mat grey, mx;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::reduce(grey, mx, dim, cv::REDUCE_MAX);
    return static_cast<int>(cv::sum(mx < 10)[0] / 255);
}

// The share (percent) of pixels whose three samples all pass `test`.
template <typename Test>
double pixelShare(const cv::Mat& bgr, Test test) {
    int n = 0;
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x) n += test(y, x) ? 1 : 0;
    return 100.0 * n / double(bgr.total());
}

// The distortion's picture fills the frame at every setting: none of it is the undistorted
// photograph left in place, nor black. On a picture of noise a warped pixel hardly ever keeps
// its value.
struct DistortionCase {
    const char* type;
    double horizontal, vertical, scale;
};
const DistortionCase kDistortions[] = {
    {"Barrel / Pincushion", 20, 20, 115},
    {"Barrel / Pincushion", 20, 20, 100},
    {"Barrel / Pincushion", -30, -30, 100},
    {"Barrel / Pincushion", 50, 10, 112},
    {"Barrel / Pincushion", 100, 100, 50},
    {"Barrel / Pincushion", -100, -100, 50},
    {"Barrel / Pincushion", 100, -100, 150},
    {"Barrel / Pincushion", 10, 0, 50},
    {"Tangential", 100, 100, 50},
    {"Tangential", -100, 50, 100},
};

}  // namespace

TEST(SliderBalance, VignetteDarkensLessAsItsSizeGrows) {
    const cv::Mat photo = smallPhoto();
    if (photo.empty()) GTEST_SKIP() << kLadyBirdPath << " is not installed";
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    double previous = 0;
    for (int size = 0; size <= 100; size += 10) {
        const NXHarnessResult r =
            runWith(h, "xF Add Vignette", {{"1Vignette", "Size", double(size)}}, photo, 1);
        ASSERT_EQ(r.status, 1) << size;
        const double d = meanDarkening(r);
        if (size > 0)
            EXPECT_LT(d, previous - 0.5) << "Size " << size << " darkens no less than " << size - 10;
        // Even the largest middle leaves the corners visibly darker.
        EXPECT_GT(d, 3.0) << "Size " << size;
        previous = d;
    }
}

// Along the top of the hardest vignette, row by row where a column crosses half the darkening
// (with sub-pixel interpolation): a smooth edge follows a smooth curve, a staircase jumps from
// one working pixel to the next.
TEST(SliderBalance, HardestVignetteEdgeIsSmooth) {
    const cv::Mat grey(400, 640, CV_8UC3, cv::Scalar(180, 180, 180));
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    const NXHarnessResult r = runWith(
        h, "xF Add Vignette",
        {{"1Vignette", "Transition", 0}, {"1Vignette", "Vignette Strength", 100}, {"1Vignette", "Size", 60}},
        grey, 1);
    ASSERT_EQ(r.status, 1);
    cv::Mat g;
    cv::cvtColor(r.output, g, cv::COLOR_BGR2GRAY);
    double lo = 255, hi = 0;
    cv::minMaxLoc(g, &lo, &hi);
    ASSERT_GT(hi - lo, 100) << "no vignette";
    const double half = (lo + hi) / 2;
    std::vector<double> edge;
    for (int x = g.cols / 4; x < g.cols * 3 / 4; ++x) {
        int y = 0;
        while (y < g.rows / 2 && g.at<unsigned char>(y, x) < half) ++y;
        ASSERT_GT(y, 0) << "column " << x << " is not dark at the top";
        ASSERT_LT(y, g.rows / 2) << "column " << x << " is dark down to the middle";
        const double a = g.at<unsigned char>(y - 1, x), b = g.at<unsigned char>(y, x);
        edge.push_back(y - 1 + (half - a) / std::max(b - a, 1e-6));
    }
    double worst = 0;
    const int k = 6;
    for (size_t i = k; i + k < edge.size(); ++i) {
        double mean = 0;
        for (size_t j = i - k; j <= i + k; ++j) mean += edge[j];
        worst = std::max(worst, std::abs(edge[i] - mean / (2 * k + 1)));
    }
    EXPECT_LT(worst, 0.35) << "the edge strays " << worst << " pixels from its own smooth course";
}

TEST(SliderBalance, WarmthCoolsAsStronglyAsItWarms) {
    const cv::Mat photo = smallPhoto();
    if (photo.empty()) GTEST_SKIP() << kLadyBirdPath << " is not installed";
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    double change[2];
    for (int i = 0; i < 2; ++i) {
        const NXHarnessResult r = runWith(
            h, "Filter - Warmth", {{"1Temperature adjustments", "Warmth", i ? 100.0 : -100.0}}, photo, 1);
        ASSERT_EQ(r.status, 1);
        change[i] = meanAbsDiff(r.output, r.input);
    }
    EXPECT_GT(change[0], 5.0);
    EXPECT_GT(change[1], 5.0);
    EXPECT_LT(std::max(change[0], change[1]) / std::min(change[0], change[1]), 1.3)
        << "-100 changes " << change[0] << " levels, +100 " << change[1];
}

TEST(SliderBalance, ToyVignetteNeverTurnsAnEdgeFlatBlack) {
    const cv::Mat photo = ladyBirdPhoto();
    if (photo.empty()) GTEST_SKIP() << kLadyBirdPath << " is not installed";
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    // Without grain, whose specks would hide a black band.
    const NXHarnessResult r = runWith(h, "Camera - Toy",
                                      {{"1Toy Camera Aberrations", "Vignette Strength", 100},
                                       {"1Toy Camera Aberrations", "Grain Amount", 0}},
                                      photo, 4);
    ASSERT_EQ(r.status, 1);
    EXPECT_EQ(blackLines(r.output, 0), blackLines(r.input, 0)) << "black columns";
    EXPECT_EQ(blackLines(r.output, 1), blackLines(r.input, 1)) << "black rows";
    // The corners still go dark.
    const cv::Rect corner(0, 0, r.output.cols / 10, r.output.rows / 10);
    EXPECT_LT(cv::mean(r.output(corner))[1], 0.4 * cv::mean(r.input(corner))[1]);
}

TEST(SliderBalance, DistortionAlwaysFillsTheFrameWithOnePicture) {
    cv::Mat noise(800, 1280, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    for (const DistortionCase& c : kDistortions)
        for (int dec : {1, 4}) {  // the full picture and a preview
            ASSERT_EQ(h.setup("xF Add Geometric Distortion"), 1);
            const char* g = "1Distortion Adjustments";
            h.module()->updateParamValue(g, "Type", QString(c.type));
            h.module()->updateParamValue(g, "Horizontal Distortion", c.horizontal);
            h.module()->updateParamValue(g, "Vertical Distortion", c.vertical);
            h.module()->updateParamValue(g, "Distortion Scale", c.scale);
            const NXHarnessResult r = h.rerun(noise, dec);
            ASSERT_EQ(r.status, 1);
            const cv::Mat& in = r.input;
            const cv::Mat& out = r.output;
            const double kept = pixelShare(
                out, [&](int y, int x) { return out.at<cv::Vec3b>(y, x) == in.at<cv::Vec3b>(y, x); });
            const double black = pixelShare(out, [&](int y, int x) {
                const cv::Vec3b v = out.at<cv::Vec3b>(y, x);
                return v[0] < 3 && v[1] < 3 && v[2] < 3;
            });
            const std::string what = std::string(c.type) + " " + std::to_string(int(c.horizontal)) + "/" +
                                     std::to_string(int(c.vertical)) + " scale " +
                                     std::to_string(int(c.scale)) + " at 1/" + std::to_string(dec);
            EXPECT_LT(kept, 0.5) << what << ": " << kept << "% of the frame is the undistorted picture";
            EXPECT_LT(black, 0.5) << what << ": " << black << "% of the frame is black";
        }
}

namespace {

// Small highlights the way photographs have them: 12 x 12 points of level 240 (the glints of water
// drops, well below full white) scattered over a dark ground, most of them out where the blur is
// strong enough to be worked on reduced copies of the picture.
cv::Mat brightPoints() {
    cv::Mat photo(750, 1200, CV_8UC3, cv::Scalar(30, 60, 40));
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            photo(cv::Rect(40 + i * 260, 30 + j * 200, 12, 12)).setTo(cv::Scalar(240, 240, 240));
    return photo;
}

struct BoostCase {
    const char* filter;
    const char* group;
};
const BoostCase kBoosts[] = {
    {"Bokeh - Center Focus", "2Lens Characteristics"},
    {"Bokeh - SLR Lens", "3Lens Characteristics"},
};

}  // namespace

// Highlight Boost at its largest turns small highlights into visible discs, at full size and in
// a reduced preview, where its least leaves them to the plain blur.
TEST(HighlightBoost, SmallHighlightsTurnIntoDiscs) {
    const cv::Mat photo = brightPoints();
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    for (const BoostCase& c : kBoosts)
        for (const int dec : {1, 3}) {
            NXHarnessResult r[3];
            for (int i = 0; i < 3; ++i) {
                r[i] = runWith(h, c.filter, {{c.group, "Highlight Boost", i == 0 ? 0.0 : 100.0}}, photo, dec);
                ASSERT_EQ(r[i].status, 1) << c.filter << " at dec " << dec;
            }
            const double noise = largestTileDiff(r[1].output, r[2].output);
            cv::Mat diff;
            cv::absdiff(r[0].output, r[1].output, diff);
            double peak = 0;
            cv::minMaxLoc(diff.reshape(1), nullptr, &peak);
            EXPECT_GT(largestTileDiff(r[0].output, r[1].output), std::max(4.0, 2 * noise))
                << c.filter << " at dec " << dec << ": boost 0 and 100 look the same";
            EXPECT_GT(peak, 40) << c.filter << " at dec " << dec << ": no disc stands out";
        }
}
