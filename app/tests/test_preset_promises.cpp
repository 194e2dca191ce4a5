// Bundled presets whose name or description promises a direction, a spread or a colour, held on
// a photograph: where the reflected light comes from, how far a haze reaches, what a tone does to
// the colours, which colour a sky turns.
#include <gtest/gtest.h>

#include <QListWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "NXFilterHarness.h"
#include "NXFiltersAndEffectsModule.h"
#include "NxPresetLinks.h"
#include "NxPresets.h"
#include "PresetItem.h"
#include "filterlooktools.h"

namespace {

// Mean signed change of the 8-bit samples (all three channels) inside r.
double meanChange(const cv::Mat& before, const cv::Mat& after, const cv::Rect& r) {
    cv::Mat a, b;
    before(r).convertTo(a, CV_32F);
    after(r).convertTo(b, CV_32F);
    const cv::Scalar s = cv::mean(b - a);
    return (s[0] + s[1] + s[2]) / 3.0;
}

// How the light of a reflector lies: mean change in the outer quarter on each side.
struct Sides {
    double left, right, top, bottom;
};
Sides sidesOf(const cv::Mat& before, const cv::Mat& after) {
    const int w = before.cols, h = before.rows;
    return {meanChange(before, after, {0, 0, w / 4, h}), meanChange(before, after, {w - w / 4, 0, w / 4, h}),
            meanChange(before, after, {0, 0, w, h / 4}), meanChange(before, after, {0, h - h / 4, w, h / 4})};
}

// Mean absolute change in the middle half (a box of half the width and height) and in the frame
// an eighth of the size wide along the edges.
void centreAndBorder(const cv::Mat& before, const cv::Mat& after, double& centre, double& border) {
    const int w = before.cols, h = before.rows;
    cv::Mat diff, frame(before.size(), CV_8UC1, cv::Scalar(255));
    cv::absdiff(before, after, diff);
    frame(cv::Rect(w / 8, h / 8, w - 2 * (w / 8), h - 2 * (h / 8))).setTo(0);
    const cv::Scalar c = cv::mean(diff(cv::Rect(w / 4, h / 4, w / 2, h / 2))), b = cv::mean(diff, frame);
    centre = (c[0] + c[1] + c[2]) / 3.0;
    border = (b[0] + b[1] + b[2]) / 3.0;
}

double meanSaturation(const cv::Mat& bgr) {
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    return cv::mean(hsv)[1];
}

// The bundled preset of that name among those read into the panel, or nullptr.
const PresetItem* presetNamed(NxPresets& panel, const QString& name) {
    for (int i = 0; i < panel.presetList()->count(); ++i) {
        const auto* p = static_cast<const PresetItem*>(panel.presetList()->item(i));
        if (p->m_name == name) return p;
    }
    return nullptr;
}

enum class Promise { LightFromBelow, LightFromSide, LightFromAbove, HazeEverywhere, MoreSaturation };

struct Case {
    const char* filter;
    const char* preset;
    Promise promise;
};

}  // namespace

TEST(PresetPromises, PresetsDoWhatTheirNamesSayOnAPhotograph) {
    const cv::Mat photo = ladyBirdPhoto();
    if (photo.empty()) GTEST_SKIP() << kLadyBirdPath << " is not installed";
    const Case cases[] = {
        {"Filter - Reflector", "Fill Light", Promise::LightFromBelow},
        {"Filter - Reflector", "Gold Bounce", Promise::LightFromSide},
        {"Filter - Reflector", "Spot From Above", Promise::LightFromAbove},
        {"Filter - Diffusion", "Glowing Haze", Promise::HazeEverywhere},
        {"Filter - Single Tone", "Emerald", Promise::MoreSaturation},
    };
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    for (const Case& c : cases) {
        const std::string what = std::string(c.filter) + " / " + c.preset;
        NxPresets panel(nullptr, nullptr);
        const QStringList unread = readBundledPresets(c.filter, panel);
        ASSERT_TRUE(unread.isEmpty()) << unread.join(", ").toStdString();
        const PresetItem* preset = presetNamed(panel, c.preset);
        ASSERT_NE(preset, nullptr) << what << " is not shipped";
        ASSERT_EQ(h.setup(c.filter), 1) << what;
        nxApplyPresetValues(preset, h.module());
        const NXHarnessResult r = h.rerun(photo, 4);
        ASSERT_EQ(r.status, 1) << what;

        const Sides s = sidesOf(r.input, r.output);
        const std::string sides = ": left " + std::to_string(s.left) + ", right " + std::to_string(s.right) +
                                  ", top " + std::to_string(s.top) + ", bottom " + std::to_string(s.bottom);
        // The lit side gains clearly more than its opposite, and that difference beats the one
        // across the other axis.
        switch (c.promise) {
            case Promise::LightFromBelow:
                EXPECT_GT(s.bottom, 1.5 * s.top) << what << sides;
                EXPECT_GT(s.bottom - s.top, std::abs(s.left - s.right)) << what << sides;
                break;
            case Promise::LightFromAbove:
                EXPECT_GT(s.top, 1.5 * s.bottom) << what << sides;
                EXPECT_GT(s.top - s.bottom, std::abs(s.left - s.right)) << what << sides;
                break;
            case Promise::LightFromSide:
                EXPECT_GT(std::max(s.left, s.right), 1.5 * std::min(s.left, s.right)) << what << sides;
                EXPECT_GT(std::abs(s.left - s.right), std::abs(s.top - s.bottom)) << what << sides;
                break;
            case Promise::HazeEverywhere: {
                // The description promises haze over the whole picture, the centre as well as
                // the edges: neither stays near the photograph.
                double centre = 0, border = 0;
                centreAndBorder(r.input, r.output, centre, border);
                EXPECT_GT(centre, 5.0) << what << ": centre " << centre << ", border " << border;
                EXPECT_GT(border, 5.0) << what << ": centre " << centre << ", border " << border;
                EXPECT_GT(centre, 0.7 * border) << what << ": centre " << centre << ", border " << border;
                break;
            }
            case Promise::MoreSaturation:
                EXPECT_GT(meanSaturation(r.output), 1.1 * meanSaturation(r.input)) << what;
                break;
        }
    }
    EXPECT_TRUE(h.prompt().messages.isEmpty()) << h.prompt().messages.join("\n").toStdString();
}

