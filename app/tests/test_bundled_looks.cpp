// The shipped presets applied through the filter module as the window applies them, on a
// preview of a photograph: each must keep its values inside its sliders' ranges (and its lists'
// entries) and give a picture that differs both from the photograph and from the filter's
// defaults, without a black band along an edge.
#include <gtest/gtest.h>

#include <QListWidget>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <utility>
#include <vector>

#include "NXFilterHarness.h"
#include "NXFiltersAndEffectsModule.h"
#include "NxPresetLinks.h"
#include "NxPresets.h"
#include "PresetItem.h"
#include "filterlooktools.h"
#include "nxhostparams.h"

namespace {

// A preset this close to the photograph or to the defaults (largest tile difference, 8-bit
// levels) is not a look of its own.
const double kVisible = 3.0;

// The largest share (in percent) of near-black pixels (brightest channel below 10) along one of
// the picture's four edges, in strips of a fortieth of its size.
double edgeBlackShare(const cv::Mat& bgr) {
    cv::Mat mx;
    std::vector<cv::Mat> ch;
    cv::split(bgr, ch);
    cv::max(ch[0], ch[1], mx);
    cv::max(mx, ch[2], mx);
    const cv::Mat black = mx < 10;
    const int sw = std::max(1, bgr.cols / 40), sh = std::max(1, bgr.rows / 40);
    const cv::Rect strips[4] = {{0, 0, sw, bgr.rows},
                                {bgr.cols - sw, 0, sw, bgr.rows},
                                {0, 0, bgr.cols, sh},
                                {0, bgr.rows - sh, bgr.cols, sh}};
    double worst = 0;
    for (const cv::Rect& r : strips)
        worst = std::max(worst, 100.0 * cv::countNonZero(black(r)) / double(r.area()));
    return worst;
}

// Filters whose look is a frame outside the distorted picture.
bool framesThePicture(const QString& filter) {
    return filter == "Lens - Fisheye" || filter == "xF Add Geometric Distortion";
}

// No band of black along an edge that the photograph does not have (a copy or a mask that runs
// out at the picture's edge); a darkened corner is a small part of its strips.
void expectNoBlackBand(const QString& filter, const NXHarnessResult& r, const std::string& what) {
    if (framesThePicture(filter)) return;
    EXPECT_LT(edgeBlackShare(r.output), edgeBlackShare(r.input) + 10.0)
        << what << ": a black band along an edge";
}

// Filters whose looks were once hard to tell apart, and how they must differ: the blurs by a good
// part of what the two do to the photograph on average (on a soft photograph a stronger blur or
// a smaller sharp area changes little), the grain by its strength.
enum class LookMeasure { Blur, Strength };
const std::pair<const char*, LookMeasure> kOwnLooks[] = {{"Lens - Creative Blur", LookMeasure::Blur},
                                                         {"Lens - Dual Focus", LookMeasure::Blur},
                                                         {"xF Add Grain", LookMeasure::Strength}};

void expectOwnLooks(const QString& filter, const cv::Mat& photo,
                    const std::vector<std::pair<std::string, cv::Mat>>& looks) {
    for (const auto& f : kOwnLooks) {
        if (filter != f.first) continue;
        for (size_t i = 0; i < looks.size(); ++i)
            for (size_t j = i + 1; j < looks.size(); ++j) {
                const double a = meanAbsDiff(looks[i].second, photo), b = meanAbsDiff(looks[j].second, photo);
                const std::string pair = looks[i].first + " and " + looks[j].first + " look alike";
                if (f.second == LookMeasure::Blur)
                    EXPECT_GT(meanAbsDiff(looks[i].second, looks[j].second), 0.65 * (a + b) / 2) << pair;
                else
                    EXPECT_GT(std::max(a, b), 1.5 * std::min(a, b)) << pair;
            }
    }
}

}  // namespace

