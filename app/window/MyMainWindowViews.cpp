// The window's views, zoom, tool buttons and mask painting.
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>

#include "MyMainWindow.h"
#include "NXFiltersAndEffectsModule.h"
#include "NXPrompt.h"
#include "NxLocale.h"
#include "NxViews.h"
#include "nxpaths.h"
#include "nxtrace.h"

namespace {

// Zooms come out of divisions such as 1.0 / 3 and are never compared exactly. The tolerance of
// 0.001 is far smaller than the gap between neighbouring steps (1/6 is about 0.167, 1/5 is 0.2),
// so a zoom can match one step at most.
bool near(double z, double step) { return z >= step - 0.001 && z <= step + 0.001; }

// The shipped zoom shapes are dark grey: on the dark panel they hide, and the style's disabled
// form of them barely differs. Drawn in the button text colour, and faint when disabled.
QIcon toolIcon(const QString& path, const QPalette& palette) {
    // A shape that cannot be loaded as a pixmap has nothing to tint, so the path goes to QIcon
    // unchanged.
    const QPixmap shape(path);
    if (shape.isNull()) return QIcon(path);
    auto tinted = [&shape](const QColor& colour) {
        QPixmap pm(shape.size());
        // A new QPixmap has undefined content. Without this fill, stray pixels would count as part
        // of the shape when the colour is laid over it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.drawPixmap(0, 0, shape);
        // SourceIn keeps the alpha already drawn and replaces its colour, so the fill over the
        // whole rectangle shows inside the shape alone, with its soft edges kept. With the 0.25
        // alpha of the disabled colour, a solid pixel ends up at a quarter opacity.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), colour);
        return pm;
    };
    const QColor on = palette.color(QPalette::Active, QPalette::ButtonText);
    QColor off = on;
    off.setAlphaF(0.25);
    QIcon icon;
    icon.addPixmap(tinted(on), QIcon::Normal);
    icon.addPixmap(tinted(off), QIcon::Disabled);
    return icon;
}

}  // namespace

// Null until the first view exists. Many callers here use the result unchecked, so they must not
// run before that; setEnableTrimapUndoReDo() is one that does check.
NxImage* MyMainWindow::firstCanvas() { return m_views[0] ? m_views[0]->canvas() : nullptr; }

// The count decides, not the pointers: split() raises m_viewCount after the second view is wired
// up, and unsplit() lowers it before that view is deleted, so a half-built or dying canvas is not
// handed out.
QList<NxImage*> MyMainWindow::shownCanvases() {
    QList<NxImage*> list;
    for (int i = 0; i < m_viewCount && i < 2; ++i)
        if (m_views[i]) list << m_views[i]->canvas();
    return list;
}

// ---- views ------------------------------------------------------------------------------------

static int modeForId(int id) {
    switch (id) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return 5;
        case 3:
            return 3;
        case 4:
            return 4;
        default:
            return -1;
    }
}

// setActiveView() hands the image data the mode stored so far; the new mode is stored afterwards
// and travels with modeChange. An id without a mode still leaves the first view active, but
// changes no mode and emits nothing.
void MyMainWindow::previewButtonClicked(int id) {
    QRect r = m_imageData->m_image_p->rect();
    setActiveView(0);
    const int mode = modeForId(id);
    if (mode < 0) return;
    m_viewModes[0] = mode;
    guarded("NQ-MainWindow::previewButtonClicked()", [&]() { emit modeChange(r, mode); });
    updateToolsEnable();
}

// Works like previewButtonClicked() for the second view. That view comes and goes with the split,
// so a click without it must leave the active view and the modes alone.
void MyMainWindow::preview2ButtonClicked(int id) {
    if (!m_views[1]) return;
    QRect r = m_imageData->m_image_p->rect();
    setActiveView(1);
    const int mode = modeForId(id);
    if (mode < 0) return;
    m_viewModes[1] = mode;
    guarded("NQ-MainWindow::preview2ButtonClicked()", [&]() { emit modeChange(r, mode); });
    updateToolsEnable();
}

// Points the image data at one view: its mode and its target image. A requestUpdate() made after
// this works for that view, so the switch must come before the request. View 1 is refused while it
// does not exist, and the previous view then stays active.
void MyMainWindow::setActiveView(int id) {
    if (id < 0 || id > 1 || (id == 1 && !m_views[1])) return;
    m_activeView = id;
    m_imageData->m_viewMode = m_viewModes[id];
    m_imageData->m_viewImage_p = m_viewImages[id];
}

// Repaints the active canvas and then passes the same rectangle to the other view. With two views,
// starting at view 0: the count goes to 1, view 1 becomes active and an update is requested; if
// that comes back here the count reaches 2 and the round stops. With one view the count reaches 1
// and no further request is made. After a full round the active view need not be the one it
// started with.
void MyMainWindow::updateView(QRect& rect) {
    nxTrace("MyMainWindow - updateView(), BEGIN, view = ", m_activeView);
    if (m_views[m_activeView]) m_views[m_activeView]->canvas()->updateView(rect);
    ++m_updateCycle;
    if (m_updateCycle < m_viewCount) {
        setActiveView((m_activeView + 1) % m_viewCount);
        guarded("NQ-MainWindow::updateView()", [&]() { m_imageData->requestUpdate(rect); });
    }
    // A rerun in the other view signals no update: the cycle ends here all the same, or the next
    // update would stop after the first view.
    m_updateCycle = 0;
    nxTrace("MyMainWindow - updateView(), END, state = ", m_updateCycle);
}

// Takes over a mode that differs from the stored one before repainting. setChecked() lights the
// After button without emitting clicked, so no click handler starts another mode change from here.
void MyMainWindow::updateView(QRect& rect, int mode) {
    if (m_viewModes[m_activeView] != mode) {
        m_viewModes[m_activeView] = mode;
        if (mode == 3) (m_activeView == 0 ? m_afterButton : m_after2Button)->setChecked(true);
    }
    updateView(rect);
}

// Makes sure a result is visible somewhere. A single view is turned to After. With two views, the
// second is painted if it is in After mode; if neither is, the second is turned to After; if the
// first alone is, the first is painted.
void MyMainWindow::updateActiveView(QRect& rect) {
    nxTrace("MyMainWindow - updateActiveView(), BEGIN, view = ", m_activeView);
    if (m_viewCount == 1) {
        m_afterButton->setChecked(true);
        m_viewModes[0] = 3;
        firstCanvas()->updateView(rect);
    } else {
        // The view that was not painted above, which may need an update of its own. It is the
        // first one unless the first was the one painted.
        int other = 0;
        if (m_viewModes[1] == 3) {
            m_views[1]->canvas()->updateView(rect);
        } else if (m_viewModes[0] != 3) {
            m_after2Button->setChecked(true);
            m_viewModes[1] = 3;
            m_views[1]->canvas()->updateView(rect);
        } else {
            firstCanvas()->updateView(rect);
            other = 1;
        }
        // The other view shows something different from the result, so the image data is pointed
        // at its mode and image and asked for an update. m_activeView is left as it is, unlike in
        // setActiveView().
        if (!(m_viewModes[0] == 3 && m_viewModes[1] == 3)) {
            m_imageData->m_viewMode = m_viewModes[other];
            m_imageData->m_viewImage_p = m_viewImages[other];
            m_imageData->requestUpdate(rect);
        }
    }
    nxTrace("MyMainWindow - updateActiveView()", "End");
}

