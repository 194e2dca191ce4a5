// The preset panel: thumbnails, hover, keys, the Delete button, saving, importing, exporting,
// deleting and the last-used preset, against stand-ins for the window and its image data.
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "PresetThumb.h"
#include "PresetWriter.h"
#include "PresetReader.h"
#include "PresetsTestSupport.h"

namespace {

// Matches on the exact visible text and returns the first hit, or null when no button carries it.
// A button whose caption changes, such as Show/Hide, can only be found under the text it has at
// that moment.
QPushButton* button(NxPresets* panel, const QString& text) {
    for (QPushButton* b : panel->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Runs a slot by its name, so slots that are not public can be reached too. The call is direct
// within one thread, so its effects can be checked on the next line. A misspelt name or wrong
// signature makes invokeMethod return false; the ASSERT then leaves only this helper, and the
// calling test goes on with a recorded failure.
void invoke(NxPresets* panel, const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(panel, slot)); }

// A dialog answer: the given name, good-for index and ticked categories (combo order), then OK.
std::function<bool(NxSavePresetDialog*)> fill(const QString& name, int goodFor = 0, QVector<int> ticks = {}) {
    // Captures by value, because the answer is stored in the prompt and runs later, when the
    // arguments of this call are gone. The author is given stray spaces on purpose, so that a
    // saved file shows whether they were tidied to "Jo Ray".
    return [=](NxSavePresetDialog* d) {
        d->nameEdit->setText(name);
        d->authorEdit->setText(" Jo  Ray ");
        d->descriptionEdit->setPlainText("warm evening light");
        d->goodForCombo->setCurrentIndex(goodFor);
        // The ticks index the check boxes directly, without a range check, so a tick must be a
        // valid category index.
        for (int t : ticks) d->alsoGoodForChecks[t]->setChecked(true);
        return true;
    };
}

// Builds a group with one slider. The map key carries a digit prefix that the parameter's own name
// lacks. Saved files hold the value times 1000, so 0.25 is written as Blur_Amount="250".
NXFilterParamGroup sliderGroup(float value) {
    NXFilterParamGroup g;
    NXFilterParamDetails d;
    d.name = "Blur Amount";
    d.type = "slider";
    d.currentValue = value;
    g.params["0Blur Amount"] = d;
    return g;
}

const char* const kExists = "<p>The preset file already exists.";
const char* const kPredefinedDelete =
    "<h3>Delete Preset Failed</h3><p>You cannot delete a predefined preset.";

}  // namespace

TEST(PresetThumbSizes, PictureAndReductionFactor) {
    // One side fills the 240 by 180 box and the other is scaled to match, plus one pixel.
    // 3000x2000 gives 240 wide and 2000 * 240 / 3000 + 1 = 161 high; the upright 1000x2000 gives
    // 180 high and 1000 * 180 / 2000 + 1 = 91 wide. The 200x100 row shows that small pictures are
    // enlarged.
    struct Size {
        int w, h, pw, ph;
    } pictures[] = {
        {4000, 3000, 240, 181}, {3000, 2000, 240, 161}, {200, 100, 240, 121}, {1000, 2000, 91, 180}};
    for (const Size& s : pictures)
        EXPECT_EQ(nxThumbPictureSize(s.w, s.h), QSize(s.pw, s.ph)) << s.w << "x" << s.h;
    // The factor is rounded up and never falls below 1: 3000 / 240 = 12.5 gives 13, 1000 / 240 =
    // 4.2 gives 5. An empty 0x0 image also gives 1, so the factor stays usable as a divisor.
    struct Dec {
        int w, h, dec;
    } decs[] = {{3000, 2000, 13}, {2400, 1800, 10}, {1000, 750, 5}, {240, 180, 1}, {100, 50, 1}, {0, 0, 1}};
    for (const Dec& d : decs) EXPECT_EQ(nxThumbDecimation(d.w, d.h), d.dec) << d.w << "x" << d.h;

    QImage image(3000, 2000, QImage::Format_ARGB32);
    image.fill(Qt::red);
    PresetThumb view(&image);
    EXPECT_EQ(view.m_sourceThumb_p->size(), QSize(240, 161));
    EXPECT_EQ(view.m_thumbViewLabel_p->pixmap(Qt::ReturnByValue).size(), QSize(240, 161));
    // Samples the middle of the 240x161 picture, away from the edges, where scaling could blend in
    // other colours.
    EXPECT_EQ(view.m_sourceThumb_p->toImage().pixelColor(120, 80), QColor(Qt::red));
}

TEST_F(PanelTest, ThumbnailsRenderOnceReducedWithProgress) {
    // Each name becomes one preset of the same file, so the rows are One, Two and Three in that
    // order.
    writeText(userFolder() + "/a.nxp", presetFile(window.filterName, {"One", "Two", "Three"}));
    ASSERT_EQ(load(), 3);
    // Makes the rendering of the second row fail while its neighbours succeed. The update still
    // returns 1, so the return value does not say that every row got a thumbnail.
    imageData.failFor << "Two";
    EXPECT_EQ(panel->updatePresetThumbs(), 1);
    // A single entry means one reduced copy serves all three presets. Its factor 13 is the one for
    // a 3000 pixel wide image.
    EXPECT_EQ(imageData.thumbDecs, QVector<int>{13});
    EXPECT_EQ(imageData.rendered, (QStringList{"One", "Two", "Three"}));
    EXPECT_EQ(imageData.lastFilterFile, window.filterFile);
    EXPECT_EQ(imageData.restored, 0);  // the window gives its preview inputs back itself
    // The pair {1, 3} is absent because the row at index 1 failed; {3, 3} closes the run.
    EXPECT_EQ(window.progress, (QVector<QPair<long, long>>{{0, 3}, {2, 3}, {3, 3}}));
    EXPECT_NE(row(0)->m_thumbnail_p, nullptr);
    EXPECT_EQ(row(1)->m_thumbnail_p, nullptr);
    // A row that failed to render does not leave the thumbnails marked stale.
    EXPECT_FALSE(panel->thumbsStale());

    // One preset: its own reduced copy, then the preview inputs back.
    imageData.failFor.clear();
    // A smaller image area changes the factor: 1000 / 240 rounds up to 5, so the check can tell a
    // new copy from the earlier one made with 13.
    imageData.rect = QRect(0, 0, 1000, 750);
    EXPECT_EQ(panel->updatePresetThumb(row(1)), 1);
    EXPECT_EQ(imageData.thumbDecs.last(), 5);
    // Here the panel gives the preview inputs back itself, unlike in the run over all rows, where
    // the count stayed at 0.
    EXPECT_EQ(imageData.restored, 1);
    EXPECT_NE(row(1)->m_thumbnail_p, nullptr);

    // Hidden view stored: nothing is rendered, not even progress.
    QSettings().setValue("THUMBVIEW_ON", false);
    // Both records are emptied first, since they still hold the earlier runs and the checks below
    // ask for nothing at all.
    imageData.rendered.clear();
    window.progress.clear();
    // Skipping the work still counts as success, so a caller cannot tell from the result whether
    // anything was rendered.
    EXPECT_EQ(panel->updatePresetThumbs(), 1);
    EXPECT_TRUE(imageData.rendered.isEmpty());
    EXPECT_TRUE(window.progress.isEmpty());

    QSettings().setValue("THUMBVIEW_ON", true);
    panel->clearPresets();
    EXPECT_EQ(panel->updatePresetThumbs(), 1);
    // With no rows only the closing step is left, with a total of 0. Code that shows progress must
    // therefore cope with 0 of 0.
    EXPECT_EQ(window.progress, (QVector<QPair<long, long>>{{0, 0}}));
}

TEST_F(PanelTest, ToggleStoresTheChoiceAndStartStateFollowsSettings) {
    // The preview at start-up is off by default: hidden, whatever THUMBVIEW_ON says.
    EXPECT_TRUE(panel->thumbView()->isHidden());
    EXPECT_FALSE(panel->thumbViewOn());
    // The button is looked up as "Show" because the view starts hidden. The same pointer is used
    // after the clicks, when its text has changed.
    QPushButton* toggle = button(panel, "Show");
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    EXPECT_EQ(toggle->text(), "Hide");
    // isHidden is asked rather than isVisible: the panel itself has not been shown here, and a
    // child of an unshown parent is never visible, whatever its own state.
    EXPECT_FALSE(panel->thumbView()->isHidden());
    EXPECT_TRUE(QSettings().value("THUMBVIEW_ON").toBool());
    EXPECT_TRUE(imageData.rendered.isEmpty());  // showing renders nothing
    toggle->click();
    EXPECT_EQ(toggle->text(), "Show");
    EXPECT_FALSE(QSettings().value("THUMBVIEW_ON").toBool());

    // The view starts shown only when both settings are true; either one being false hides it.
    struct Case {
        bool startup, on, shown;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        QSettings().setValue("SHOW_PRESET_PREVIEW_AT_STARTUP", c.startup);
        QSettings().setValue("THUMBVIEW_ON", c.on);
        // The settings must be written before this line, because a panel takes its starting state
        // from them when it is constructed.
        NxPresets fresh(&viewImage, nullptr);
        EXPECT_EQ(!fresh.thumbView()->isHidden(), c.shown) << c.startup << c.on;
        EXPECT_NE(button(&fresh, c.shown ? "Hide" : "Show"), nullptr);
    }
}

TEST_F(PanelTest, HoverColoursRowsAndShowsTheThumbnail) {
    writeText(userFolder() + "/a.nxp", presetFile(window.filterName, {"One", "Two"}));
    ASSERT_EQ(load(), 2);
    ASSERT_EQ(panel->updatePresetThumbs(), 1);
    // The pointer is cleared together with the delete, so that the row counts as one without a
    // thumbnail and nothing reaches the freed picture.
    delete row(1)->m_thumbnail_p;
    row(1)->m_thumbnail_p = nullptr;
    struct Case {
        bool nuvexStyle;
        QColor normal, highlight;
    } cases[] = {{true, QColor(88, 88, 88), QColor(150, 150, 150)},
                 {false, QColor(255, 255, 255), QColor(200, 200, 200)}};
    // Changing the setting between two calls changes the colours, so the style is looked up on
    // each hover and not kept from construction. The second pass also shows that the row not
    // hovered is repainted in the new normal colour.
    for (const Case& c : cases) {
        QSettings().setValue("USE_NUVEX_STYLE", c.nuvexStyle);
        panel->doPresetEntered(row(0));
        EXPECT_EQ(row(0)->background().color(), c.highlight);
        EXPECT_EQ(row(1)->background().color(), c.normal);
    }
    const QImage shown = panel->thumbView()->m_thumbViewLabel_p->pixmap(Qt::ReturnByValue).toImage();
    // Compares one pixel with row 0's own thumbnail. The whole shown picture is kept in a variable
    // for the comparison after the next hover.
    EXPECT_EQ(shown.pixelColor(5, 5), row(0)->m_thumbnail_p->toImage().pixelColor(5, 5));
    panel->doPresetEntered(row(1));  // no thumbnail: the view keeps its picture
    EXPECT_EQ(panel->thumbView()->m_thumbViewLabel_p->pixmap(Qt::ReturnByValue).toImage(), shown);
}

TEST_F(PanelTest, ClicksAndKeysApplyPresetsAndSetTheDeleteButton) {
    writeText(NxPresets::filterPresetsFolder(bundledRoot, window.filterName) + "/z.nxp",
              presetFile(window.filterName, {"Shipped|1"}));
    // The user's presets are listed before the shipped one, so rows 0 to 2 are U1 to U3 and row 3
    // is Shipped. The "|1" after a name marks the preset as modifiable.
    writeText(userFolder() + "/u.nxp", presetFile(window.filterName, {"U1|1", "U2|1", "U3|1"}));
    ASSERT_EQ(load(), 4);
    QPushButton* del = button(panel, "Delete");
    ASSERT_NE(del, nullptr);
    // Loading a list selects nothing that could be deleted, so the button starts disabled.
    EXPECT_FALSE(del->isEnabled());
    QListWidget* list = panel->presetList();
    list->setCurrentRow(0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row(0)).center());
    panel->show();
    // The click is sent once before and once after the panel is shown. Only the last applied name
    // is checked, so it does not matter how many times U1 was applied.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row(0)).center());
    EXPECT_EQ(window.applied.last(), "U1");
    EXPECT_TRUE(del->isEnabled());
    list->setCurrentRow(3);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row(3)).center());
    EXPECT_EQ(window.applied.last(), "Shipped");
    // Shipped is marked modifiable as well, so the button goes by where the preset comes from and
    // not by the mark alone.
    EXPECT_FALSE(del->isEnabled());

    window.applied.clear();
    // The panel has to be the active window before setFocus takes effect; without that the list
    // would not hold the focus when the keys arrive.
    QApplication::setActiveWindow(panel);
    list->setFocus();
    list->setCurrentRow(0);
    // Starting at row 0, three presses reach rows 1, 2 and 3, and each applies its preset. U1 is
    // missing from the expected list because setting the current row from code applies nothing.
    for (int i = 0; i < 3; ++i) QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(window.applied, (QStringList{"U2", "U3", "Shipped"}));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(window.applied.last(), "Shipped");

    // A key that reaches the panel without focus goes to the window.
    QWidget elsewhere;
    elsewhere.show();
    // Activating another window takes the focus away from the panel, which is the condition for
    // passing the key on.
    QApplication::setActiveWindow(&elsewhere);
    elsewhere.setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the count can be read straight after.
    QApplication::sendEvent(panel, &press);
    EXPECT_EQ(window.forwardedKeys, 1);

    panel->clearPresets();
    window.applied.clear();
    QApplication::setActiveWindow(panel);
    // With an empty list there is no row to move to or to apply, and both keys must be harmless.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(window.applied.isEmpty());
}

