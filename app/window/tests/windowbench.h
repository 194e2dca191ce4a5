#pragma once
// A main window over a small host image with the window tests' filters (or the shipped ones).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QVariantMap>
#include <cstring>
#include <memory>

#include "MyMainWindow.h"
#include "NXFiltersAndEffectsModule.h"
#include "windowfakes.h"

// The shipped filters that read a picked centre: the group and parameter a pick writes.
struct CentreFilter {
    const char* filter;
    const char* group;
    const char* param;
};
inline constexpr CentreFilter kCentreFilters[] = {
    {"Lens - Creative Blur", "1Creative Blur Adjustments", "Effect Center"},
    {"Lens - Dual Focus", "1Dual Focus Adjustments", "Next Focus Pt"}};

struct WindowBench {
    // storedRow -1000: no stored filter row. stored: further settings written before the window.
    // photo: the host image instead of the ramp, of the window's size.
    WindowBench(int w = 640, int h = 480, int storedRow = -1000, const QVariantMap& stored = {},
                const QByteArray& filters = NX_WINDOW_TEST_FILTERS, const QImage* photo = nullptr)
        : planes(w, h) {
        if (photo) planes.paint(*photo);
        if (storedRow != -1000) QSettings().setValue("LastUsedFilterIndex", storedRow);
        for (auto it = stored.begin(); it != stored.end(); ++it) QSettings().setValue(it.key(), it.value());
        qputenv("NX_FILTERS_DIR", filters);
        qputenv("NX_PLUGINS_DIR", NX_PLUGINS_BUILD_DIR);
        qputenv("NX_PRESETS_DIR", dir.path().toUtf8() + "/presets");
        qputenv("NX_USER_PRESETS_DIR", dir.path().toUtf8() + "/user");
        qputenv("NX_USER_MASKS_DIR", dir.path().toUtf8() + "/masks");
        std::memset(&record, 0, sizeof(record));
        window.reset(new MyMainWindow(planes.p(0), planes.p(1), planes.p(2), 2 * w, w, h, 0x10, &record));
        if (!stored.contains("geometry")) window->resize(1400, 900);
    }
    ~WindowBench() { qputenv("NX_FILTERS_DIR", NX_WINDOW_TEST_FILTERS); }
    SettingsGuard settings;
    RecordingPrompt prompt;
    QTemporaryDir dir;
    HostPlanes planes;
    piParam record;
    std::unique_ptr<MyMainWindow> window;
};

// The window and its image data on a stand-in module.
struct FakeBench : WindowBench {
    FakeBench() {
        window->m_filterModule = &module;
        window->m_imageData->setModule(&module);
    }
    ~FakeBench() {
        window->m_imageData->setModule(window->m_module);
        window->m_filterModule = window->m_module;
    }
    // Runs that leave an output the engine cannot turn into a picture (two planes).
    void unconvertibleOutput() {
        module.onRun = [this]() {
            NXPImage* out = module.outputs.value(0);
            ASSERT_NE(out, nullptr);
            out->numPlane = 2;
            out->width = 8;
            out->height = 8;
        };
    }
    void emptyOutput() {
        NXPImage* out = window->m_imageData->m_previewOut_p;
        out->numPlane = 0;
        out->width = 0;
        out->height = 0;
    }
    bool reported() const { return prompt.texts.filter("Image Proc Error").size() == 1; }
    FakeModule module;
};
