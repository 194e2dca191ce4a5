// The generated filter panel: what it builds for each declared parameter, and what its widgets
// do: values written into the records with a rerun, run reports, group tracking, the colour,
// mask-file and centre requests, mask-tool forwarding, feedback and mask previews, reset.
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QDesktopServices>
#include <QUrl>
#include <QDial>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "FilterTestSupport.h"
#include "NXEffect.h"
#include "NXFilterUI.h"
#include "NXVisualFeedbackFrame.h"
#include "NxFilterGroupWidgets.h"
#include "NxMaskingToolWidget.h"
#include "NxSlider.h"
#include "NxSmartBrushWidget.h"

namespace {

// Parameter keys: 0.. in the first group, 10.. in the second, and so on.
const char* kPanelScript = R"(NX.filtername = "Panel";
NX.effectsused = ["add"];
NX.allowtuning = true;
function setupFilter() {
    NX.addUIGroup("Lens", "Lens tip");
    NX.addParameter("Lens", "Level", "slider", "Added level");
    NX.setParameter("Lens", "Level", 0, 100, 20, "%3.0f");
    NX.addParameter("Lens", "Mode", "list", "");
    NX.setParameter("Lens", "Mode", ["Soft", "Hard", "Load Mask"], "Hard", "combobox");
    NX.addParameter("Lens", "Shape", "list", "");
    NX.setParameter("Lens", "Shape", ["Round", "Square", "Star"], "Square", "radio button");
    NX.addParameter("Lens", "Aperture", "visualfeedback", "");
    NX.addParameter("Lens", "Aperture Again", "visualfeedback", "");
    NX.addUIGroup("Colour", "");
    NX.addParameter("Colour", "Tool", "colorpicker", "");
    NX.addParameter("Colour", "Center", "centerselect", "");
    NX.addParameter("Colour", "Mask File", "fileselect", "");
    NX.addParameter("Colour", "Turn", "dial", "");
    NX.addParameter("Colour", "Flag", "checkbox", "");
    NX.addParameter("Colour", "Capital", "list", "");
    NX.setParameter("Colour", "Capital", ["a"], "a", "Combobox");
    NX.addParameter("Colour", "Case", "list", "");
    NX.setParameter("Colour", "Case", ["Hard"], "hard", "combobox");
    NX.addUIGroup("Mask", "");
    NX.addParameter("Mask", "Brushes", "masktools", "");
    NX.addParameter("Mask", "Preview", "maskpreview", "");
    NX.addUIGroup("Depth", "");
    NX.addParameter("Depth", "Depth Brush", "smartmasktool", "Paint near things dark");
    NX.addParameter("Depth", "Plain Brush", "smartmasktool", "");
}
function doFilter() {
    NX.prepareEffect("add");
    NX.setValue("Level", NX.value("Lens", "Level"));
    NX.applyFinalEffect();
}
)";

// It declares a slider although tuning is off, so a test can tell that the missing widget comes
// from NX.allowtuning and not from an empty parameter list.
const char* kFixedScript = R"(NX.filtername = "Fixed";
NX.effectsused = ["add"];
NX.allowtuning = false;
function setupFilter() {
    NX.addUIGroup("G", "");
    NX.addParameter("G", "Level", "slider", "");
    NX.setParameter("G", "Level", 0, 10, 1, "%3.0f");
}
function doFilter() { NX.prepareEffect("add"); NX.applyFinalEffect(); }
)";

// A centre parameter of the shipped filters' longest name.
const char* kFocusScript = R"(NX.filtername = "Focus";
NX.effectsused = ["add"];
NX.allowtuning = true;
function setupFilter() {
    NX.addUIGroup("Focus", "");
    NX.addParameter("Focus", "Select Focal Plane", "centerselect", "");
}
function doFilter() { NX.prepareEffect("add"); NX.applyFinalEffect(); }
)";