TEST_F(PanelTest, SaveWritesAUserPresetIntoTheLoadedFolder) {
    load();
    window.module.groups["1Aperture"] = sliderGroup(0.25f);
    // The name has a double and a trailing space; it is saved as "Sunset Glow", with an underscore
    // in the element and file names. Category 5 is the main one and is ticked again, so only the
    // tick on 3 may show up under AlsoGoodFor.
    prompt.dialogs << fill("Sunset  Glow ", 5, {5, 3});
    invoke(panel, "doSavePreset");

    // Panning is switched off once and back on once around the save.
    EXPECT_EQ(window.panning, (QVector<bool>{false, true}));
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join("|").toStdString();
    const QString path = userFolder() + "/Sunset_Glow.nxp";
    // An ASSERT, because everything below reads this file.
    ASSERT_TRUE(QFileInfo::exists(path));
    const QByteArray xml = readText(path);
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    // Each part is searched for separately, so the order of attributes is pinned only inside a
    // part. The slider's 0.25 appears as 250, and spaces in the parameter name become underscores
    // because XML attribute names cannot hold them.
    for (const QByteArray& part :
         {QByteArray("FILTER=\"Lens - Creative Blur\""), QByteArray("<Sunset_Glow NAME=\"Sunset Glow\""),
          QByteArray("AUTHOR=\"Jo Ray\""), QByteArray("DESCRIPTION=\"warm evening light\""),
          QByteArray("Mod=\"1\""), "CreationDate=\"" + today.toUtf8() + "\"",
          QByteArray("GoodFor=\"Black and White\""), QByteArray("AlsoGoodFor=\"Flowers and Plants\""),
          QByteArray("MyRating=\"1\" SharedRating=\"1\" CATEGORY=\"MyNuvex\""),
          QByteArray("<Parameters PARAM_GROUP=\"1Aperture\" Blur_Amount=\"250\"/>")})
        EXPECT_TRUE(xml.contains(part)) << part.constData() << "\n" << xml.constData();

    ASSERT_EQ(rowNames(), QStringList{"Sunset Glow"});
    // The row in the list has the parameter under its real name with the space, and the same
    // scaled value as the file, without a reload.
    EXPECT_EQ(row(0)->m_paramValues["1Aperture"]["Blur Amount"], "250");
    EXPECT_TRUE(NxPresets::isUserPreset(row(0)));
    EXPECT_EQ(imageData.rendered, QStringList{"Sunset Glow"});
    EXPECT_NE(row(0)->m_thumbnail_p, nullptr);
}