// Falls back to the first canvas when the second is not active or no longer exists.
void MyMainWindow::doModeChanged(QRect& rect) {
    NxImage* c = m_activeView == 1 && m_views[1] ? m_views[1]->canvas() : firstCanvas();
    c->updateView(rect);
}

// Keeps both views on the same place and zoom. The canvas named by id leads, with 1 meaning the
// second and other values the first, and the other one follows. The image data learns the visible
// rectangle first, because the update requested further down depends on it.
void MyMainWindow::viewRectChanged(QRect& rect, int dec, int id) {
    nxTrace("MyMainWindow - viewRectChanged(), BEGIN", id);
    if (!m_imageData) return;
    m_imageData->setInRectDec(rect, dec);
    if (m_viewCount == 2 && m_views[1]) {
        NxImage* source = id == 1 ? m_views[1]->canvas() : firstCanvas();
        NxImage* other = id == 1 ? firstCanvas() : m_views[1]->canvas();
        // Moving the other canvas reports back here; it already shows the same place then.
        if (other->m_origin != source->m_origin || !near(other->m_zoom, source->m_zoom)) {
            // Without the blocker the moved canvas would report its own change and call this
            // method again with the roles reversed.
            const QSignalBlocker block(other);
            other->setZoom(source->m_zoom);
            // Written after setZoom(), so that the source's origin is what remains even if zooming
            // shifts the origin.
            other->m_origin = source->m_origin;
            other->update();
        }
        // Starting the count at zero lets updateView() carry this request through both views, even
        // if an earlier round was left part way.
        m_updateCycle = 0;
        // The flag is raised just for this request and dropped right after it, so scrolling or
        // zooming in a split view is marked as a redraw for which the filter is held back.
        m_imageData->m_blockFilter = true;
        guarded("NQ-MainWindow::viewRectChanged()", [&]() { m_imageData->requestUpdate(rect); });
        m_imageData->m_blockFilter = false;
    }
    m_imageData->setupIOImages();
    nxTrace("MyMainWindow - viewRectChanged(), END", id);
}

// Switches the active view to the result as if After had been chosen, but without a click, so no
// modeChange is emitted from here.
void MyMainWindow::gotoPreviewMode() {
    // Read before the mode is overwritten, since the last step needs to know whether the result
    // was already on display.
    const bool shown = m_viewModes[m_activeView] == 3;
    m_viewModes[m_activeView] = 3;
    QButtonGroup* group = m_activeView == 0 ? m_previewGroup : m_preview2Group;
    QToolButton* after = m_activeView == 0 ? m_afterButton : m_after2Button;
    if (group->checkedButton() != after) {
        if (group->checkedButton()) {
            // An exclusive QButtonGroup does not let its checked button be unchecked, so
            // exclusivity is lifted for that one call and restored at once.
            group->setExclusive(false);
            group->checkedButton()->setChecked(false);
            group->setExclusive(true);
        }
        after->setChecked(true);
    }
    // A result made while the view showed something else comes up with its After button.
    if (!shown && m_imageData->m_procImage_p)
        guarded("NQ-MainWindow::gotoPreviewMode()", [&]() {
            m_imageData->showImageInPreview(m_imageData->m_procImage_p, m_imageData->m_previewRect);
        });
}

// Holding the mouse on the image shows the original and releasing it brings the result back.
// click() is used instead of setChecked() so that the buttons' click handlers run. The second
// canvas is connected here too, and it also drives the first view's buttons.
void MyMainWindow::doDisplayOriginal(bool mousePressed) { (mousePressed ? m_beforeButton : m_afterButton)->click(); }

// Changes the layout: 0 joins the views, 1 splits a single view, and other cases, including 1
// while already split, just refresh the buttons. The filter is blocked while sizes and zooms are
// in flux, and each branch has to clear the flag itself. Id 0 presumes a split, because unsplit()
// doubles the canvas width without checking; updateSplitButtons(0) disables the single view button
// for that reason.
void MyMainWindow::doSplitView(int id) {
    m_imageData->m_blockFilter = true;
    if (id == 0) {
        unsplit(m_viewCount, 1);
        // The wider canvas never stays below its fit zoom; the buttons and the label follow it.
        NxImage* c = firstCanvas();
        if (c->m_zoom < c->getFitZoom()) c->setZoom(c->getFitZoom());
        updateSplitButtons(0);
        // Cleared before the controls are updated and the filter is called, since both steps may
        // need the filter to run for the new layout.
        m_imageData->m_blockFilter = false;
        updateZoomControls();
        callDoFilter();
    } else if (id == 1 && m_viewCount == 1) {
        NxImage* c = firstCanvas();
        // Has to be measured before split(): halving the canvas changes its fit zoom, and a
        // picture that fitted the full width would no longer compare equal.
        const bool fitted = near(c->m_zoom, c->getFitZoom());
        split(1, 2);
        // A picture seen whole is seen whole in both halves.
        if (fitted)
            for (NxImage* v : shownCanvases()) v->setZoom(0.0);
        if (m_filterModule->filterInfo().zoomSupport == 3) zoomFit();
        // Comes after split() because the button update reads the second view's mode.
        updateSplitButtons(1);
        m_imageData->m_blockFilter = false;
        updateZoomControls();
    } else {
        updateSplitButtons(id);
        m_imageData->m_blockFilter = false;
    }
    m_imageData->setNeedsUpd(true);
}

// Builds the second view beside the first. The half width is an integer division, so 801 pixels
// give two canvases of 400. The new view takes its position and settings from the first through
// copyFromImage().
void MyMainWindow::split(int, int) {
    NxImage* first = firstCanvas();
    const int w = first->width() / 2, h = first->height();
    first->resize(w, h);
    // The second view gets a QImage object of its own, so the two views can hold different modes.
    // unsplit() deletes it.
    m_viewImages[1] = new QImage(*m_viewImages[0]);
    m_views[1] = new ImageView(m_viewImages[1], this);
    m_views[1]->copyFromImage(first, 1);
    m_previewGrid->addWidget(m_views[1], 0, 1);
    NxImage* second = m_views[1]->canvas();
    connect(second, &NxImage::drawAlphaLine, this, &MyMainWindow::drawAlphaLine);
    connect(second, &NxImage::drawAlphaFlood, this, &MyMainWindow::drawAlphaFlood);
    connect(second, &NxImage::viewRectChanged, m_navigator, &NavView::displayImageRect);
    connect(second, &NxImage::brushModeChanged, this, &MyMainWindow::doBrushModeChange);
    connect(second, &NxImage::viewRectChanged, this, &MyMainWindow::viewRectChanged);
    connect(second, &NxImage::viewChanged, this, &MyMainWindow::doViewChanged);
    connect(second, &NxImage::positionSelected, this, &MyMainWindow::onPositionSelected);
    connect(second, &NxImage::mousePressedOnImage, this, &MyMainWindow::doDisplayOriginal);
    connect(second, &NxImage::drawGradientLine, this, &MyMainWindow::onDrawGradientLine);
    // Mask strokes painted on either view are put in place the same way.
    connect(second, &NxImage::starMaskUpdated, first, &NxImage::starMaskUpdated);
    // m_viewCount is still 1 here, so a viewRectChanged signal caused by this resize skips the
    // two-view synchronisation while the set-up is unfinished.
    second->resize(w, h);
    QRect r = first->getViewImageRect();
    // Must precede the update request: with the count at 2, updateView() goes on to the second
    // view after the first.
    m_viewCount = 2;
    setActiveView(0);
    guarded("NQ-MainWindow::split()", [&]() { m_imageData->requestUpdate(r); });
    // Done last, so the split opens with the original on the left, next to whatever mode the
    // second view holds.
    m_beforeButton->click();
}

