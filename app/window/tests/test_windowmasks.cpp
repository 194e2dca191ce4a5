// Masks and depth maps stay each filter's own: keep and cut strokes outlive visits to other
// filters, a depth filter blurs from the first look and seeds the same map whatever came before,
// a loaded mask shows at once, and the two views fit and fill the way the single view does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "MyMainWindow.h"
#include "NxImProc.h"
#include "NxImage.h"
#include "NxPresets.h"
#include "NxSmartBrushWidget.h"
#include "apptesthelpers.h"
#include "nxpaths.h"
#include "windowbench.h"

namespace {

// The shipped filters and presets, the window shown and ready as after its start.
struct MaskWindow : WindowBench {
    MaskWindow(int w = 160, int h = 120, const QImage* photo = nullptr)
        : WindowBench(w, h, -1000, {}, NX_REAL_FILTERS, photo) {
        qputenv("NX_PRESETS_DIR", QByteArray(NX_REAL_FILTERS) + "/../presets");
        window->show();
        QApplication::processEvents();
        EXPECT_TRUE(window->doPreProcessing(1));
    }
    void select(const QString& name) {
        const QList<QListWidgetItem*> rows = window->filterList->findItems(name, Qt::MatchExactly);
        ASSERT_FALSE(rows.isEmpty()) << name.toStdString();
        window->filterAtIndexSelected(window->filterList->row(rows.first()));
        QApplication::processEvents();
    }
    QString hint() const { return window->m_statusLabel->text(); }
    MyImageData& data() { return *window->m_imageData; }
    // One keep (1) or cut (0) stroke of the keep and cut brush, released.
    void keepCut(int code, QPoint p0, QPoint p1, int width = 3) {
        data().drawAlphaLine(p0, p1, width, code, 10);
        data().onStarMaskUpdated();
    }
    // A mask file of the window's picture: KEEP on the left half, CUT (stored black) on the right.
    QString halfMaskFile() {
        const int w = planes.width, h = planes.height;
        QImage file(w, h, QImage::Format_Grayscale8);
        file.fill(0);
        for (int y = 0; y < h; ++y) std::memset(file.scanLine(y), 255, w / 2);
        const QString name = dir.path() + "/half.tiff";
        EXPECT_TRUE(file.save(name));
        return name;
    }
};

// Mean difference in levels of two pictures of one size over red, green and blue.
double meanDiff(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

double resultDiff(MaskWindow& b) { return meanDiff(*b.window->m_viewImages[0], *b.data().m_image_p); }

const char* const kDepthFilters[] = {"Bokeh - SLR Lens", "Bokeh - Selective"};

}  // namespace

// KEEP and CUT strokes painted for one filter are all there after a visit to every other filter,
// depth filters with their depth group opened included.
TEST(WindowMasks, KeepAndCutStrokesOutliveEveryOtherFilter) {
    MaskWindow b;
    MyMainWindow& w = *b.window;
    const QString keepCut = "xF Add Vignette - Use Saved Mask";
    b.select(keepCut);
    ASSERT_EQ(w.m_maskToolType, "masktools");
    b.keepCut(1, QPoint(10, 20), QPoint(150, 20));
    b.keepCut(0, QPoint(10, 100), QPoint(150, 100));
    ASSERT_EQ(b.data().m_alpha_p->pixelIndex(80, 20), 255);

    int depthVisits = 0;
    for (int row = 0; row < w.filterList->count(); ++row) {
        const QString name = w.filterList->item(row)->text();
        if (name == keepCut) continue;
        w.filterAtIndexSelected(row);
        if (w.m_hasMaskTools && w.m_maskToolType == "smartmasktool") {
            // Seed and paint a depth map of its own.
            w.onFilterUIGroupChanged(w.m_maskToolGroup, true);
            QPoint d0(20, 60), d1(140, 60);
            w.setBrushValue(200);
            b.data().drawAlphaLine(d0, d1, 2, 3, 9);
            b.data().drawAlphaLine(d0, d1, -2, 3, 9);
            ++depthVisits;
        }
        b.select(keepCut);
        const QImage& alpha = *b.data().m_alpha_p;
        EXPECT_EQ(alpha.pixelIndex(80, 20), 255) << "after " << name.toStdString();
        EXPECT_EQ(alpha.pixelIndex(80, 100), 1) << "after " << name.toStdString();
        EXPECT_EQ(alpha.pixelIndex(80, 60), 127) << "after " << name.toStdString();
        EXPECT_FALSE(b.hint().startsWith("No mask yet")) << "after " << name.toStdString();
    }
    EXPECT_GE(depthVisits, 3);
    // The next stroke goes on from the strokes kept.
    b.keepCut(1, QPoint(80, 60), QPoint(81, 60), 1);
    EXPECT_EQ(b.data().m_alpha_p->pixelIndex(80, 60), 255);
    EXPECT_EQ(b.data().m_alpha_p->pixelIndex(80, 20), 255);
    EXPECT_EQ(b.data().m_alpha_p->pixelIndex(80, 100), 1);
}

// The depth map a depth filter seeds is the same whatever filter came before: far (255) along
// the top tenth, near (0) along the bottom tenth; the filter reads it as its mask.
TEST(WindowMasks, TheSeededDepthMapIsTheSameAfterAKeepAndCutFilter) {
    QImage seed[2];
    for (int run = 0; run < 2; ++run) {
        MaskWindow b;
        MyMainWindow& w = *b.window;
        if (run == 1) b.select("xF Add Vignette - Use Saved Mask");
        b.select("Bokeh - Selective");
        w.onFilterUIGroupChanged(w.m_maskToolGroup, true);
        ASSERT_TRUE(w.m_maskReady) << run;
        const QImage& depth = *b.data().m_trimap_p;
        seed[run] = depth.copy();
        EXPECT_EQ(depth.pixelIndex(80, 12), 255) << run;
        EXPECT_LE(depth.pixelIndex(80, 108), 1) << run;
        for (int y = 0; y < depth.height(); ++y)
            ASSERT_EQ(
                std::memcmp(depth.constScanLine(y), b.data().m_alpha_p->constScanLine(y), depth.width()), 0)
                << "run " << run << ": row " << y << " of the filter's mask is not the seeded map";
    }
    EXPECT_EQ(seed[0], seed[1]);
}

// Before any painting a depth filter reads the fresh mask (255, far): at its defaults and with
// each of its presets it blurs the picture, and it asks for a depth map.
TEST(WindowMasks, DepthFiltersBlurBeforeAnyPaintingAtDefaultsAndPresets) {
    for (const char* filter : kDepthFilters) {
        MaskWindow b;
        b.select(filter);
        EXPECT_TRUE(b.hint().startsWith("Selected effect needs a depth map")) << filter;
        // The filter's own defaults; Reset All would also put a fresh mask in place.
        b.window->m_module->globalUndo(true);
        b.window->callDoFilter();
        QApplication::processEvents();
        EXPECT_GT(resultDiff(b), 2.0) << filter << " at its defaults";
        QListWidget* presets = b.window->m_presets->presetList();
        ASSERT_GE(presets->count(), 3) << filter;
        for (int i = 0; i < presets->count(); ++i) {
            emit presets->itemClicked(presets->item(i));
            QApplication::processEvents();
            EXPECT_GT(resultDiff(b), 2.0) << filter << ", preset " << presets->item(i)->text().toStdString();
        }
    }
}

// Mean difference in levels of two pictures of one size.
double meanDiff(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    const cv::Scalar s = cv::mean(d);
    return (s[0] + s[1] + s[2]) / 3;
}

// The same through the host stand-in: a run that applies at once changes the picture, and the
// contact sheet shows what the run gives.
TEST(WindowMasks, DepthFiltersBlurInAHostRunAsOnTheContactSheet) {
    QTemporaryDir dir;
    const std::string user = uniqueChannelUser("masks");
    const std::string in = dir.path().toStdString() + "/in.png", out = dir.path().toStdString() + "/out.png";
    cv::Mat photo(120, 160, CV_8UC3);
    for (int y = 0; y < photo.rows; ++y)
        for (int x = 0; x < photo.cols; ++x)
            photo.at<cv::Vec3b>(y, x) =
                cv::Vec3b((x * 7 + y * 3) % 256, (x * 5) % 256, ((x / 8 + y / 8) % 2) * 255);
    ASSERT_TRUE(cv::imwrite(in, photo));
    for (const char* filter : kDepthFilters) {
        QFile::remove(QString::fromStdString(out));
        // A run that applies at once applies the last used filter.
        QDir().mkpath(dir.path() + "/config/NuvexLabs");
        QFile settings(dir.path() + "/config/NuvexLabs/nuvexvistrel.conf");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QString("[General]\nLastUsedFilterIndex=%1\n")
                           .arg(shippedFilterNames().indexOf(filter))
                           .toUtf8());
        settings.close();
        const RunResult r =
            runProgram({NX_HOST_EXE, "--program", NX_PROGRAM, "--timeout", "120", "--mode", "0", in, out},
                       {{"USER", user},
                        {"HOME", dir.path().toStdString()},
                        {"XDG_CONFIG_HOME", dir.path().toStdString() + "/config"},
                        {"XDG_DATA_HOME", dir.path().toStdString() + "/data"},
                        {"XDG_RUNTIME_DIR", dir.path().toStdString()},
                        {"QT_QPA_PLATFORM", "offscreen"},
                        {"NX_FILTERS_DIR", NX_REAL_FILTERS},
                        {"NX_PRESETS_DIR", dir.path().toStdString() + "/presets"}});
        EXPECT_EQ(r.field("status"), "0") << filter << " " << r.output;
        const cv::Mat result = cv::imread(out);
        ASSERT_EQ(result.size(), photo.size()) << filter;
        EXPECT_GT(meanDiff(result, photo), 2.0) << filter;

        const QString tiles = dir.path() + "/sheet";
        const RunResult sheet =
            runProgram({NX_FILTER_SHEET, "--dec", "1", "--out", tiles.toStdString(), "--filter", filter, in,
                        dir.path().toStdString() + "/sheet.png"},
                       {{"QT_QPA_PLATFORM", "offscreen"}, {"NX_FILTERS_DIR", NX_REAL_FILTERS}});
        EXPECT_EQ(sheet.exitCode, 0) << sheet.output;
        QString tile = filter;
        const cv::Mat shown =
            cv::imread((tiles + "/" + tile.replace(" - ", "_").replace(' ', '_') + ".png").toStdString());
        ASSERT_EQ(shown.size(), photo.size()) << filter;
        EXPECT_LT(meanDiff(shown, result), 1.0) << filter;
    }
    removeChannelFolder(user);
}