TEST(SaveDialog, AlsoGoodForListsTicksInCheckBoxOrderWithoutTheMainCategory) {
    // Ticks are given by combo index, but the result follows the check boxes. In the full set
    // Nature comes directly after Architecture although index 1 is ticked as well, while ticks 0
    // and 2 alone give just those two. The main category is dropped even if ticked, so main 0 with
    // tick 0 leaves an empty text.
    struct Case {
        int goodFor;
        QVector<int> ticks;
        const char* also;
    } cases[] = {
        {5, {5, 3}, "Flowers and Plants"},
        {1, {0, 2}, "Architecture and Buildings, Nature and Landscape"},
        {3,
         {0, 1, 2, 3, 4, 5},
         "Architecture and Buildings, Nature and Landscape, People and Animals, Objects and Still Life, "
         "Black and White"},
        {0, {0}, ""},
    };
    for (const Case& c : cases) {
        NxSavePresetDialog d;
        // The filler is called directly on a dialog that is never executed; okClicked then does
        // the work of the OK button, building the text and setting the result.
        fill("N", c.goodFor, c.ticks)(&d);
        d.okClicked();
        EXPECT_EQ(d.alsoGoodFor, QString(c.also)) << c.also;
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
}

TEST_F(PanelTest, SaveRefusesBadNamesAndAsksBeforeReplacing) {
    writeText(NxPresets::filterPresetsFolder(bundledRoot, window.filterName) + "/s.nxp",
              presetFile(window.filterName, {"Classic"}));
    writeText(userFolder() + "/Mine.nxp", presetFile(window.filterName, {"Mine|1"}));
    ASSERT_EQ(load(), 2);
    // Records what lies in the root of the test folder, so that the comparison after the refusals
    // shows that the name with "../" in it created nothing there.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // Each refusal brings a new dialog; the last one is cancelled.
    prompt.dialogs << fill("   ") << fill("1abc") << fill("a/../../../x") << fill("Classic");
    invoke(panel, "doSavePreset");
    // Four refused answers and one more call, which finds no answer left and counts as cancelled.
    // That fifth call is what ends the loop of dialogs.
    EXPECT_EQ(prompt.dialogCalls, 5);
    // Must stop the test if the count is wrong, as the messages are indexed below.
    ASSERT_EQ(prompt.messages.size(), 4);
    EXPECT_EQ(prompt.messages[0], "<p>The preset name is empty. Please enter a preset name.");
    EXPECT_TRUE(prompt.messages[1].startsWith("<p>The preset name must begin with a letter"));
    // A name that begins with a letter but contains path characters gets the same message as one
    // that begins with a digit.
    EXPECT_EQ(prompt.messages[2], prompt.messages[1]);
    EXPECT_EQ(prompt.messages[3],
              "<p>The preset name you entered is a predefined preset. Please use another name.");
    EXPECT_EQ(rowNames(), (QStringList{"Mine", "Classic"}));
    EXPECT_EQ(QDir(userFolder()).entryList(QDir::Files), QStringList{"Mine.nxp"});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

    // No: nothing changes and the dialog does not come back.
    prompt.dialogCalls = 0;
    prompt.dialogs = {fill("Mine")};
    prompt.answerYes = false;
    const QByteArray old = readText(userFolder() + "/Mine.nxp");
    invoke(panel, "doSavePreset");
    EXPECT_EQ(prompt.questions,
              QStringList{"<p>The preset name already exists. Do you want to overwrite it?"});
    EXPECT_EQ(prompt.dialogCalls, 1);
    EXPECT_EQ(readText(userFolder() + "/Mine.nxp"), old);
    // With the argument true, hidden rows are left out, so this shows that answering No did not
    // hide the old row.
    EXPECT_EQ(rowNames(true), (QStringList{"Mine", "Classic"}));

    // Yes, twice: each newer row takes the place of the one it hides.
    prompt.answerYes = true;
    for (float v : {0.5f, 0.75f}) {
        window.module.groups["1Aperture"] = sliderGroup(v);
        // Setting the counter back lets the same stored answer fill the dialog again on the next
        // pass.
        prompt.dialogCalls = 0;
        invoke(panel, "doSavePreset");
    }
    // A replaced row is hidden and not removed: the loaded one and the one from the first pass are
    // still there, with the newest on top. Code that walks the list must therefore skip hidden
    // rows.
    EXPECT_EQ(rowNames(), (QStringList{"Mine", "Mine", "Mine", "Classic"}));
    EXPECT_EQ(rowNames(true), (QStringList{"Mine", "Classic"}));
    EXPECT_FALSE(panel->presetList()->item(0)->isHidden());
    // The second pass has the last word: 0.75 is stored as 750.
    EXPECT_TRUE(readText(userFolder() + "/Mine.nxp").contains("Blur_Amount=\"750\""));
}

TEST_F(PanelTest, SaveIntoAnUnwritableFolderSaysSoAndKeepsTheRow) {
    // A folder below an ordinary file cannot be created by anyone, so the save fails even for a
    // user whom permission bits would not stop.
    writeText(dir.path() + "/plainfile", "x");
    panel->loadPresets(dir.path() + "/plainfile/sub", "NuvexVistrel", window.filterName);
    prompt.dialogs << fill("Night");
    testing::internal::CaptureStderr();
    invoke(panel, "doSavePreset");
    const std::string err = testing::internal::GetCapturedStderr();
    // The searched text ends at the colon, because the system's own reason follows and differs
    // between platforms.
    EXPECT_NE(err.find("Error: Cannot write file " + dir.path().toStdString() + "/plainfile/sub/Night.nxp: "),
              std::string::npos)
        << err;
    EXPECT_EQ(prompt.messages, QStringList{"<h3>Save Preset Failed</h3><p>Failed to save the preset."});
    // The row stays although no file was written, so the settings can still be used in this
    // session.
    EXPECT_EQ(rowNames(), QStringList{"Night"});
}

TEST_F(PanelTest, ImportNeverReplacesAPresetFile) {
    load();
    const QString outside = dir.path() + "/downloads/mine.nxp";
    writeText(outside, presetFile("", {"Imported|1"}));
    prompt.openAnswer = outside;
    invoke(panel, "doImportPreset");
    EXPECT_EQ(rowNames(), QStringList{"Imported"});
    // The import copies the file byte for byte and does not write it anew from the presets read.
    EXPECT_EQ(readText(userFolder() + "/mine.nxp"), readText(outside));
    EXPECT_TRUE(prompt.messages.isEmpty());

    // Again: refused, not read a second time.
    invoke(panel, "doImportPreset");
    EXPECT_EQ(prompt.messages, QStringList{kExists});
    // Still one row: the refusal comes before the reader adds anything to the list.
    EXPECT_EQ(rowNames(), QStringList{"Imported"});

    // A file that lies in the folder without being listed is not replaced either.
    writeText(userFolder() + "/late.nxp", "keep me");
    // The file of the same name in the user folder was written after the load, so the panel's own
    // list of files does not know it. Only a look at the disk can find the clash.
    writeText(dir.path() + "/downloads/late.nxp", presetFile("", {"Late"}));
    prompt.openAnswer = dir.path() + "/downloads/late.nxp";
    invoke(panel, "doImportPreset");
    EXPECT_EQ(prompt.messages.size(), 2);
    EXPECT_EQ(prompt.messages.last(), kExists);
    EXPECT_EQ(readText(userFolder() + "/late.nxp"), "keep me");

    // Once deleted, the same file may come in again.
    panel->presetList()->setCurrentRow(0);
    // Deleting must remove the file and also the panel's record of its name; if the record stayed,
    // the import below would be refused.
    invoke(panel, "doDeletePreset");
    EXPECT_FALSE(QFileInfo::exists(userFolder() + "/mine.nxp"));
    prompt.openAnswer = outside;
    invoke(panel, "doImportPreset");
    // The count is unchanged from the two refusals above, so this import raised no message.
    EXPECT_EQ(prompt.messages.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(userFolder() + "/mine.nxp"));

    prompt.openAnswer.clear();
    invoke(panel, "doImportPreset");  // cancelled
    EXPECT_EQ(prompt.messages.size(), 2);

    // A file of an older format is refused with the reader's box and not copied.
    writeText(dir.path() + "/downloads/old.nxp", presetFile("", {"Old"}, "0.9"));
    prompt.openAnswer = dir.path() + "/downloads/old.nxp";
    invoke(panel, "doImportPreset");
    EXPECT_EQ(prompt.messages.size(), 3);
    // Only the start is compared, which leaves the reader free to word the reason.
    EXPECT_TRUE(prompt.messages.last().startsWith("<p>Cannot import preset. "));
    EXPECT_FALSE(QFileInfo::exists(userFolder() + "/old.nxp"));
}

// A file the program wrote names its filter: imported while that filter is shown, its presets
// are listed at once, values and all; another filter's presets are not.
TEST_F(PanelTest, ImportListsTheFilesPresetsOfTheShownFilterAtOnce) {
    load();
    const QString mine = dir.path() + "/downloads/mine.nxp";
    writeText(mine, presetFile(window.filterName, {"Soft|1", "Hard|1"}));
    prompt.openAnswer = mine;
    invoke(panel, "doImportPreset");
    EXPECT_EQ(rowNames(true), (QStringList{"Soft", "Hard"}));
    // Guards the access to item 0 below, which would be null in an empty list.
    ASSERT_EQ(panel->presetList()->count(), 2);
    auto* soft = static_cast<PresetItem*>(panel->presetList()->item(0));
    EXPECT_EQ(soft->m_paramValues.value("1G").value("Amount"), "500");
    // The row refers to the copy in the user folder and not to the file that was chosen.
    EXPECT_EQ(soft->m_filePath, userFolder() + "/mine.nxp");
    EXPECT_TRUE(prompt.messages.isEmpty());

    const QString other = dir.path() + "/downloads/other.nxp";
    writeText(other, presetFile("Filter - Warmth", {"Warm|1"}));
    prompt.openAnswer = other;
    invoke(panel, "doImportPreset");
    // The presets of the other filter add no rows, and the rows already listed stay.
    EXPECT_EQ(rowNames(true), (QStringList{"Soft", "Hard"}));
}

TEST_F(PanelTest, ExportAppendsTheSuffixAndKeepsAReadPresetsValues) {
    writeText(NxPresets::filterPresetsFolder(bundledRoot, window.filterName) + "/s.nxp",
              presetFile(window.filterName, {"Classic"}));
    ASSERT_EQ(load(), 1);
    panel->presetList()->setCurrentRow(0);
    // The suffix is added whatever was typed, so "mine.nxp" becomes mine.nxp.nxp.
    struct Case {
        const char* answer;
        const char* file;
    } cases[] = {{"mine", "mine.nxp"}, {"mine.nxp", "mine.nxp.nxp"}};
    for (const Case& c : cases) {
        prompt.saveAnswer = dir.path() + "/" + c.answer;
        invoke(panel, "doExportPreset");
        EXPECT_TRUE(QFileInfo::exists(dir.path() + "/" + c.file)) << c.file;
    }
    const QByteArray xml = readText(dir.path() + "/mine.nxp");
    EXPECT_TRUE(xml.contains("FILTER=\"Lens - Creative Blur\"")) << xml.constData();
    // These values come from the preset's row as it was read, not from the sliders the window has
    // at the moment.
    EXPECT_TRUE(xml.contains("<Parameters PARAM_GROUP=\"1G\" Amount=\"500\"/>")) << xml.constData();

    // Read back for its filter, the exported file gives the same preset.
    writeText(userFolder() + "/mine.nxp", xml);
    // Two rows now: the exported copy in the user folder and the shipped preset it was made from.
    // Equal values show that nothing was lost on the way out and back.
    ASSERT_EQ(load(), 2);
    EXPECT_EQ(row(0)->m_paramValues, row(1)->m_paramValues);
}

TEST_F(PanelTest, DeleteRemovesOnlyTheUsersOwnFiles) {
    const QString shipped = NxPresets::filterPresetsFolder(bundledRoot, window.filterName) + "/s.nxp";
    writeText(shipped, presetFile(window.filterName, {"Shipped|1"}));
    writeText(userFolder() + "/a.nxp", presetFile(window.filterName, {"Mine|1"}));
    writeText(userFolder() + "/b.nxp", presetFile(window.filterName, {"Gone|1"}));
    ASSERT_EQ(load(), 3);
    // Removed behind the panel's back, so the row for Gone still exists but its file cannot be
    // deleted.
    QFile::remove(userFolder() + "/b.nxp");
    QPushButton* del = button(panel, "Delete");

    panel->presetList()->setCurrentRow(2);  // shipped, though marked modifiable
    invoke(panel, "doDeletePreset");
    EXPECT_EQ(prompt.messages, QStringList{kPredefinedDelete});
    EXPECT_TRUE(QFileInfo::exists(shipped));

    panel->presetList()->setCurrentRow(1);
    invoke(panel, "doDeletePreset");
    EXPECT_EQ(prompt.messages.last(), "<h3>Delete Preset Failed</h3><p>Failed to delete the file.");
    // A failed deletion leaves the row visible.
    EXPECT_FALSE(row(1)->isHidden());

    // Enabled by hand, so that the later check can only pass if the deletion itself disables the
    // button.
    del->setEnabled(true);
    panel->presetList()->setCurrentRow(0);
    // The slot prints a line to standard output, which is caught here and compared.
    testing::internal::CaptureStdout();
    invoke(panel, "doDeletePreset");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Presets::doDeletePreset called\n");
    EXPECT_FALSE(QFileInfo::exists(userFolder() + "/a.nxp"));
    EXPECT_TRUE(row(0)->isHidden());
    EXPECT_FALSE(del->isEnabled());
    // b.nxp stays listed because its deletion failed, and the shipped s.nxp does not appear.
    EXPECT_EQ(panel->presetFiles(), QStringList{"b.nxp"});

    // A modifiable preset read from a folder outside the user's stays too (that folder is
    // read alone: the shipped presets belong to the filter's own folder).
    const QString elsewhere = dir.path() + "/elsewhere";
    writeText(elsewhere + "/e.nxp", presetFile(window.filterName, {"Else|1"}));
    ASSERT_EQ(panel->loadPresets(elsewhere, "NuvexVistrel", window.filterName), 1);
    panel->presetList()->setCurrentRow(0);
    invoke(panel, "doDeletePreset");
    EXPECT_EQ(prompt.messages.last(), kPredefinedDelete);
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/e.nxp"));
}

TEST_F(PanelTest, LastUsedSettingsAreKeptInOneFileAndComeBackFirst) {
    const QString folder = dir.path() + "/last";
    QDir().mkpath(folder);
    // Two saves with different values must leave one file holding the second, 0.6 written as 600.
    for (float v : {0.1f, 0.6f}) {
        window.module.groups["1Aperture"] = sliderGroup(v);
        panel->saveCurrentSettingsPreset(folder);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"LastUsedFilterSettings.nxp"});
    EXPECT_TRUE(readText(folder + "/LastUsedFilterSettings.nxp").contains("Blur_Amount=\"600\""));
    // Saving the current settings touches neither the list nor the folder the panel works on.
    EXPECT_EQ(panel->presetList()->count(), 0);
    EXPECT_TRUE(panel->presetsFolder().isEmpty());

    writeText(folder + "/Zebra.nxp", presetFile(window.filterName, {"Zebra"}));
    // The stored settings are brought back only if this names the filter being shown.
    QSettings().setValue("LAST_USED_FILTER", window.filterName);
    panel->applySavedSettingsPreset(folder);
    EXPECT_EQ(rowNames(), (QStringList{"Last Used Settings", "Zebra"}));
    // The preset is applied through the silent route, which the window records apart from ordinary
    // applications.
    EXPECT_EQ(window.appliedSilent, QStringList{"Last Used Settings"});
    EXPECT_EQ(row(0)->m_paramValues["1Aperture"]["Blur Amount"], "600");
    EXPECT_EQ(panel->presetsFolder(), folder);

    // With another filter named, the list is emptied and nothing more is applied; the count of 1
    // is left from the call above.
    QSettings().setValue("LAST_USED_FILTER", "Filter - Warmth");
    panel->applySavedSettingsPreset(folder);
    EXPECT_EQ(panel->presetList()->count(), 0);
    EXPECT_EQ(window.appliedSilent.size(), 1);
}

