// The shipped filters against the host effect table (the record format shared with the host
// plug-in) and on a real photograph through the real plug-in and engine.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "NXFilterHarness.h"
#include "NXEffectInterface.h"
#include "NXFiltersAndEffectsModule.h"
#include "filterlooktools.h"
#include "nxhostparams.h"

namespace {

const char* const kLadyBird = kLadyBirdPath;

// One harness a test, gone before the application object is.
std::unique_ptr<NXFilterHarness> gHarness;
NXFilterHarness& harness() {
    if (!gHarness)
        gHarness.reset(
            new NXFilterHarness(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir()));
    return *gHarness;
}

std::vector<const NXHostEffectRow*> tableRows() {
    int n = 0;
    const NXHostEffectRow* rows = nxHostEffectTable(&n);
    std::vector<const NXHostEffectRow*> out;
    for (int i = 0; i < n; ++i) out.push_back(&rows[i]);
    return out;
}

bool takesNumberSlot(const QString& type) { return type == "slider"; }
bool takesTextSlot(const QString& type) {
    return type == "list" || type == "colorpicker" || type == "centerselect";
}

// The parameters that take record slots, in the order the record is written: saved groups in
// key order, their parameters in key order.
struct SlotParam {
    QString group, name, type;
    QStringList choices;
};
std::vector<SlotParam> slotParams(NXFiltersAndEffectsModule* m) {
    std::vector<SlotParam> out;
    const QMap<QString, NXFilterParamGroup*> groups = m->uiGroups();
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
        if (!g.value()->savePreset) continue;
        for (const NXFilterParamDetails& d : g.value()->params)
            if (takesNumberSlot(d.type) || takesTextSlot(d.type))
                out.push_back({g.key(), d.name, d.type, d.choiceList});
    }
    return out;
}

void setText(char* field, const QString& text) {
    const QByteArray b = text.toLatin1();
    std::memset(field, 0, PIPARAM_TEXT_LEN);
    std::memcpy(field, b.constData(), std::min<size_t>(b.size(), PIPARAM_TEXT_LEN - 1));
}

cv::Mat photo() { return ladyBirdPhoto(); }

// A region of the picture in fractions of its size.
struct Region {
    double x, y, w, h;
    cv::Rect of(const cv::Mat& m) const {
        return cv::Rect(int(x * m.cols), int(y * m.rows), std::max(1, int(w * m.cols)),
                        std::max(1, int(h * m.rows)));
    }
};
const Region kWhole{0, 0, 1, 1};
const Region kCentre{0.45, 0.45, 0.1, 0.1};
const Region kTopLeft{0, 0, 0.12, 0.12};
const Region kTop{0, 0, 1, 0.1};
const Region kBottom{0, 0.9, 1, 0.1};

class ShippedFilters : public ::testing::Test {
protected:
    void TearDown() override { gHarness.reset(); }
};

}  // namespace

TEST_F(ShippedFilters, DeclareExactlyTheGroupsAndNamesOfTheHostTable) {
    NXFilterHarness& h = harness();
    QSet<QString> tableNames;
    for (const NXHostEffectRow* row : tableRows()) {
        const QString name = QString::fromLatin1(row->name);
        tableNames << name;
        ASSERT_EQ(h.setup(name), 1) << row->name;
        EXPECT_TRUE(h.prompt().messages.isEmpty()) << h.prompt().messages.join("\n").toStdString();
        const std::vector<SlotParam> params = slotParams(h.module());
        ASSERT_EQ(params.size(), size_t(row->count)) << row->name;
        int numbers = 0, texts = 0;
        for (int i = 0; i < row->count; ++i) {
            const NXHostParamEntry& e = row->entries[i];
            const SlotParam& p = params[i];
            // Keys, trailing blanks and capitals must match exactly.
            EXPECT_EQ(p.group.toStdString(), e.group) << row->name;
            EXPECT_EQ(p.name.toStdString(), e.param) << row->name;
            const bool number = e.kind == NXHostParamEntry::kNumber;
            EXPECT_EQ(takesNumberSlot(p.type), number)
                << row->name << " / " << e.param << " is " << p.type.toStdString();
            EXPECT_EQ(e.slot, number ? numbers++ : texts++) << row->name << " / " << e.param;
        }
    }
    // No filter besides the table's: another one would shift the host's row numbers.
    const QStringList names = h.filterNames();
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), tableNames);
}