// A loaded mask is in use at once: the result is rerun with it and the hint no longer asks for one.
TEST(WindowMasks, LoadMaskRerunsTheResultAndTheHintFollows) {
    MaskWindow b;
    MyMainWindow& w = *b.window;
    b.select("xF Add Vignette - Use Saved Mask");
    ASSERT_TRUE(b.hint().startsWith("No mask yet")) << b.hint().toStdString();
    ASSERT_TRUE(w.m_afterButton->isChecked());
    const QImage before = w.m_viewImages[0]->copy();
    b.prompt.openName = b.halfMaskFile();
    w.doLoadAlpha();
    QApplication::processEvents();
    ASSERT_EQ(b.data().m_alpha_p->pixelIndex(150, 60), 1);
    EXPECT_GT(meanDiff(*w.m_viewImages[0], before), 1.0);
    EXPECT_FALSE(b.hint().startsWith("No mask yet")) << b.hint().toStdString();
}

// The keep and cut hint asks for strokes: the first stroke's release takes it away, as the
// stroke's mask reaches the result.
TEST(WindowMasks, TheFirstStrokeTakesTheNoMaskHintAway) {
    MaskWindow b;
    b.select("xF Add Vignette - Use Saved Mask");
    ASSERT_TRUE(b.hint().startsWith("No mask yet")) << b.hint().toStdString();
    QPoint p0(100, 20), p1(150, 100);
    b.data().drawAlphaLine(p0, p1, 6, 0, 10);
    // The release as the canvas sends it.
    emit b.window->firstCanvas()->starMaskUpdated();
    QApplication::processEvents();
    ASSERT_EQ(b.data().m_alpha_p->pixelIndex(125, 60), 1);
    EXPECT_FALSE(b.hint().startsWith("No mask yet")) << b.hint().toStdString();
}