TEST(PresetValues, AppliedThroughTheModuleByKind) {
    FakeModule module;
    module.groups["1G"] = sliderGroup(0);
    NXFilterParamDetails list;
    list.name = "Shape";
    list.type = "list";
    module.groups["1G"].params["1Shape"] = list;
    PresetItem item(nullptr, PresetItem::PresetItemType);
    // A slider's stored number is divided by 1000 before it reaches the module, so "2500" becomes
    // 2.5, while a list entry is passed on as its text.
    item.m_paramValues["1G"] = {{"Blur Amount", "2500"}, {"Shape", "Hexagon"}};
    // The module has no such group, so there is no kind to go by and the value goes in unscaled,
    // as 7.
    item.m_paramValues["0X"] = {{"Gone", "7"}};
    // Points kept together (as an earlier build wrote them) go in one by one, older first; a
    // centre's earlier point goes in just before it, never as a parameter of its own.
    item.m_paramValues["2C"] = {{"Centre", "POS(0.2, 0.3) POS(0.8, 0.7)"},
                                {"Spot", "POS(0.5, 0.25)"},
                                {"Spot Previous", "POS(0.1, 0.9)"}};
    nxApplyPresetValues(&item, &module);
    // Groups go in by key order, not in the order they were filled above. "Spot Previous" appears
    // as a first update of Spot, directly before the later point.
    EXPECT_EQ(module.updates,
              (QStringList{"0X|Gone|7", "1G|Blur Amount|2.5", "1G|Shape|Hexagon", "2C|Centre|POS(0.2, 0.3)",
                           "2C|Centre|POS(0.8, 0.7)", "2C|Spot|POS(0.1, 0.9)", "2C|Spot|POS(0.5, 0.25)"}));
}

