// Writes from outside the script: the three updateParamValue forms and their text forms,
// centre points and the focal plane, writing back stored maps and type queries.
#include <climits>
#include <cmath>
#include <limits>

#include "FilterTestSupport.h"
#include "NXEffect.h"

namespace {

const char* kWarmthScript = R"(NX.filtername = "Warmth";
function setupFilter() {
    NX.addUIGroup("Warmth", "");
    NX.addParameter("Warmth", "Temperature", "slider", "");
    NX.setParameter("Warmth", "Temperature", 0, 100, 40, "%3.0f");
    NX.addParameter("Warmth", "Style", "list", "");
    NX.setParameter("Warmth", "Style", ["Soft", "Hard"], "Soft", "combobox");
    NX.addParameter("Warmth", "Tint", "colorpicker", "");
    NX.addParameter("Warmth", "Centre", "centerselect", "");
    NX.addParameter("Warmth", "Focal Plane Position", "slider", "");
    NX.setParameter("Warmth", "Focal Plane Position", 0, 255, 0, "%3.0f");
    NX.addParameter("Warmth", "Tools", "masktools", "");
    NX.addUIGroup("Other", "");
    NX.addParameter("Other", "Depth", "slider", "");
}
function doFilter() {}
)";

class UpdateFixture : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        addScript("warmth.js", kWarmthScript);
        m = setUpFilter("Warmth");
    }
    NXFilterParamDetails rec(const QString& key, const QString& group = "1Warmth") {
        return m->uiGroups().value(group)->params.value(key);
    }
    NXFiltersAndEffectsModule* m = nullptr;
};

}  // namespace

TEST_F(UpdateFixture, GroupKeyWithParameterNameOrKey) {
    struct Case {
        const char* group;
        const char* param;
        double value;
        float expected;
    };
    const Case cases[] = {
        {"1Warmth", "Temperature", 55, 55},   {"1Warmth", "0Temperature", 60, 60},
        {"Warmth", "Temperature", 70, 60},     // a group name is not a key
        {"1Warmth", "Depth", 80, 60},          // declared in another group
        {"1Warmth", "Temperature", 250, 100},  // held to the declared range
    };
    for (const Case& c : cases) {
        m->updateParamValue(c.group, c.param, c.value);
        EXPECT_EQ(rec("0Temperature").currentValue, c.expected) << c.group << " " << c.param;
    }
    EXPECT_EQ(rec("10Depth", "2Other").currentValue, 0.0f);
    // The tool form writes the same field.
    m->updateParamValue("1Warmth", "Tools", 3, 0.75);
    EXPECT_EQ(rec("5Tools").currentValue, 0.75f);
    // A list choice by name and by key; a text that is none of the choices gives the default.
    m->updateParamValue("1Warmth", "Style", QStringLiteral("Hard"));
    EXPECT_EQ(rec("1Style").currentChoice, QStringLiteral("Hard"));
    m->updateParamValue("1Warmth", "1Style", QStringLiteral("Neither"));  // no choice: the default
    EXPECT_EQ(rec("1Style").currentChoice, QStringLiteral("Soft"));
    EXPECT_EQ(m->scriptObject()->status(), 1);
    EXPECT_TRUE(m_prompt.records.isEmpty());
}

// Presets, the host record, snapshots and the canvas all write through these forms, and the
// engine's effects take their sizes and loop counts from what they store.
TEST_F(UpdateFixture, ValuesAreHeldToWhatTheParameterDeclares) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        float held;  // Temperature is declared 0..100 with the default 40
    } cases[] = {{55, 55},   {1e6, 100}, {-1e6, 0}, {100.0001, 100},
                 {inf, 100}, {-inf, 0},  {nan, 40}, {1e300, 100}};
    for (const Case& c : cases) {
        for (int form = 0; form < 3; ++form) {
            m->updateParamValue("1Warmth", "Temperature", 77.0);  // a fresh value before each case
            if (form == 0) m->updateParamValue("1Warmth", "Temperature", c.value);
            if (form == 1) m->updateParamValue("1Warmth", "0Temperature", 2, c.value);
            if (form == 2) {
                // A stored map written back, as snapshots and undo do.
                NXFilterParamGroup stored = *m->uiGroups().value("1Warmth");
                stored.params["0Temperature"].currentValue = static_cast<float>(c.value);
                m->updateUIGroups({{"1Warmth", &stored}});
            }
            EXPECT_EQ(rec("0Temperature").currentValue, c.held) << c.value << " form " << form;
        }
    }
    // Choices: only the declared ones, case and blanks counting.
    const struct {
        const char* text;
        const char* held;
    } choices[] = {{"Hard", "Hard"},       {"hard", "Soft"}, {"Hard ", "Soft"}, {"", "Soft"},
                   {"Soft\nHard", "Soft"}, {"RGBX", "Hard"}};  // a colour text: no list choice at all
    for (const auto& c : choices) {
        m->updateParamValue("1Warmth", "Style", QStringLiteral("Hard"));
        m->updateParamValue("1Warmth", "Style", QString::fromUtf8(c.text));
        EXPECT_EQ(rec("1Style").currentChoice, QString::fromUtf8(c.held)) << c.text;
    }
    // A centre lies on the image.
    m->updateParamValue("1Warmth", "Centre", QStringLiteral("POS(1e6, nan)"));
    EXPECT_EQ(rec("3Centre").minValue, 1.0f);
    EXPECT_EQ(rec("3Centre").maxValue, 0.5f);
    m->updateParamValue("1Warmth", "Centre", QStringLiteral("POS(-inf, -3)"));
    EXPECT_EQ(rec("3Centre").minValue, 0.0f);
    EXPECT_EQ(rec("3Centre").maxValue, 0.0f);
    // The focal plane follows its held slider (0..255).
    m->updateParamValue("1Warmth", "Centre", QStringLiteral("FOCUS(1e9)"));
    EXPECT_EQ(rec("4Focal Plane Position").currentValue, 255.0f);
    EXPECT_EQ(m->focalPlaneValue(), 255);
    EXPECT_TRUE(m_prompt.records.isEmpty());
}