// Splitting a picture seen whole shows it whole in both views, and the zoom controls say so;
// back in one view the label gives the zoom the picture is shown at. Opening a depth group
// from a zoomed-in view fits both views. The result then fills the second view to its edges.
TEST(WindowViews, BothViewsFitAfterSplittingAndTheResultFillsThem) {
    MaskWindow b(641, 481);
    MyMainWindow& w = *b.window;
    auto labelTells = [&w]() {
        return w.zoomLabel->text() == QString("%1%").arg(w.firstCanvas()->m_zoom * 100, 5, 'f', 1);
    };
    const QRect whole(0, 0, 641, 481);
    auto bothFitWhole = [&w, whole](const char* when) {
        ASSERT_EQ(w.m_viewCount, 2) << when;
        for (NxImage* c : w.shownCanvases()) {
            EXPECT_NEAR(c->m_zoom, c->getFitZoom(), 1e-6) << when;
            EXPECT_EQ(c->getViewImageRect() & whole, whole) << when;
        }
    };
    w.m_splitViewButton->click();
    QApplication::processEvents();
    bothFitWhole("after split");
    EXPECT_TRUE(labelTells()) << w.zoomLabel->text().toStdString();
    EXPECT_TRUE(w.zoomInButton->isEnabled());
    EXPECT_FALSE(w.zoomFitButton->isEnabled());
    w.m_singleViewButton->click();
    QApplication::processEvents();
    EXPECT_NEAR(w.firstCanvas()->m_zoom, w.firstCanvas()->getFitZoom(), 1e-6);
    EXPECT_TRUE(labelTells()) << w.zoomLabel->text().toStdString();

    b.select("Bokeh - Selective");
    w.zoomIn();
    ASSERT_GT(w.firstCanvas()->m_zoom, w.firstCanvas()->getFitZoom());
    w.onFilterUIGroupChanged(w.m_maskToolGroup, true);
    QApplication::processEvents();
    bothFitWhole("after opening the depth group");
    EXPECT_TRUE(labelTells()) << w.zoomLabel->text().toStdString();

    // The result in the second view, not the depth map, up to its last column and row.
    w.m_after2Button->click();
    QApplication::processEvents();
    const QImage& view = *w.m_viewImages[1];
    const int W = view.width(), H = view.height();
    auto step = [&view](int x0, int y0, int x1, int y1) {
        const QRgb p = view.pixel(x0, y0), q = view.pixel(x1, y1);
        return (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                std::abs(qBlue(p) - qBlue(q))) /
               3.0;
    };
    double edge = 0, inside = 0;
    for (int y = 0; y < H - 2; ++y) {
        edge += step(W - 1, y, W - 2, y);
        inside += step(W - 2, y, W - 3, y);
    }
    for (int x = 0; x < W - 2; ++x) {
        edge += step(x, H - 1, x, H - 2);
        inside += step(x, H - 2, x, H - 3);
    }
    EXPECT_LT(edge, 2 * inside + 2 * (W + H)) << "the last column and row differ from the result beside them";
}