// Holds the images, the parent widget and the lookups that the panel tests share. The lookups go
// through the module to its current panel, so build() comes first, and pointers taken from one
// panel must be fetched again after the next build().
class PanelFixture : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        addScript("panel.js", kPanelScript);
        addScript("fixed.js", kFixedScript);
        // The module is given raw pointers to these images in build(), so the fixture owns them
        // and keeps them alive while filters run. The output starts empty, at 0 by 0.
        m_in.reset(new TestImage(IMTYPE_16S, 8, 8, 3, 100));
        m_mask.reset(new TestImage(IMTYPE_8U, 8, 8, 1, 0));
        m_out.reset(new TestImage(IMTYPE_16S, 0, 0, 0));
    }

    // Selects a filter and builds its panel into a new frame, as the window does.
    NXFilterUI* build(const QString& name) {
        NXFiltersAndEffectsModule* m = setUpFilter(name);
        // The images go in before the panel exists, because a widget can start a run as soon as it
        // is built.
        setImages(m_in.get(), m_mask.get(), m_out.get());
        // A test may call build() several times; each call gets a fresh parent, so widgets of the
        // earlier panel do not mix with the new ones.
        newHolder();
        m->getFilterUI(m_frame, m_layout, 210);
        return m->filterUI();
    }
    void newHolder() {
        // The holder owns the layout and the frame as its Qt children, and replacing it deletes
        // the old ones with every widget below them. m_layout and m_frame are plain pointers:
        // after m_holder.reset() alone they are stale until newHolder() runs again.
        m_holder.reset(new QWidget);
        m_layout = new QVBoxLayout(m_holder.get());
        m_frame = new QFrame(m_holder.get());
        m_layout->addWidget(m_frame);
    }
    NXFilterUI* ui() { return m_module->filterUI(); }
    template <typename T>
    T* at(const QString& key) {
        // The key is the numbered group key followed by the numbered parameter key: "1Lens" and
        // "0Level" give "1Lens0Level". The result is null both for an unknown key and for a widget
        // of another type.
        return qobject_cast<T*>(ui()->widgetFor(key));
    }
    template <typename T>
    QList<T*> all() {
        // Keeps the order of the panel's widget list, which tests rely on when they index the
        // result: the radio buttons of "Shape" come out as Round, Square, Star.
        QList<T*> out;
        for (QWidget* w : ui()->widgets())
            if (T* t = qobject_cast<T*>(w)) out.append(t);
        return out;
    }
    NxFilterGroupButton* header(const QString& key) {
        // Matches the numbered group key, such as "1Lens", not the text "Lens" that the header
        // shows.
        for (NxFilterGroupButton* h : all<NxFilterGroupButton>())
            if (h->getName() == key) return h;
        return nullptr;
    }
    QPushButton* button(const QString& text) {
        // Matches the exact text and takes the first hit. A centre button no longer answers to
        // "Center" once it shows a point, so later lookups must use at() with its key.
        for (QPushButton* b : all<QPushButton>())
            if (b->text() == text) return b;
        return nullptr;
    }
    NXFilterParamDetails record(const QString& group, const QString& key) {
        // Returns a copy, so a test must call this again to see a later change. The group has to
        // exist, since the looked-up pointer is dereferenced; an unknown parameter key just gives
        // a default record.
        return m_module->uiGroups().value(group)->params.value(key);
    }
    // Counts the effect calls logged by the fake plug-in. A script's doFilter() here applies its
    // effect once, so one rerun adds one.
    int runs() { return fakeLog()->calls.size(); }

    std::unique_ptr<TestImage> m_in, m_mask, m_out;
    std::unique_ptr<QWidget> m_holder;
    QVBoxLayout* m_layout = nullptr;
    QFrame* m_frame = nullptr;
};

}  // namespace

TEST_F(PanelFixture, BuildsOneCollapsedRowPerDeclaredParameterAtThePanelWidth) {
    build("Panel");
    // The map has fewer entries than the panel has widgets. The three radio buttons share
    // "1Lens2Shape", the mask preview sits under the fixed key "maskpreview", and the feedback
    // frames and the colour and mask-file buttons have no key. "Flag" and "Capital" are absent
    // too.
    EXPECT_EQ(ui()->widgetKeys(), QStringList({"1Lens0Level", "1Lens1Mode", "1Lens2Shape", "2Colour11Center",
                                               "2Colour13Turn", "2Colour16Case", "3Mask20Brushes",
                                               "4Depth30Depth Brush", "4Depth31Plain Brush", "maskpreview"}));
    QStringList headers;
    for (NxFilterGroupButton* h : all<NxFilterGroupButton>()) {
        headers << h->text();
        EXPECT_EQ(h->width(), 210);
        EXPECT_EQ(h->height(), 20);
        EXPECT_TRUE(h->isCheckable());
        EXPECT_FALSE(h->isChecked());
        // The holder is never shown, so isVisible() would be false for every widget. isHidden()
        // reads the widget's own state and still tells headers from collapsed rows.
        EXPECT_FALSE(h->isHidden());
        EXPECT_EQ(h->arrowType(), Qt::RightArrow);
    }
    EXPECT_EQ(headers, QStringList({"Lens", "Colour", "Mask", "Depth"}));
    EXPECT_EQ(header("1Lens")->toolTip(), QStringLiteral("Lens tip"));
    for (QWidget* w : ui()->widgets()) {
        const bool isHeader = qobject_cast<NxFilterGroupButton*>(w) != nullptr;
        EXPECT_TRUE(isHeader || w->isHidden()) << w->metaObject()->className();
    }

    NxSlider* level = at<NxSlider>("1Lens0Level");
    ASSERT_NE(level, nullptr);
    EXPECT_DOUBLE_EQ(level->value(), 20);
    // "%3.0f" pads 20 to three characters with a leading space; the expected text carries no
    // padding.
    EXPECT_EQ(level->valueText(), QStringLiteral("20"));
    EXPECT_EQ(level->group(), QStringLiteral("1Lens"));

    NxFilterGroupCombo* mode = at<NxFilterGroupCombo>("1Lens1Mode");
    ASSERT_NE(mode, nullptr);
    // Half the panel width at least, and room for its longest choice.
    EXPECT_GE(mode->width(), 105);
    // The text field is narrower than the combo box by the style's frame and arrow, so the room
    // for the choices has to be asked of the style and not taken from width().
    QStyleOptionComboBox field;
    field.initFrom(mode);
    const int room = mode->style()
                         ->subControlRect(QStyle::CC_ComboBox, &field, QStyle::SC_ComboBoxEditField, mode)
                         .width();
    for (int i = 0; i < mode->count(); ++i)
        EXPECT_LE(mode->fontMetrics().horizontalAdvance(mode->itemText(i)), room);
    EXPECT_EQ(mode->count(), 3);
    EXPECT_EQ(mode->currentText(), QStringLiteral("Hard"));
    // Each choice carries its position in the script's list as item data: "Load Mask" is the
    // third, so 2.
    EXPECT_EQ(mode->itemData(2).toInt(), 2);
    EXPECT_EQ(all<QComboBox>().size(), 2);  // "Combobox" with a capital gets none
    // The other combo box is "Case", whose default matches no choice. Qt selects the first item by
    // itself when items are added, so -1 means that the panel cleared the selection.
    for (QComboBox* c : all<QComboBox>()) {
        EXPECT_EQ(c->currentIndex(), c == mode ? 1 : -1);  // "hard" is not "Hard"
    }

    // The buttons of one list share a key, and the map keeps the one built last, here "Star". Code
    // that needs the others has to walk the widget list.
    NXFilterRadioButton* star = at<NXFilterRadioButton>("1Lens2Shape");
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->text(), QStringLiteral("Star"));
    QStringList checked;
    for (NXFilterRadioButton* r : all<NXFilterRadioButton>())
        if (r->isChecked()) checked << r->text();
    EXPECT_EQ(checked, QStringList({"Square"}));

    struct Push {
        const char* text;
        const char* tip;
    };
    for (const Push& p : {Push{"Select Color ...", "Opens the Color Tool"},
                          Push{"Select Saved Mask ...", "Pick an already created & saved mask"},
                          Push{"Center", "Click to select effect's positioning"}}) {
        QPushButton* b = button(p.text);
        ASSERT_NE(b, nullptr) << p.text;
        // These buttons are 20 pixels narrower than the panel: 210 - 20 = 190.
        EXPECT_EQ(b->width(), 190) << p.text;
        EXPECT_EQ(b->toolTip(), QString::fromLatin1(p.tip));
    }
    EXPECT_EQ(at<QDial>("2Colour13Turn")->toolTip(), QStringLiteral("Select center point of the selection"));

    QList<NXVisualFeedbackFrame*> frames = all<NXVisualFeedbackFrame>();
    // Two feedback parameters and the mask preview use the same frame class, so the list holds
    // three. feedbackFrame() must give the second, "Aperture Again", and not the preview that
    // follows it.
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0]->size(), QSize(33, 33));
    EXPECT_EQ(ui()->feedbackFrame(), frames[1]);  // the last one built
    NXVisualFeedbackFrame* preview = at<NXVisualFeedbackFrame>("maskpreview");
    EXPECT_EQ(preview->size(), QSize(157, 157));
    EXPECT_EQ(preview->getGroup(), QStringLiteral("3Mask"));
    // The frame itself remembers its numbered parameter key, although the panel files it under
    // "maskpreview".
    EXPECT_EQ(preview->getName(), QStringLiteral("21Preview"));

    EXPECT_EQ(at<NxMaskingToolWidget>("3Mask20Brushes")->getName(), QStringLiteral("20Brushes"));
    QList<QTextEdit*> texts = all<QTextEdit>();  // none for the brush without a tooltip
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0]->toPlainText(), QStringLiteral("Paint near things dark"));
    EXPECT_EQ(texts[0]->size(), QSize(210, 90));
    EXPECT_TRUE(texts[0]->isReadOnly());
}

