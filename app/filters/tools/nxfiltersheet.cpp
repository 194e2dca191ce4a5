// nxfiltersheet [--dec N] [--tile W] [--out DIR] [--filter NAME]... [--mask FILE] [--presets]
//               [--set "GROUPKEY/PARAM=VALUE"]... PHOTO SHEET.png
// Runs every shipped filter (or the named ones) with its defaults on the photograph and writes
// a labelled contact sheet of the results beside the original; with --out each result is also
// written on its own. --set changes a value before the run, as the host's values do (group key
// as "1Bokeh Adjustments", a number or a text). --presets adds, in a row a filter, each of its
// bundled presets applied as the window applies them. Exit code 1 when a filter did not return 1.
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "NXFilterHarness.h"
#include "NXFiltersAndEffectsModule.h"
#include "NxPresets.h"
#include "PresetItem.h"
#include "PresetReader.h"
#include "nxpaths.h"

namespace {

cv::Mat tileOf(const cv::Mat& img, int tileW, const QString& label, bool failed) {
    const int imgH = img.empty() ? tileW * 10 / 16 : img.rows * tileW / img.cols;
    const int labelH = 22;
    cv::Mat tile(imgH + labelH, tileW, CV_8UC3, cv::Scalar(40, 40, 40));
    if (!img.empty()) {
        cv::Mat scaled;
        cv::resize(img, scaled, cv::Size(tileW, imgH), 0, 0, cv::INTER_AREA);
        scaled.copyTo(tile(cv::Rect(0, 0, tileW, imgH)));
    }
    const cv::Scalar colour = failed ? cv::Scalar(80, 80, 255) : cv::Scalar(235, 235, 235);
    cv::putText(tile, label.toStdString(), cv::Point(4, imgH + 16), cv::FONT_HERSHEY_SIMPLEX, 0.42, colour, 1,
                cv::LINE_AA);
    return tile;
}

QString fileNameOf(const QString& filter) {
    QString s = filter;
    s.replace(QRegExp("[^A-Za-z0-9]+"), "_");
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int dec = 4, tileW = 320;
    QString outDir, maskFile;
    bool presets = false;
    QStringList only, positional, sets;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == "--dec" && i + 1 < args.size())
            dec = args[++i].toInt();
        else if (a == "--tile" && i + 1 < args.size())
            tileW = args[++i].toInt();
        else if (a == "--out" && i + 1 < args.size())
            outDir = args[++i];
        else if (a == "--filter" && i + 1 < args.size())
            only << args[++i];
        else if (a == "--set" && i + 1 < args.size())
            sets << args[++i];
        else if (a == "--mask" && i + 1 < args.size())
            maskFile = args[++i];
        else if (a == "--presets")
            presets = true;
        else
            positional << a;
    }
    if (positional.size() != 2 || dec < 1 || tileW < 64) {
        std::fprintf(stderr,
                     "usage: nxfiltersheet [--dec N] [--tile W] [--out DIR] [--filter NAME]... [--mask FILE] "
                     "[--presets] [--set GROUPKEY/PARAM=VALUE]... PHOTO SHEET.png\n");
        return 2;
    }
    const cv::Mat photo = cv::imread(positional[0].toStdString(), cv::IMREAD_COLOR);
    if (photo.empty()) {
        std::fprintf(stderr, "nxfiltersheet: cannot read %s\n", qPrintable(positional[0]));
        return 2;
    }
    cv::Mat mask;
    if (!maskFile.isEmpty()) {
        mask = cv::imread(maskFile.toStdString(), cv::IMREAD_GRAYSCALE);
        if (mask.empty()) {
            std::fprintf(stderr, "nxfiltersheet: cannot read %s\n", qPrintable(maskFile));
            return 2;
        }
    }
    if (!outDir.isEmpty()) QDir().mkpath(outDir);

    NXFilterHarness harness(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    const QStringList names = only.isEmpty() ? harness.filterNames() : only;
    // Without --mask each filter gets the mask a fresh window hands it, so that the sheet shows
    // what the window and a host run show: an unpainted keep and cut mask (127) for a filter
    // painted with those brushes, the far mask of a fresh start (255) for every other.
    auto maskFor = [&]() {
        if (!mask.empty()) return mask;
        int value = 255;
        for (const NXFilterParamGroup* g : harness.module()->uiGroups())
            if (g)
                for (const NXFilterParamDetails& d : g->params)
                    if (d.type == "masktools") value = 127;
        return cv::Mat(photo.rows, photo.cols, CV_8UC1, cv::Scalar(value));
    };
    std::vector<cv::Mat> tiles;
    cv::Mat preview;
    int failures = 0;
    // Each filter's row in presets mode: its defaults, then its bundled presets.
    const int presetCols = 4;
    auto addTile = [&](const NXHarnessResult& r, const QString& label, const QString& file) {
        if (preview.empty()) preview = r.input;
        const bool ok = r.status == 1 && !r.output.empty();
        if (!ok) ++failures;
        std::printf("%-48s %d\n", qPrintable(label), r.status);
        tiles.push_back(
            tileOf(r.output, tileW, ok ? label : label + QString(" (status %1)").arg(r.status), !ok));
        if (!outDir.isEmpty() && ok)
            cv::imwrite((outDir + "/" + fileNameOf(file) + ".png").toStdString(), r.output);
    };
    for (const QString& name : names) {
        NXHarnessResult r;
        r.status = harness.setup(name);
        if (r.status == 1) {
            for (const QString& set : sets) {
                const int slash = set.indexOf('/'), eq = set.indexOf('=', slash);
                if (slash < 0 || eq < 0) continue;
                const QString group = set.left(slash), param = set.mid(slash + 1, eq - slash - 1);
                bool number = false;
                const double v = set.mid(eq + 1).toDouble(&number);
                if (number)
                    harness.module()->updateParamValue(group, param, v);
                else
                    harness.module()->updateParamValue(group, param, set.mid(eq + 1));
            }
            r = harness.rerun(photo, dec, maskFor());
        }
        addTile(r, name, name);
        if (!presets) continue;
        NxPresets panel(nullptr, nullptr);
        const QString folder = NxPresets::filterPresetsFolder(NXPaths::presetsDir(), name);
        PresetReader reader("NuvexVistrel", name, &panel);
        for (const QString& file : QDir(folder).entryList({"*.nxp"}, QDir::Files, QDir::Name))
            reader.readFile(folder + "/" + file);
        const int count = panel.presetList()->count();
        for (int i = 0; i < count; ++i) {
            const auto* item = static_cast<PresetItem*>(panel.presetList()->item(i));
            NXHarnessResult p;
            p.status = harness.setup(name);
            if (p.status == 1) {
                nxApplyPresetValues(item, harness.module());
                p = harness.rerun(photo, dec, maskFor());
            }
            addTile(p, name + ": " + item->m_name, name + " " + item->m_name);
        }
        for (int i = 1 + count; i % presetCols != 0; ++i) tiles.push_back(cv::Mat());
    }
    tiles.insert(tiles.begin(), tileOf(preview.empty() ? photo : preview, tileW, "Original", false));
    if (presets)  // the original on a row of its own
        tiles.insert(tiles.begin() + 1, presetCols - 1, cv::Mat());

    const int cols = presets ? presetCols : std::min<int>(6, static_cast<int>(tiles.size()));
    const int rows = (static_cast<int>(tiles.size()) + cols - 1) / cols;
    int tileH = 0;
    for (const cv::Mat& t : tiles) tileH = std::max(tileH, t.rows);
    const int gap = 4;
    cv::Mat sheet(rows * (tileH + gap) + gap, cols * (tileW + gap) + gap, CV_8UC3, cv::Scalar(20, 20, 20));
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (tiles[i].empty()) continue;
        const int c = static_cast<int>(i) % cols, r = static_cast<int>(i) / cols;
        tiles[i].copyTo(
            sheet(cv::Rect(gap + c * (tileW + gap), gap + r * (tileH + gap), tileW, tiles[i].rows)));
    }
    if (!cv::imwrite(positional[1].toStdString(), sheet)) {
        std::fprintf(stderr, "nxfiltersheet: cannot write %s\n", qPrintable(positional[1]));
        return 2;
    }
    return failures ? 1 : 0;
}