// A depth filter's Undo and Redo follow its own map's history however the filter is reached:
// back from a filter without mask tools the panel's Undo is there, and the steps it takes are
// the depth strokes, untouched by the keep and cut strokes painted meanwhile.
TEST(WindowMasks, DepthUndoStepsThroughItsOwnStrokesAfterOtherFilters) {
    MaskWindow b;
    MyMainWindow& w = *b.window;
    auto undoShown = [&w]() {
        NxSmartBrushWidget* panel = w.m_panelHolder->findChild<NxSmartBrushWidget*>();
        return panel && panel->undoButton()->isEnabled();
    };
    b.select("Bokeh - Selective");
    w.onFilterUIGroupChanged(w.m_maskToolGroup, true);
    const QImage seed = b.data().m_trimap_p->copy();
    // A stroke of depth 201 along the middle row, recorded as a stroke end does.
    QPoint d0(20, 60), d1(140, 60);
    w.setBrushValue(201);
    b.data().drawAlphaLine(d0, d1, 2, 3, 9);
    b.data().drawAlphaLine(d0, d1, -1, 3, 9);
    const QImage painted = b.data().m_trimap_p->copy();
    ASSERT_EQ(painted.pixelIndex(80, 60), 201);
    ASSERT_TRUE(undoShown());

    b.select("xF Add Vignette - Use Saved Mask");
    b.keepCut(0, QPoint(10, 60), QPoint(150, 60));
    for (const char* via : {"Lens - Motion", "Bokeh - SLR Lens"}) {
        b.select(via);
        b.select("Bokeh - Selective");
        EXPECT_TRUE(undoShown()) << "back from " << via;
        EXPECT_EQ(*b.data().m_trimap_p, painted) << "back from " << via;
    }
    w.undoTrimapChange();
    EXPECT_EQ(*b.data().m_trimap_p, seed);
    w.redoTrimapChange();
    EXPECT_EQ(*b.data().m_trimap_p, painted);
    // The keep and cut mask is as it was painted.
    b.select("xF Add Vignette - Use Saved Mask");
    EXPECT_EQ(b.data().m_alpha_p->pixelIndex(80, 60), 1);
    EXPECT_EQ(b.data().m_alpha_p->pixelIndex(80, 20), 127);
}

// Reset All on a keep and cut filter clears its strokes for good: the next stroke goes on from
// the reset mask (all KEEP), it does not bring back the strokes painted before.
TEST(WindowMasks, ResetAllClearsKeepAndCutStrokesForGood) {
    MaskWindow b;
    b.select("xF Add Vignette - Use Saved Mask");
    b.keepCut(0, QPoint(10, 20), QPoint(150, 20));
    ASSERT_EQ(b.data().m_alpha_p->pixelIndex(80, 20), 1);
    b.window->doResetAll();
    ASSERT_EQ(b.data().m_alpha_p->pixelIndex(80, 20), 255);
    b.keepCut(0, QPoint(80, 100), QPoint(81, 100), 1);
    EXPECT_EQ(b.data().m_alpha_p->pixelIndex(80, 100), 1);
    EXPECT_EQ(b.data().m_alpha_p->pixelIndex(80, 20), 255);
    EXPECT_EQ(b.data().m_alpha_p->pixelIndex(80, 60), 255);
}

// Save Mask while a filter without mask tools is selected writes the keep and cut mask in place.
TEST(WindowMasks, SaveMaskOnAFilterWithoutMaskToolsWritesTheKeepAndCutMask) {
    MaskWindow b;
    MyMainWindow& w = *b.window;
    b.select("xF Add Vignette - Use Saved Mask");
    b.keepCut(0, QPoint(10, 20), QPoint(150, 20));
    b.keepCut(1, QPoint(10, 100), QPoint(150, 100));
    b.select("Lens - Motion");
    ASSERT_FALSE(w.m_hasMaskTools);
    b.prompt.saveName = b.dir.path() + "/strokes.tiff";
    w.doSaveAlpha();
    const QImage saved(b.prompt.saveName);
    ASSERT_FALSE(saved.isNull());
    // CUT is stored black, KEEP white, the unpainted rest 127.
    EXPECT_EQ(qGray(saved.pixel(80, 20)), 0);
    EXPECT_EQ(qGray(saved.pixel(80, 100)), 255);
    EXPECT_EQ(qGray(saved.pixel(80, 60)), 127);
}

