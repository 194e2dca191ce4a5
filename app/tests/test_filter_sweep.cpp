// Every slider of every shipped filter swept over its range on a small picture: the minimum, the
// middle and the maximum (the other values at their defaults) must give three different pictures,
// so that no part of a slider's travel is dead.
#include <gtest/gtest.h>

#include <QStringList>
#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>

#include "NXFilterHarness.h"
#include "NXFiltersAndEffectsModule.h"
#include "filterlooktools.h"
#include "nxhostparams.h"

namespace {

// Settings a slider needs before it can act, as its description says: the angle of a motion is
// that of a linear motion, and so on.
struct SweepContext {
    const char* filter;
    const char* param;  // the slider swept
    const char* group;  // and what is set first
    const char* other;
    const char* text;
};
const SweepContext kContexts[] = {
    {"Lens - Motion", "Motion Angle", "1Motion Blur", "Motion Type", "Linear"},
};

// Two results this close (largest tile difference, in 8-bit levels) look the same: well above
// the dither of the drawn masks, well below what the eye sees on a preview.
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
            if (filter == c.filter && d.name == c.param) m->updateParamValue(c.group, c.other, QString(c.text));
        const double at[3] = {d.minValue, (d.minValue + d.maxValue) / 2.0, d.maxValue};
        cv::Mat pictures[3];
        for (int i = 0; i < 3; ++i) {
            m->updateParamValue(s.group, d.name, at[i]);
            const NXHarnessResult r = h.rerun(photo, 1);
            ASSERT_EQ(r.status, 1) << filter.toStdString() << " / " << d.name.toStdString() << " at " << at[i];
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
