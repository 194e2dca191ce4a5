// What a user meets first: the After view at start, the keep and cut mask in a mask file, the
// window's keys after a click in a list, the hints of the status line and the depth label.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

#include "MyMainWindow.h"
#include "NxPresets.h"
#include "NxSlider.h"
#include "NxSmartBrushWidget.h"
#include "PresetItem.h"
#include "windowbench.h"

namespace {

// Share of sampled pixels where the first view differs from the photograph.
double changedShare(MyMainWindow& w) {
    const QImage* source = w.m_imageData->m_image_p;
    const QImage* view = w.m_viewImages[0];
    int changed = 0, all = 0;
    for (int y = 0; y < source->height(); y += 7)
        for (int x = 0; x < source->width(); x += 5, ++all)
            changed += view->pixel(x, y) != source->pixel(x, y);
    return double(changed) / all;
}

int rowOf(MyMainWindow& w, const QString& name) {
    const QList<QListWidgetItem*> rows = w.filterList->findItems(name, Qt::MatchExactly);
    return rows.isEmpty() ? -1 : w.filterList->row(rows.first());
}

}  // namespace

// The After view is lit from the start, so it must show the last used filter's result and not
// the photograph; the filter list stays where the last used filter put it.
TEST(WindowStart, TheFirstAfterViewShowsTheLastUsedFiltersResult) {
    WindowBench b(160, 120, 0);  // "Filter - Warmth" brightens every pixel
    MyMainWindow& w = *b.window;
    EXPECT_EQ(changedShare(w), 0.0);
    ASSERT_TRUE(w.doPreProcessing(1));
    EXPECT_EQ(w.m_currentFilterName, "Filter - Warmth");
    EXPECT_TRUE(w.m_afterButton->isChecked());
    EXPECT_GT(changedShare(w), 0.9);
    EXPECT_EQ(w.m_imageData->m_viewMode, 3);
}