TEST(BundledPresetLooks, EveryPresetChangesThePictureWithinItsSliders) {
    const cv::Mat photo = ladyBirdPhoto();
    if (photo.empty()) GTEST_SKIP() << kLadyBirdPath << " is not installed";
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    NXFiltersAndEffectsModule* m = h.module();
    int rowCount = 0, presets = 0;
    const NXHostEffectRow* rows = nxHostEffectTable(&rowCount);
    for (int r = 0; r < rowCount; ++r) {
        const QString filter = QString::fromLatin1(rows[r].name);
        const NXHarnessResult defaults = h.run(filter, photo, 4);
        ASSERT_EQ(defaults.status, 1) << rows[r].name;
        expectNoBlackBand(filter, defaults, filter.toStdString() + " defaults");

        NxPresets panel(nullptr, nullptr);
        const QStringList unread = readBundledPresets(filter, panel);
        EXPECT_TRUE(unread.isEmpty()) << unread.join(", ").toStdString();
        EXPECT_GE(panel.presetList()->count(), 3) << rows[r].name;

        // The defaults and every preset, by name.
        std::vector<std::pair<std::string, cv::Mat>> looks = {
            {filter.toStdString() + " defaults", defaults.output}};
        for (int i = 0; i < panel.presetList()->count(); ++i) {
            const auto* preset = static_cast<PresetItem*>(panel.presetList()->item(i));
            const std::string what = filter.toStdString() + " / " + preset->m_name.toStdString();
            ASSERT_EQ(h.setup(filter), 1);
            const std::vector<SliderRef> sliders = filterSliders(m);
            for (auto g = preset->m_paramValues.constBegin(); g != preset->m_paramValues.constEnd(); ++g)
                for (auto p = g.value().constBegin(); p != g.value().constEnd(); ++p)
                    for (const SliderRef& s : sliders) {
                        if (s.group != g.key() || s.details.name != p.key()) continue;
                        const double v = p.value().toDouble() / 1000.0;
                        EXPECT_GE(v, s.details.minValue) << what << " / " << p.key().toStdString();
                        EXPECT_LE(v, s.details.maxValue) << what << " / " << p.key().toStdString();
                    }
            // A list's stored choice is one of its entries.
            const QMap<QString, NXFilterParamGroup*> groups = m->uiGroups();
            for (auto g = preset->m_paramValues.constBegin(); g != preset->m_paramValues.constEnd(); ++g)
                for (auto p = g.value().constBegin(); p != g.value().constEnd(); ++p)
                    if (groups.contains(g.key()))
                        for (const NXFilterParamDetails& d : groups.value(g.key())->params)
                            if (d.name == p.key() && d.type == "list")
                                EXPECT_TRUE(d.choiceList.contains(p.value()))
                                    << what << " / " << p.key().toStdString() << " = "
                                    << p.value().toStdString();
            nxApplyPresetValues(preset, m);
            const NXHarnessResult look = h.rerun(photo, 4);
            ASSERT_EQ(look.status, 1) << what;
            expectNoBlackBand(filter, look, what);
            EXPECT_GT(largestTileDiff(look.output, look.input), kVisible)
                << what << ": looks like the photograph";
            EXPECT_GT(largestTileDiff(look.output, defaults.output), kVisible)
                << what << ": looks like the defaults";
            looks.emplace_back(what, look.output);
            ++presets;
        }
        expectOwnLooks(filter, defaults.input, looks);
    }
    EXPECT_EQ(presets, 87);
    EXPECT_TRUE(h.prompt().messages.isEmpty()) << h.prompt().messages.join("\n").toStdString();
}

namespace {

// Fine detail in a region of a grey picture: the mean distance from a 3 x 3 average.
double detail(const cv::Mat& bgr, const cv::Rect& r) {
    cv::Mat grey, f, smooth, d;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(f, CV_32F);
    cv::blur(f, smooth, cv::Size(3, 3));
    cv::absdiff(f, smooth, d);
    return cv::mean(d(r))[0];
}

}  // namespace

// The depth presets keep sharp what the depth panel says to paint near (dark): with the
// harness's depth map, near in the middle and far at the corners, the middle of a checker keeps
// its detail (the lens blur's finest level, about a pixel, may soften it a little) while the
// corners lose theirs.
TEST(BundledPresetLooks, DepthPresetsKeepThePaintedNearSubjectSharp) {
    cv::Mat checker(200, 320, CV_8UC3);
    for (int y = 0; y < checker.rows; ++y)
        for (int x = 0; x < checker.cols; ++x)
            checker.at<cv::Vec3b>(y, x) =
                ((x / 8 + y / 8) % 2) ? cv::Vec3b(190, 190, 190) : cv::Vec3b(60, 60, 60);
    const cv::Rect middle(checker.cols * 3 / 8, checker.rows * 3 / 8, checker.cols / 4, checker.rows / 4);
    const cv::Rect corner(0, 0, checker.cols / 8, checker.rows / 8);
    const double sharp = detail(checker, middle);
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    int presets = 0;
    for (const char* filter : {"Bokeh - SLR Lens", "Bokeh - Selective"}) {
        NxPresets panel(nullptr, nullptr);
        const QStringList unread = readBundledPresets(filter, panel);
        ASSERT_TRUE(unread.isEmpty()) << unread.join(", ").toStdString();
        for (int i = 0; i < panel.presetList()->count(); ++i) {
            const auto* preset = static_cast<PresetItem*>(panel.presetList()->item(i));
            const std::string what = std::string(filter) + " / " + preset->m_name.toStdString();
            ASSERT_EQ(h.setup(filter), 1);
            nxApplyPresetValues(preset, h.module());
            const NXHarnessResult r = h.rerun(checker, 1);
            ASSERT_EQ(r.status, 1) << what;
            EXPECT_GT(detail(r.output, middle), 0.7 * sharp) << what << ": the near subject is blurred";
            EXPECT_LT(detail(r.output, corner), 0.5 * detail(checker, corner))
                << what << ": the far corners stay sharp";
            ++presets;
        }
    }
    EXPECT_EQ(presets, 6);
}

