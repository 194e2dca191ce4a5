#pragma once
// Fixtures shared by the filter engine tests: a prompt that records instead of blocking,
// scrambled script folders, the fake plug-in folder and engine-allocated image records.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <memory>

#include "FakeEffectPlugin.h"
#include "NXFilterLoader.h"
#include "NXFiltersAndEffectsModule.h"
#include "NXPrompt.h"
#include "nxeffects.h"

struct PromptRecord {
    NXPrompt::Kind kind;
    QString title;
    QString text;
};

class RecordingPrompt : public NXPrompt {
public:
    RecordingPrompt() { NXPrompt::install(this); }
    ~RecordingPrompt() override { NXPrompt::install(nullptr); }
    void message(Kind kind, const QString& title, const QString& text) override {
        records.append({kind, title, text});
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return QString(); }
    QVector<PromptRecord> records;
};

// Writes a script scrambled, as the build stores it, at path (relative to dir, folders made).
inline QString writeScript(const QString& dir, const QString& relPath, const QString& plain) {
    const QString path = dir + "/" + relPath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(NXFilterLoader::encryptDecrypt(plain).toLatin1());
    return QFileInfo(path).absoluteFilePath();
}

// One copy of the fake plug-in for the whole test process, in a folder of its own.
inline QString fakePluginsDir() {
    static QTemporaryDir dir;
    static bool copied = false;
    if (!copied) {
        QFile::copy(QStringLiteral(FAKE_PLUGIN_PATH), dir.path() + "/libfakeeffectplugin.so");
        copied = true;
    }
    return dir.path();
}

inline FakeLog* fakeLogOf(const QString& pluginFile) {
    QLibrary lib(pluginFile);
    auto fn = reinterpret_cast<FakeLog* (*)()>(lib.resolve("fakePluginLog"));
    return fn ? fn() : nullptr;
}

inline FakeLog* fakeLog() { return fakeLogOf(fakePluginsDir() + "/libfakeeffectplugin.so"); }

inline void resetFakeLog() {
    FakeLog* log = fakeLog();
    ASSERT_NE(log, nullptr);
    *log = FakeLog();
}

// An image record whose planes the engine allocates and releases.
class TestImage {
public:
    TestImage(int type, int w, int h, int planes, int value = 0) : m_img() {
        nxNXPImageReAlloc(&m_img, type, w, h, planes);
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) set(p, x, y, value);
    }
    ~TestImage() { nxNXPImageReAlloc(&m_img, m_img.type ? m_img.type : IMTYPE_16S, 0, 0, 0); }
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    NXPImage* get() { return &m_img; }
    int at(int p, int x, int y) const {
        const unsigned char* row = static_cast<const unsigned char*>(m_img.plane[p]) + long(y) * m_img.step;
        return m_img.type == IMTYPE_8U ? row[x] : reinterpret_cast<const short*>(row)[x];
    }
    void set(int p, int x, int y, int v) {
        unsigned char* row = static_cast<unsigned char*>(m_img.plane[p]) + long(y) * m_img.step;
        if (m_img.type == IMTYPE_8U)
            row[x] = static_cast<unsigned char>(v);
        else
            reinterpret_cast<short*>(row)[x] = static_cast<short>(v);
    }

private:
    NXPImage m_img;
};

// A module over a temporary filters folder and the fake plug-in; scripts are added before
// the module is made, and filter files are set up by name.
class ModuleFixture : public ::testing::Test {
protected:
    void SetUp() override { resetFakeLog(); }

    QString addScript(const QString& relPath, const QString& plain) {
        return writeScript(m_filters.path(), relPath, plain);
    }
    NXFiltersAndEffectsModule* makeModule(const QString& pluginsDir = fakePluginsDir()) {
        m_module.reset(new NXFiltersAndEffectsModule(nullptr, m_filters.path(), pluginsDir,
                                                     QStringLiteral("/masks"), nullptr));
        return m_module.get();
    }
    // Makes the module, sets up the named filter and checks that it came up.
    NXFiltersAndEffectsModule* setUpFilter(const QString& name) {
        NXFiltersAndEffectsModule* m = m_module ? m_module.get() : makeModule();
        const QFileInfo file = m->getFilterMap().value(name);
        EXPECT_TRUE(file.exists()) << name.toStdString();
        EXPECT_EQ(m->setupFilter(file), 1);
        return m;
    }
    void setImages(TestImage* in, TestImage* mask, TestImage* out) {
        m_module->setupImageIO({in->get()}, {mask->get()}, {out->get()});
    }

    RecordingPrompt m_prompt;
    QTemporaryDir m_filters;
    std::unique_ptr<NXFiltersAndEffectsModule> m_module;
};