TEST_F(ShippedFilters, HostValuesComeBackInTheSameSlots) {
    NXFilterHarness& h = harness();
    for (const NXHostEffectRow* row : tableRows()) {
        ASSERT_EQ(h.setup(QString::fromLatin1(row->name)), 1) << row->name;
        const std::vector<SlotParam> params = slotParams(h.module());
        ASSERT_EQ(params.size(), size_t(row->count)) << row->name;
        piParam in{}, out{};
        setText(in.effectName, QString::fromLatin1(row->name));
        for (int i = 0; i < row->count; ++i) {
            const NXHostParamEntry& e = row->entries[i];
            const SlotParam& p = params[i];
            if (e.kind == NXHostParamEntry::kNumber) {
                // Inside the slider's range (values are held to it), exact in single precision.
                const NXFilterParamDetails* d = nullptr;
                for (const NXFilterParamDetails& q : h.module()->uiGroups().value(p.group)->params)
                    if (q.name == p.name) d = &q;
                ASSERT_NE(d, nullptr) << row->name << " / " << e.param;
                in.value[e.slot] =
                    static_cast<float>(d->minValue + (d->maxValue - d->minValue) * (e.slot + 1) / 32.0);
            } else if (p.type == "list") {
                setText(in.text[e.slot], p.choices.isEmpty() ? QString("none") : p.choices.last());
            } else if (p.type == "colorpicker") {
                setText(in.text[e.slot], QString("RGB(%1, 200, 3000)").arg(100 + e.slot));
            } else {
                setText(in.text[e.slot], QString("POS(0.25, 0.%1)").arg(5 + e.slot));
            }
        }
        // Slots the row does not use must stay as they were.
        for (double& v : out.value) v = -123.5;
        for (auto& t : out.text) setText(t, "untouched");
        nxUpdateFEWithParams(in, h.module());
        for (NXFilterParamGroup* g :
             nxSaveCurrentSettings(&out, h.module(), 4, QString::fromLatin1(row->name)))
            delete g;
        EXPECT_EQ(out.filterRow, 4);
        EXPECT_STREQ(out.effectName, row->name);
        int numbers = 0, texts = 0;
        for (int i = 0; i < row->count; ++i) {
            const NXHostParamEntry& e = row->entries[i];
            if (e.kind == NXHostParamEntry::kNumber) {
                ++numbers;
                EXPECT_EQ(out.value[e.slot], in.value[e.slot]) << row->name << " / " << e.param;
            } else {
                ++texts;
                EXPECT_STREQ(out.text[e.slot], in.text[e.slot]) << row->name << " / " << e.param;
            }
        }
        for (int i = numbers; i < PIPARAM_VALUES; ++i)
            EXPECT_EQ(out.value[i], -123.5) << row->name << " slot " << i;
        for (int i = texts; i < PIPARAM_TEXTS; ++i) EXPECT_STREQ(out.text[i], "untouched") << row->name;
    }
}