// Takes the second view down in a fixed order: stop using it, detach its canvas from the image,
// delete the image, delete the view. Both pointers are set to null because other methods test
// m_views[1] to learn whether the view exists.
void MyMainWindow::unsplit(int, int) {
    // Moves the image data's target to the first view's image before the second image is deleted;
    // otherwise m_viewImage_p could be left pointing at freed memory.
    setActiveView(0);
    m_viewCount = 1;
    NxImage* first = firstCanvas();
    // Reverses the halving in split(). An odd width loses a pixel on the way: 801 became 400 and
    // comes back as 800.
    first->resize(2 * first->width(), first->height());
    // The canvas must not paint from an image that is gone.
    if (m_views[1]) m_views[1]->canvas()->m_image = nullptr;
    delete m_viewImages[1];
    m_viewImages[1] = nullptr;
    delete m_views[1];
    m_views[1] = nullptr;
    m_viewModes[0] = 3;
    m_imageData->m_viewMode = 3;
    // The split left Before lit; the single view shows the result again, so After is the lit one.
    m_afterButton->setChecked(true);
}

// Layout 0 is a single view and 1 a split. The button for the layout already in use is disabled,
// and the After and Mask buttons move between the first view's set and the second's.
// m_maskView2Button exists just while a mask panel is open, hence the null tests.
void MyMainWindow::updateSplitButtons(int layout) {
    switch (layout) {
        case 0:
            m_singleViewButton->setEnabled(false);
            m_splitViewButton->setEnabled(true);
            m_afterButton->show();
            // The Mask button has a use in the single view when a mask panel is open, and states 1
            // and 2 stand for the two kinds that onFilterUIGroupChanged() opens.
            if (m_maskPanelState == 1 || m_maskPanelState == 2) m_maskViewButton->show();
            m_after2Button->hide();
            if (m_maskView2Button) m_maskView2Button->hide();
            break;
        case 1:
            m_singleViewButton->setEnabled(true);
            m_splitViewButton->setEnabled(false);
            m_afterButton->hide();
            m_maskViewButton->hide();
            m_after2Button->show();
            // A second view left in another mode, such as the mask, keeps its own button lit.
            if (m_viewModes[1] == 3) m_after2Button->setChecked(true);
            if (m_maskView2Button) m_maskView2Button->show();
            break;
        case 2:
            m_singleViewButton->setEnabled(true);
            m_splitViewButton->setEnabled(true);
            m_after2Button->hide();
            break;
        default:
            break;
    }
}

// Returns the image belonging to the view that getImageViewPtr() picks, so a result is written to
// and painted from the same view. Null means no view currently takes a result.
QImage* MyMainWindow::getViewImagePtr() {
    ImageView* v = getImageViewPtr();
    return v == m_views[0] ? m_viewImages[0] : v ? m_viewImages[1] : nullptr;
}

ImageView* MyMainWindow::getImageViewPtr() {
    // Only an After view takes a result: a mask view or the photograph stays what its button says.
    if (m_viewCount == 1) return m_viewModes[0] == 3 ? m_views[0] : nullptr;
    // With two views, the first is picked when it alone is in After mode. If both are, the second
    // wins by the next line, and if neither is, the result is null.
    if (m_viewModes[0] == 3 && m_viewModes[1] != 3) return m_views[0];
    return m_viewModes[1] == 3 ? m_views[1] : nullptr;
}

// When neither view shows the result there is nothing to repaint, and the call passes without
// effect.
void MyMainWindow::repaintResult(QRect& rect, QImage* image) {
    ImageView* v = getImageViewPtr();
    if (v) v->canvas()->updateView(rect, image);
}

// Toggles the pane at splitter index 0. The arrow points the way the panel will move on the next
// click, so it flips together with the flag.
void MyMainWindow::moveLeftSplitter() {
    QWidget* panel = m_splitter->widget(0);
    if (m_leftPanelHidden) {
        panel->show();
        m_leftArrow->setArrowType(Qt::LeftArrow);
        m_leftPanelHidden = false;
    } else {
        panel->hide();
        m_leftArrow->setArrowType(Qt::RightArrow);
        m_leftPanelHidden = true;
        NxImage* c = firstCanvas();
        // A hidden widget still reports its last width, so the canvas can be widened by the room
        // the panel gave up, plus 5.
        c->resize(c->width() + panel->width() + 5, c->height());
        QRect r = c->getViewImageRect();
        // Called directly with id 0, so the image data and a second view follow the wider canvas
        // before the update is requested.
        viewRectChanged(r, c->getViewImageDec(), 0);
        emit requestUpdate(r);
    }
}

// The counterpart for the pane at index 2. This one leaves the canvas size alone and requests no
// update.
void MyMainWindow::moveRightSplitter() {
    QWidget* panel = m_splitter->widget(2);
    if (m_rightPanelHidden) {
        panel->show();
        m_rightArrow->setArrowType(Qt::RightArrow);
        m_rightPanelHidden = false;
    } else {
        panel->hide();
        m_rightArrow->setArrowType(Qt::LeftArrow);
        m_rightPanelHidden = true;
    }
}

// Dragging the window edge produces a stream of resize events. Each one restarts the 1000 ms
// timer, so the costly refresh waits until the size has been still for a second. Nothing is timed
// before the window is ready.
void MyMainWindow::resizeEvent(QResizeEvent* event) {
    if (m_windowReady && m_resizeTimer) {
        m_resizeTimer->stop();
        m_resizeTimer->start(1000);
    }
    QDialog::resizeEvent(event);
    fitStatusText();
}

void MyMainWindow::handleResizeTimerEvent() { zoomChanged(); }

void MyMainWindow::zoomIn() {
    NxImage* c = firstCanvas();
    const double z = c->m_zoom;
    if (z >= 4.0) return;
    double n = z;
    if (z >= 1.0) {
        if (near(z, 1)) n = 2;
        else if (near(z, 2)) n = 3;
        else if (near(z, 3)) n = 4;
    } else {
        // The sixth entry is a target only: the loop stops at index 4, so 1/2 can step to 1.0
        // without reading past the table.
        static const double steps[6] = {1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3, 1.0 / 2, 1.0};
        // A large picture can have a fit zoom under the smallest step; the first step up from
        // there is 1/6.
        if (z < 1.0 / 6 - 0.001) {
            n = 1.0 / 6;
        } else {
            for (int i = 0; i < 5; ++i)
                if (near(z, steps[i])) n = steps[i + 1];
        }
    }
    c->setZoom(n);
    zoomChanged();
}