TEST_F(PanelFixture, ExpandingAGroupShowsExactlyItsWidgets) {
    build("Panel");
    header("4Depth")->click();
    // Collected in widget-list order, which puts a brush's tip text directly before the brush. The
    // tip has no key of its own, yet it must open with the group.
    QList<QWidget*> shown;
    for (QWidget* w : ui()->widgets())
        if (!w->isHidden() && !qobject_cast<NxFilterGroupButton*>(w)) shown << w;
    ASSERT_EQ(shown.size(), 3);
    EXPECT_NE(qobject_cast<QTextEdit*>(shown[0]), nullptr);
    EXPECT_EQ(shown[1], ui()->widgetFor("4Depth30Depth Brush"));
    EXPECT_EQ(shown[2], ui()->widgetFor("4Depth31Plain Brush"));
}

TEST_F(PanelFixture, AFilterWithoutTuningShowsOnlyTheNotice) {
    build("Fixed");
    const QList<QWidget*> widgets = ui()->widgets();
    // One widget in total: the script's declared "Level" slider is not built, and neither is a
    // group header.
    ASSERT_EQ(widgets.size(), 1);
    QLabel* notice = qobject_cast<QLabel*>(widgets[0]);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(),
              QStringLiteral(
                  "<a style=\"text-decoration:underline;\">Fine tuning not available for this filter!</a>"));
    EXPECT_TRUE(ui()->widgetKeys().isEmpty());
}