namespace {

// The mean colour of a region of a BGR picture, with the hue (degrees) and the saturation of that
// mean as HSV gives them: with M and m the largest and smallest of R, G, B, saturation is
// (M - m) / M and hue is 60 (G - B) / (M - m) when R is the largest, 60 (2 + (B - R) / (M - m))
// when G is, 60 (4 + (R - G) / (M - m)) when B is, taken into 0 to 360.
struct MeanColour {
    double r, g, b, hue, saturation;
};
MeanColour meanColour(const cv::Mat& bgr, const cv::Rect& region) {
    const cv::Scalar s = cv::mean(bgr(region));
    MeanColour c{s[2], s[1], s[0], 0, 0};
    const double M = std::max({c.r, c.g, c.b}), m = std::min({c.r, c.g, c.b}), C = M - m;
    if (C > 0) {
        c.hue = M == c.r   ? 60 * (c.g - c.b) / C
                : M == c.g ? 60 * (2 + (c.b - c.r) / C)
                           : 60 * (4 + (c.r - c.g) / C);
        if (c.hue < 0) c.hue += 360;
    }
    c.saturation = M > 0 ? C / M : 0;
    return c;
}

std::string describe(const MeanColour& c) {
    char text[96];
    std::snprintf(text, sizeof text, "RGB %.1f/%.1f/%.1f, hue %.1f, saturation %.3f", c.r, c.g, c.b, c.hue,
                  c.saturation);
    return text;
}

}  // namespace

// "An orange sky above a neutral foreground", applied at full size as OK applies it: the blue
// sky of the top fifth turns a clear orange, and the dune and grass of the bottom third keep
// their colour within 25 levels in each channel's mean.
TEST(PresetPromises, SunsetSkyTurnsABlueSkyOrangeAboveANeutralForeground) {
    const cv::Mat photo = dunePhoto();
    if (photo.empty()) GTEST_SKIP() << kDunePath << " is not installed";
    const char* const filter = "Filter - Dual Tone";
    NxPresets panel(nullptr, nullptr);
    const QStringList unread = readBundledPresets(filter, panel);
    ASSERT_TRUE(unread.isEmpty()) << unread.join(", ").toStdString();
    const PresetItem* preset = presetNamed(panel, "Sunset Sky");
    ASSERT_NE(preset, nullptr) << "Sunset Sky is not shipped";
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    ASSERT_EQ(h.setup(filter), 1);
    nxApplyPresetValues(preset, h.module());
    const NXHarnessResult r = h.rerun(photo, 1);
    ASSERT_EQ(r.status, 1);
    ASSERT_EQ(r.output.size(), photo.size());

    const cv::Rect sky(0, 0, photo.cols, photo.rows / 5),
        ground(0, photo.rows - photo.rows / 3, photo.cols, photo.rows / 3);
    const MeanColour before = meanColour(photo, sky), after = meanColour(r.output, sky);
    ASSERT_GT(before.hue, 180.0) << "the photograph's sky is not blue: " << describe(before);
    ASSERT_LT(before.hue, 260.0) << "the photograph's sky is not blue: " << describe(before);
    const std::string sunset = "sky " + describe(before) + " becomes " + describe(after);
    EXPECT_GE(after.hue, 15.0) << sunset;
    EXPECT_LE(after.hue, 45.0) << sunset;
    EXPECT_GE(after.saturation, 0.38) << sunset;

    const cv::Scalar ground0 = cv::mean(photo(ground)), ground1 = cv::mean(r.output(ground));
    const char* const channels[3] = {"blue", "green", "red"};
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(std::abs(ground1[k] - ground0[k]), 25.0)
            << "the foreground's " << channels[k] << " mean goes from " << ground0[k] << " to " << ground1[k];
    EXPECT_TRUE(h.prompt().messages.isEmpty()) << h.prompt().messages.join("\n").toStdString();
}