namespace {

// A grid of dark lines 40 pixels apart on a light ground, 1200 x 800; no line passes through the
// middle row or column, so those cross only the lines of the other direction.
cv::Mat distortionGrid() {
    cv::Mat grid(800, 1200, CV_8UC3, cv::Scalar(230, 230, 230));
    for (int x = 620 % 40; x < grid.cols; x += 40)
        grid.colRange(std::max(0, x - 1), x + 2).setTo(cv::Scalar(25, 25, 25));
    for (int y = 420 % 40; y < grid.rows; y += 40)
        grid.rowRange(std::max(0, y - 1), y + 2).setTo(cv::Scalar(25, 25, 25));
    return grid;
}

// Where the dark lines cross a grey profile: the centroid of the darkness of each run below the
// middle level, leaving out lines cut by the picture's edge.
std::vector<double> lineCentres(const std::vector<double>& profile) {
    std::vector<double> centres;
    const double level = (230 + 25) / 2.0;
    size_t i = 0;
    while (i < profile.size()) {
        if (profile[i] >= level) {
            ++i;
            continue;
        }
        const size_t first = i;
        double sum = 0, moment = 0;
        for (; i < profile.size() && profile[i] < level; ++i) {
            sum += level - profile[i];
            moment += (level - profile[i]) * double(i);
        }
        if (first >= 4 && i + 4 <= profile.size()) centres.push_back(moment / sum);
    }
    return centres;
}

// Spacing of the lines round the middle and of the outermost pair on the far side, along the
// profile through the middle (at index mid), and where that outer pair's middle lies from it.
struct Spacing {
    double centre = 0, edge = 0, edgeAt = 0;
};
Spacing lineSpacing(const std::vector<double>& profile, int mid) {
    const std::vector<double> c = lineCentres(profile);
    Spacing s;
    for (size_t j = 0; j + 1 < c.size(); ++j)
        if (c[j] < mid && c[j + 1] > mid) s.centre = c[j + 1] - c[j];
    if (c.size() >= 2) {
        s.edge = c[c.size() - 1] - c[c.size() - 2];
        s.edgeAt = (c[c.size() - 1] + c[c.size() - 2]) / 2 - mid;
    }
    return s;
}

}  // namespace