TEST_F(PanelFixture, WidgetChangesAreWrittenIntoTheRecordsAndRerunOnce) {
    build("Panel");
    QSignalSpy updated(m_module.get(), &NXFiltersAndEffectsModule::filterUIUpdated);
    QSignalSpy done(m_module.get(), &NXFiltersAndEffectsModule::filterProcessingDone);

    dragSlider(at<NxSlider>("1Lens0Level"), 42);
    EXPECT_FLOAT_EQ(record("1Lens", "0Level").currentValue, 42.0f);
    ASSERT_EQ(runs(), 1);
    // doFilter() in the script reads the value back with NX.value(), so 42 can reach the plug-in
    // only if the record is written before the run starts. The other way round, the effect would
    // still get 20.
    EXPECT_FLOAT_EQ(fakeLog()->calls.last().params.value("Level"), 42.0f);

    // Qt sends textActivated for a user's choice only, so the test emits it by hand. The combo box
    // still shows "Hard" at this point; "Soft" comes from the signal's argument alone.
    emit at<NxFilterGroupCombo>("1Lens1Mode")->textActivated(QStringLiteral("Soft"));
    EXPECT_EQ(record("1Lens", "1Mode").currentChoice, QStringLiteral("Soft"));
    EXPECT_EQ(runs(), 2);

    // Every button of the list hears the release; only the checked one writes and runs.
    QList<NXFilterRadioButton*> shapes = all<NXFilterRadioButton>();
    // The release of a button that is already checked still counts as a choice: the record keeps
    // "Square" and the filter runs again.
    shapes[1]->click();  // already checked
    EXPECT_EQ(runs(), 3);
    EXPECT_EQ(record("1Lens", "2Shape").currentChoice, QStringLiteral("Square"));
    shapes[0]->click();
    EXPECT_EQ(runs(), 4);
    EXPECT_EQ(record("1Lens", "2Shape").currentChoice, QStringLiteral("Round"));
    // Four user actions, namely one drag, one combo choice and two clicks, give four updates and
    // four finished runs. The signal's first argument is the run status, 1 for success.
    EXPECT_EQ(updated.count(), 4);
    ASSERT_EQ(done.count(), 4);
    EXPECT_EQ(done.last().at(0).toInt(), 1);
    EXPECT_TRUE(m_prompt.records.isEmpty());
}

TEST_F(PanelFixture, AWidgetWhoseRecordIsGoneWritesAndRunsNothing) {
    build("Panel");
    NxSlider* level = at<NxSlider>("1Lens0Level");
    // Pointing the slider at a group that does not exist makes its record lookup fail. The change
    // must then be dropped as a whole: the real record keeps its 20 and no run starts.
    level->setGroup(QStringLiteral("9Nothing"));
    dragSlider(level, 10);
    EXPECT_EQ(runs(), 0);
    EXPECT_FLOAT_EQ(record("1Lens", "0Level").currentValue, 20.0f);
}

TEST_F(PanelFixture, LoadMaskAsksForASavedMaskAndRunsOnlyWithOne) {
    build("Panel");
    ui()->doFilter();  // the script prepares its effect, whose plug-in takes the file
    // The doFilter() above has already logged a run, so the checks below compare with this count
    // and not with zero.
    const int before = runs();
    NxFilterGroupCombo* mode = at<NxFilterGroupCombo>("1Lens1Mode");
    // No file name is queued, so the prompt answers as if it were cancelled. The choice itself is
    // still stored, but no mask reaches the plug-in and nothing runs.
    emit mode->textActivated(QStringLiteral("Load Mask"));
    EXPECT_EQ(record("1Lens", "1Mode").currentChoice, QStringLiteral("Load Mask"));
    const QVector<PromptRecord> asked = m_prompt.callsOf("openFileName");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, QStringLiteral("Select 8-bit Mask"));
    EXPECT_EQ(asked[0].detail, QStringLiteral("/masks|*.*"));
    EXPECT_EQ(runs(), before);
    EXPECT_TRUE(fakeLog()->maskFiles.isEmpty());

    // The next file question takes this queued name. The mask file goes to the plug-in and exactly
    // one run follows.
    m_prompt.fileNames << QStringLiteral("/data/masks/subject.tif");
    button("Select Saved Mask ...")->click();
    EXPECT_EQ(fakeLog()->maskFiles, QStringList({"/data/masks/subject.tif"}));
    EXPECT_EQ(runs(), before + 1);
}

TEST_F(PanelFixture, EachRunStatusIsReportedInItsOwnWords) {
    build("Panel");
    struct Case {
        int status;
        const char* message;  // null: no box
    };
    // Statuses with no message must stay silent. The last four rows are values outside the
    // numbered ones above, including a negative one, and must not fall into a neighbour's message
    // or a general one.
    const Case cases[] = {{1, nullptr},
                          {3, "Effect Plugin not found"},
                          {4, "Unable to load Image Proc DLL"},
                          {5, "Unable to resolve Image Proc function"},
                          {6, "Error occurred in Image Proc function"},
                          {7, "Image Proc DLL - No Memory"},
                          {8, nullptr},
                          {12, nullptr},
                          {13, nullptr},
                          {14, nullptr},
                          {15, "Error detected while processing filter"},
                          {0, nullptr},
                          {2, nullptr},
                          {-6, nullptr},
                          {16, nullptr}};
    for (const Case& c : cases) {
        // Cleared for each case, so that the count of one below belongs to this status alone.
        m_prompt.records.clear();
        ui()->handlePluginError(c.status);
        if (!c.message) {
            EXPECT_TRUE(m_prompt.records.isEmpty()) << c.status;
            continue;
        }
        ASSERT_EQ(m_prompt.records.size(), 1) << c.status;
        EXPECT_EQ(m_prompt.records[0].kind, NXPrompt::Warning);
        EXPECT_EQ(m_prompt.records[0].title, QStringLiteral("Panel"));
        EXPECT_EQ(m_prompt.records[0].text, QString::fromLatin1(c.message));
    }
    // A reported cancellation makes a cancelling module ready again.
    m_module->updateFEState(NXFiltersAndEffectsModule::FE_RUN_START);
    // A run request while a run is under way means cancel, which brings the module to
    // FE_CANCELLING. Status 14 then shows no box but does move the module back to FE_READY.
    m_module->updateFEState(NXFiltersAndEffectsModule::FE_RUN_REQUEST);
    ASSERT_EQ(m_module->feState(), NXFiltersAndEffectsModule::FE_CANCELLING);
    ui()->handlePluginError(14);
    EXPECT_EQ(m_module->feState(), NXFiltersAndEffectsModule::FE_READY);
}

