// Presets applied by the window without a click: the preset's filter becomes the current
// filter before its values go in.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>

#include "MyMainWindow.h"
#include "NXEffect.h"
#include "NxSavePresetDialog.h"
#include "NxPresets.h"
#include "PresetItem.h"
#include "PresetWriter.h"
#include "windowbench.h"

namespace {

// A window over a small image with the test filters: 0 "Filter - Warmth", 1 "Lens - Creative
// Blur", 2 "Zz - Broken"; the first is selected.
struct PresetWindow : WindowBench {
    PresetWindow() : WindowBench(64, 48) {}
    float live(const QString& group, const QString& name) {
        const NXFilterParamGroup* g = window->m_filterModule->uiGroups().value(group, nullptr);
        if (!g) return -12345;
        for (const NXFilterParamDetails& d : g->params)
            if (d.name == name) return d.currentValue;
        return -12345;
    }
};

PresetItem* blurPreset(const QString& filter) {
    auto* item = new PresetItem(nullptr, PresetItem::PresetItemType);
    item->m_name = "Wide";
    item->m_filterName = filter;
    item->m_paramValues["1Blur"]["Amount"] = "250";
    item->m_paramValues["1Blur"]["Aperture Size"] = "500000";  // declared 11..201
    return item;
}

}  // namespace

// The preset's filter becomes the current one before its values go in, so that neither they
// nor the run that follows land in whatever filter was current.
TEST(WindowPresets, SilentPresetSelectsItsFilterFirst) {
    PresetWindow b;
    MyMainWindow& w = *b.window;
    ASSERT_EQ(w.m_currentFilterName, "Filter - Warmth");
    std::unique_ptr<PresetItem> item(blurPreset("Lens - Creative Blur"));
    w.applyPresetSilent(item.get());
    EXPECT_EQ(w.m_currentFilterName, "Lens - Creative Blur");
    EXPECT_EQ(w.m_currentFilterFile.fileName(), "CreativeBlur.js");
    EXPECT_EQ(w.filterList->currentItem()->text(), "Lens - Creative Blur");
    EXPECT_FLOAT_EQ(b.live("1Blur", "Amount"), 0.25f);
    EXPECT_FLOAT_EQ(b.live("1Blur", "Aperture Size"), 201.0f);

    // A filter the program does not have: nothing is applied anywhere.
    std::unique_ptr<PresetItem> stray(blurPreset("Lens - Nowhere"));
    stray->m_paramValues["1Blur"]["Amount"] = "900";
    w.applyPresetSilent(stray.get());
    EXPECT_EQ(w.m_currentFilterName, "Lens - Creative Blur");
    EXPECT_FLOAT_EQ(b.live("1Blur", "Amount"), 0.25f);
}

// Through the panel: the last-used settings of another filter come back into that filter, and
// the row they were read from goes with the list the selection reloads.
TEST(WindowPresets, LastUsedSettingsComeBackIntoTheirFilter) {
    PresetWindow b;
    MyMainWindow& w = *b.window;
    const QString folder = b.dir.path() + "/last";
    QDir().mkpath(folder);
    std::unique_ptr<PresetItem> item(blurPreset("Lens - Creative Blur"));
    PresetWriter writer(nullptr);
    ASSERT_TRUE(writer.writeXmlFile(folder + "/LastUsedFilterSettings.nxp", item.get()));
    QSettings().setValue("LAST_USED_FILTER", "Lens - Creative Blur");
    w.m_presets->applySavedSettingsPreset(folder);
    EXPECT_EQ(w.m_currentFilterName, "Lens - Creative Blur");
    EXPECT_FLOAT_EQ(b.live("1Blur", "Amount"), 0.25f);
    EXPECT_FLOAT_EQ(b.live("1Blur", "Aperture Size"), 201.0f);
}