// A mask loaded while a filter without mask tools is selected is the keep and cut mask, with
// strokes painted before or before any keep and cut filter: selecting that filter keeps it,
// and the next stroke goes on from it.
TEST(WindowMasks, AMaskLoadedOnAFilterWithoutMaskToolsIsTheKeepAndCutMask) {
    for (const bool paintedBefore : {false, true}) {
        MaskWindow b;
        MyMainWindow& w = *b.window;
        if (paintedBefore) {
            b.select("xF Add Vignette - Use Saved Mask");
            b.keepCut(0, QPoint(10, 100), QPoint(150, 100));
        }
        b.select("Lens - Motion");
        ASSERT_FALSE(w.m_hasMaskTools);
        b.prompt.openName = b.halfMaskFile();
        w.doLoadAlpha();
        b.select("xF Add Vignette - Use Saved Mask");
        EXPECT_EQ(b.data().m_alpha_p->pixelIndex(40, 60), 255) << paintedBefore;
        EXPECT_EQ(b.data().m_alpha_p->pixelIndex(120, 60), 1) << paintedBefore;
        EXPECT_FALSE(b.hint().startsWith("No mask yet")) << b.hint().toStdString();
        b.keepCut(1, QPoint(150, 60), QPoint(151, 60), 1);
        EXPECT_EQ(b.data().m_alpha_p->pixelIndex(150, 60), 255) << paintedBefore;
        EXPECT_EQ(b.data().m_alpha_p->pixelIndex(120, 20), 1) << paintedBefore;
        EXPECT_EQ(b.data().m_alpha_p->pixelIndex(40, 100), 255) << paintedBefore;
        EXPECT_EQ(b.data().m_alpha_p->pixelIndex(120, 100), 1) << paintedBefore;
    }
}

// ---- one map in the view, the mask file, the filter and the OK result ----

namespace {

// LadyBird.jpg shrunk to 320 x 200: a ladybird on a stem at about (225, 100) before a soft
// background.
const QImage& ladybird() {
    static const QImage photo = QImage("/usr/share/backgrounds/mate/nature/LadyBird.jpg")
                                    .scaled(320, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_RGB32);
    return photo;
}

// The engine holder the program makes before its window: the mask computations run through it.
struct EngineHolder {
    EngineHolder() : saved(gNxLib_p) { gNxLib_p = &holder; }
    ~EngineHolder() { gNxLib_p = saved; }
    NxImProc holder;
    NxImProc* saved;
};

struct PhotoWindow : EngineHolder, MaskWindow {
    PhotoWindow() : MaskWindow(320, 200, &ladybird()) {}
    // A request of the open mask panel, as its buttons and sliders send them.
    void panel(int tool, double value = 0) {
        window->onFilterUISignaled(tool, value, window->m_maskToolGroup, window->m_maskToolParam);
        QApplication::processEvents();
    }
    // A depth stroke as the canvas sends it while the depth group is open: its segment, then the
    // end that computes.
    void depthStroke(int depth, QPoint p0, QPoint p1, int radius) {
        panel(9, depth);
        window->drawAlphaLine(p0, p1, radius, 3, 9);
        window->drawAlphaLine(p1, p1, -2, 3, 9);
        QApplication::processEvents();
    }
    // A keep (1) or cut (0) stroke and its release, as the canvas sends them.
    void keepCutStroke(int code, QPoint p0, QPoint p1, int radius) {
        window->drawAlphaLine(p0, p1, radius, code, 10);
        emit window->firstCanvas()->starMaskUpdated();
        QApplication::processEvents();
    }
    // The photograph OK writes into the host planes.
    std::vector<unsigned short> okResult() {
        window->okClicked();
        QApplication::processEvents();
        EXPECT_EQ(window->resultCode, 0);
        std::vector<unsigned short> all;
        for (const auto& p : planes.planes) all.insert(all.end(), p.begin(), p.end());
        return all;
    }
};

QImage greyMap(int w, int h) {
    QImage m(w, h, QImage::Format_Indexed8);
    m.setColorTable(nxGreyTable());
    return m;
}

// What Save Mask writes, read back as the map it stores (the file keeps 0 and 1 swapped).
QImage savedMap(PhotoWindow& b, const QString& name) {
    b.prompt.saveName = b.dir.path() + "/" + name + ".tiff";
    b.window->doSaveAlpha();
    const QImage file(b.prompt.saveName);
    QImage m = greyMap(file.width(), file.height());
    for (int y = 0; y < file.height(); ++y)
        for (int x = 0; x < file.width(); ++x) {
            const int v = qGray(file.pixel(x, y));
            m.scanLine(y)[x] = uchar(v < 2 ? v ^ 1 : v);
        }
    return m;
}

// The mask the filter read at its last preview run.
QImage filterMap(PhotoWindow& b) {
    const NXPImage* r = b.data().m_previewMask_p;
    QImage m = greyMap(r->width, r->height);
    for (int y = 0; y < r->height; ++y)
        std::memcpy(m.scanLine(y), static_cast<const uchar*>(r->plane[0]) + std::size_t(y) * r->step,
                    r->width);
    return m;
}

// The grey levels a depth map view shows.
QImage shownMap(const QImage& view) {
    QImage m = greyMap(view.width(), view.height());
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x) m.scanLine(y)[x] = uchar(qBlue(view.pixel(x, y)));
    return m;
}

// Pixels in which two maps differ; -1 when their sizes differ.
int differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixelIndex(x, y) != b.pixelIndex(x, y);
    return n;
}