TEST_F(PanelFixture, AFailingRunShowsOneWarningTitledWithTheFilter) {
    addScript("failing.js", R"(NX.filtername = "Failing";
NX.effectsused = ["fail"];
NX.allowtuning = true;
function setupFilter() { NX.addUIGroup("G", ""); NX.addParameter("G", "L", "slider", "");
    NX.setParameter("G", "L", 0, 10, 1, "%3.0f"); }
function doFilter() { NX.prepareEffect("fail"); NX.applyFinalEffect(); }
)");
    build("Failing");
    QSignalSpy done(m_module.get(), &NXFiltersAndEffectsModule::filterProcessingDone);
    // The whole path, unlike the direct calls to handlePluginError(): the drag runs the script,
    // the "fail" effect ends with status 6, and that status gives both the single warning and the
    // argument of filterProcessingDone.
    dragSlider(at<NxSlider>("1G0L"), 5);
    ASSERT_EQ(m_prompt.records.size(), 1);
    EXPECT_EQ(m_prompt.records[0].title, QStringLiteral("Failing"));
    EXPECT_EQ(m_prompt.records[0].text, QStringLiteral("Error occurred in Image Proc function"));
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done[0].at(0).toInt(), 6);
}

TEST_F(PanelFixture, OneGroupIsOpenAtATimeAndEveryChangeIsReported) {
    build("Panel");
    QSignalSpy clicked(m_module.get(), &NXFiltersAndEffectsModule::filterGroupClicked);
    // Writes each signal as the group key with "+" for opened or "-" for closed, then empties the
    // spy, so that each call returns only what happened since the one before.
    auto reports = [&clicked]() {
        QStringList out;
        for (const QList<QVariant>& a : clicked) out << a.at(0).toString() + (a.at(1).toBool() ? "+" : "-");
        clicked.clear();
        return out;
    };
    header("1Lens")->click();
    header("2Colour")->click();
    EXPECT_FALSE(header("1Lens")->isChecked());
    EXPECT_TRUE(at<NxSlider>("1Lens0Level")->isHidden());
    EXPECT_FALSE(at<QDial>("2Colour13Turn")->isHidden());
    header("2Colour")->click();  // collapsed by its own header
    header("3Mask")->click();
    // Click by click: Lens opens (1Lens+); Colour closes Lens and opens (1Lens-, 2Colour+); Colour
    // closes itself (2Colour-); Mask reports the previous group as closed once more, then opens
    // (2Colour-, 3Mask+). The second "2Colour-" is expected, so a listener must accept a close for
    // a group that is already closed.
    EXPECT_EQ(reports(), QStringList({"1Lens+", "1Lens-", "2Colour+", "2Colour-", "2Colour-", "3Mask+"}));

    // A new panel's first expansion reports only the group it opens.
    newHolder();
    // "3Mask" was open in the old panel. The new one starts without a remembered group, so no
    // "3Mask-" may appear.
    m_module->getFilterUI(m_frame, m_layout, 210);
    header("4Depth")->click();
    EXPECT_EQ(reports(), QStringList({"4Depth+"}));
}

TEST_F(PanelFixture, TheColourToolStoresThePickedColourInTheToolRecord) {
    build("Panel");
    // The handler runs while the tool is open, so its call re-enters the panel's slot. That inner
    // call must return without asking again, which is why only one pickColor is recorded.
    m_prompt.colorHandler = [this](const QColor&) {
        ui()->handleColorPickerBtn();  // a second click while the tool is open
        return QColor(255, 0, 0);
    };
    button("Select Color ...")->click();
    EXPECT_EQ(m_prompt.callsOf("pickColor").size(), 1);
    const NXFilterParamDetails tool = record("2Colour", "10Tool");
    // A colour has no field of its own, so its channels are stored in the three numbers of the
    // record. Red 255 becomes 255 × 128.49 = 32764.95 in minValue, and the zero green and blue
    // leave 0 in the other two.
    EXPECT_FLOAT_EQ(tool.minValue, 32764.95f);
    EXPECT_FLOAT_EQ(tool.maxValue, 0.0f);
    EXPECT_FLOAT_EQ(tool.currentValue, 0.0f);
    EXPECT_EQ(runs(), 1);
    EXPECT_FALSE(ui()->colorToolOpen());

    m_prompt.colorHandler = nullptr;  // cancelled: nothing changes, the tool can open again
    button("Select Color ...")->click();
    button("Select Color ...")->click();
    // One question from the picked colour and two from the cancelled attempts. The third proves
    // that a cancel also clears the open state; otherwise the second click after it would be
    // ignored.
    EXPECT_EQ(m_prompt.callsOf("pickColor").size(), 3);
    EXPECT_EQ(runs(), 1);
}