// Walks the same steps downwards and refuses to start at or below the fit zoom. A zoom above 4
// drops to 4, 3 goes to 2, and 1 goes to 1/2.
void MyMainWindow::zoomOut() {
    NxImage* c = firstCanvas();
    const double z = c->m_zoom;
    if (z <= c->getFitZoom()) return;
    double n = z;
    if (z >= 1.0) {
        if (z > 4.001) n = 4;
        else if (near(z, 1)) n = 0.5;
        else if (near(z, 2)) n = 1;
        else if (near(z, 3)) n = 2;
        else if (near(z, 4)) n = 3;
    } else {
        static const double steps[5] = {1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3, 1.0 / 2};
        // Starts at 1 because the entry below is the target: 1/5 goes to 1/6, and 1/6 itself has
        // no smaller step.
        for (int i = 1; i < 5; ++i)
            if (near(z, steps[i])) n = steps[i - 1];
    }
    c->setZoom(n);
    zoomChanged();
}

// Sets every shown canvas before the single zoomChanged(), so the refresh starts with both at the
// same zoom.
void MyMainWindow::zoom100() {
    const double z = firstCanvas()->m_zoom;
    if (z >= 0.999 && z <= 1.001) return;
    for (NxImage* c : shownCanvases()) c->setZoom(1.0);
    zoomChanged();
}

void MyMainWindow::zoomFit() {
    NxImage* c = firstCanvas();
    const double f = c->getFitZoom(), z = c->m_zoom;
    // Already fitting within 0.001 means no canvas is touched and no refresh is triggered.
    if (f < z - 0.001 || z + 0.001 < f) {
        // A zoom of 0.0 is passed as the request to fit, which lets each canvas work out the value
        // for its own size.
        for (NxImage* v : shownCanvases()) v->setZoom(0.0);
        zoomChanged();
    }
    // Runs even when the zoom did not change, so the filter's zoom requirement is still evaluated.
    evaluateFilterForZooming();
}

// The common last step of the zoom commands and of the delayed resize: buttons and label first,
// then the view refresh.
void MyMainWindow::zoomChanged() {
    nxTrace("MyMainWindow - zoomChanged(), ", "BEGIN");
    updateZoomControls();
    nxTrace("MyMainWindow - zoomChanged(), END, zoom = ", firstCanvas()->m_zoom);
    doViewChanged();
}

// Enables all four buttons and then switches off those that would do nothing, so no state lingers
// from the previous zoom. At or below fit, Out and Fit go off; from about 4 up, In goes off;
// around 1, the 100% button goes off. A zoom of 1/3 is labelled 33.3%, padded to five characters
// before the percent sign.
void MyMainWindow::updateZoomControls() {
    NxImage* c = firstCanvas();
    const double f = c->getFitZoom(), z = c->m_zoom;
    for (QPushButton* b : {zoomOutButton, zoomInButton, zoomFitButton, zoom100Button}) b->setEnabled(true);
    if (z <= f + 0.00001) {
        zoomOutButton->setEnabled(false);
        zoomFitButton->setEnabled(false);
    }
    if (z >= 3.9999) zoomInButton->setEnabled(false);
    if (z >= 0.999 && z <= 1.001) zoom100Button->setEnabled(false);
    zoomLabel->setText(QString("%1%").arg(z * 100, 5, 'f', 1));
    evaluateFilterForZooming();
}

// Builds the buttons from a table. Each entry holds the address of a member pointer, so the loop
// fills the members that the rest of the class uses. QT_TR_NOOP only marks the texts for
// translation; tr() looks them up in the loop.
void MyMainWindow::createZoomButtons() {
    struct Spec {
        QPushButton** button;
        const char* name;
        const char* icon;
        const char* tip;
        const char* shortcut;
    } specs[] = {{&zoomOutButton, "zoomOutButton", ":/resources/zoomout.png", QT_TR_NOOP("(-) Zoom out of the image."),
                  QT_TR_NOOP("Ctrl+-")},
                 {&zoomInButton, "zoomInButton", ":/resources/zoomin.png", QT_TR_NOOP("(+) Zoom into the image."),
                  QT_TR_NOOP("Ctrl+=")},
                 {&zoomFitButton, "zoomFitButton", ":/resources/zoomfit.png", QT_TR_NOOP("(Ctrl-0) Fit image to window."),
                  QT_TR_NOOP("Ctrl+0")},
                 {&zoom100Button, "zoom100Button", ":/resources/zoom11.png", QT_TR_NOOP("(Ctrl-Alt-0) Zoom to 100%"),
                  QT_TR_NOOP("Ctrl+Alt+0")}};
    m_zoomFrame = new QFrame(this);
    m_zoomFrame->setFrameShape(QFrame::NoFrame);
    m_zoomFrame->setFixedSize(240, 24);
    m_zoomFrame->setWhatsThis(tr("The Zoom tools allow you to zoom in and out of specific areas of your image to allow "
                                 "for more precise selections."));
    auto* row = new QHBoxLayout(m_zoomFrame);
    row->setSizeConstraint(QLayout::SetFixedSize);
    row->setContentsMargins(0, 0, 0, 0);
    for (const Spec& s : specs) {
        auto* b = new QPushButton(this);
        b->setObjectName(s.name);
        b->installEventFilter(this);
        // Disabled until updateZoomControls() has a zoom to judge them by.
        b->setEnabled(false);
        b->setFixedSize(24, 24);
        b->setIconSize(QSize(22, 22));
        b->setIcon(toolIcon(s.icon, b->palette()));
        b->setToolTip(tr(s.tip));
        b->setShortcut(QKeySequence(tr(s.shortcut)));
        // Push buttons in a QDialog are auto-default, so without this the Enter key could trigger
        // a zoom.
        b->setAutoDefault(false);
        *s.button = b;
        row->addWidget(b);
    }
    zoomLabel = new QLabel(this);
    zoomLabel->setFont(getFont());
    row->addWidget(zoomLabel);
}

// ---- tools and view buttons ------------------------------------------------------------------

void MyMainWindow::setMouseMode(NxImage::MMODE mode) {
    m_mouseMode = mode;
    for (NxImage* c : shownCanvases()) c->m_mouseMode = mode;
}

// Records the tool so that restoreToolState() can bring it back. With panel state 1 the mouse mode
// tells which: 12 gives tool 7, anything else tool 6, the same pairs that selectTool() uses.
// Otherwise an unset tool becomes 11, which selectTool() does not handle and therefore leaves the
// mouse mode unchanged.
void MyMainWindow::saveToolState() {
    if (m_maskPanelState == 1)
        m_currentTool = m_mouseMode == 12 ? 7 : 6;
    else if (m_currentTool == -1)
        m_currentTool = 11;
}