// Positive distortion bulges (barrel: lines near the middle lie farther apart than near the
// edge), negative pinches, at the defaults and in every bundled preset, by as much as the
// engine's radial map gives for the level (slider / 100): along an axis through the centre the
// map takes its sample at s (x (k |x| / R + 1 - k)), R the nearest edge for positive levels and
// the far corner for negative ones, so line spacing varies as 1 / (1 - k + 2 k |x| / R).
TEST(BundledPresetLooks, DistortionBulgesForPositiveLevelsAndPinchesForNegativeOnes) {
    const QString filter = "xF Add Geometric Distortion";
    const char* const g = "1Distortion Adjustments";
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    NxPresets panel(nullptr, nullptr);
    readBundledPresets(filter, panel);
    ASSERT_EQ(panel.presetList()->count(), 3);

    struct Case {
        std::string name;
        const PresetItem* preset;  // nullptr: the defaults
        double horizontal, vertical;
    };
    std::vector<Case> cases = {{"defaults", nullptr, 20, 20}};
    for (int i = 0; i < panel.presetList()->count(); ++i) {
        const auto* p = static_cast<const PresetItem*>(panel.presetList()->item(i));
        const QMap<QString, QString> values = p->m_paramValues.value(g);
        cases.push_back({p->m_name.toStdString(), p, values.value("Horizontal Distortion").toDouble() / 1000,
                         values.value("Vertical Distortion").toDouble() / 1000});
    }
    const cv::Mat grid = distortionGrid();
    const int cx = 600, cy = 400;
    for (const Case& c : cases) {
        ASSERT_EQ(h.setup(filter), 1);
        if (c.preset) nxApplyPresetValues(c.preset, h.module());
        const NXHarnessResult r = h.rerun(grid, 1);
        ASSERT_EQ(r.status, 1) << c.name;
        cv::Mat grey;
        cv::cvtColor(r.output, grey, cv::COLOR_BGR2GRAY);
        std::vector<double> row(grey.cols), column(grey.rows);
        for (int x = 0; x < grey.cols; ++x) row[x] = grey.at<unsigned char>(cy, x);
        for (int y = 0; y < grey.rows; ++y) column[y] = grey.at<unsigned char>(y, cx);
        const double kx = c.horizontal / 100, ky = c.vertical / 100;
        const double R = kx < 0 || ky < 0 ? std::sqrt(600.0 * 600 + 400.0 * 400) : 400.0;
        const struct {
            const char* axis;
            Spacing s;
            double k;
        } axes[] = {{"horizontally", lineSpacing(row, cx), kx}, {"vertically", lineSpacing(column, cy), ky}};
        for (const auto& a : axes) {
            const std::string what = c.name + " " + a.axis;
            ASSERT_GT(a.s.centre, 0) << what;
            ASSERT_GT(a.s.edge, 0) << what;
            const double ratio = a.s.centre / a.s.edge;
            if (a.k > 0)
                EXPECT_GT(ratio, 1.05) << what << ": lines " << a.s.centre << " apart in the middle, "
                                       << a.s.edge << " at the edge; no bulge";
            else
                EXPECT_LT(ratio, 1 / 1.05) << what << ": lines " << a.s.centre << " apart in the middle, "
                                           << a.s.edge << " at the edge; no pinch";
            // The middle pair straddles the centre: its secant slope is 1 - k + k (half its spacing) / R.
            const double k = a.k;
            const double expected = (1 - k + 2 * k * a.s.edgeAt / R) / (1 - k + k * (a.s.centre / 2) / R);
            EXPECT_NEAR(ratio / expected, 1.0, 0.03)
                << what << ": ratio " << ratio << ", the map gives " << expected;
        }
    }
    EXPECT_TRUE(h.prompt().messages.isEmpty()) << h.prompt().messages.join("\n").toStdString();
}

// Wherever the centre lies, the lowest fill scale leaves no block of the grid (40 x 40, a line
// crossing through each) as it was and none black, in the full picture and in a preview: a
// centre near an edge or a corner needs a far larger enlargement than one in the middle, and a
// block left out keeps the undistorted picture (the tangential map's outside is black).
TEST(BundledPresetLooks, DistortionFillsTheFrameWithTheCentreNearAnEdgeOrACorner) {
    struct Case {
        const char* type;
        double level, scale, x, y;  // both levels, the scale slider, the centre's fractions
    };
    const char* const radial = "Barrel / Pincushion";
    const Case cases[] = {{radial, 40, 50, 0.5, 0.05},        {radial, 60, 115, 0.5, 0.05},
                          {radial, 60, 115, 0.05, 0.5},       {radial, 80, 115, 0.1, 0.1},
                          {radial, 100, 50, 0.95, 0.95},      {radial, 100, 150, 0.01, 0.99},
                          {radial, -100, 50, 0.05, 0.05},     {radial, -100, 50, 0.5, 0.05},
                          {"Tangential", 80, 50, 0.05, 0.05}, {"Tangential", -80, 50, 0.02, 0.6}};
    const char* const g = "1Distortion Adjustments";
    const cv::Mat grid = distortionGrid();
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    for (const Case& c : cases)
        for (int dec : {1, 4}) {
            const std::string what = std::string(c.type) + " " + std::to_string(int(c.level)) + " scale " +
                                     std::to_string(int(c.scale)) + " at (" + std::to_string(c.x) + ", " +
                                     std::to_string(c.y) + ") at 1/" + std::to_string(dec);
            ASSERT_EQ(h.setup("xF Add Geometric Distortion"), 1);
            h.module()->updateParamValue(g, "Type", QString(c.type));
            h.module()->updateParamValue(g, "Horizontal Distortion", c.level);
            h.module()->updateParamValue(g, "Vertical Distortion", c.level);
            h.module()->updateParamValue(g, "Distortion Scale", c.scale);
            h.module()->setCenterPoint(int(c.x * grid.cols + 0.5), int(c.y * grid.rows + 0.5));
            const NXHarnessResult r = h.rerun(grid, dec);
            ASSERT_EQ(r.status, 1) << what;
            const int side = 40 / dec;
            int untouched = 0, black = 0;
            for (int y = 0; y + side <= r.output.rows; y += side)
                for (int x = 0; x + side <= r.output.cols; x += side) {
                    const cv::Rect block(x, y, side, side);
                    cv::Mat diff;
                    cv::absdiff(r.output(block), r.input(block), diff);
                    if (cv::countNonZero(diff.reshape(1)) == 0) ++untouched;
                    // The lines are dark grey; only the outside is black throughout.
                    const cv::Scalar mean = cv::mean(r.output(block));
                    if (mean[0] + mean[1] + mean[2] < 3 * 8) ++black;
                }
            EXPECT_EQ(untouched, 0) << what << ": blocks of the 600 left undistorted";
            EXPECT_EQ(black, 0) << what << ": blocks of the 600 black";
        }
    EXPECT_TRUE(h.prompt().messages.isEmpty()) << h.prompt().messages.join("\n").toStdString();
}

