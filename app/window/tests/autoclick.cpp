// Test aid linked into a copy of the program. Once the main window is shown and ready it runs
// the steps of NXAUTO_STEPS (separated by ";", one every NXAUTO_DELAY_MS, default 300):
//   ok | cancel          press the button
//   select:ROW           click the filter in that row
//   value:GROUP:NAME:V   what a slider move does: the value into the filter, then a rerun
//   slider:GROUP:NAME:V  opens the panel's group and drags its slider to V, then releases it
//   split | single       the split buttons; fit: zoom to fit
//   view:ID              a view button of the first view (0 Before, 2 Mask, 3 After)
//   view2:ID             a view button of the second view (2 Mask, 3 After)
//   tool:ID:V            what the open mask panel sends (6 Undo, 7 Redo, 9 depth value V, ...)
//   stroke:CODE:X0:Y0:X1:Y1:R  a brush stroke in image pixels (0 cut, 1 keep, 3 depth)
//   trimap:CODE          the whole trimap one code (0 cut, 1 keep, 2 compute)
//   compute              compute the mask of the strokes
//   save:FILE            write the trimap as a mask file
//   savemask:FILE        Save Mask with FILE chosen in its dialog
//   load:FILE            Load Mask with FILE chosen in its dialog
//   update | guide       the menu's "Check for Updates..." and "Users Guide..."
//   prefs | about        the menu's "Preferences..." and "About..."
//   press:TEXT           the button of that text in the open modal box or dialog
//   open:GROUP | group:GROUP  opens the panel's group whose title holds GROUP
//   snap                 the Snap button
//   before | after       the first view's Before or After button
//   drag:X0:Y0:X1:Y1     a left-button drag over the first canvas, in image pixels
//   hold:X0:Y0:X1:Y1     the same drag without the release; release:X:Y lets go
//   key:SEQUENCE         a key press through the shortcut map (Ctrl+4, ], ...)
//   shot:FILE            saves a picture of the window
//   preset:ROW           clicks the preset in that row of the preset list (the focus goes there)
//   focuskey:KEY         a key press to the widget that has the focus (s, Ctrl+Z, ...)
//   dialog:FILE          saves a picture of the open modal box or dialog
//   close                closes the open modal box or dialog
//   button:TEXT          clicks the window's push button whose text begins with TEXT
//   type:TEXT            puts TEXT into the focused text field of the open modal dialog
//   sweep:PREFIX         each slider of the panel to its minimum, then its maximum, then back;
//                        saves the canvas after each move (PREFIX-N-NAME-min.png, ...-max.png)
// NXAUTO_ACTION=ok|cancel is the same as NXAUTO_STEPS with that one step.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "NxFilterGroupWidgets.h"
#include "NxSlider.h"
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "MyMainWindow.h"
#include "NXFilterModuleInterace.h"
#include "NXPrompt.h"
#include "NxPresets.h"