TEST_F(PanelFixture, CentreAndMaskToolRequestsTravelThroughTheModule) {
    build("Panel");
    QSignalSpy centre(m_module.get(), &NXFiltersAndEffectsModule::selectCenter);
    button("Center")->click();
    ASSERT_EQ(centre.count(), 1);
    EXPECT_EQ(centre[0].at(0).toString(), QStringLiteral("2Colour"));
    // This signal carries the group's numbered key but the parameter's plain name, unlike
    // filterUISignaled below, which carries both keys with their numbers.
    EXPECT_EQ(centre[0].at(1).toString(), QStringLiteral("Center"));
    m_module->setCenterPoint(640, 480);
    // The button's text comes from the point stored in the module, so setCenterPoint() has to be
    // called first. The 7.0 passed here does not show up in the text.
    ui()->updateWidget("2Colour", "11Center", "centerselect", 7.0);
    EXPECT_EQ(at<QPushButton>("2Colour11Center")->text(), QStringLiteral("Center : (640,480)"));

    QSignalSpy signaled(m_module.get(), &NXFiltersAndEffectsModule::filterUISignaled);
    NxMaskingToolWidget* tools = at<NxMaskingToolWidget>("3Mask20Brushes");
    tools->keepButton()->click();
    NxSmartBrushWidget* brush = at<NxSmartBrushWidget>("4Depth30Depth Brush");
    brush->shortcuts(2).at(0)->click();
    ASSERT_EQ(signaled.count(), 2);
    EXPECT_EQ(signaled[0], QList<QVariant>({0, 0.0, "3Mask", "20Brushes"}));
    EXPECT_EQ(signaled[1], QList<QVariant>({8, 5.0, "4Depth", "30Depth Brush"}));
    // Tool requests are only forwarded; none of them, nor the centre request, runs the filter.
    EXPECT_EQ(runs(), 0);

    // The window mirrors its state back through the module.
    m_module->updateParamValue("3Mask", "Brushes", 1, 1.0);
    EXPECT_TRUE(tools->cutButton()->isChecked());
    m_module->updateParamValue("4Depth", "Depth Brush", 6, 1.0);
    EXPECT_TRUE(brush->undoButton()->isEnabled());
    // Updates coming from the window change the widgets without signalling back. The count stays
    // at 2; an echo here would send the state round in a circle.
    EXPECT_EQ(signaled.count(), 2);
}

TEST_F(PanelFixture, TheFeedbackFrameShowsWhatThePluginDrewIntoACleanBuffer) {
    build("Panel");
    struct Case {
        int w, h, result;
        QSize shown;
        bool hidden;
    };
    const Case cases[] = {{40, 30, 1, QSize(40, 30), false},
                          {300, 250, 1, QSize(101, 101), false},
                          {0, 0, 1, QSize(0, 0), false},
                          {40, 30, 6, QSize(0, 0), true}};
    for (const Case& c : cases) {
        // A new panel for each case, so that no image or hidden state from the previous case can
        // satisfy the checks.
        build("Panel");
        // Opening the group shows the feedback frame first. If it is hidden after the run, the
        // plug-in's result caused that and not the collapsed group.
        header("1Lens")->click();
        FakeLog* log = fakeLog();
        log->feedbackWidth = c.w;
        log->feedbackHeight = c.h;
        log->feedbackResult = c.result;
        log->feedbackCalls = 0;
        ui()->doFilter();
        EXPECT_EQ(log->feedbackCalls, 2) << c.w;  // in the run's report and after it
        EXPECT_EQ(log->bufferWidth, 101);
        EXPECT_EQ(log->bufferHeight, 101);
        // Four bytes for each of 101 pixels, with no padding: 101 × 4 = 404.
        EXPECT_EQ(log->bufferBytesPerLine, 404);
        NXVisualFeedbackFrame* frame = ui()->feedbackFrame();
        EXPECT_EQ(frame->isHidden(), c.hidden) << c.w;
        // The shown size is what the plug-in reports, limited to the buffer: 40 by 30 stays, 300
        // by 250 becomes 101 by 101. A successful 0 by 0 leaves an empty image in a visible frame,
        // while a failing result also hides the frame.
        EXPECT_EQ(frame->image()->size(), c.shown) << c.w;
        if (c.shown.width() > 0) {
            EXPECT_EQ(frame->image()->format(), QImage::Format_RGB32);
            // The bottom right pixel is the one that a wrong width, height or line length would
            // miss first.
            EXPECT_EQ(frame->image()->pixel(c.shown.width() - 1, c.shown.height() - 1), 0xFF102030u);
        }
    }
    *fakeLog() = FakeLog();
}

TEST_F(PanelFixture, AMaskPreviewShowsTheWindowsMaskOnlyWhenDeclared) {
    build("Panel");
    QImage mask(20, 10, QImage::Format_Grayscale8);
    mask.fill(200);
    m_module->setMaskQImage(&mask, QStringLiteral("ignored"));
    const QImage* shown = at<NXVisualFeedbackFrame>("maskpreview")->image();
    EXPECT_EQ(shown->size(), QSize(20, 10));
    EXPECT_EQ(shown->format(), QImage::Format_RGB32);
    // The grey mask is converted to 32-bit colour for display, so a level of 200 appears in all
    // three channels.
    EXPECT_EQ(shown->pixel(3, 3), qRgb(200, 200, 200));

    build("Fixed");
    m_module->setMaskQImage(&mask, QString());  // no preview declared: nothing to show
    EXPECT_EQ(ui()->widgetFor("maskpreview"), nullptr);
}