namespace {

// Saves the current values as a user preset of that name through the panel's Save.
void savePreset(WindowBench& b, const QString& name) {
    b.prompt.onDialog = [name](QDialog* d) {
        auto* save = qobject_cast<NxSavePresetDialog*>(d);
        if (!save) return 0;
        save->nameEdit->setText(name);
        save->okClicked();
        return save->result();
    };
    QMetaObject::invokeMethod(b.window->m_presets, "doSavePreset");
    b.prompt.onDialog = nullptr;
}

PresetItem* presetNamed(MyMainWindow& w, const QString& name) {
    QListWidget* list = w.m_presets->presetList();
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == name && !list->item(i)->isHidden())
            return static_cast<PresetItem*>(list->item(i));
    return nullptr;
}

// The two points a dual focus reads, newest first, in percent: "x,y x,y".
QString focusPoints(MyMainWindow& w) {
    NXEffect* nx = w.m_module->scriptObject();
    return QString("%1,%2 %3,%4")
        .arg(nx->previousCenterPtX(0))
        .arg(nx->previousCenterPtY(0))
        .arg(nx->previousCenterPtX(1))
        .arg(nx->previousCenterPtY(1));
}

void pick(MyMainWindow& w, int x, int y, const QString& group = "1Dual Focus Adjustments",
          const QString& param = "Next Focus Pt") {
    w.onSelectCenter(group, param);
    QPoint at(x, y);
    w.onPositionSelected(at);
}

}  // namespace

