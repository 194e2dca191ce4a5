#pragma once
// Stand-ins for the filter module, the window and the prompt in the window's tests.
#include <functional>
#include <vector>

#include <QFile>
#include <QSettings>
#include <QStringList>

#include "MyImageData.h"
#include "NXFilterLoader.h"
#include "NXPrompt.h"
#include "NxMaskOps.h"

// Writes a filter script scrambled as the program reads it; false when it cannot be written.
inline bool writeFilterScript(const QString& path, const QString& plain) {
    QFile f(path);
    const QByteArray bytes = NXFilterLoader::encryptDecrypt(plain).toLatin1();
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class FakeModule : public NXFilterModuleInterace {
public:
    int setupFilter(QFileInfo) override { return 1; }
    int doFilter(QFileInfo) override {
        ++runs;
        if (onRun) onRun();
        return result;
    }
    QMap<QString, NXFilterParamGroup*> uiGroups() override { return groups; }
    QMap<QString, NXFilterParamGroup*> uiGroupsSnapshot() override {
        QMap<QString, NXFilterParamGroup*> copy;
        for (auto it = groups.begin(); it != groups.end(); ++it)
            copy[it.key()] = new NXFilterParamGroup(*it.value());
        return copy;
    }
    QMap<QString, QFileInfo> getFilterMap() override { return {}; }
    void updateParamValue(QString g, QString p, double v) override {
        calls << QString("%1|%2|%3").arg(g, p).arg(v);
    }
    void updateParamValue(QString g, QString p, int id, double v) override {
        calls << QString("%1|%2|%3|%4").arg(g, p).arg(id).arg(v);
    }
    void updateParamValue(QString g, QString p, QString v) override {
        calls << QString("%1|%2|%3").arg(g, p, v);
    }
    void setupImageIO(QVector<NXPImage*> i, QVector<NXPImage*> m, QVector<NXPImage*> o) override {
        images = i;
        masks = m;
        outputs = o;
        ++setups;
    }
    NXFilterInfo filterInfo() override { return info; }
    void getFilterUI(QFrame*, QVBoxLayout*, int) override {}
    void updateUIGroups(QMap<QString, NXFilterParamGroup*> g) override {
        for (auto it = g.begin(); it != g.end(); ++it)
            if (groups.contains(it.key())) *groups[it.key()] = *it.value();
    }
    QString getParamType(QString g, QString p) override {
        if (!groups.contains(g)) return "mismatch";
        for (const auto& d : groups[g]->params)
            if (d.name == p) return d.type;
        return "mismatch";
    }
    void setProgressBar(NXProgress*) override {}
    void setMaskQImage(QImage*, QString) override {}

    int result = 1;
    int runs = 0, setups = 0;
    std::function<void()> onRun;
    QVector<NXPImage*> images, masks, outputs;
    QMap<QString, NXFilterParamGroup*> groups;
    QStringList calls;
    NXFilterInfo info;
};

class FakeHost : public NxImageDataHost {
public:
    QWidget* hostWidget() override { return nullptr; }
    QImage* getViewImagePtr() override { return view; }
    void repaintResult(QRect&, QImage*) override { ++repaints; }
    QFileInfo currentFilterFileInfo() override { return QFileInfo(); }
    QString currentFilterNameText() override { return QString(); }
    void updateFEWithPresetParams(PresetItem*) override {}
    void doProgressProc(long, long) override { ++progress; }
    QImage* view = nullptr;
    int repaints = 0, progress = 0;
};

// Answers every box and records what it was asked.
class RecordingPrompt : public NXPrompt {
public:
    RecordingPrompt() { NXPrompt::install(this); }
    ~RecordingPrompt() override { NXPrompt::install(nullptr); }
    void message(Kind, const QString& t, const QString& x) override { texts << t + "|" + x; }
    QString openFileName(const QString&, const QString&, const QString&) override { return openName; }
    QString saveFileName(const QString& caption, const QString& path, const QString&) override {
        saveAsked << caption + "|" + path;
        return saveNames.isEmpty() ? saveName : saveNames.takeFirst();
    }
    // Records the box and its buttons ("A/B@default"); answers from choose, else Cancel.
    int choice(const QString& t, const QString& x, const QStringList& actions, int def) override {
        texts << t + "|" + x;
        choices << actions.join("/") + "@" + QString::number(def);
        return choose.isEmpty() ? -1 : choose.takeFirst();
    }
    void richMessage(Kind, const QString& t, const QString& html) override { texts << t + "|" + html; }
    bool richQuestion(const QString&, const QString& html) override {
        texts << html;
        return answer;
    }
    // A notice comes as a message titled with its text; a Yes/No box is recorded the same way.
    bool confirm(const QString& t, const QString& x, const QString&, bool) override {
        texts << t + "|" + x;
        return answer;
    }
    QColor pickColor(const QColor&, const QString&) override { return picked; }
    int runDialog(QDialog* d) override {
        if (onDialog) return onDialog(d);
        return 0;
    }
    QStringList texts;
    // The save dialog answers from saveNames in turn, then with saveName.
    QString openName, saveName;
    QStringList saveNames;
    QStringList saveAsked, choices;
    QList<int> choose;
    bool answer = false;
    QColor picked;
    std::function<int(QDialog*)> onDialog;
};

// Puts the engine's mask table back after a test replaced entries.
struct MaskOpsGuard {
    NxMaskOps saved = nxMaskOps();
    ~MaskOpsGuard() { nxMaskOps() = saved; }
};

// A fresh settings store for one test.
struct SettingsGuard {
    SettingsGuard() { QSettings().clear(); }
    ~SettingsGuard() { QSettings().clear(); }
};

// Three 16-bit planes with a ramp, 15-bit values.
struct HostPlanes {
    HostPlanes(int w, int h) : width(w), height(h) {
        for (auto& p : planes) p.assign(std::size_t(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    planes[c][std::size_t(y) * w + x] =
                        static_cast<unsigned short>(((x * 7 + y * 3 + c * 50) % 256) * 128);
    }
    // The planes of a photograph of the planes' size: red, green and blue on the 15-bit scale.
    void paint(const QImage& photo) {
        for (int y = 0; y < height && y < photo.height(); ++y)
            for (int x = 0; x < width && x < photo.width(); ++x) {
                const QRgb v = photo.pixel(x, y);
                const int rgb[3] = {qRed(v), qGreen(v), qBlue(v)};
                for (int c = 0; c < 3; ++c)
                    planes[c][std::size_t(y) * width + x] = static_cast<unsigned short>(rgb[c] * 128);
            }
    }
    unsigned char* p(int c) { return reinterpret_cast<unsigned char*>(planes[c].data()); }
    int width, height;
    std::vector<unsigned short> planes[3];
};