namespace {
const char* const kOverwrite = "<p>The preset name already exists. Do you want to overwrite it?";
QString replaceFile(const QString& name) {
    return QString("<p>The preset file %1 already exists. Do you want to replace it?").arg(name);
}
}  // namespace

// Names are compared but files named apart: "My Look" is saved as My_Look.nxp, which may hold
// another preset, several, or one the reader refused for its version; such a file is replaced
// only after asking.
TEST_F(PanelTest, SaveAsksBeforeReplacingAnyOtherFile) {
    const QString folder = userFolder();
    // Only the last case loads a visible "My Look". In the others the name differs by its
    // underscore, or the reader does not list the file's content, so the name check finds nothing
    // and the question about the file is the only protection.
    const struct Case {
        const char* what;
        QByteArray file;  // what My_Look.nxp holds before the save
        bool asksName;    // the list holds a user preset "My Look"
    } cases[] = {
        {"another preset", presetFile(window.filterName, {"My_Look|1"}), false},
        {"an older version", presetFile(window.filterName, {"My Look|1"}, "0.9"), false},
        {"another filter", presetFile("Filter - Warmth", {"My Look|1"}), false},
        {"not a preset file", "plain text", false},
        {"three presets", presetFile(window.filterName, {"A|1", "My Look|1", "B|1"}), true},
    };
    for (const Case& c : cases)
        for (bool yes : {false, true}) {
            const std::string what = std::string(c.what) + (yes ? " yes" : " no");
            // Clears what the previous pass left, since a Yes pass replaces the file and would
            // change the next starting point.
            QDir(folder).removeRecursively();
            writeText(folder + "/My_Look.nxp", c.file);
            // The reader may complain about the unusable files; the text is caught and dropped to
            // keep the test output readable.
            testing::internal::CaptureStderr();
            load();
            testing::internal::GetCapturedStderr();
            prompt.questions.clear();
            prompt.yesByDefault.clear();
            prompt.dialogCalls = 0;
            prompt.dialogs = {fill("My Look")};
            prompt.answerYes = yes;
            const int rows = panel->presetList()->count();
            invoke(panel, "doSavePreset");
            QStringList asked;
            if (c.asksName) asked << kOverwrite;
            asked << replaceFile("My_Look.nxp");
            // The name question comes first and a No ends the save, so only the first question is
            // asked then. With Yes, the file holding three presets brings both questions, in this
            // order.
            EXPECT_EQ(prompt.questions, yes ? asked : asked.mid(0, 1)) << what;
            if (!yes) {
                EXPECT_EQ(readText(folder + "/My_Look.nxp"), c.file) << what;
                EXPECT_EQ(panel->presetList()->count(), rows) << what;
                EXPECT_EQ(rowNames(true).size(), rows) << what;  // nothing hidden either
            } else {
                EXPECT_NE(readText(folder + "/My_Look.nxp"), c.file) << what;
                // The rows of what the file held go with it at once, not at the next load.
                EXPECT_EQ(rowNames(true), QStringList{"My Look"}) << what;
                // The reload reads from disk and finds one preset, so the old content of the file
                // was replaced and not added to.
                EXPECT_EQ(load(), 1) << what;
                EXPECT_EQ(rowNames(), QStringList{"My Look"}) << what;
            }
        }
    // The clash with the preset's own single-preset file asks once, with Yes the default.
    QDir(folder).removeRecursively();
    writeText(folder + "/My_Look.nxp", presetFile(window.filterName, {"My Look|1"}));
    load();
    prompt.questions.clear();
    prompt.yesByDefault.clear();
    prompt.dialogCalls = 0;
    prompt.dialogs = {fill("My Look")};
    invoke(panel, "doSavePreset");
    EXPECT_EQ(prompt.questions, QStringList{kOverwrite});
    // This record holds the questions offered with Yes as the default. The file questions in the
    // loop are not covered by this check.
    EXPECT_EQ(prompt.yesByDefault, QStringList{kOverwrite});
    // A new name over no file asks nothing.
    prompt.questions.clear();
    prompt.dialogCalls = 0;
    prompt.dialogs = {fill("Fresh")};
    invoke(panel, "doSavePreset");
    EXPECT_TRUE(prompt.questions.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(folder + "/Fresh.nxp"));
}

