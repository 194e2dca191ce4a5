/*
 * Gives the filter tests their photographs, picture comparisons, preset loading and slider list.
 * The two meanAbsDiff overloads and largestTileDiff all end in the rectangle version, so
 * whole-picture and per-tile figures are on the same scale.
 */
#include "filterlooktools.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>

#include <QDir>

#include "NXFiltersAndEffectsModule.h"
#include "nxpaths.h"
#include "NxPresets.h"
#include "PresetReader.h"

const char* const kLadyBirdPath = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";

cv::Mat ladyBirdPhoto() {
    // Read from disk once. Copies of a cv::Mat share their pixels, so a caller that wants to
    // change the photograph must clone it first.
    static const cv::Mat photo = cv::imread(kLadyBirdPath, cv::IMREAD_COLOR);
    return photo;
}

const char* const kDunePath = "/usr/share/backgrounds/mate/nature/Dune.jpg";

cv::Mat dunePhoto() {
    static const cv::Mat photo = cv::imread(kDunePath, cv::IMREAD_COLOR);
    return photo;
}

double meanAbsDiff(const cv::Mat& a, const cv::Mat& b, const cv::Rect& r) {
    cv::Mat d;
    cv::absdiff(a(r), b(r), d);
    const cv::Scalar s = cv::mean(d);
    // Channel means of 3, 0 and 6 levels give 3.
    return (s[0] + s[1] + s[2]) / 3.0;
}

double meanAbsDiff(const cv::Mat& a, const cv::Mat& b) {
    return meanAbsDiff(a, b, cv::Rect(0, 0, a.cols, a.rows));
}

double largestTileDiff(const cv::Mat& a, const cv::Mat& b, int n) {
    double worst = 0.0;
    for (int ty = 0; ty < n; ++ty)
        for (int tx = 0; tx < n; ++tx) {
            // Neighbouring tiles share a bound, so the grid has no gaps: width 10 in 8 tiles puts
            // tile 3 at columns 3 to 4. With width 4, tile 0 runs from 0 to 0 and is skipped
            // below.
            const int x0 = a.cols * tx / n, x1 = a.cols * (tx + 1) / n;
            const int y0 = a.rows * ty / n, y1 = a.rows * (ty + 1) / n;
            if (x1 > x0 && y1 > y0)
                worst = std::max(worst, meanAbsDiff(a, b, cv::Rect(x0, y0, x1 - x0, y1 - y0)));
        }
    return worst;
}

QStringList readBundledPresets(const QString& filter, NxPresets& panel) {
    const QString folder = NxPresets::filterPresetsFolder(NXPaths::presetsDir(), filter);
    PresetReader reader("NuvexVistrel", filter, &panel);
    QStringList failed;
    for (const QString& file : QDir(folder).entryList({"*.nxp"}, QDir::Files, QDir::Name))
        if (reader.readFile(folder + "/" + file) != 1) failed << file;
    return failed;
}

std::vector<SliderRef> filterSliders(NXFiltersAndEffectsModule* module) {
    std::vector<SliderRef> out;
    const QMap<QString, NXFilterParamGroup*> groups = module->uiGroups();
    // QMap walks its keys in text order, so a group starting with "10" comes before one starting
    // with "2".
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g)
        for (const NXFilterParamDetails& d : g.value()->params)
            if (d.type == "slider") out.push_back({g.key(), d});
    return out;
}