TEST_F(UpdateFixture, ColourTexts) {
    struct Case {
        const char* text;
        float r, g, b;
    };
    const Case cases[] = {
        {"RGB(32767, 0, 16384)", 32767, 0, 16384},
        {"RGB(1, 2)", 1, 2, 2},
        {"RGB(x, 5, 6)", 0, 5, 6},
        {"RGB(9)", 0, 5, 6},  // no comma: unchanged
    };
    for (const Case& c : cases) {
        m->updateParamValue("1Warmth", "Tint", QString(c.text));
        const NXFilterParamDetails t = rec("2Tint");
        EXPECT_EQ(t.minValue, c.r) << c.text;
        EXPECT_EQ(t.maxValue, c.g) << c.text;
        EXPECT_EQ(t.currentValue, c.b) << c.text;
    }
    // Colour texts look the parameter up by name only.
    m->updateParamValue("1Warmth", "2Tint", QStringLiteral("RGB(4, 4, 4)"));
    EXPECT_EQ(rec("2Tint").minValue, 0.0f);
}

TEST_F(UpdateFixture, CentreTextSetsTheRecordThePixelCentreAndTheHistory) {
    NXEffect* fx = m->scriptObject();
    EXPECT_EQ(fx->width(), 1);
    EXPECT_EQ(fx->centerPtX(), 50);

    // Without an input image only the record changes.
    m->updateParamValue("1Warmth", "Centre", QStringLiteral("POS(0.1, 0.2)"));
    EXPECT_FLOAT_EQ(rec("3Centre").minValue, 0.1f);
    EXPECT_EQ(m->centerPointX(), 0);
    EXPECT_EQ(fx->previousCenterPtX(0), 50);

    TestImage in(IMTYPE_16S, 4, 3, 3);
    in.get()->origImInfo.width = 4000;
    in.get()->origImInfo.height = 3000;
    m->setupImageIO({in.get()}, {}, {});
    EXPECT_EQ(fx->width(), 4000);
    EXPECT_EQ(fx->height(), 3000);
    EXPECT_EQ(fx->centerPtX(), 50);  // a centre of 0 reads as the middle

    m->updateParamValue("1Warmth", "Centre", QStringLiteral("POS(0.5, 0.25)"));
    const NXFilterParamDetails c = rec("3Centre");
    EXPECT_EQ(c.minValue, 0.5f);
    EXPECT_EQ(c.maxValue, 0.25f);
    EXPECT_EQ(c.currentValue, 0.0f);
    EXPECT_EQ(m->centerPointX(), 2000);
    EXPECT_EQ(m->centerPointY(), 750);
    EXPECT_EQ(fx->centerPtX(), 50);
    EXPECT_EQ(fx->centerPtY(), 25);
    EXPECT_EQ(fx->previousCenterPtX(0), 50);
    EXPECT_EQ(fx->previousCenterPtY(0), 25);
    EXPECT_EQ(fx->previousCenterPtX(1), 50);  // only one entry
    EXPECT_EQ(fx->previousCenterPtX(-1), 50);

    // Newest first; history survives a new set-up.
    fx->setCenterPoint(1000, 300);
    fx->recordCenterPoint(1000, 300);
    EXPECT_EQ(fx->centerPtX(), 25);
    EXPECT_EQ(fx->centerPtY(), 10);
    EXPECT_EQ(m->setupFilter(m->currentFilterFile()), 1);
    EXPECT_EQ(fx->previousCenterPtX(0), 25);
    EXPECT_EQ(fx->previousCenterPtY(1), 25);

    // No comma, or a key instead of the name: nothing changes.
    m->updateParamValue("1Warmth", "Centre", QStringLiteral("POS(0.9)"));
    m->updateParamValue("1Warmth", "3Centre", QStringLiteral("POS(0.9, 0.9)"));
    EXPECT_EQ(m->centerPointX(), 1000);
    EXPECT_EQ(rec("3Centre").minValue, 0.0f);
}