// Sets up a tool and returns false for an id it does not know. keepCutMode is the mouse mode for
// tools 0 and 1: toolButtonClicked() passes 1, the filter panel passes 10. In the trimap codes
// used here, 0 is cut, 1 is keep and 2 is compute.
bool MyMainWindow::selectTool(int id, NxImage::MMODE keepCutMode) {
    static const char* const tips[6] = {QT_TR_NOOP("Brush over the area that you want to keep. "),
                                        QT_TR_NOOP("Brush over the area that you want to cut. "),
                                        QT_TR_NOOP("Brush over the area that you want to compute. "),
                                        QT_TR_NOOP("Fill over the area that you want to keep. "),
                                        QT_TR_NOOP("Fill over the area that you want to cut. "),
                                        QT_TR_NOOP("Fill over the area that you want to compute. ")};
    // Canvases take a half width. A brush size of 21 gives 10, and 20 gives 9 because the division
    // drops the remainder.
    const int r = (m_brushSize - 1) / 2;
    switch (id) {
        case 0:
            setBrush(keepCutMode, 0, 1, r);
            break;
        case 1:
            setBrush(keepCutMode, 0, 0, r);
            break;
        case 2:
            setBrush(1, 0, 2, r);
            break;
        case 3:
            setFillType(1);
            break;
        case 4:
            setFillType(0);
            break;
        case 5:
            setFillType(2);
            break;
        case 6:
            setBrush(9, 0, 3, r);
            // Tools 6 and 7 return before the status tip, since the tips table has entries for 0
            // to 5 only.
            return true;
        case 7:
            setMouseMode(12);
            for (NxImage* c : shownCanvases()) c->setMyCursor(12, -1);
            return true;
        default:
            return false;
    }
    updateStatusTip(tr(tips[id]), false);
    return true;
}

// Without an open mask panel the mouse goes back to mode 0, so a remembered tool cannot paint when
// there is nothing to paint on.
void MyMainWindow::restoreToolState() {
    if (m_maskPanelState <= 0) {
        setMouseMode(0);
        for (NxImage* c : shownCanvases()) c->setMyCursor(0, -1);
        return;
    }
    selectTool(m_currentTool, 10);
}

// Ids above 5, and any that selectTool() rejects, remain stored as the current tool but put the
// mouse into mode 0.
void MyMainWindow::toolButtonClicked(int id) {
    m_currentTool = id;
    if (id <= 5 && selectTool(id, 1)) return;
    setMouseMode(0);
    for (NxImage* c : shownCanvases()) c->setMyCursor(0, -1);
}

// Bit 1 of the history status drives parameter 6 and bit 2 drives parameter 7, the ids under which
// onFilterUISignaled() receives undo and redo. A status of 3 sends 1.0 and 2.0, so the second
// value is to be read as zero or non-zero.
void MyMainWindow::updateButtonsEnable() {
    m_filterModule->updateParamValue(m_maskToolGroup, m_maskToolParam, 6, double(m_trimapHistStatus & 1));
    m_filterModule->updateParamValue(m_maskToolGroup, m_maskToolParam, 7, double(m_trimapHistStatus & 2));
    firstCanvas()->m_mouseMode = m_mouseMode;
}

// Table-driven like createZoomButtons(). Prev and Next start disabled, as there is no snapshot to
// go to yet.
void MyMainWindow::createSnapToolButtons() {
    struct Spec {
        QToolButton** button;
        const char* text;
        const char* icon;
        const char* tip;
        const char* shortcut;
        bool enabled;
    } specs[] = {
        {&m_undoButton, QT_TR_NOOP("Undo"), ":/resources/undo.png", QT_TR_NOOP("(Ctrl-Z) Undo"), QT_TR_NOOP("Ctrl+Z"), true},
        {&m_redoButton, QT_TR_NOOP("Redo"), ":/resources/redo.png", QT_TR_NOOP("(Ctrl-Shift-Z) Redo"),
         QT_TR_NOOP("Ctrl+Shift+Z"), true},
        {&m_snapButton, QT_TR_NOOP("Snap"), ":/resources/camera.png",
         QT_TR_NOOP("(S) Capture a snapshot of the current settings."), "", true},
        {&m_prevButton, QT_TR_NOOP("Prev"), ":/resources/camera_undo.png",
         QT_TR_NOOP("(Ctrl-Shift-P) Recall previous snapshot."), QT_TR_NOOP("Ctrl+Shift+P"), false},
        {&m_nextButton, QT_TR_NOOP("Next"), ":/resources/camera_redo.png", QT_TR_NOOP("(Ctrl-Shift-N) Recall next snapshot."),
         QT_TR_NOOP("Ctrl+Shift+N"), false}};
    m_snapFrame = new QGroupBox(this);
    m_snapFrame->setFixedSize(240, 44);
    auto* row = new QHBoxLayout(m_snapFrame);
    row->setContentsMargins(0, 0, 0, 0);
    // Five labels share 240 pixels: a slightly smaller font and little spacing, so none of them
    // is cut short and they still read apart.
    row->setSpacing(2);
    QFont labels = font();
    // The size test also covers a font specified in pixels, for which pointSizeF() returns -1;
    // such a font is left as it is.
    if (labels.pointSizeF() > 6) labels.setPointSizeF(labels.pointSizeF() - 1);
    for (const Spec& s : specs) {
        auto* b = new QToolButton(this);
        b->installEventFilter(this);
        b->setIconSize(QSize(20, 16));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFont(labels);
        b->setText(tr(s.text));
        b->setIcon(QIcon(s.icon));
        b->setToolTip(tr(s.tip));
        if (*s.shortcut) b->setShortcut(QKeySequence(tr(s.shortcut)));
        b->setEnabled(s.enabled);
        *s.button = b;
        row->addWidget(b);
    }
    // Room for the longest snapshot label, "Snap-99".
    m_snapButton->setMinimumWidth(m_snapButton->fontMetrics().horizontalAdvance(tr("Snap-") + "99") + 8);
}

// The button joins its group under id 3, which modeForId() maps to the result mode. It stays
// hidden until updateSplitButtons(1) shows it, and the Japanese label gets a wider button.
void MyMainWindow::createPreview2Buttons() {
    m_after2Button = makeViewButton(tr("After"), tr("Preview of the processed result."),
                                    tr("Displays the preview of the processed images"), tr("Ctrl+2"),
                                    nxIsJapaneseLocale() ? 92 : 72);
    m_after2Button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_after2Button->setIcon(QIcon(":resources/Preview.png"));
    m_preview2Row = new QHBoxLayout;
    m_preview2Row->setSpacing(0);
    m_preview2Row->setAlignment(Qt::AlignLeft);
    m_preview2Row->addWidget(m_after2Button);
    m_preview2Group = new QButtonGroup(this);
    m_preview2Group->addButton(m_after2Button, 3);
    m_after2Button->hide();
}

void MyMainWindow::createMaskViewButton() {
    m_maskViewButton = makeViewButton(tr("Mask"), tr("(3) Mask view."),
                                      tr("Displays the results of your mask after you have processed your selections."),
                                      tr("Ctrl+4"), 72);
    m_maskViewButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_maskViewButton->setAutoRaise(true);
}