namespace {

// Luma of a BGR picture (0.299 R + 0.587 G + 0.114 B), in 8-bit levels.
cv::Mat lumaOf(const cv::Mat& bgr) {
    cv::Mat f, y;
    bgr.convertTo(f, CV_32FC3);
    cv::transform(f, y, cv::Matx13f(0.114f, 0.587f, 0.299f));
    return y;
}

// Fine texture: the standard deviation of the luma minus its Gaussian blur of sigma 1.5.
double fineTexture(const cv::Mat& luma, const cv::Rect& r) {
    cv::Mat smooth, mean, sd;
    cv::GaussianBlur(luma, smooth, cv::Size(0, 0), 1.5, 1.5, cv::BORDER_REFLECT);
    cv::meanStdDev(luma(r) - smooth(r), mean, sd);
    return sd.at<double>(0);
}

// Edge steepness: the 99th percentile of the luma's gradient (central differences) in a region.
double edgeGradient(const cv::Mat& luma, const cv::Rect& r) {
    std::vector<float> g;
    for (int y = std::max(1, r.y); y < std::min(luma.rows - 1, r.br().y); ++y)
        for (int x = std::max(1, r.x); x < std::min(luma.cols - 1, r.br().x); ++x) {
            const float gx = (luma.at<float>(y, x + 1) - luma.at<float>(y, x - 1)) / 2;
            const float gy = (luma.at<float>(y + 1, x) - luma.at<float>(y - 1, x)) / 2;
            g.push_back(std::sqrt(gx * gx + gy * gy));
        }
    const auto p = g.begin() + std::ptrdiff_t(0.99 * double(g.size() - 1));
    std::nth_element(g.begin(), p, g.end());
    return *p;
}

// The mean step of the luma across the boundaries of the 8 x 8 blocks of a JPEG coding.
double blockStep(const cv::Mat& luma) {
    double sum = 0;
    long n = 0;
    for (int y = 0; y + 1 < luma.rows; ++y)
        for (int x = 0; x + 1 < luma.cols; ++x) {
            if (x % 8 == 7) sum += std::abs(luma.at<float>(y, x + 1) - luma.at<float>(y, x)), ++n;
            if (y % 8 == 7) sum += std::abs(luma.at<float>(y + 1, x) - luma.at<float>(y, x)), ++n;
        }
    return sum / double(n);
}

// The filter's defaults (an empty name) and each of its bundled presets, run on the photograph at
// full size.
std::vector<std::pair<std::string, cv::Mat>> sharpeningLooks(NXFilterHarness& h, const cv::Mat& photo) {
    const QString filter = "xF Add Sharpening";
    NxPresets panel(nullptr, nullptr);
    readBundledPresets(filter, panel);
    std::vector<std::pair<std::string, cv::Mat>> looks;
    for (int i = -1; i < panel.presetList()->count(); ++i) {
        const auto* preset = i < 0 ? nullptr : static_cast<PresetItem*>(panel.presetList()->item(i));
        if (h.setup(filter) != 1) break;
        if (preset) nxApplyPresetValues(preset, h.module());
        const NXHarnessResult r = h.rerun(photo, 1);
        EXPECT_EQ(r.status, 1);
        looks.emplace_back(preset ? preset->m_name.toStdString() : std::string(), r.output);
    }
    return looks;
}

}  // namespace