// Where each look must act and where it must leave the picture as it was (mean absolute
// difference of 8-bit samples). The bokeh blurs leave about one pixel of blur in their sharp
// area, hence a small allowance there.
struct LookCase {
    const char* filter;
    Region acts;
    double minChange;
    Region keeps;
    double maxChange;
};
const LookCase kLooks[] = {
    {"Bokeh - Center Focus", kTopLeft, 2.0, kCentre, 1.5},
    {"Bokeh - SLR Lens", kTopLeft, 2.0, kCentre, 1.5},
    {"Lens - Creative Blur", kTopLeft, 2.0, kCentre, 1.5},
    // Without picked points the two sharp areas sit at 30 % and 70 % of the width; the second
    // holds the ladybird, whose fine detail the residual blur of a sharp area changes by about
    // 9 levels (a blur of one pixel's radius changes it by some 18).
    {"Lens - Dual Focus", kTopLeft, 2.0, Region{0.28, 0.47, 0.04, 0.06}, 1.5},
    {"Lens - Dual Focus", kTopLeft, 2.0, Region{0.68, 0.47, 0.04, 0.06}, 12.0},
    {"Filter - Streak", kTopLeft, 2.0, kCentre, 0.5},
    {"Filter - Graduated Color", kTop, 10.0, kBottom, 0.5},
    {"Filter - Graduated Neutral Density", kTop, 10.0, kBottom, 0.5},
    {"Filter - Fog", kBottom, 10.0, kTop, 1.0},
    {"xF Add Vignette", kTopLeft, 10.0, kCentre, 2.0},
    {"xF Add Vignette - Selective", kTopLeft, 10.0, kCentre, 0.5},
    {"xF Add Vignette - Use Saved Mask", kTopLeft, 10.0, kCentre, 0.5},
};

TEST_F(ShippedFilters, EveryFilterShowsItsLookOnAPreviewOfAPhotograph) {
    if (photo().empty()) GTEST_SKIP() << kLadyBird << " is not installed";
    NXFilterHarness& h = harness();
    for (const NXHostEffectRow* row : tableRows()) {
        const NXHarnessResult r = h.run(QString::fromLatin1(row->name), photo(), 4);
        ASSERT_EQ(r.status, 1) << row->name << ": " << h.prompt().messages.join("\n").toStdString();
        ASSERT_EQ(r.output.size(), r.input.size()) << row->name;
        EXPECT_GT(meanAbsDiff(r.output, r.input, kWhole.of(r.input)), 0.25) << row->name;
        for (const LookCase& c : kLooks) {
            if (std::strcmp(c.filter, row->name) != 0) continue;
            EXPECT_GT(meanAbsDiff(r.output, r.input, c.acts.of(r.input)), c.minChange) << row->name;
            EXPECT_LT(meanAbsDiff(r.output, r.input, c.keeps.of(r.input)), c.maxChange) << row->name;
        }
    }
    EXPECT_TRUE(h.prompt().messages.isEmpty()) << h.prompt().messages.join("\n").toStdString();
}

// Full size: the final apply runs on the whole image; its look matches the preview's.
TEST_F(ShippedFilters, FullSizeRunsMatchTheirPreviews) {
    if (photo().empty()) GTEST_SKIP() << kLadyBird << " is not installed";
    NXFilterHarness& h = harness();
    for (const char* name : {"Filter - Graduated Color", "xF Add Vignette - Selective"}) {
        const NXHarnessResult full = h.run(name, photo(), 1);
        ASSERT_EQ(full.status, 1) << name;
        const NXHarnessResult preview = h.run(name, photo(), 4);
        ASSERT_EQ(preview.status, 1) << name;
        cv::Mat reduced;
        cv::resize(full.output, reduced, preview.output.size(), 0, 0, cv::INTER_AREA);
        EXPECT_LT(meanAbsDiff(reduced, preview.output, kWhole.of(reduced)), 3.0) << name;
        EXPECT_GT(meanAbsDiff(full.output, full.input, kWhole.of(full.input)), 1.0) << name;
    }
}