// Shares Ctrl+4 with the first view's Mask button. Qt treats a shortcut held by two active widgets
// as ambiguous, so the layout code shows one of them and hides the other.
void MyMainWindow::createMaskView2Button() {
    m_maskView2Button = makeViewButton(tr("Mask"), tr("(2) Mask view."),
                                       tr("Displays the results of your mask after you have processed your selections."),
                                       tr("Ctrl+4"), 72);
    m_maskView2Button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_maskView2Button->setAutoRaise(true);
}

void MyMainWindow::createTrimapViewButton() {
    m_trimapViewButton = makeViewButton(tr("Trimap"), tr("(3) Trimap image view."),
                                        tr("Displays the Green (keep), Red (cut), and Blue (compute) color selections."),
                                        tr("Ctrl+3"), 72);
    m_trimapViewButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_trimapViewButton->setAutoRaise(true);
    m_trimapViewButton->setChecked(true);
}

// Inserts at index 1, directly after the row's first item, so the row needs to hold one already.
void MyMainWindow::addViewButton(QHBoxLayout* layout, QButtonGroup* group, QToolButton* button, int id) {
    group->addButton(button, id);
    layout->insertWidget(1, button, 0, Qt::AlignLeft);
}

// Accepts null, so callers need not check. The pointer comes by value, so a caller that passes a
// member has to clear it afterwards, as onFilterUIGroupChanged() does; a stale one would pass the
// null tests elsewhere.
void MyMainWindow::removeViewButton(QHBoxLayout* layout, QButtonGroup* group, QToolButton* button) {
    if (!button) return;
    group->removeButton(button);
    layout->removeWidget(button);
    delete button;
}

// The id serves twice, as the button's id in the new group and as its position in the new row, so
// a new id also moves the button.
void MyMainWindow::moveViewButton(QToolButton* button, QHBoxLayout* fromLayout, QButtonGroup* fromGroup,
                                  QHBoxLayout* toLayout, QButtonGroup* toGroup, int id) {
    fromGroup->removeButton(button);
    fromLayout->removeWidget(button);
    toGroup->addButton(button, id);
    toLayout->insertWidget(id, button, 0, Qt::AlignLeft);
}

// ---- mask painting ---------------------------------------------------------------------------

void MyMainWindow::onFilterUIGroupChanged(QString grpName, bool newState) {
    // Other groups of the filter panel report through the same call and have no bearing on mask
    // painting.
    if (grpName != m_maskToolGroup) return;
    const int r = (m_brushSize - 1) / 2;
    if (newState) {
        if (m_maskToolType == "masktools") {
            // Starts with the cut brush: code 0 here, parameter 1 switched on and tool 1
            // remembered, so the panel and the canvases agree.
            setBrush(10, 0, 0, r);
            firstCanvas()->m_trimapCode = 0;
            firstCanvas()->setMyCursor(1, 0);
            m_filterModule->updateParamValue(m_maskToolGroup, m_maskToolParam, 8, m_brushSize);
            m_filterModule->updateParamValue(m_maskToolGroup, m_maskToolParam, 1, 1.0);
            m_currentTool = 1;
            m_maskPanelState = 2;
            // The strokes are the mask itself: the mask view shows it over the picture, in the
            // second of two views as in the single view.
            m_imageData->m_maskOverPicture = true;
            if (!m_maskView2Button) {
                createMaskView2Button();
                addViewButton(m_viewBarRow, m_preview2Group, m_maskView2Button, 2);
            }
            m_maskViewButton->setVisible(m_viewCount == 1);
            m_maskView2Button->setVisible(m_viewCount == 2);
        } else if (m_maskToolType == "smartmasktool") {
            // Created before the split, because updateSplitButtons(1) shows this button if it
            // exists.
            createMaskView2Button();
            addViewButton(m_viewBarRow, m_preview2Group, m_maskView2Button, 2);
            setBrush(9, 0, 3, r);
            setAutoComp(true);
            m_filterModule->setMaskQImage(m_imageData->m_trimap_p, m_maskToolGroup);
            m_filterModule->updateParamValue(m_maskToolGroup, m_maskToolParam, 8, m_brushSize);
            m_filterModule->updateParamValue(m_maskToolGroup, m_maskToolParam, 9, m_brushValue);
            m_filterModule->updateParamValue(m_maskToolGroup, m_maskToolParam, 10, m_gradientEndValue);
            m_filterModule->updateParamValue(m_maskToolGroup, m_maskToolParam, 11, m_imageData->m_paintStrength);
            m_currentTool = 6;
            m_savedTool = 6;
            busy();
            // The trimap needs content before setupIOImages() and the views below use it; a mask
            // that is already there is kept.
            if (!m_maskReady) m_imageData->initMask();
            m_imageData->setupIOImages();
            if (m_viewCount == 1) {
                // This tool is used with the mask beside the picture, so a single view is split
                // first. The Mask click further down depends on it: preview2ButtonClicked()
                // returns at once without a second view.
                doSplitView(1);
                zoomFitButton->click();
            }
            m_maskView2Button->click();
            m_maskPanelState = 1;
            idle();
        }
        if (m_maskReady) m_filterModule->setMaskQImage(m_imageData->m_trimap_p, m_maskToolGroup);
        return;
    }
    // Closing the group undoes what the matching state set up. m_maskPanelState is cleared at the
    // very end because these tests still read it.
    if (m_maskPanelState == 1) {
        removeViewButton(m_viewBarRow, m_preview2Group, m_maskView2Button);
        m_maskView2Button = nullptr;
        if (m_viewCount == 1) m_maskViewButton->hide();
    }
    if (m_maskPanelState == 2) {
        m_imageData->m_maskOverPicture = false;
        m_maskViewButton->hide();
        removeViewButton(m_viewBarRow, m_preview2Group, m_maskView2Button);
        m_maskView2Button = nullptr;
    }
    setMouseMode(0);
    for (NxImage* c : shownCanvases()) c->setMyCursor(0, -1);
    if (m_viewCount == 1)
        m_afterButton->click();
    else
        m_after2Button->click();
    // Set in the single view as well, so that the next split opens with the result in the second
    // view.
    m_viewModes[1] = 3;
    m_maskPanelState = 0;
}