namespace {

void dragSlider(NxSlider* s, double v) {
    if (auto* q = s->findChild<QSlider*>()) {
        q->setSliderDown(true);
        q->setValue(s->positionOf(v));
        q->setSliderDown(false);
    }
}

int sweepDelay() {
    return qEnvironmentVariableIsSet("NXAUTO_SWEEP_MS") ? qEnvironmentVariableIntValue("NXAUTO_SWEEP_MS")
                                                        : 1500;
}

void sweepSliders(MyMainWindow* win, const QString& prefix, int delay) {
    for (auto* b : win->findChildren<NxFilterGroupButton*>())
        if (!b->isChecked()) b->click();
    int at = 0, n = 0;
    for (auto* s : win->m_panelHolder->findChildren<NxSlider*>()) {
        QPointer<NxSlider> p(s);
        const QString base =
            QString("%1-%2-%3").arg(prefix).arg(n++).arg(s->name().simplified().replace(' ', '_'));
        const double def = s->value();
        QTimer::singleShot(delay * ++at, win, [p]() {
            if (p) dragSlider(p, p->minimum());
        });
        QTimer::singleShot(delay * ++at, win, [win, p, base]() {
            if (p) win->grab().save(base + "-min.png");
            if (p) dragSlider(p, p->maximum());
        });
        QTimer::singleShot(delay * ++at, win, [win, p, base, def]() {
            if (p) win->grab().save(base + "-max.png");
            if (p) dragSlider(p, def);
        });
    }
}

void runStep(MyMainWindow* win, const QString& step) {
    const QStringList a = step.split(':');
    const QString verb = a.value(0);
    if (verb == "ok") win->m_okButton->click();
    if (verb == "cancel") win->m_cancelButton->click();
    if (verb == "select" && a.size() == 2) {
        const int row = a[1].toInt();
        win->filterList->setCurrentRow(row);
        emit win->filterList->itemClicked(win->filterList->item(row));
    }
    if (verb == "value" && a.size() == 4) {
        win->m_filterModule->updateParamValue(a[1], a[2], a[3].toDouble());
        win->callDoFilter();
    }
    if (verb == "slider" && a.size() == 4) {
        for (auto* b : win->findChildren<NxFilterGroupButton*>())
            if (b->text().contains(a[1]) && !b->isChecked()) b->click();
        for (auto* s : win->findChildren<NxSlider*>()) {
            if (s->name() != a[2]) continue;
            auto* q = s->findChild<QSlider*>();
            if (!q) continue;
            q->setSliderDown(true);
            q->setValue(s->positionOf(a[3].toDouble()));
            q->setSliderDown(false);
        }
    }
    if ((verb == "open" || verb == "group") && a.size() == 2)
        for (auto* b : win->findChildren<NxFilterGroupButton*>())
            if (b->text().contains(a[1]) && !b->isChecked()) b->click();
    if (verb == "snap") win->m_snapButton->click();
    if (verb == "before") win->m_beforeButton->click();
    if (verb == "after") win->m_afterButton->click();
    if (verb == "split") win->m_splitViewButton->click();
    if (verb == "single") win->m_singleViewButton->click();
    if (verb == "fit") win->zoomFit();
    if (verb == "view" && a.size() == 2) win->previewButtonClicked(a[1].toInt());
    if (verb == "view2" && a.size() == 2)
        if (QAbstractButton* b = win->m_preview2Group->button(a[1].toInt())) b->click();
    if (verb == "tool" && a.size() == 3)
        win->onFilterUISignaled(a[1].toInt(), a[2].toDouble(), win->m_maskToolGroup, win->m_maskToolParam);
    if (verb == "stroke" && a.size() == 7) {
        QPoint p0(a[2].toInt(), a[3].toInt()), p1(a[4].toInt(), a[5].toInt());
        win->m_imageData->drawAlphaLine(p0, p1, a[6].toInt(), a[1].toInt(), 1);
        win->m_imageData->drawAlphaLine(p1, p1, -1, a[1].toInt(), 1);
    }
    if (verb == "trimap" && a.size() == 2) win->m_imageData->setAlpha(a[1].toInt());
    if (verb == "compute") win->computeClicked();
    if (verb == "save" && a.size() == 2) win->m_imageData->saveAlpha(a[1]);
    if ((verb == "load" || verb == "savemask") && a.size() == 2) {
        // The file dialog answers with the file; every other prompt goes to the program's own.
        struct Answer : NXPrompt {
            NXPrompt* own;
            QString file;
            void message(Kind k, const QString& t, const QString& x) override { own->message(k, t, x); }
            void richMessage(Kind k, const QString& t, const QString& x) override {
                own->richMessage(k, t, x);
            }
            QString openFileName(const QString&, const QString&, const QString&) override { return file; }
            QString saveFileName(const QString&, const QString&, const QString&) override { return file; }
        } answer;
        answer.own = NXPrompt::current();
        answer.file = a[1];
        NXPrompt::install(&answer);
        if (verb == "load")
            win->doLoadAlpha();
        else
            win->doSaveAlpha();
        NXPrompt::install(answer.own);
    }
    if (verb == "update") win->checkForUpdate();
    if (verb == "guide") win->getUserGuide();
    if (verb == "prefs") win->doPreferences();
    if (verb == "about") win->doAbout();
    if (verb == "press" && a.size() == 2)
        if (QWidget* box = QApplication::activeModalWidget())
            for (auto* b : box->findChildren<QAbstractButton*>())
                if (b->text().remove('&') == a[1]) {
                    b->click();
                    break;
                }
    if ((verb == "drag" || verb == "hold" || verb == "release") && a.size() >= 3) {
        NxImage* c = win->firstCanvas();
        // Through the window system, as a real drag arrives.
        auto at = [&](int x, int y) {
            return c->mapTo(win, c->transformFromImageToDeviceCoordinates(QPoint(x, y)));
        };
        const QPoint p0 = at(a[1].toInt(), a[2].toInt());
        const QPoint p1 = a.size() == 5 ? at(a[3].toInt(), a[4].toInt()) : p0;
        QWindow* w = win->windowHandle();
        if (verb != "release") {
            QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p0);
            for (int i = 1; i <= 8; ++i) QTest::mouseMove(w, p0 + (p1 - p0) * i / 8);
        }
        if (verb != "hold") QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p1);
    }
    if (verb == "key" && a.size() == 2) {
        // Shortcuts reach only the active window; without a window manager nothing activates it.
        QApplication::setActiveWindow(win);
        const QKeySequence k(a[1]);
        if (!k.isEmpty())
            QTest::keyClick(win->windowHandle(), Qt::Key(k[0] & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(k[0] & Qt::KeyboardModifierMask));
    }
    if (verb == "shot" && a.size() == 2) win->grab().save(a[1]);
    if (verb == "preset" && a.size() == 2 && win->m_presets) {
        QListWidget* l = win->m_presets->presetList();
        if (QListWidgetItem* it = l->item(a[1].toInt())) {
            l->setFocus();
            const QRect r = l->visualItemRect(it);
            QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        }
    }
    if (verb == "focuskey" && a.size() == 2) {
        QApplication::setActiveWindow(win);
        const QKeySequence k(a[1]);
        QWidget* f = QApplication::focusWidget() ? QApplication::focusWidget() : win;
        if (!k.isEmpty())
            QTest::keyClick(f, Qt::Key(k[0] & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(k[0] & Qt::KeyboardModifierMask));
    }
    if (verb == "dialog" && a.size() == 2)
        if (QWidget* box = QApplication::activeModalWidget()) box->grab().save(a[1]);
    if (verb == "button" && a.size() == 2)
        for (auto* b : win->findChildren<QPushButton*>())
            if (b->isVisible() && b->text().remove('&').startsWith(a[1])) {
                b->click();
                break;
            }
    if (verb == "type" && a.size() == 2)
        if (QWidget* box = QApplication::activeModalWidget())
            if (auto* edit = qobject_cast<QLineEdit*>(box->focusWidget())) edit->setText(a[1]);
    if (verb == "sweep" && a.size() == 2) sweepSliders(win, a[1], sweepDelay());
    if (verb == "close")
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
}

// The next step is timed before this one runs, so that a modal box this one opens does not hold
// it up; a sweep's own moves are waited for.
void runFrom(MyMainWindow* win, QStringList steps, int i, int delay) {
    if (i >= steps.size()) return;
    const QString step = steps[i].trimmed();
    int extra = 0;
    if (step.startsWith("sweep:")) {
        for (auto* b : win->findChildren<NxFilterGroupButton*>())
            if (!b->isChecked()) b->click();
        extra = 3 * sweepDelay() * win->m_panelHolder->findChildren<NxSlider*>().size();
    }
    QTimer::singleShot(delay + extra, win, [win, steps, i, delay]() { runFrom(win, steps, i + 1, delay); });
    runStep(win, step);
}

void startAutoClick() {
    QString steps = QString::fromLocal8Bit(qgetenv("NXAUTO_STEPS"));
    if (steps.isEmpty()) steps = QString::fromLocal8Bit(qgetenv("NXAUTO_ACTION"));
    if (steps.isEmpty()) return;
    auto* timer = new QTimer(qApp);
    const int delay =
        qEnvironmentVariableIsSet("NXAUTO_DELAY_MS") ? qEnvironmentVariableIntValue("NXAUTO_DELAY_MS") : 300;
    QObject::connect(timer, &QTimer::timeout, [timer, steps, delay]() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* win = qobject_cast<MyMainWindow*>(w);
            if (!win || !win->isVisible() || !win->m_windowReady) continue;
            timer->stop();
            runFrom(win, steps.split(';', Qt::SkipEmptyParts), 0, delay);
            return;
        }
    });
    timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startAutoClick)