bool panelUndoEnabled(MyMainWindow& w) {
    NxSmartBrushWidget* panel = w.m_panelHolder->findChild<NxSmartBrushWidget*>();
    return panel && panel->undoButton()->isEnabled();
}

// The stroke over the ladybird, painted near (0).
const QPoint kNear0(212, 97), kNear1(238, 103);

// A depth filter's result with its group just opened: the seed.
std::vector<unsigned short> seededResult() {
    PhotoWindow b;
    b.select("Bokeh - Selective");
    b.window->onFilterUIGroupChanged(b.window->m_maskToolGroup, true);
    return b.okResult();
}

}  // namespace

// Undo and Redo of a depth stroke put back the map the filter reads as well as the one drawn, and
// rerun the result: the After view, the mask view, Save Mask, the filter and OK tell one map. No
// undo leads back past the seed.
TEST(WindowMasks, UndoAndRedoOfADepthStrokeReachTheFilter) {
    ASSERT_FALSE(ladybird().isNull());
    PhotoWindow b;
    MyMainWindow& w = *b.window;
    b.select("Bokeh - Selective");
    w.onFilterUIGroupChanged(w.m_maskToolGroup, true);
    ASSERT_EQ(w.m_viewCount, 2);
    const QImage seed = b.data().m_trimap_p->copy();
    w.m_after2Button->click();
    QApplication::processEvents();
    const QImage seedResult = w.m_viewImages[1]->copy();
    b.depthStroke(0, kNear0, kNear1, 6);
    const QImage stroked = b.data().m_trimap_p->copy();
    ASSERT_NE(stroked, seed);
    ASSERT_EQ(differing(filterMap(b), stroked), 0);
    const QImage strokeResult = w.m_viewImages[1]->copy();
    ASSERT_GT(meanDiff(strokeResult, seedResult), 0.0);
    ASSERT_TRUE(panelUndoEnabled(w));

    b.panel(6);
    EXPECT_EQ(meanDiff(*w.m_viewImages[1], seedResult), 0.0) << "the After view after Undo";
    EXPECT_EQ(differing(filterMap(b), seed), 0);
    EXPECT_EQ(differing(savedMap(b, "undone"), seed), 0);
    w.m_maskView2Button->click();
    QApplication::processEvents();
    EXPECT_EQ(differing(shownMap(*w.m_viewImages[1]), seed), 0);

    b.panel(6);
    EXPECT_EQ(differing(shownMap(*w.m_viewImages[1]), seed), 0) << "undo past the seed";
    EXPECT_EQ(differing(savedMap(b, "past"), seed), 0);
    EXPECT_EQ(differing(filterMap(b), seed), 0);

    b.panel(7);
    EXPECT_EQ(differing(shownMap(*w.m_viewImages[1]), stroked), 0) << "redo";
    EXPECT_EQ(differing(savedMap(b, "redone"), stroked), 0);
    EXPECT_EQ(differing(filterMap(b), stroked), 0);
    w.m_after2Button->click();
    QApplication::processEvents();
    EXPECT_EQ(meanDiff(*w.m_viewImages[1], strokeResult), 0.0) << "the After view after Redo";

    // With the After view shown, Undo and Redo rerun it, also after a look at the photograph in
    // the first view.
    int n = 0;
    for (const int step : {6, 7, 6, 7, 6}) {
        w.m_beforeButton->click();
        b.panel(step);
        EXPECT_EQ(meanDiff(*w.m_viewImages[1], step == 6 ? seedResult : strokeResult), 0.0) << "step " << n++;
    }
    EXPECT_TRUE(b.okResult() == seededResult()) << "OK after the stroke was undone";
}

// Reset All with the depth group open seeds the map again as the group's first opening does:
// the mask view, Save Mask and the filter give the seed, the status line says the map was
// cleared, and the next stroke spreads from the seed as on a first opening, up to the OK result.
TEST(WindowMasks, ResetAllWithTheDepthGroupOpenSeedsTheMapAgain) {
    ASSERT_FALSE(ladybird().isNull());
    PhotoWindow first;
    first.select("Bokeh - Selective");
    // The filter's defaults, as after Reset All, before the group's first opening.
    first.window->m_resetAllButton->click();
    first.window->onFilterUIGroupChanged(first.window->m_maskToolGroup, true);
    const QImage seed = first.data().m_trimap_p->copy();
    first.depthStroke(0, kNear0, kNear1, 6);
    const QImage fromSeed = first.data().m_trimap_p->copy();
    const std::vector<unsigned short> fromSeedResult = first.okResult();

    PhotoWindow b;
    MyMainWindow& w = *b.window;
    b.select("Bokeh - Selective");
    w.onFilterUIGroupChanged(w.m_maskToolGroup, true);
    b.depthStroke(230, QPoint(20, 150), QPoint(140, 150), 10);
    ASSERT_TRUE(w.m_maskView2Button->isChecked());
    w.m_resetAllButton->click();
    QApplication::processEvents();
    EXPECT_EQ(differing(shownMap(*w.m_viewImages[1]), seed), 0);
    EXPECT_EQ(differing(savedMap(b, "reset"), seed), 0);
    EXPECT_EQ(differing(filterMap(b), seed), 0);
    EXPECT_EQ(differing(*b.data().m_alpha_p, seed), 0);
    EXPECT_FALSE(b.hint().startsWith("Existing depth map will be used")) << b.hint().toStdString();

    b.depthStroke(0, kNear0, kNear1, 6);
    EXPECT_EQ(differing(shownMap(*w.m_viewImages[1]), fromSeed), 0);
    EXPECT_EQ(differing(savedMap(b, "stroke"), fromSeed), 0);
    EXPECT_EQ(differing(filterMap(b), fromSeed), 0);
    EXPECT_TRUE(b.okResult() == fromSeedResult);
}