// Sharpening at its defaults and at each bundled preset crispens the photograph's edges (the
// ladybird on its stem) by at least a quarter and lifts the fine texture of the out-of-focus
// background at most 2.6 times, where an unsharp mask of amount 1.65 lifts it 2.5 times: smooth
// areas stay smooth at full size. "Light Sharpen" does less than the defaults, "Crisp Detail" more.
TEST(BundledPresetLooks, SharpeningCrispensEdgesAndLeavesSmoothAreasSmooth) {
    const cv::Mat photo = ladyBirdPhoto();
    if (photo.empty()) GTEST_SKIP() << kLadyBirdPath << " is not installed";
    ASSERT_EQ(photo.size(), cv::Size(2560, 1600));
    const cv::Rect background(960, 32, 512, 320), edges(1600, 672, 384, 320);
    const cv::Mat before = lumaOf(photo);
    const double texture0 = fineTexture(before, background), edge0 = edgeGradient(before, edges);
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    const std::vector<std::pair<std::string, cv::Mat>> looks = sharpeningLooks(h, photo);
    ASSERT_EQ(looks.size(), 4u);
    std::map<std::string, std::pair<double, double>> growth;  // texture, edges
    for (const auto& look : looks) {
        const std::string what = look.first.empty() ? "defaults" : look.first;
        ASSERT_EQ(look.second.size(), photo.size()) << what;
        const cv::Mat after = lumaOf(look.second);
        const double texture = fineTexture(after, background) / texture0,
                     edge = edgeGradient(after, edges) / edge0;
        EXPECT_LE(texture, 2.6) << what << ": the background's texture grows " << texture << " times";
        EXPECT_GE(edge, 1.25) << what << ": the edges grow " << edge << " times";
        growth[look.first] = {texture, edge};
    }
    ASSERT_EQ(growth.count("Light Sharpen") + growth.count("Crisp Detail"), 2u);
    EXPECT_LT(growth["Light Sharpen"].first, growth[""].first);
    EXPECT_LT(growth["Light Sharpen"].second, growth[""].second);
    EXPECT_GT(growth["Crisp Detail"].second, growth[""].second);
    EXPECT_TRUE(h.prompt().messages.isEmpty()) << h.prompt().messages.join("\n").toStdString();
}

// A smooth sky stored as a JPEG keeps the steps between its 8 x 8 blocks as small as they were:
// sharpening at its defaults and at each bundled preset does not draw the coding's grid.
TEST(BundledPresetLooks, SharpeningDoesNotDrawTheBlockGridOfAJpegSky) {
    cv::Mat sky(384, 512, CV_8UC3);
    for (int y = 0; y < sky.rows; ++y)
        for (int x = 0; x < sky.cols; ++x) {
            const double t = y / double(sky.rows), s = x / double(sky.cols);
            sky.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(215 - 30 * t + 6 * s),
                                                cv::saturate_cast<uchar>(160 - 25 * t + 4 * s * s),
                                                cv::saturate_cast<uchar>(100 - 20 * t));
        }
    // A camera's faint noise, which the coding quantises into blocks.
    cv::Mat noise(sky.size(), CV_16SC3);
    cv::RNG(58).fill(noise, cv::RNG::NORMAL, 0, 2);
    sky.convertTo(sky, CV_16SC3);
    cv::Mat(sky + noise).convertTo(sky, CV_8UC3);
    std::vector<uchar> coded;
    ASSERT_TRUE(cv::imencode(".jpg", sky, coded, {cv::IMWRITE_JPEG_QUALITY, 60}));
    const cv::Mat photo = cv::imdecode(coded, cv::IMREAD_COLOR);
    const double step0 = blockStep(lumaOf(photo));
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    const std::vector<std::pair<std::string, cv::Mat>> looks = sharpeningLooks(h, photo);
    ASSERT_EQ(looks.size(), 4u);
    for (const auto& look : looks) {
        const std::string what = look.first.empty() ? "defaults" : look.first;
        ASSERT_EQ(look.second.size(), photo.size()) << what;
        const double step = blockStep(lumaOf(look.second));
        EXPECT_LT(step, 1.5 * step0) << what << ": block steps of " << step0 << " levels become " << step;
    }
    EXPECT_TRUE(h.prompt().messages.isEmpty()) << h.prompt().messages.join("\n").toStdString();
}