// A dual focus preset keeps both its points (never the unplaced record's 0, 0, which put an area
// in the corner), applying it brings both back, and Reset All gives the filter its own pair
// again, for the bundled presets after it too.
TEST(WindowPresets, DualFocusPresetsKeepBothPointsAndResetAllBringsTheDefaultsBack) {
    WindowBench b(300, 200, -1000, {}, NX_REAL_FILTERS);
    // The bundled presets too: "Two Faces" below is one of them.
    qputenv("NX_PRESETS_DIR", QFileInfo(NX_REAL_FILTERS).dir().filePath("presets").toUtf8());
    MyMainWindow& w = *b.window;
    ASSERT_TRUE(w.doPreProcessing(1));
    const QList<QListWidgetItem*> rows = w.filterList->findItems("Lens - Dual Focus", Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    w.filterAtIndexSelected(w.filterList->row(rows.first()));
    ASSERT_EQ(w.m_currentFilterName, "Lens - Dual Focus");
    const QString folder = NxPresets::userPresetsFolder("Lens - Dual Focus");
    const auto stored = [&](const QString& file) {
        PresetItem* p = presetNamed(w, file);
        return p ? p->m_paramValues.value("1Dual Focus Adjustments").value("Next Focus Pt") : QString("none");
    };

    const auto earlier = [&](const QString& file) {
        PresetItem* p = presetNamed(w, file);
        return p ? p->m_paramValues.value("1Dual Focus Adjustments").value("Next Focus Pt Previous")
                 : QString("none");
    };

    // Nothing placed: the middle twice, which the filter reads as no two points picked.
    savePreset(b, "Unplaced");
    EXPECT_EQ(stored("Unplaced"), "POS(0.5, 0.5)");
    EXPECT_EQ(earlier("Unplaced"), "POS(0.5, 0.5)");
    QFile unplaced(folder + "/Unplaced.nxp");
    ASSERT_TRUE(unplaced.open(QFile::ReadOnly));
    EXPECT_FALSE(unplaced.readAll().contains("POS(0, 0)"));

    pick(w, 60, 60);    // 20 %, 30 %
    pick(w, 240, 140);  // 80 %, 70 %
    ASSERT_EQ(focusPoints(w), "80,70 20,30");
    savePreset(b, "Both");
    EXPECT_EQ(stored("Both"), "POS(0.8, 0.7)");
    EXPECT_EQ(earlier("Both"), "POS(0.2, 0.3)");
    // In the file as in the list: the newest where a reader of one point looks for it.
    QFile file(folder + "/Both.nxp");
    ASSERT_TRUE(file.open(QFile::ReadOnly));
    const QByteArray both = file.readAll();
    EXPECT_TRUE(both.contains("Next_Focus_Pt=\"POS(0.8, 0.7)\"")) << both.constData();
    EXPECT_TRUE(both.contains("Next_Focus_Pt_Previous=\"POS(0.2, 0.3)\"")) << both.constData();

    w.applyPreset(presetNamed(w, "Unplaced"));
    EXPECT_EQ(focusPoints(w), "50,50 50,50");

    w.applyPreset(presetNamed(w, "Both"));
    EXPECT_EQ(focusPoints(w), "80,70 20,30");

    w.doResetAll();
    EXPECT_EQ(focusPoints(w), "50,50 50,50");
    ASSERT_NE(presetNamed(w, "Two Faces"), nullptr);
    w.applyPreset(presetNamed(w, "Two Faces"));
    EXPECT_EQ(focusPoints(w), "50,50 50,50");
    EXPECT_TRUE(b.prompt.texts.isEmpty()) << b.prompt.texts.join("\n").toStdString();
}

namespace {

// A window over the shipped filters and their presets, started as the program starts.
struct ShippedWindow : WindowBench {
    ShippedWindow(int storedRow = -1000, const QVariantMap& stored = {}, const QImage* photo = nullptr)
        : WindowBench(300, 200, storedRow, stored, NX_REAL_FILTERS, photo) {
        qputenv("NX_PRESETS_DIR", QFileInfo(NX_REAL_FILTERS).dir().filePath("presets").toUtf8());
        EXPECT_TRUE(window->doPreProcessing(1));
    }
    void select(const QString& filter) {
        const QList<QListWidgetItem*> rows = window->filterList->findItems(filter, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        window->filterAtIndexSelected(window->filterList->row(rows.first()));
        ASSERT_EQ(window->m_currentFilterName, filter);
    }
    const NXFilterParamDetails* live(const QString& group, const QString& name) {
        const NXFilterParamGroup* g = window->m_filterModule->uiGroups().value(group, nullptr);
        if (g)
            for (const NXFilterParamDetails& d : g->params)
                if (d.name == name) return &d;
        return nullptr;
    }
    QImage afterView() { return window->getViewImagePtr()->copy(); }
};

}  // namespace

// Rendering the thumbnails runs every preset on the filter; what the selection then applies
// must be the first preset on the filter's own values, not on what the last thumbnail left:
// "Soft Echo" names no number of splits, so the filter's 3 stay, not the 6 of "Kaleidoscope".
TEST(WindowPresets, ThumbnailsLeaveNoValuesOfTheirPresetsBehind) {
    ShippedWindow b;
    QSettings().setValue("THUMBVIEW_ON", false);
    b.select("Lens - Split Prism");
    const QImage unrendered = b.afterView();
    QSettings().setValue("THUMBVIEW_ON", true);
    b.select("Lens - Split Prism");
    PresetItem* kaleidoscope = presetNamed(*b.window, "Kaleidoscope");
    ASSERT_NE(kaleidoscope, nullptr);
    ASSERT_NE(kaleidoscope->m_thumbnail_p, nullptr);  // the thumbnails were rendered
    const NXFilterParamDetails* splits = b.live("1Split Prism Adjustments", "Prism Splits");
    ASSERT_NE(splits, nullptr);
    EXPECT_EQ(splits->currentChoice, "3");
    QStringList shown;  // what the panel's lists show
    for (QComboBox* c : b.window->m_panelFrame->findChildren<QComboBox*>()) shown << c->currentText();
    EXPECT_TRUE(shown.contains("3")) << shown.join(",").toStdString();
    EXPECT_FLOAT_EQ(b.live("1Split Prism Adjustments", "Radius")->currentValue, 10.0f);
    EXPECT_TRUE(b.afterView() == unrendered);
    // Each thumbnail shows its preset on those values too: "Wide Split" rendered after
    // "Kaleidoscope" looks as it does rendered on its own.
    PresetItem* wide = presetNamed(*b.window, "Wide Split");
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(wide->m_thumbnail_p, nullptr);
    const QImage inTurn = wide->m_thumbnail_p->toImage();
    ASSERT_EQ(b.window->m_presets->updatePresetThumb(wide), 1);
    EXPECT_TRUE(wide->m_thumbnail_p->toImage() == inTurn);
    EXPECT_TRUE(b.prompt.texts.isEmpty()) << b.prompt.texts.join("\n").toStdString();
}

// The points the user placed stay the points the filter reads when the thumbnails of a preset
// with other points are rendered, as they do when no thumbnail is rendered.
TEST(WindowPresets, ThumbnailsLeaveThePlacedPointsInEffect) {
    ShippedWindow b;
    MyMainWindow& w = *b.window;
    b.select("Lens - Dual Focus");
    pick(w, 60, 60);    // 20 %, 30 %
    pick(w, 240, 140);  // 80 %, 70 %
    savePreset(b, "Both");
    ASSERT_EQ(focusPoints(w), "80,70 20,30");

    pick(w, 90, 100);  // 30 %, 50 %
    pick(w, 150, 60);  // 50 %, 30 %
    b.select("Lens - Dual Focus");
    ASSERT_NE(presetNamed(w, "Both"), nullptr);
    ASSERT_NE(presetNamed(w, "Both")->m_thumbnail_p, nullptr);
    EXPECT_EQ(focusPoints(w), "50,30 30,50");
    EXPECT_EQ(w.m_module->centerPointX(), 150);
    EXPECT_EQ(w.m_module->centerPointY(), 60);
    const NXFilterParamDetails* centre = b.live("1Dual Focus Adjustments", "Next Focus Pt");
    ASSERT_NE(centre, nullptr);
    // The record as the selection set it up (nothing placed in it), not the thumbnail's point.
    EXPECT_FLOAT_EQ(centre->minValue, 0.0f);
    EXPECT_FLOAT_EQ(centre->maxValue, 0.0f);
    QStringList buttons;
    for (QPushButton* p : w.m_panelFrame->findChildren<QPushButton*>()) buttons << p->text();
    EXPECT_TRUE(buttons.contains("Next Focus Pt : (150,60)")) << buttons.join(",").toStdString();
    EXPECT_TRUE(b.prompt.texts.isEmpty()) << b.prompt.texts.join("\n").toStdString();
}

namespace {

// x and y of a text that is one "POS(x, y)" and nothing more; NaN for anything else.
QPointF onePoint(const QString& text) {
    const QRegularExpressionMatch m =
        QRegularExpression("^POS\\(([-+0-9.eE]+), ([-+0-9.eE]+)\\)$").match(text);
    if (!m.hasMatch()) return QPointF(qQNaN(), qQNaN());
    return QPointF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

void expectNear(const QPointF& got, double x, double y, const char* what) {
    EXPECT_NEAR(got.x(), x, 1e-4) << what;
    EXPECT_NEAR(got.y(), y, 1e-4) << what;
}

// The preset of that name as the panel reads it again from the user's folder of the filter.
QMap<QString, QString> readBack(MyMainWindow& w, const QString& filter, const QString& name,
                                const QString& group) {
    w.m_presets->loadPresets(NxPresets::userPresetsFolder(filter), "NuvexVistrel", filter);
    PresetItem* p = presetNamed(w, name);
    return p ? p->m_paramValues.value(group) : QMap<QString, QString>();
}

}  // namespace

// Every centre attribute of a preset file holds one point, as placed: a filter of one centre
// writes its centre alone, a dual focus its newest point there and the one before in an
// attribute of its own. Read back, a dual focus gets both points; a reader that knows only
// the one centre attribute gets the newest.
TEST(WindowPresets, PresetFilesHoldOnePointPerCentreAttributeAsPlaced) {
    ShippedWindow b;
    MyMainWindow& w = *b.window;
    const QString dual = "1Dual Focus Adjustments";
    b.select("Lens - Dual Focus");
    pick(w, 119, 109);  // 0.396667, 0.545
    pick(w, 241, 37);   // 0.803333, 0.185
    savePreset(b, "Exact");
    const QMap<QString, QString> values = readBack(w, "Lens - Dual Focus", "Exact", dual);
    expectNear(onePoint(values.value("Next Focus Pt")), 241 / 300.0, 37 / 200.0, "newest");
    expectNear(onePoint(values.value("Next Focus Pt Previous")), 119 / 300.0, 109 / 200.0, "earlier");

    NXEffect* nx = w.m_module->scriptObject();
    w.doResetAll();
    ASSERT_EQ(focusPoints(w), "50,50 50,50");
    w.applyPreset(presetNamed(w, "Exact"));
    EXPECT_EQ(focusPoints(w), "80,18 39,54");
    expectNear(nx->previousCenterFraction(0), 241 / 300.0, 37 / 200.0, "applied newest");
    expectNear(nx->previousCenterFraction(1), 119 / 300.0, 109 / 200.0, "applied earlier");

    // A reader of one point: the centre attribute's text, whole, into the centre.
    w.doResetAll();
    w.m_filterModule->updateParamValue(dual, "Next Focus Pt", values.value("Next Focus Pt"));
    expectNear(nx->previousCenterFraction(0), 241 / 300.0, 37 / 200.0, "one-point reader");
    EXPECT_EQ(focusPoints(w), "80,18 50,50");

    b.select("Lens - Creative Blur");
    pick(w, 119, 109, "1Creative Blur Adjustments", "Effect Center");
    savePreset(b, "Spot");
    const QMap<QString, QString> spot =
        readBack(w, "Lens - Creative Blur", "Spot", "1Creative Blur Adjustments");
    expectNear(onePoint(spot.value("Effect Center")), 119 / 300.0, 109 / 200.0, "creative blur");
    EXPECT_FALSE(spot.contains("Effect Center Previous"));
    EXPECT_TRUE(b.prompt.texts.isEmpty()) << b.prompt.texts.join("\n").toStdString();
}

// Thumbnails of a preset that places points leave an unplaced centre unplaced: the filter shows
// its own pair, as without thumbnails, and the button names no point that is not in effect.
TEST(WindowPresets, ThumbnailsLeaveAnUnplacedCentreUnplaced) {
    ShippedWindow b;
    MyMainWindow& w = *b.window;
    PresetItem placed(nullptr, PresetItem::PresetItemType);
    placed.m_name = "Zz Placed";  // after the bundled ones: never the first preset applied
    placed.m_filterName = "Lens - Dual Focus";
    placed.m_paramValues["1Dual Focus Adjustments"] = {{"Next Focus Pt", "POS(0.2, 0.3)"},
                                                       {"Next Focus Pt Previous", "POS(0.8, 0.7)"}};
    PresetWriter writer(nullptr);
    ASSERT_TRUE(
        writer.writeXmlFile(NxPresets::userPresetsFolder("Lens - Dual Focus") + "/Placed.nxp", &placed));
    const auto centreButton = [&]() {
        QStringList texts;
        for (QPushButton* p : w.m_panelFrame->findChildren<QPushButton*>())
            if (p->text().startsWith("Next Focus Pt")) texts << p->text();
        return texts.join(",").toStdString();
    };

    QSettings().setValue("THUMBVIEW_ON", false);
    b.select("Lens - Dual Focus");
    ASSERT_EQ(centreButton(), "Next Focus Pt");
    QSettings().setValue("THUMBVIEW_ON", true);
    b.select("Lens - Dual Focus");
    ASSERT_NE(presetNamed(w, "Zz Placed"), nullptr);
    ASSERT_NE(presetNamed(w, "Zz Placed")->m_thumbnail_p, nullptr);
    EXPECT_EQ(centreButton(), "Next Focus Pt");
    EXPECT_EQ(focusPoints(w), "50,50 50,50");
    EXPECT_EQ(w.m_module->scriptObject()->centerHistory().percents.size(), 0);
    EXPECT_TRUE(b.prompt.texts.isEmpty()) << b.prompt.texts.join("\n").toStdString();
}

// The thumbnails, the preview and OK run the filter again and again: the same points give the
// same preview each time, and OK writes into the host's planes what the preview showed (the
// preview is the whole image here; the view takes the samples' upper 8 of 15 bits).
TEST(WindowPreview, TheSamePointsGiveTheSamePreviewAndOkWritesIt) {
    for (const CentreFilter& c : kCentreFilters) {
        SCOPED_TRACE(c.filter);
        ShippedWindow b;
        MyMainWindow& w = *b.window;
        b.select(c.filter);
        pick(w, 100, 80, c.group, c.param);
        pick(w, 200, 120, c.group, c.param);
        const QImage shown = b.afterView();
        ASSERT_EQ(shown.size(), QSize(300, 200));
        ASSERT_EQ(w.callDoFilter(), 1);
        EXPECT_TRUE(b.afterView() == shown);
        ASSERT_EQ(w.callDoFilter(), 1);
        EXPECT_TRUE(b.afterView() == shown);

        const HostPlanes before(300, 200);
        w.okClicked();
        int blurred = 0, unlike = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                const QRgb p = shown.pixel(x, y);
                const int view[3] = {qRed(p), qGreen(p), qBlue(p)};
                for (int k = 0; k < 3; ++k) {
                    const int v = b.planes.planes[k][std::size_t(y) * 300 + x];
                    blurred += v != before.planes[k][std::size_t(y) * 300 + x];
                    unlike += v >> 7 != view[k];
                }
            }
        EXPECT_GT(blurred, 3 * 300 * 200 / 2);
        EXPECT_EQ(unlike, 0);
    }
}

namespace {

// Black and white squares crossed by bars of the primaries and a yellow one: hard edges that
// blurs and resampling overshoot on, and the extremes of every channel.
QImage hardEdges() {
    QImage p(300, 200, QImage::Format_RGB32);
    const QRgb bars[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            QRgb v = (x / 25 + y / 25) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            if (y >= 90 && y < 110) v = bars[x / 50 % 3];
            if (x >= 140 && x < 150) v = qRgb(255, 255, 0);
            p.setPixel(x, y, v);
        }
    return p;
}

}  // namespace

// Every shipped filter at its defaults and at each of its bundled presets, each in a window of
// its own: a second preview shows the same picture, and OK writes into the host's planes what
// the preview showed, within the view's rounding.
TEST(WindowPreview, EveryShippedFilterAndPresetWritesOnOkWhatThePreviewShowed) {
    const QImage photo = hardEdges();
    const QVariantMap noThumbs = {{"THUMBVIEW_ON", false}};
    QStringList filters;
    QList<int> presets;
    {
        ShippedWindow b(-1000, noThumbs);
        for (int row = 0; row < b.window->filterList->count(); ++row) {
            filters << b.window->filterList->item(row)->text();
            b.select(filters.last());
            presets << b.window->m_presets->presetList()->count();
        }
    }
    // Every script shipped is in the list.
    ASSERT_EQ(filters.size(), QDir(NX_FILTER_SOURCES).entryList({"*.js"}, QDir::Files).size());
    for (int row = 0; row < filters.size(); ++row) {
        int changed = 0;  // cases whose OK changed the planes
        for (int preset = -1; preset < presets[row]; ++preset) {
            SCOPED_TRACE(filters[row].toStdString() + ", preset " + std::to_string(preset));
            ShippedWindow b(row, noThumbs, &photo);
            MyMainWindow& w = *b.window;
            ASSERT_EQ(w.m_currentFilterName, filters[row]);
            w.doResetAll();
            if (preset < 0)
                ASSERT_EQ(w.callDoFilter(), 1);
            else
                w.applyPreset(w.m_presets->presetList()->item(preset));
            const QImage shown = b.afterView();
            ASSERT_EQ(shown.size(), QSize(300, 200));
            ASSERT_EQ(w.callDoFilter(), 1);
            EXPECT_TRUE(b.afterView() == shown);

            w.okClicked();
            int off = 0, most = 0, written = 0;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 300; ++x) {
                    const QRgb p = shown.pixel(x, y), q = photo.pixel(x, y);
                    const int view[3] = {qRed(p), qGreen(p), qBlue(p)},
                              source[3] = {qRed(q), qGreen(q), qBlue(q)};
                    for (int k = 0; k < 3; ++k) {
                        const int v = b.planes.planes[k][std::size_t(y) * 300 + x];
                        const int d = std::abs((v >> 7) - view[k]);
                        off += d > 1;
                        most = std::max(most, d);
                        written += v != source[k] * 128;
                    }
                }
            EXPECT_EQ(off, 0) << "largest difference " << most;
            changed += written > 0;
        }
        EXPECT_GT(changed, 0) << filters[row].toStdString();
    }
}

namespace {

// The shipped filters over a photograph at its full size in a window on the screen: at the fit
// zoom the preview is a reduced picture, and OK runs the filter on the full one.
struct PhotoWindow : WindowBench {
    explicit PhotoWindow(const QImage& photo)
        : WindowBench(photo.width(), photo.height(), -1000, {{"THUMBVIEW_ON", false}}, NX_REAL_FILTERS,
                      &photo) {
        qputenv("NX_PRESETS_DIR", QFileInfo(NX_REAL_FILTERS).dir().filePath("presets").toUtf8());
        EXPECT_TRUE(window->doPreProcessing(1));
        window->show();
        window->m_windowReady = true;
    }
    void select(const QString& filter) {
        const QList<QListWidgetItem*> rows = window->filterList->findItems(filter, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        window->filterAtIndexSelected(window->filterList->row(rows.first()));
    }
};

// Mean distance, in 8-bit levels, between a preview and what the host's planes hold, reduced to
// the preview's size by block means.
double previewToWritten(const QImage& preview, const HostPlanes& planes) {
    cv::Mat written(planes.height, planes.width, CV_8UC3);
    for (int y = 0; y < planes.height; ++y)
        for (int x = 0; x < planes.width; ++x)
            for (int k = 0; k < 3; ++k)
                written.at<cv::Vec3b>(y, x)[k] = static_cast<uchar>(
                    std::min(255, planes.planes[k][std::size_t(y) * planes.width + x] >> 7));
    cv::Mat reduced;
    cv::resize(written, reduced, cv::Size(preview.width(), preview.height()), 0, 0, cv::INTER_AREA);
    double sum = 0;
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x) {
            const QRgb p = preview.pixel(x, y);
            const cv::Vec3b q = reduced.at<cv::Vec3b>(y, x);
            sum += std::abs(qRed(p) - q[0]) + std::abs(qGreen(p) - q[1]) + std::abs(qBlue(p) - q[2]);
        }
    return sum / (3.0 * preview.width() * preview.height());
}

}  // namespace

// Sharpening at its defaults and at each bundled preset, on a photograph at full size shown at
// the fit zoom: the reduced preview is within 2.5 levels (mean) of what OK writes, reduced to the
// preview's size.
TEST(WindowPreview, SharpeningAtTheFitZoomShowsWhatOkWrites) {
    const QImage photo =
        QImage("/usr/share/backgrounds/mate/nature/LadyBird.jpg").convertToFormat(QImage::Format_RGB32);
    if (photo.isNull()) GTEST_SKIP() << "LadyBird.jpg is not installed";
    const QString filter = "xF Add Sharpening";
    int presets = 0;
    {
        PhotoWindow b(photo);
        b.select(filter);
        presets = b.window->m_presets->presetList()->count();
    }
    ASSERT_GE(presets, 3);
    for (int preset = -1; preset < presets; ++preset) {
        SCOPED_TRACE("preset " + std::to_string(preset));
        PhotoWindow b(photo);
        MyMainWindow& w = *b.window;
        b.select(filter);
        ASSERT_EQ(w.m_currentFilterName, filter);
        w.zoomFit();
        w.doResetAll();
        if (preset < 0)
            ASSERT_EQ(w.callDoFilter(), 1);
        else
            w.applyPreset(w.m_presets->presetList()->item(preset));
        const int dec = w.firstCanvas()->getViewImageDec();
        ASSERT_GT(dec, 1);
        ASSERT_NE(w.m_imageData->m_procImage_p, nullptr);
        const QImage preview = w.m_imageData->m_procImage_p->copy();
        ASSERT_EQ(preview.size(), QSize(photo.width() / dec, photo.height() / dec));
        w.okClicked();
        EXPECT_LE(previewToWritten(preview, b.planes), 2.5) << "at 1/" << dec;
        EXPECT_TRUE(b.prompt.texts.isEmpty()) << b.prompt.texts.join("\n").toStdString();
    }
}