TEST_F(UpdateFixture, FocusTextSetsTheFocalPlaneAndItsParameter) {
    m->updateParamValue("1Warmth", "Centre", QStringLiteral("FOCUS(127.9)"));
    EXPECT_EQ(m->focalPlaneValue(), 127);
    EXPECT_EQ(m->scriptObject()->focalPlane(), 127);
    EXPECT_FLOAT_EQ(rec("4Focal Plane Position").currentValue, 127.9f);
    EXPECT_EQ(rec("3Centre").minValue, 0.0f);

    m->updateParamValue("1Warmth", "Nope", QStringLiteral("FOCUS(5)"));
    EXPECT_EQ(m->focalPlaneValue(), 127);
    // A group without the position parameter still gets its focal plane.
    m->updateParamValue("2Other", "Depth", QStringLiteral("FOCUS(-3.7)"));
    EXPECT_EQ(m->focalPlaneValue(), -3);
    m->updateParamValue("2Other", "Depth", QStringLiteral("FOCUS(abc)"));
    EXPECT_EQ(m->focalPlaneValue(), 0);
    m->updateParamValue("2Other", "Depth", QStringLiteral("FOCUS(1e30)"));
    EXPECT_EQ(m->focalPlaneValue(), INT_MAX);
}

TEST_F(UpdateFixture, WritingBackAStoredMapRestoresSlidersAndLists) {
    m->updateParamValue("1Warmth", "Tint", QStringLiteral("RGB(1, 2, 3)"));
    const QMap<QString, NXFilterParamGroup*> snap = m->uiGroupsSnapshot();
    m->updateParamValue("1Warmth", "Temperature", 90.0);
    m->updateParamValue("1Warmth", "Style", QStringLiteral("Hard"));
    m->updateParamValue("1Warmth", "Tint", QStringLiteral("RGB(7, 8, 9)"));
    m->updateParamValue("1Warmth", "Tools", 1, 5.0);
    m->updateParamValue("2Other", "Depth", 33.0);

    m->updateUIGroups(snap);
    EXPECT_EQ(rec("0Temperature").currentValue, 40.0f);
    EXPECT_EQ(rec("1Style").currentChoice, QStringLiteral("Soft"));
    EXPECT_EQ(rec("2Tint").minValue, 7.0f);
    EXPECT_EQ(rec("5Tools").currentValue, 5.0f);
    EXPECT_EQ(rec("10Depth", "2Other").currentValue, 0.0f);

    // A map of another filter's keys changes nothing.
    NXFilterParamGroup foreign;
    foreign.params.insert("0Temperature", rec("0Temperature"));
    foreign.params["0Temperature"].currentValue = 1;
    m->updateUIGroups({{"7Elsewhere", &foreign}, {"1Warmth", nullptr}});
    EXPECT_EQ(rec("0Temperature").currentValue, 40.0f);
    qDeleteAll(snap);
}

TEST_F(UpdateFixture, ParameterTypeByNameOnly) {
    EXPECT_EQ(m->getParamType("1Warmth", "Style"), QStringLiteral("list"));
    EXPECT_EQ(m->getParamType("1Warmth", "Tint"), QStringLiteral("colorpicker"));
    EXPECT_EQ(m->getParamType("1Warmth", "1Style"), QStringLiteral("mismatch"));
    EXPECT_EQ(m->getParamType("Warmth", "Style"), QStringLiteral("mismatch"));
    EXPECT_EQ(m->getParamType("2Other", "Style"), QStringLiteral("mismatch"));
}

TEST_F(UpdateFixture, GlobalUndoResetsSlidersAndListsToTheirDefaults) {
    m->updateParamValue("1Warmth", "Temperature", 90.0);
    m->updateParamValue("1Warmth", "Style", QStringLiteral("Hard"));
    m->updateParamValue("1Warmth", "Tint", QStringLiteral("RGB(7, 8, 9)"));
    m->globalUndo(false);
    EXPECT_EQ(rec("0Temperature").currentValue, 40.0f);
    EXPECT_EQ(rec("1Style").currentChoice, QStringLiteral("Soft"));
    EXPECT_EQ(rec("2Tint").minValue, 7.0f);
    EXPECT_EQ(m->uiGroups().value("1Warmth")->params.size(), 6);
}