// Every keep or cut stroke refreshes the After view, in one view and in two, and the last one
// shows what OK writes. In two views the second view has the Mask view button of the single
// view, and shows the mask as the single view does.
TEST(WindowMasks, KeepAndCutStrokesRefreshTheAfterViewInOneViewAndInTwo) {
    ASSERT_FALSE(ladybird().isNull());
    QImage singleMaskView;
    for (const int views : {1, 2}) {
        PhotoWindow b;
        MyMainWindow& w = *b.window;
        b.select("xF Add Vignette - Use Saved Mask");
        w.onFilterUIGroupChanged(w.m_maskToolGroup, true);
        if (views == 2) {
            w.m_splitViewButton->click();
            QApplication::processEvents();
            ASSERT_EQ(w.m_viewCount, 2);
            w.m_after2Button->click();
            QApplication::processEvents();
        }
        const int after = views - 1;
        ASSERT_EQ(w.m_viewModes[after], 3);
        const struct {
            int code;
            QPoint p0, p1;
        } strokes[] = {{0, {10, 10}, {120, 60}},
                       {1, {300, 190}, {200, 140}},
                       {0, {10, 190}, {120, 140}},
                       {1, {310, 10}, {200, 60}}};
        QImage last = w.m_viewImages[after]->copy();
        int n = 0;
        for (const auto& s : strokes) {
            b.keepCutStroke(s.code, s.p0, s.p1, 8);
            EXPECT_GT(meanDiff(*w.m_viewImages[after], last), 0.0) << views << " views, stroke " << n;
            last = w.m_viewImages[after]->copy();
            // A look at the photograph in the first view between strokes.
            if (views == 2) w.m_beforeButton->click();
            ++n;
        }
        const QImage mask = b.data().m_alpha_p->copy();
        EXPECT_EQ(differing(filterMap(b), mask), 0) << views;
        EXPECT_EQ(differing(savedMap(b, "strokes"), mask), 0) << views;

        QToolButton* maskButton = views == 1 ? w.m_maskViewButton : w.m_maskView2Button;
        ASSERT_NE(maskButton, nullptr) << views;
        EXPECT_FALSE(maskButton->isHidden()) << views;
        maskButton->click();
        QApplication::processEvents();
        if (views == 1)
            singleMaskView = w.m_viewImages[0]->copy();
        else
            EXPECT_EQ(meanDiff(*w.m_viewImages[1], singleMaskView), 0.0);
        (views == 1 ? w.m_afterButton : w.m_after2Button)->click();
        QApplication::processEvents();
        EXPECT_EQ(meanDiff(*w.m_viewImages[after], last), 0.0) << views;

        b.okResult();
        EXPECT_LT(meanDiff(last, *b.data().m_image_p), 0.01)
            << views << " views: the After view is not OK's result";
    }
}

