/*
 * Checks both directions of the host record against a fake module, with no real filter loaded. On
 * the way in, nxUpdateFEWithParams picks a table row by the record's effect name and turns its
 * slots into updateParamValue calls, which the fake logs in order. On the way out,
 * nxSaveCurrentSettings walks the fake's snapshot and fills the slots. Records start with a
 * different value in each slot, so a logged number or text shows which slot it came from, and a
 * slot the save skipped can be recognised.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "nxhostparams.h"

namespace {

// Records the calls the host mapping makes and serves a snapshot the test builds.
class FakeModule : public NXFilterModuleInterace {
public:
    // One logged updateParamValue call. The flag text tells which overload was used; the field of
    // the other kind stays 0 or empty.
    struct Call {
        std::string group, param;
        bool text;
        double number;
        std::string value;
    };
    std::vector<Call> calls;
    NXFilterParamMap snapshot;
    int snapshots = 0;

    int setupFilter(QFileInfo) override { return 1; }
    int doFilter(QFileInfo) override { return 1; }
    // Empty on purpose: a save that read the live groups instead of the snapshot would find
    // nothing to write.
    NXFilterParamMap uiGroups() override { return {}; }
    NXFilterParamMap uiGroupsSnapshot() override {
        ++snapshots;
        return snapshot;
    }
    QMap<QString, QFileInfo> getFilterMap() override { return {}; }
    void updateParamValue(QString g, QString p, double v) override {
        calls.push_back({g.toStdString(), p.toStdString(), false, v, ""});
    }
    // The mapping must use only the two forms without an index, so a call here fails the running
    // test.
    void updateParamValue(QString, QString, int, double) override { ADD_FAILURE() << "tool form used"; }
    void updateParamValue(QString g, QString p, QString v) override {
        calls.push_back({g.toStdString(), p.toStdString(), true, 0, v.toStdString()});
    }
    void setupImageIO(QVector<NXPImage*>, QVector<NXPImage*>, QVector<NXPImage*>) override {}
    NXFilterInfo filterInfo() override { return {}; }
    void getFilterUI(QFrame*, QVBoxLayout*, int) override {}
    void updateUIGroups(NXFilterParamMap) override {}
    QString getParamType(QString, QString) override { return "mismatch"; }
    void setProgressBar(NXProgress*) override {}
    void setMaskQImage(QImage*, QString) override {}
};

// A record whose slot i holds 100 + i and text slot k "T<k>".
piParam record(const char* name) {
    piParam p;
    std::memset(&p, 0, sizeof(p));
    // Copies at most size - 1 bytes, so the zero left by the memset always ends the name.
    std::strncpy(p.effectName, name, sizeof(p.effectName) - 1);
    for (int i = 0; i < PIPARAM_VALUES; ++i) p.value[i] = 100 + i;
    for (int k = 0; k < PIPARAM_TEXTS; ++k) std::snprintf(p.text[k], PIPARAM_TEXT_LEN, "T%d", k);
    return p;
}

// The three numbers serve different types: minimum, maximum and current value for a slider, red,
// green and blue for a colorpicker, x and y for a centerselect.
NXFilterParamDetails param(const char* type, float a = 0, float b = 0, float c = 0, const char* choice = "") {
    NXFilterParamDetails d;
    d.type = type;
    d.minValue = a;
    d.maxValue = b;
    d.currentValue = c;
    d.currentChoice = choice;
    return d;
}

}  // namespace

TEST(HostEffectTable, HoldsTwentyNineFiltersWithTheirSlotsInOrder) {
    int rows = 0;
    const NXHostEffectRow* table = nxHostEffectTable(&rows);
    ASSERT_EQ(rows, 29);
    int numbers = 0, texts = 0;
    for (int r = 0; r < rows; ++r) {
        // Numbers and texts are each numbered from 0 in call order, without gaps.
        int nextNumber = 0, nextText = 0;
        for (int i = 0; i < table[r].count; ++i) {
            const NXHostParamEntry& e = table[r].entries[i];
            if (e.kind == NXHostParamEntry::kNumber) {
                EXPECT_EQ(e.slot, nextNumber++) << table[r].name;
                ++numbers;
            } else {
                EXPECT_EQ(e.slot, nextText++) << table[r].name;
                ++texts;
            }
        }
        EXPECT_LE(nextNumber, PIPARAM_VALUES);
        EXPECT_LE(nextText, 3);
    }
    // The totals catch what the gap check can't: an entry dropped from the end of a row still
    // leaves its numbering without gaps.
    EXPECT_EQ(numbers, 181);
    EXPECT_EQ(texts, 31);
}

TEST(HostEffectTable, WarmthMakesExactlyOneCall) {
    FakeModule m;
    nxUpdateFEWithParams(record("Filter - Warmth"), &m);
    ASSERT_EQ(m.calls.size(), 1u);
    EXPECT_EQ(m.calls[0].group, "1Temperature adjustments");
    EXPECT_EQ(m.calls[0].param, "Warmth");
    EXPECT_FALSE(m.calls[0].text);
    EXPECT_EQ(m.calls[0].number, 100.0);
}

TEST(HostEffectTable, OnlyAnExactNameSelectsARow) {
    // Near misses in case, trailing space, cut end and added text, so neither a prefix match nor a
    // trimmed or case-blind compare would pass.
    const char* names[] = {"",
                           "filter - warmth",
                           "Filter - Warmth ",
                           "Filter - Graduate",
                           "Filter - Warmt",
                           "Filter - Graduated Color Extra"};
    for (const char* n : names) {
        FakeModule m;
        nxUpdateFEWithParams(record(n), &m);
        EXPECT_TRUE(m.calls.empty()) << '"' << n << '"';
    }
    // A name filling its whole field without a terminator is read within the field.
    piParam p = record("");
    std::memset(p.effectName, 'x', sizeof(p.effectName));
    FakeModule m;
    nxUpdateFEWithParams(p, &m);
    EXPECT_TRUE(m.calls.empty());
}

TEST(HostEffectTable, RowsPassTheirSlotsUnchanged) {
    {
        FakeModule m;
        nxUpdateFEWithParams(record("Camera - Toy"), &m);
        // 27 calls are 25 numbers and 2 texts. The texts are calls 0 and 5 and don't use up number
        // slots: call 4 carries 103 and call 6 carries 104.
        ASSERT_EQ(m.calls.size(), 27u);
        int numbers = 0;
        for (const auto& c : m.calls) {
            if (c.text) continue;
            EXPECT_EQ(c.number, 100.0 + numbers);
            ++numbers;
        }
        EXPECT_EQ(numbers, 25);
        EXPECT_EQ(m.calls[0].param, "Vignette Center");
        EXPECT_EQ(m.calls[0].value, "T0");
        EXPECT_EQ(m.calls[5].param, "Double Image");
        EXPECT_EQ(m.calls[5].value, "T1");
        EXPECT_EQ(m.calls[26].group, "5Image Adjustments");
        EXPECT_EQ(m.calls[26].param, "Highlight");
    }
    {
        FakeModule m;
        nxUpdateFEWithParams(record("Bokeh - Selective"), &m);
        // Looks up by group and name together, since the brightness controls of the two areas
        // differ only by a trailing space in the name. The space is part of the key and must be
        // kept.
        auto find = [&](const char* group, const char* name) -> const FakeModule::Call* {
            for (const auto& c : m.calls)
                if (c.group == group && c.param == name) return &c;
            return nullptr;
        };
        ASSERT_NE(find("4Focus Area Adjustments", "Brightness "), nullptr);
        EXPECT_EQ(find("4Focus Area Adjustments", "Brightness ")->number, 112.0);
        ASSERT_NE(find("5Blur Area Adjustments", "Brightness"), nullptr);
        EXPECT_EQ(find("5Blur Area Adjustments", "Brightness")->number, 115.0);
        ASSERT_NE(find("6Vignette and Grain", "Tool"), nullptr);
        EXPECT_EQ(find("6Vignette and Grain", "Tool")->value, "T2");
        EXPECT_EQ(find("2Focal Plane Adjustments", "Background Blur Amount")->number, 102.0);
    }
    {
        FakeModule m;
        nxUpdateFEWithParams(record("Bokeh - SLR Lens"), &m);
        ASSERT_EQ(m.calls.size(), 12u);
        EXPECT_EQ(m.calls[3].param, "Foreground Blur Amount");
        // Call 3 carries slot 2, so one of the three calls before it was a text.
        EXPECT_EQ(m.calls[3].number, 102.0);
    }
    {
        FakeModule m;
        nxUpdateFEWithParams(record("Filter - Single Tone"), &m);
        ASSERT_EQ(m.calls.size(), 9u);
        const char* expect[] = {"Green Cast", "Yellow Cast", "Blue Cast",
                                "Brightness", "Contrast",    "Saturation"};
        // Call 3 + i carries slot 3 + i, so the three calls before were numbers too. The group
        // changes at i = 3, which is call 6 with 106.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(m.calls[3 + i].param, expect[i]);
            EXPECT_EQ(m.calls[3 + i].number, 103.0 + i);
            EXPECT_EQ(m.calls[3 + i].group, i < 3 ? "1Color Tone Adjustments" : "2Image Adjustments");
        }
    }
    {
        piParam p = record("Filter - Polarization");
        // The mapping passes NaN and huge values on as they are; holding them to a declared range
        // is a separate step. NaN is unequal to itself, hence isnan below.
        p.value[0] = std::numeric_limits<double>::quiet_NaN();
        FakeModule m;
        nxUpdateFEWithParams(p, &m);
        ASSERT_EQ(m.calls.size(), 1u);
        EXPECT_TRUE(std::isnan(m.calls[0].number));
        p = record("Filter - UV Haze");
        p.value[0] = -1e300;
        nxUpdateFEWithParams(p, &m);
        // The same fake is used again, so its log still holds the first call and the new one is at
        // the back.
        EXPECT_EQ(m.calls.back().number, -1e300);
    }
    {
        // A text slot without terminator is read up to its field's end.
        piParam p = record("Filter - Fog");
        std::memset(p.text[0], 'a', PIPARAM_TEXT_LEN);
        FakeModule m;
        nxUpdateFEWithParams(p, &m);
        ASSERT_EQ(m.calls.size(), 6u);
        EXPECT_EQ(m.calls[5].value, std::string(PIPARAM_TEXT_LEN, 'a'));
    }
}

TEST(HostSettingsSave, WalksSavedGroupsInKeyOrderIntoTheSlots) {
    FakeModule m;
    NXFilterParamGroup* g1 = new NXFilterParamGroup;
    // Keys sort as strings, so the counter in front doesn't give numeric order: "10a" comes first
    // and "9b" last, although "9b" is added first here.
    g1->params["9b"] = param("slider", 0, 100, 9.5f);
    g1->params["10a"] = param("slider", 0, 100, 10.25f);
    // Colour parts are cut to whole numbers, not rounded: 200.7 becomes 200 and 0.9 becomes 0.
    g1->params["11color"] = param("colorpicker", 200.7f, 100.2f, 0.9f);
    // The centre is written with six significant digits, so 33.333332 becomes 33.3333.
    g1->params["12centre"] = param("centerselect", 50.0f, 33.333332f);
    g1->params["13list"] = param("list", 0, 0, 0, "Hexagon");
    // Neither a checkbox nor a combobox takes a slot, which is why value[3] and text[3] keep their
    // starting contents below.
    g1->params["14box"] = param("checkbox", 0, 0, 1);
    g1->params["15combo"] = param("combobox", 0, 0, 1, "no");
    NXFilterParamGroup* hidden = new NXFilterParamGroup;
    // A group not meant for presets is skipped. It sorts last, so without the skip its 77 would
    // land in value[3].
    hidden->savePreset = false;
    hidden->params["0hidden"] = param("slider", 0, 0, 77);
    NXFilterParamGroup* g10 = new NXFilterParamGroup;
    g10->params["20late"] = param("slider", 0, 0, 3);
    m.snapshot["1First"] = g1;
    m.snapshot["2Hidden"] = hidden;
    m.snapshot["10Tenth"] = g10;

    piParam p = record("old name");
    const NXFilterParamMap got = nxSaveCurrentSettings(&p, &m, 7, "Lens - Fisheye");
    EXPECT_EQ(m.snapshots, 1);
    // The returned map still includes the hidden group. The caller owns the groups in it, and the
    // fake has no destructor to free them, so the test does so once at the end.
    EXPECT_EQ(got.size(), 3);
    EXPECT_EQ(p.filterRow, 7);
    EXPECT_STREQ(p.effectName, "Lens - Fisheye");
    // "10Tenth" sorts before "1First"; within it "10a" before "9b".
    EXPECT_EQ(p.value[0], 3.0);
    EXPECT_EQ(p.value[1], 10.25);
    EXPECT_EQ(p.value[2], 9.5);
    EXPECT_EQ(p.value[3], 103.0);  // untouched
    EXPECT_STREQ(p.text[0], "RGB(200, 100, 0)");
    EXPECT_STREQ(p.text[1], "POS(50, 33.3333)");
    EXPECT_STREQ(p.text[2], "Hexagon");
    EXPECT_STREQ(p.text[3], "T3");  // untouched
    qDeleteAll(got);
}

TEST(HostSettingsSave, StaysInsideTheRecord) {
    FakeModule m;
    NXFilterParamGroup* g = new NXFilterParamGroup;
    // More sliders and lists than the record has slots for. Counters of equal width make string
    // order match numeric order, so slider i belongs in slot i and the surplus must be dropped.
    for (int i = 0; i < 30; ++i) g->params[QString("%1s").arg(100 + i)] = param("slider", 0, 0, i);
    for (int i = 0; i < 6; ++i) g->params[QString("%1t").arg(200 + i)] = param("list", 0, 0, 0, "");
    g->params["200t"].currentChoice = QString(150, 'c');
    m.snapshot["1G"] = g;

    // The byte array needs no alignment, so it starts right behind the record and a write past the
    // record's end changes it.
    struct {
        piParam p;
        unsigned char after[64];
    } guarded;
    // A fill without zero bytes means the save has to write its own terminators; the strlen checks
    // below would otherwise run on past 99.
    std::memset(&guarded, 0x5a, sizeof(guarded));
    const NXFilterParamMap got = nxSaveCurrentSettings(&guarded.p, &m, -1, QString(120, 'n'));
    for (int i = 0; i < PIPARAM_VALUES; ++i) EXPECT_EQ(guarded.p.value[i], double(i));
    // Both the 120-character name and the 150-character choice are cut to 99 characters plus the
    // terminator.
    EXPECT_EQ(std::strlen(guarded.p.effectName), 99u);
    EXPECT_EQ(std::strlen(guarded.p.text[0]), 99u);
    for (int k = 1; k < PIPARAM_TEXTS; ++k) EXPECT_STREQ(guarded.p.text[k], "");
    for (unsigned char b : guarded.after) EXPECT_EQ(b, 0x5a);
    EXPECT_EQ(guarded.p.filterRow, -1);
    qDeleteAll(got);

    // Nothing selected yet: row -1 and an empty name.
    FakeModule empty;
    piParam p = record("x");
    nxSaveCurrentSettings(&p, &empty, -1, QString());
    EXPECT_EQ(p.filterRow, -1);
    EXPECT_STREQ(p.effectName, "");
    // With no groups to walk, the slots keep what they held; only the row and the name are
    // replaced.
    EXPECT_EQ(p.value[0], 100.0);
}