// Dispatches on the panel's parameter id, the same numbering that updateParamValue() is given: 0
// to 5 are tools, 8 the brush size, 9 the brush value, 10 the gradient end, 11 the paint strength.
// Integer parameters lose their fraction, so 3.9 acts as 3.
void MyMainWindow::onFilterUISignaled(int tid, double value, QString, QString) {
    if (tid < 0 || tid > 18) return;
    const int r = (m_brushSize - 1) / 2;
    const int iv = static_cast<int>(value);
    switch (tid) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            m_currentTool = tid;
            selectTool(tid, 10);
            break;
        case 6:
            undoTrimapChange();
            break;
        case 7:
            redoTrimapChange();
            break;
        case 8:
            setBrushSize(iv);
            break;
        case 9:
            setBrushValue(iv);
            break;
        case 10:
            setGradientEndValue(iv);
            break;
        case 11:
            m_imageData->m_paintStrength = float(value);
            break;
        case 12:
            m_imageData->m_paintValue2 = float(value);
            break;
        case 13:
            resetTrimap();
            break;
        case 14:
            fillMaskWith(iv);
            break;
        case 15:
            computeClicked();
            break;
        case 16:
            if (iv == 0) {
                setBrush(9, 0, 3, r);
            } else {
                provideTip(7);
                // Must run before the mode changes to 12, because it derives the tool to remember
                // from the present mode.
                saveToolState();
                setMouseMode(12);
                for (NxImage* c : shownCanvases()) c->setMyCursor(12, -1);
            }
            break;
        case 17:
            m_pickDepth = true;
            // The tool in use is noted before mode 11 replaces it, so the depth pick can be
            // followed by a return to it.
            m_savedTool = m_mouseMode == 12 ? 7 : 6;
            setMouseMode(11);
            updateStatusTip(tr("Click on image to Make a selection of the focus center. "), false);
            for (NxImage* c : shownCanvases()) c->setMyCursor(11, -1);
            provideTip(8);
            break;
        case 18:
            // Shows the outline for a size without storing it; parameter 8 is the one that sets
            // the brush. Keep is drawn green and other tools red.
            setBrushCursor(10, iv, firstCanvas()->m_zoom, m_currentTool == 0 ? Qt::green : Qt::red);
            break;
        default:
            break;
    }
}

// Clears the old cursor first, so a mode other than 10 ends with the inherited one. The diameter
// is in screen pixels: size 40 at zoom 0.25 gives 10, a 16 pixel pixmap and a hot spot at 8,8, its
// centre. At 9 or less a fixed 12 pixel cursor is used, since a circle that small would be hard to
// see.
void MyMainWindow::setBrushCursor(NxImage::MMODE mode, int size, double scale, QColor color) {
    unsetCursor();
    if (mode != 10) return;
    const int d = static_cast<int>(size * scale);
    if (d <= 9) {
        QPixmap pm(12, 12);
        NxImage::createCursorPixmap(&pm, 10, 10, 0, color);
        setCursor(QCursor(pm, 6, 6));
    } else {
        QPixmap pm(d + 6, d + 6);
        NxImage::createCursorPixmap(&pm, d + 4, 10, d, color);
        setCursor(QCursor(pm, (d + 6) / 2, (d + 6) / 2));
    }
}

void MyMainWindow::drawAlphaLine(QPoint& p0, QPoint& p1, int width, int trValue, int mmd) {
    // A stroke begins a fresh round, so its update reaches both views.
    m_updateCycle = 0;
    guarded("NQ-MainWindow::drawAlphaLine()", [&]() { m_imageData->drawAlphaLine(p0, p1, width, trValue, mmd); });
}

void MyMainWindow::drawAlphaFlood(QPoint& p0, int trValue) {
    guarded("NQ-MainWindow::drawAlphaFlood()", [&]() { m_imageData->drawAlphaFlood(p0, trValue); });
}

void MyMainWindow::onDrawGradientLine(QPoint& startPos, QPoint& endPos, int width) {
    guarded("NQ-MainWindow::onDrawGradientLine()", [&]() {
        m_imageData->computeGradient(startPos, endPos, width, m_brushValue, m_gradientEndValue);
    });
}

// The second canvas reports its brush mode here, and the value is passed to the canvases on
// display so they stay alike. A colour pick (1 or 2) takes precedence over the current tool's tip.
void MyMainWindow::doBrushModeChange(int bm, int tmVal) {
    m_brushMode = bm;
    for (NxImage* c : shownCanvases()) {
        c->m_brushMode = bm;
        c->setMyCursor(m_mouseMode, tmVal);
    }
    if (bm == 1)
        updateStatusTip(tr("Pick a foreground color"), false);
    else if (bm == 2)
        updateStatusTip(tr("Pick a background color"), false);
    else if (m_currentTool == 8)
        updateStatusTip(tr("Brush out the object with specfied FB color."), false);
    else if (m_currentTool == 9)
        updateStatusTip(tr("Brush out the foreground within specified color range."), false);
    else if (m_currentTool == 10)
        updateStatusTip(tr("Brush out the background within specified color range."), false);
}

// Writes mode, brush mode and trimap code to the window as well as the canvases.
// computeCompleted() and computeFailed() restore the cursor from the window's copies.
void MyMainWindow::setBrush(NxImage::MMODE mode, NxImage::BRUSHMODE bm, int tmValue, int lineWidth) {
    m_mouseMode = mode;
    m_brushMode = bm;
    m_trimapCode = tmValue;
    for (NxImage* c : shownCanvases()) {
        c->m_mouseMode = mode;
        c->m_brushMode = bm;
        c->m_trimapCode = tmValue;
        c->setMyCursor(mode, tmValue);
        c->setLineWidth(lineWidth);
    }
}

void MyMainWindow::setBrushType(int type) {
    setMouseMode(1);
    for (NxImage* c : shownCanvases()) {
        c->m_trimapCode = type;
        c->setMyCursor(1, type);
    }
}

void MyMainWindow::setFillType(int type) {
    setMouseMode(2);
    for (NxImage* c : shownCanvases()) {
        c->m_trimapCode = type;
        c->setMyCursor(2, type);
    }
}

// Remembers the full size and gives the canvases half of it: size 1 gives 0 and size 9 gives 4.
void MyMainWindow::setBrushSize(int size) {
    m_brushSize = size;
    for (NxImage* c : shownCanvases()) c->setLineWidth((size - 1) / 2);
}

// Alters the canvases without touching m_brushSize, so the next tool selection returns to the
// remembered size.
void MyMainWindow::changeBrushSize(int size) {
    for (NxImage* c : shownCanvases()) c->setLineWidth((size - 1) / 2);
}

void MyMainWindow::setBrushValue(int v) {
    // Kept twice: onDrawGradientLine() takes the window's copy as the start of the gradient, and
    // the image data has its own for painting.
    m_brushValue = v;
    m_imageData->m_brushValue = v;
}

void MyMainWindow::setGradientEndValue(int v) { m_gradientEndValue = v; }

void MyMainWindow::fillMaskWith(int fillValue) {
    // Limits the value to 0 to 254 and clears the lowest bit, so the mask is filled with an even
    // number: 129 becomes 128, 255 and 300 both become 254, and -5 becomes 0.
    const int v = fillValue < 0 ? 0 : fillValue > 255 ? 254 : (fillValue & 0xFE);
    m_imageData->resetMaskTo(v);
    // The filter is given the refilled mask and the working images are set up again before the
    // update, so the redraw uses the new content over the whole picture.
    m_filterModule->setMaskQImage(m_imageData->m_trimap_p, m_maskToolGroup);
    m_imageData->setupIOImages();
    QRect all = m_imageData->m_image_p->rect();
    guarded("NQ-MainWindow::fillMaskWith()", [&]() { m_imageData->requestUpdate(all); });
}