TEST_F(PanelFixture, ValuesSetElsewhereMoveTheWidgetsAndResetReturnsToDefaults) {
    build("Panel");
    // updateParamValue() takes the parameter's plain name, "Level", whereas updateWidget() further
    // down takes the numbered key, "1Mode".
    m_module->updateParamValue("1Lens", "Level", 77.0);
    m_module->updateParamValue("1Lens", "Mode", QStringLiteral("Soft"));
    m_module->updateParamValue("1Lens", "Shape", QStringLiteral("Round"));
    EXPECT_DOUBLE_EQ(at<NxSlider>("1Lens0Level")->value(), 77);
    EXPECT_EQ(at<NxFilterGroupCombo>("1Lens1Mode")->currentText(), QStringLiteral("Soft"));
    QList<NXFilterRadioButton*> shapes = all<NXFilterRadioButton>();
    EXPECT_TRUE(shapes[0]->isChecked());  // though the map holds the last button

    // Choices match by exact case. An unknown one clears the combo box, but leaves the radio
    // buttons as they were: "Hexagon" keeps "Round" checked.
    ui()->updateWidget("1Lens", "1Mode", "list", "combobox", "soft");
    EXPECT_EQ(at<NxFilterGroupCombo>("1Lens1Mode")->currentIndex(), -1);
    ui()->updateWidget("1Lens", "2Shape", "list", "radio button", "Hexagon");
    EXPECT_TRUE(shapes[0]->isChecked());
    // Values set from outside move the widgets without starting a run; only user actions do that.
    EXPECT_EQ(runs(), 0);

    // The argument decides whether a run follows the reset. With false, records and widgets return
    // to the script's defaults and nothing runs; with true there is one run in total, not one for
    // each widget put back.
    ui()->handleGlobalUndo(false);
    EXPECT_DOUBLE_EQ(at<NxSlider>("1Lens0Level")->value(), 20);
    EXPECT_FLOAT_EQ(record("1Lens", "0Level").currentValue, 20.0f);
    EXPECT_EQ(at<NxFilterGroupCombo>("1Lens1Mode")->currentText(), QStringLiteral("Hard"));
    EXPECT_TRUE(shapes[1]->isChecked());
    EXPECT_EQ(runs(), 0);
    ui()->handleGlobalUndo(true);
    EXPECT_EQ(runs(), 1);
}

TEST_F(PanelFixture, ThePanelOutlivesTheFrameTheWindowDeletes) {
    build("Panel");
    header("1Lens")->click();
    m_holder.reset();  // the window drops its frame with every widget in it
    // The records belong to the module and survive, but the panel's widgets are gone. This update,
    // the preview and the run below must all notice that and not touch a deleted widget.
    m_module->updateParamValue("1Lens", "Level", 5.0);
    ui()->doMaskPreviews(nullptr, QString());
    ui()->doFilter();
    // The old layout and frame were deleted with the holder, so new ones are needed before the
    // module can build into them.
    newHolder();
    m_module->getFilterUI(m_frame, m_layout, 210);
    // Four headers and not eight: the new panel lists none of the deleted widgets.
    EXPECT_EQ(all<NxFilterGroupButton>().size(), 4);
    dragSlider(at<NxSlider>("1Lens0Level"), 30);
    EXPECT_FLOAT_EQ(record("1Lens", "0Level").currentValue, 30.0f);
}

namespace {

// Takes the addresses the program hands to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by the name given as a string in setUrlHandler(), so it has
    // to stay an invokable slot of a Q_OBJECT class. A rename must be repeated in that string.
    void open(const QUrl& url) { opened.append(url); }
};

}  // namespace

TEST_F(PanelFixture, OnlyWebPagesAndPlainAddressesLeaveThePanel) {
    build("Panel");
    UrlRecorder recorder;
    const QStringList schemes = {"http", "https", "file", "mailto", "smb"};
    // The refused schemes get a handler as well. An address that slipped through would then be
    // recorded and fail the count, and not be opened on the machine that runs the tests.
    for (const QString& scheme : schemes) QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    NXEffect* script = m_module->scriptObject();
    for (const char* url :
         {"https://example.org/filters", "http://example.org", "file:///etc/passwd", "smb://host/x"}) {
        script->setProviderURL(QString::fromLatin1(url));
        ui()->handleURLClicked();
    }
    script->setProviderEmailAddr(QStringLiteral("help@example.org?attach=/etc/passwd"));
    ui()->handleEmailClicked();
    // The handlers are global to the process and point to a local object. They are removed before
    // the first ASSERT, which could leave the function early and let them outlive the recorder.
    for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);

    // Two web pages and one mail address; the file and smb addresses never arrive.
    ASSERT_EQ(recorder.opened.size(), 3);
    EXPECT_EQ(recorder.opened[0], QUrl("https://example.org/filters"));
    EXPECT_EQ(recorder.opened[1], QUrl("http://example.org"));
    EXPECT_EQ(recorder.opened[2].scheme(), QStringLiteral("mailto"));
    // The question mark belongs to the address text and must not begin a mailto query. It stays in
    // the path, so "attach" does not become a mail header and query() is empty.
    EXPECT_EQ(recorder.opened[2].path(), QStringLiteral("help@example.org?attach=/etc/passwd"));
    EXPECT_TRUE(recorder.opened[2].query().isEmpty());
}