// On a filter without mask tools Load Mask and Save Mask act on the keep and cut mask, before
// any mask filter and after a depth filter: the depth filter keeps its own map, and the keep and
// cut filter shows, saves, reads and applies the loaded mask as when loaded there.
TEST(WindowMasks, LoadAndSaveMaskOnAFilterWithoutMaskToolsActOnTheKeepAndCutMask) {
    ASSERT_FALSE(ladybird().isNull());
    QImage loaded = greyMap(320, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) loaded.scanLine(y)[x] = uchar(x < 160 ? 255 : 1);

    PhotoWindow direct;
    direct.select("xF Add Vignette - Use Saved Mask");
    direct.prompt.openName = direct.halfMaskFile();
    direct.window->doLoadAlpha();
    direct.window->onFilterUIGroupChanged(direct.window->m_maskToolGroup, true);
    direct.window->m_maskViewButton->click();
    QApplication::processEvents();
    const QImage directMaskView = direct.window->m_viewImages[0]->copy();
    const std::vector<unsigned short> directResult = direct.okResult();

    for (const bool depthBefore : {false, true}) {
        PhotoWindow b;
        MyMainWindow& w = *b.window;
        QImage depth;
        if (depthBefore) {
            b.select("Bokeh - Selective");
            w.onFilterUIGroupChanged(w.m_maskToolGroup, true);
            b.depthStroke(0, kNear0, kNear1, 6);
            depth = b.data().m_trimap_p->copy();
        }
        b.select("Lens - Motion");
        ASSERT_FALSE(w.m_hasMaskTools);
        b.prompt.openName = b.halfMaskFile();
        w.doLoadAlpha();
        EXPECT_EQ(differing(savedMap(b, "motion"), loaded), 0) << depthBefore;

        b.select("Bokeh - Selective");
        const QImage map = b.data().m_alpha_p->copy();
        if (depthBefore) {
            EXPECT_EQ(differing(map, depth), 0);
        } else {
            QImage far = greyMap(320, 200);
            far.fill(255);
            EXPECT_EQ(differing(map, far), 0);
            EXPECT_TRUE(b.hint().startsWith("Selected effect needs a depth map")) << b.hint().toStdString();
        }
        EXPECT_EQ(differing(filterMap(b), map), 0) << depthBefore;
        EXPECT_EQ(differing(savedMap(b, "depth"), map), 0) << depthBefore;

        b.select("xF Add Vignette - Use Saved Mask");
        EXPECT_FALSE(b.hint().startsWith("No mask yet")) << b.hint().toStdString();
        EXPECT_EQ(differing(filterMap(b), loaded), 0) << depthBefore;
        EXPECT_EQ(differing(savedMap(b, "keepcut"), loaded), 0) << depthBefore;
        w.onFilterUIGroupChanged(w.m_maskToolGroup, true);
        w.m_maskViewButton->click();
        QApplication::processEvents();
        EXPECT_EQ(meanDiff(*w.m_viewImages[0], directMaskView), 0.0) << depthBefore;
        EXPECT_TRUE(b.okResult() == directResult) << depthBefore;
    }

    // The guide gives the rule.
    QFile file(NXPaths::dataDir() + "/Docs/UsersGuide.html");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(file.readAll()).simplified();
    EXPECT_TRUE(
        guide.contains("Any other effect: the keep and cut mask, whichever effect was selected before."));
    EXPECT_TRUE(guide.contains("a depth effect never takes a keep and cut mask as its map"));
}

// Apply changes the image under both kinds of mask: neither history leads back to a state of
// the image before it.
TEST(WindowMasks, ApplyClearsTheHistoryOfBothKindsOfMask) {
    ASSERT_FALSE(ladybird().isNull());
    for (const bool depthInPlace : {true, false}) {
        PhotoWindow b;
        MyMainWindow& w = *b.window;
        b.select("Bokeh - Selective");
        w.onFilterUIGroupChanged(w.m_maskToolGroup, true);
        b.depthStroke(0, kNear0, kNear1, 6);
        const QImage stroked = b.data().m_trimap_p->copy();
        ASSERT_TRUE(panelUndoEnabled(w));
        if (!depthInPlace) b.select("xF Add Vignette - Use Saved Mask");
        w.m_applyButton->click();
        QApplication::processEvents();
        if (!depthInPlace) {
            b.select("Bokeh - Selective");
            w.onFilterUIGroupChanged(w.m_maskToolGroup, true);
        }
        EXPECT_FALSE(panelUndoEnabled(w)) << depthInPlace;
        b.panel(6);
        EXPECT_EQ(differing(*b.data().m_trimap_p, stroked), 0) << depthInPlace;
        EXPECT_EQ(differing(*b.data().m_alpha_p, stroked), 0) << depthInPlace;
    }
}

// A result made while the view shows the photograph or a mask waits for the After view: a
// preset clicked then lights After and shows its result there, and a mask view is never painted
// over.
TEST(WindowViews, AResultShowsOnlyInAnAfterView) {
    MaskWindow b;
    MyMainWindow& w = *b.window;
    b.select("Bokeh - Selective");
    w.m_beforeButton->click();
    QApplication::processEvents();
    ASSERT_EQ(meanDiff(*w.m_viewImages[0], *b.data().m_image_p), 0.0);
    QListWidget* presets = w.m_presets->presetList();
    ASSERT_GE(presets->count(), 2);
    emit presets->itemClicked(presets->item(1));
    QApplication::processEvents();
    EXPECT_TRUE(w.m_afterButton->isChecked());
    const QImage shown = w.m_viewImages[0]->copy();
    EXPECT_GT(meanDiff(shown, *b.data().m_image_p), 1.0);
    w.callDoFilter();
    QApplication::processEvents();
    EXPECT_EQ(meanDiff(shown, *w.m_viewImages[0]), 0.0);

    // A rerun, as after a slider move, with the depth map beside the photograph.
    w.onFilterUIGroupChanged(w.m_maskToolGroup, true);
    ASSERT_TRUE(w.m_maskView2Button->isChecked());
    const QImage map = b.data().m_trimap_p->copy();
    w.callDoFilter();
    QApplication::processEvents();
    QImage shownMap(map.size(), QImage::Format_Indexed8);
    shownMap.setColorTable(nxGreyTable());
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x) shownMap.setPixel(x, y, qBlue(w.m_viewImages[1]->pixel(x, y)));
    EXPECT_EQ(shownMap, map);
    EXPECT_EQ(meanDiff(*w.m_viewImages[0], *b.data().m_image_p), 0.0);
}