// Puts the whole trimap to keep, selects the compute brush (code 2) and turns automatic computing
// off. The mask then counts as not ready until a compute or a load sets the flag again.
void MyMainWindow::resetTrimap() {
    updateStatusTip(tr("Reset the trimap to KEEP. "), false);
    setBrushType(2);
    setAutoComp(false);
    m_imageData->setAlpha(1);
    m_filterModule->setMaskQImage(m_imageData->m_trimap_p, m_maskToolGroup);
    m_imageData->setupIOImages();
    m_maskReady = false;
    QRect all = m_imageData->m_image_p->rect();
    guarded("NQ-MainWindow::resetTrimap()", [&]() { m_imageData->requestUpdate(all); });
    provideTip(6);
}

// Undo and redo share one signal; 2 asks for undo and 3 for redo.
void MyMainWindow::undoTrimapChange() { emit requestTrimapUndoRedo(2); }
void MyMainWindow::redoTrimapChange() { emit requestTrimapUndoRedo(3); }

void MyMainWindow::setEnableTrimapUndoReDo(int histStatus) {
    m_trimapHistStatus = histStatus;
    // The status may arrive before the filter module or the first view exists. It is stored
    // anyway, and the buttons are left alone because updateButtonsEnable() uses both pointers
    // unchecked.
    if (m_filterModule && firstCanvas()) updateButtonsEnable();
}

// These three clamp before passing on: size and strength to 0 to 1, feather to 0 to 10. A strength
// of 1.7 arrives as 1.0.
void MyMainWindow::maskAdjustVignetteSize(double v) { m_imageData->doMaskAdjustVignetteSize(float(qBound(0.0, v, 1.0))); }
void MyMainWindow::maskAdjustStrength(double v) { m_imageData->doMaskAdjustStrength(float(qBound(0.0, v, 1.0))); }
void MyMainWindow::maskAdjustFeatherSize(double v) { m_imageData->doMaskAdjustFeatherSize(float(qBound(0.0, v, 10.0))); }

// The busy state set here is ended by computeCompleted() or computeFailed(). Automatic computing
// is switched on once the first compute has been asked for.
void MyMainWindow::computeClicked() {
    updateStatusTip(tr("Computing ... "), false);
    busy();
    guarded("NQ-MainWindow::computeClicked()", [&]() { emit compute(0); });
    setAutoComp(true);
}

void MyMainWindow::computeStarted(int) {
    busy();
    for (NxImage* c : shownCanvases()) {
        c->unsetCursor();
        c->setCursor(Qt::BusyCursor);
    }
}

void MyMainWindow::computeCompleted(int cmd) {
    clearStatusTip();
    idle();
    for (NxImage* c : shownCanvases()) c->setMyCursor(m_mouseMode, m_trimapCode);
    // Commands 0 and 4 leave a usable mask, which is then given to the filter; 0 is what
    // computeClicked() sends. Other commands do not change whether the mask is ready.
    if (cmd == 0 || cmd == 4) {
        m_maskReady = true;
        m_filterModule->setMaskQImage(m_imageData->m_trimap_p, m_maskToolGroup);
    }
}

// Restores tip, busy state and cursor as on success, but leaves m_maskReady as it was, so an
// earlier mask still counts.
void MyMainWindow::computeFailed(int) {
    clearStatusTip();
    idle();
    for (NxImage* c : shownCanvases()) c->setMyCursor(m_mouseMode, m_trimapCode);
}

void MyMainWindow::setAutoComp(bool bAuto) {
    for (NxImage* c : shownCanvases()) c->m_autoCompute = bAuto ? 1 : 0;
}

void MyMainWindow::doSaveAlpha() {
    const QString folder = NXPaths::userMasksDir();
    // The folder may not exist on first use; mkpath() creates missing parents too and succeeds if
    // it is already there.
    QDir().mkpath(folder);
    const QString name = NXPrompt::current()->saveFileName(tr("Save TriMap/Mask"), folder + "/untitled.tiff",
                                                           tr("Images (*.tiff *.tif)"));
    // An empty name means the dialog was cancelled, which is no error and needs no message.
    if (name.isEmpty()) return;
    // A filter without mask tools saves the keep and cut mask, whichever filter came before.
    if (!m_imageData->saveAlpha(name, !m_hasMaskTools))
        NXPrompt::current()->richMessage(NXPrompt::Warning, tr("Nuvex Vistrel"),
                                         nxRichText(tr("Failed To Save Trimap/Mask"),
                                                    tr("Failed to save the trimap/mask to local file.")));
}

void MyMainWindow::doLoadAlpha() {
    const QString folder = NXPaths::userMasksDir();
    QDir().mkpath(folder);
    const QString name = NXPrompt::current()->openFileName(tr("Load TriMap/Mask"), folder, tr("Images (*.tiff *.tif)"));
    if (name.isEmpty()) return;
    // A filter without mask tools loads into the keep and cut mask, whichever filter came
    // before: a depth map is made with its own filter.
    if (!m_hasMaskTools) m_maskReady = m_imageData->useMaskKind(MyImageData::KeepCutMaskKind, m_maskReady);
    // Starts as false, so a load that does not run to its end is reported as a failure.
    bool ok = false;
    guarded("NQ-MainWindow::doLoadAlpha()", [&]() { ok = m_imageData->loadAlpha(name); });
    if (!ok) {
        NXPrompt::current()->richMessage(NXPrompt::Warning, tr("Nuvex Vistrel"),
                                         nxRichText(tr("TriMap/Mask Failed To Load"),
                                                    tr("Please make sure that the trimap or mask is for this image.")));
        return;
    }
    // Only a mask that is really in place counts as ready.
    m_maskReady = true;
    m_filterModule->setMaskQImage(m_imageData->m_trimap_p, m_maskToolGroup);
    // The result and the hint follow the loaded mask at once, not at the next stroke.
    m_imageData->setupIOImages();
    m_imageData->setNeedsUpd(true);
    doViewChanged();
    provideMaskTip();
}

// Chooses the hint in order of how much the effect depends on a mask: one it requires, then an
// optional depth map, then a keep and cut mask, then the rest. The first match wins, so an effect
// that requires a mask never gets the wording for an optional one.
void MyMainWindow::provideMaskTip() {
    if (m_filterModule->filterInfo().needsInputMask) {
        provideTip(m_maskReady ? 1 : 0);
    } else if (m_hasMaskTools && m_maskToolType == "smartmasktool") {
        // The effect uses a depth map when there is one and works without it.
        if (m_maskReady)
            provideTip(1);
        else
            updateStatusTip(
                tr("Selected effect works without a depth map; paint one to vary it with the distance."),
                true);
    } else if (m_imageData->m_keepCutMask) {
        // The effect works with its keep and cut mask: nothing to say once there is one.
        if (m_imageData->alphaHoldsAMask() || m_maskReady)
            provideTip(3);
        else
            updateStatusTip(
                tr("No mask yet: paint Add (KEEP) over what the effect leaves alone and Remove (CUT) "
                   "where it works, or use Menu, Load Mask ..."),
                true);
    } else {
        provideTip(m_maskReady ? 2 : 3);
    }
}