TEST(NXVisualFeedbackFrame, ScalesEachNewImageOnceIntoItsLabel) {
    NXVisualFeedbackFrame frame(nullptr, 33, 33);
    frame.show();
    // The image is scaled while painting, so the window has to be exposed before repaint() can
    // have any effect.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QImage wide(40, 20, QImage::Format_ARGB32);
    wide.fill(qRgb(10, 200, 30));
    frame.setImage(&wide);
    wide.fill(Qt::black);  // the frame keeps its own copy
    frame.repaint();
    ASSERT_FALSE(frame.label()->pixmap(Qt::ReturnByValue).isNull());
    // The image fits into 33 by 33 with its proportions kept: 40 by 20 is scaled by 33/40, which
    // gives 33 by 16.5, cut to 16.
    EXPECT_EQ(frame.label()->pixmap(Qt::ReturnByValue).size(), QSize(33, 16));
    EXPECT_EQ(frame.image()->format(), QImage::Format_RGB32);
    EXPECT_EQ(frame.image()->pixel(0, 0), qRgb(10, 200, 30));

    // Later paints are swallowed until the next image: nothing scales the image again.
    frame.label()->setPixmap(QPixmap());
    frame.repaint();
    EXPECT_TRUE(frame.label()->pixmap(Qt::ReturnByValue).isNull());
    QImage tall(10, 30, QImage::Format_RGB32);
    tall.fill(Qt::white);
    frame.setImage(&tall);
    frame.repaint();
    // Setting an image allows one more scaling. Here the height is the limit: 10 by 30 times 33/30
    // gives 11 by 33.
    EXPECT_EQ(frame.label()->pixmap(Qt::ReturnByValue).size(), QSize(11, 33));
}

TEST(NXFilterUISlots, ThePanelPublishesItsFourteenSlotsInOrder) {
    const QMetaObject& mo = NXFilterUI::staticMetaObject;
    QStringList names;
    // Starting at methodOffset() leaves out the slots inherited from the Qt base classes. The
    // comparison covers the order too, so adding, renaming or moving a slot means changing the
    // list below.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        if (mo.method(i).methodType() == QMetaMethod::Slot) names << QString::fromLatin1(mo.method(i).name());
    EXPECT_EQ(names, QStringList({"handleURLClicked", "handleEmailClicked", "filterSliderChanged",
                                  "filterComboParamSelected", "trackExpandedGroup", "handleGroupCollapse",
                                  "handleRadioBtn", "handleColorPickerBtn", "handleColorSelected",
                                  "handleColorToolCancel", "handleMaskSelectBtn", "handleCenterSelectBtn",
                                  "handleMaskWidgetSignal", "handleSmartBrushWidgetSignal"}));
}

#include "test_filter_panel.moc"

// The header's arrow shows whether its group is open, also when opening another closes it.
TEST_F(PanelFixture, GroupArrowsFollowOpenAndClosed) {
    build("Panel");
    header("1Lens")->click();
    EXPECT_EQ(header("1Lens")->arrowType(), Qt::DownArrow);
    header("2Colour")->click();
    EXPECT_EQ(header("2Colour")->arrowType(), Qt::DownArrow);
    EXPECT_EQ(header("1Lens")->arrowType(), Qt::RightArrow);
    header("2Colour")->click();
    EXPECT_EQ(header("2Colour")->arrowType(), Qt::RightArrow);
}

// A centre button shows its whole text, the point's digits included, however large the image:
// it widens up to the panel's width and only then takes a smaller font; a short text again has
// the button's own font.
TEST_F(PanelFixture, CentreButtonsShowTheirWholeText) {
    // The key is the numbered one that finds the widget; the name is the plain one that the button
    // shows. The rows run from short to long texts, and the last returns to a short one.
    // 1999999999 has ten digits and still fits a 32-bit int.
    struct Case {
        const char *filter, *group, *key, *name;
        int x, y;
    } cases[] = {
        {"Focus", "1Focus", "0Select Focal Plane", "Select Focal Plane", 600, 400},
        {"Focus", "1Focus", "0Select Focal Plane", "Select Focal Plane", 2820, 1586},
        {"Focus", "1Focus", "0Select Focal Plane", "Select Focal Plane", 99999, 99999},
        {"Panel", "2Colour", "11Center", "Center", 1999999999, 1999999999},
        {"Panel", "2Colour", "11Center", "Center", 0, 0},
    };
    addScript("focus.js", kFocusScript);
    QString built;
    QFont own;
    for (const Case& c : cases) {
        // Rows of the same filter reuse one panel. The last two must act on the same button, since
        // the point is that its font comes back after the long text.
        if (built != c.filter) {
            build(c.filter);
            built = c.filter;
            // Taken before any point is shown, so it is the font the button was built with.
            own = at<QPushButton>(QString(c.group) + c.key)->font();
        }
        QPushButton* centre = at<QPushButton>(QString(c.group) + c.key);
        ASSERT_NE(centre, nullptr);
        m_module->setCenterPoint(c.x, c.y);
        ui()->updateWidget(c.group, c.key, "centerselect", 0.0);
        const QString text = QString("%1 : (%2,%3)").arg(c.name).arg(c.x).arg(c.y);
        EXPECT_EQ(centre->text(), text);
        // The size hint is the width needed for the whole text in the current font. Not exceeding
        // the real width means nothing is cut off, whether the button was widened or its font
        // reduced.
        EXPECT_LE(centre->sizeHint().width(), centre->width()) << text.toStdString();
        // The button may grow from its built width of 190 up to the panel's 210, and never beyond.
        EXPECT_GE(centre->width(), 190) << text.toStdString();
        EXPECT_LE(centre->width(), 210) << text.toStdString();
    }
    // The last text is short: the font the button had before the long one.
    EXPECT_EQ(at<QPushButton>("2Colour11Center")->font().toString(), own.toString());
}