// Deleting one preset of a file that held three deleted the file and the other two with it.
TEST_F(PanelTest, DeleteTakesOnlyThePresetAskedFor) {
    const QString file = userFolder() + "/trio.nxp";
    writeText(file, presetFile(window.filterName, {"A|1", "B|1", "C|1"}));
    writeText(userFolder() + "/solo.nxp", presetFile(window.filterName, {"Solo|1"}));
    ASSERT_EQ(load(), 4);
    // Deleted rows are only hidden, so the numbers stay fixed through all steps: row 2 is B, then
    // row 3 is still C, then row 1 is A. Taking the last preset out removes the file itself.
    const struct Step {
        int row;
        QStringList left;  // what the file holds afterwards, in order; empty: the file is gone
    } steps[] = {{2, {"A", "C"}}, {3, {"A"}}, {1, {}}};  // rows: Solo, A, B, C
    for (const Step& s : steps) {
        panel->presetList()->setCurrentRow(s.row);
        testing::internal::CaptureStdout();
        invoke(panel, "doDeletePreset");
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join("|").toStdString();
        EXPECT_TRUE(row(s.row)->isHidden());
        EXPECT_EQ(QFileInfo::exists(file), !s.left.isEmpty());
        QListWidget read;
        // A separate reader and list look at the file afresh, so the check does not depend on what
        // the panel believes is in it.
        PresetReader reader("NuvexVistrel", window.filterName, nullptr);
        reader.setList(&read);
        // Once the file is gone the reader must report 0, which is the size of the empty list in
        // the last step.
        EXPECT_EQ(reader.readFile(file), s.left.size());
        QStringList names;
        for (int i = 0; i < read.count(); ++i) names << read.item(i)->text();
        EXPECT_EQ(names, s.left);
        // The others keep their values.
        if (!s.left.isEmpty()) {
            EXPECT_EQ(static_cast<PresetItem*>(read.item(0))->m_paramValues.value("1G").value("Amount"),
                      "500");
        }
    }
    EXPECT_EQ(panel->presetFiles(), QStringList{"solo.nxp"});
    EXPECT_TRUE(QFileInfo::exists(userFolder() + "/solo.nxp"));

    // A file that no longer reads to its end is left as it is.
    const QString broken = userFolder() + "/broken.nxp";
    writeText(broken, presetFile(window.filterName, {"X|1", "Y|1"}));
    // The whole file is loaded first so that X and Y have rows; it is cut to 150 bytes only
    // afterwards, so the damage first shows when the delete reads the file again.
    ASSERT_EQ(load(), 3);
    writeText(broken, presetFile(window.filterName, {"X|1", "Y|1"}).left(150));
    const QByteArray before = readText(broken);
    panel->presetList()->setCurrentRow(0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    invoke(panel, "doDeletePreset");
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(prompt.messages, QStringList{"<h3>Delete Preset Failed</h3><p>Failed to delete the file."});
    // Rewriting the file from a partial read would lose the presets after the break, so it must
    // stay unchanged and the row visible.
    EXPECT_EQ(readText(broken), before);
    EXPECT_FALSE(row(0)->isHidden());
}

// Exporting over a file truncated it without asking, and a failed export said nothing.
TEST_F(PanelTest, ExportAsksBeforeReplacingAndSaysWhenItFails) {
    writeText(userFolder() + "/s.nxp", presetFile(window.filterName, {"Classic|1"}));
    ASSERT_EQ(load(), 1);
    panel->presetList()->setCurrentRow(0);
    const QString target = dir.path() + "/out.nxp";
    writeText(target, "precious");
    // Typed without the suffix, so the question must be about the final name, out.nxp, and not
    // about the text entered.
    prompt.saveAnswer = dir.path() + "/out";
    prompt.answerYes = false;
    invoke(panel, "doExportPreset");
    // The wording is that of the save question, with "file" in place of "preset file", as an
    // export may hit a file of any kind.
    EXPECT_EQ(prompt.questions, QStringList{replaceFile("out.nxp").replace("preset file", "file")});
    EXPECT_EQ(readText(target), "precious");
    prompt.answerYes = true;
    invoke(panel, "doExportPreset");
    EXPECT_TRUE(readText(target).contains("NAME=\"Classic\""));
    EXPECT_TRUE(prompt.messages.isEmpty());

    // The folder does not exist and is not created for an export, so opening the file fails.
    prompt.saveAnswer = dir.path() + "/no/such/folder/out";
    testing::internal::CaptureStderr();
    invoke(panel, "doExportPreset");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: Cannot write file " + dir.path().toStdString() + "/no/such/folder/out.nxp"),
              std::string::npos);
    EXPECT_EQ(prompt.messages, QStringList{"<h3>Export Preset Failed</h3><p>Failed to export the preset."});
}
