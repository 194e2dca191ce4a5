// Every slider of every shipped filter swept over its range on a small picture: the minimum, the
// middle and the maximum (the other values at their defaults) must give three different pictures,
// so that no part of a slider's travel is dead.
#include <gtest/gtest.h>

#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <memory>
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
            std::srand(1);  // the same dither in every drawn mask, so only the slider differs
            const NXHarnessResult r = h.rerun(photo, 1);
            ASSERT_EQ(r.status, 1) << filter.toStdString() << " / " << d.name.toStdString() << " at "
                                   << at[i];
            pictures[i] = r.output;
        }
        for (int i = 0; i < 2; ++i)
            EXPECT_GT(largestTileDiff(pictures[i], pictures[i + 1]), kSame)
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
            std::srand(1);
            const NXHarnessResult r = h.rerun(photo, 1);
            ASSERT_EQ(r.status, 1) << a.filter;
            at[i] = r.output;
        }
        EXPECT_GT(meanAbsDiff(at[1], photo, corner), 2.0) << a.filter << ": nothing left in the corner";
        EXPECT_GT(largestTileDiff(at[0], at[1]), kSame) << a.filter << ": 50 and 100 look the same";
    }
}
