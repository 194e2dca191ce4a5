#pragma once
// Fixtures shared by the filter engine tests: a prompt that records instead of blocking,
// scrambled script folders, the fake plug-in folder and engine-allocated image records.

#include <gtest/gtest.h>

#include <QColor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSlider>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <functional>
#include <memory>

#include "FakeEffectPlugin.h"
#include "NXFilterLoader.h"
#include "NXFiltersAndEffectsModule.h"
#include "NXPrompt.h"
#include "NxSlider.h"
#include "nxeffects.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

struct PromptRecord {
    PromptRecord(NXPrompt::Kind k = NXPrompt::Information, const QString& ti = QString(),
                 const QString& te = QString(), const QString& c = QStringLiteral("message"),
                 const QString& d = QString())
        : kind(k), title(ti), text(te), call(c), detail(d) {}
    NXPrompt::Kind kind;
    QString title;
    QString text;
    // Which prompt call: "message", "openFileName", "confirm", "saveFileName",
    // "existingDirectory", "richMessage", "richQuestion", "about", "pickColor", "runDialog".
    QString call;
    QString detail;  // folder, path or filter of a file dialog
};

// Records every prompt instead of showing it. Answers are scripted: each queue is taken from
// the front, and an empty queue answers no / cancel; a handler, when set, answers instead.
class RecordingPrompt : public NXPrompt {
public:
    RecordingPrompt() { NXPrompt::install(this); }
    ~RecordingPrompt() override { NXPrompt::install(nullptr); }
    void message(Kind kind, const QString& title, const QString& text) override {
        add(kind, title, text, QStringLiteral("message"));
    }
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override {
        add(Information, caption, QString(), QStringLiteral("openFileName"), folder + "|" + filter);
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    }
    bool confirm(const QString& text, const QString& informative, const QString&, bool) override {
        add(Information, text, informative, QStringLiteral("confirm"));
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    QString saveFileName(const QString& caption, const QString& path, const QString& filter) override {
        add(Information, caption, QString(), QStringLiteral("saveFileName"), path + "|" + filter);
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    }
    QString existingDirectory(const QString& caption, const QString& folder) override {
        add(Information, caption, QString(), QStringLiteral("existingDirectory"), folder);
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    }
    void richMessage(Kind kind, const QString& title, const QString& html) override {
        add(kind, title, html, QStringLiteral("richMessage"));
    }
    bool richQuestion(const QString& title, const QString& html) override {
        add(Information, title, html, QStringLiteral("richQuestion"));
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    void about(const QString& title, const QString& html) override {
        add(Information, title, html, QStringLiteral("about"));
    }
    QColor pickColor(const QColor& initial, const QString& title) override {
        add(Information, title, initial.name(), QStringLiteral("pickColor"));
        if (colorHandler) return colorHandler(initial);
        return colors.isEmpty() ? QColor() : colors.takeFirst();
    }
    int runDialog(QDialog* dialog) override {
        add(Information, dialog ? dialog->windowTitle() : QString(), QString(), QStringLiteral("runDialog"));
        return dialogHandler ? dialogHandler(dialog) : 0;
    }
    // Only the records of one call, in order.
    QVector<PromptRecord> callsOf(const QString& call) const {
        QVector<PromptRecord> out;
        for (const PromptRecord& r : records)
            if (r.call == call) out.append(r);
        return out;
    }

    void add(Kind kind, const QString& title, const QString& text, const QString& call,
             const QString& detail = QString()) {
        records.append(PromptRecord(kind, title, text, call, detail));
    }

    QVector<PromptRecord> records;
    QList<bool> answers;    // confirm, richQuestion
    QStringList fileNames;  // openFileName, saveFileName, existingDirectory
    QList<QColor> colors;   // pickColor
    std::function<QColor(const QColor&)> colorHandler;
    std::function<int(QDialog*)> dialogHandler;  // QDialog::Accepted or Rejected
};

// The user drags a labelled slider's handle to a position and lets it go.
inline void dragSlider(NxSlider* s, int position) {
    QSlider* q = s->findChild<QSlider*>();
    q->setSliderDown(true);
    q->setSliderPosition(position);
    q->setSliderDown(false);
}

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