// Highlight boost is for small specular highlights: on the sunlit grass blade of the photograph
// (a broad bright area) the defaults may not clip much more than the blur alone does. The
// engine boosts every sample above the threshold, so the top of the boost slider, which makes
// glints of drops into discs, does clip the blade; the top of the threshold slider is the way to
// keep it, even with the largest boost.
TEST_F(ShippedFilters, HighlightBoostLeavesBroadBrightAreasUnclipped) {
    if (photo().empty()) GTEST_SKIP() << kLadyBird << " is not installed";
    NXFilterHarness& h = harness();
    const Region blade{0.234, 0.5625, 0.234, 0.375};
    auto clippedShare = [&](const char* filter, const QString& lens, double boost, double threshold) {
        // A negative boost keeps the filter's defaults.
        EXPECT_EQ(h.setup(filter), 1);
        if (boost >= 0) {
            h.module()->updateParamValue(lens, "Highlight Boost", boost);
            h.module()->updateParamValue(lens, "Highlight Threshold", threshold);
        }
        const NXHarnessResult r = h.rerun(photo(), 2);
        EXPECT_EQ(r.status, 1) << filter;
        if (r.output.empty()) return 100.0;
        cv::Mat region = r.output(blade.of(r.output)), mx;
        std::vector<cv::Mat> ch;
        cv::split(region, ch);
        cv::max(ch[0], ch[1], mx);
        cv::max(mx, ch[2], mx);
        return 100.0 * cv::countNonZero(mx >= 254) / double(mx.total());
    };
    // The depth-of-field blur melts the blade; the other bokeh filters share its slider mapping.
    const char* slr = "Bokeh - SLR Lens";
    const QString lens = "3Lens Characteristics";
    const double blurOnly = clippedShare(slr, lens, 0, 100);
    EXPECT_LT(clippedShare(slr, lens, -1, 0), blurOnly + 1.5) << "defaults";
    EXPECT_LT(clippedShare(slr, lens, 100, 100), blurOnly + 1.5) << "largest boost, highest threshold";
}

// "Load Mask" in a list hands a file the user picks to the plug-in (the panel does that); the
// filter then reads it: an aperture image of the SLR lens, the mask of the saved-mask vignette.
TEST_F(ShippedFilters, PickedFilesBecomeTheApertureAndTheVignetteMask) {
    if (photo().empty()) GTEST_SKIP() << kLadyBird << " is not installed";
    NXFilterHarness& h = harness();
    QTemporaryDir dir;
    // A colour aperture (a filled square) and a mask keeping the right half of the picture.
    cv::Mat aperture = cv::Mat::zeros(101, 101, CV_8UC3), halves = cv::Mat::zeros(400, 640, CV_8UC1);
    aperture(cv::Rect(20, 20, 61, 61)).setTo(cv::Scalar(255, 255, 255));
    halves(cv::Rect(320, 0, 320, 400)).setTo(255);
    const QString aperturePath = dir.path() + "/square.png", maskPath = dir.path() + "/halves.png";
    ASSERT_TRUE(cv::imwrite(aperturePath.toStdString(), aperture));
    ASSERT_TRUE(cv::imwrite(maskPath.toStdString(), halves));

    ASSERT_EQ(h.setup("Bokeh - SLR Lens"), 1);
    const NXHarnessResult drawn = h.rerun(photo(), 4);
    ASSERT_EQ(drawn.status, 1);
    h.module()->getPluginForEffect("doflensblurcustom")->setMaskFilename(aperturePath);
    h.module()->updateParamValue("3Lens Characteristics", "Aperture Shape", QString("Load Mask"));
    const NXHarnessResult loaded = h.rerun(photo(), 4);
    ASSERT_EQ(loaded.status, 1) << h.prompt().messages.join("\n").toStdString();
    EXPECT_GT(meanAbsDiff(loaded.output, drawn.output, kTopLeft.of(drawn.output)), 0.3);

    ASSERT_EQ(h.setup("xF Add Vignette - Use Saved Mask"), 1);
    h.module()->getPluginForEffect("custommask")->setMaskFilename(maskPath);
    h.module()->updateParamValue("1Mask Selection", "A Mask", QString("Load Mask"));
    const NXHarnessResult r = h.rerun(photo(), 4);
    ASSERT_EQ(r.status, 1) << h.prompt().messages.join("\n").toStdString();
    EXPECT_GT(meanAbsDiff(r.output, r.input, Region{0.05, 0.3, 0.3, 0.4}.of(r.input)), 10.0);
    EXPECT_LT(meanAbsDiff(r.output, r.input, Region{0.7, 0.3, 0.25, 0.4}.of(r.input)), 0.5);
}
