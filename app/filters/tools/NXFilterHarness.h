#pragma once
// Runs the shipped filters through the filters-and-effects module on a photograph, without a
// window: the photograph becomes the 16-bit input record (full size or a preview reduced by
// dec), and the filter gets a mask or depth map through setupImageIO as the window's image
// data hands them over.
#include <QString>
#include <QStringList>
#include <memory>
#include <opencv2/core.hpp>

#include "NXPrompt.h"

class NXFiltersAndEffectsModule;

// Message boxes go to stderr (and are counted) instead of blocking.
class NXHarnessPrompt : public NXPrompt {
public:
    NXHarnessPrompt();
    ~NXHarnessPrompt() override;
    void message(Kind kind, const QString& title, const QString& text) override;
    QString openFileName(const QString&, const QString&, const QString&) override { return QString(); }
    QStringList messages;
};

// One run's outcome.
struct NXHarnessResult {
    int status = 0;  // the module's doFilter status (1 ok); -1 when the filter is unknown
    cv::Mat input;   // the 8-bit BGR input at the run's size
    cv::Mat output;  // the 8-bit BGR result (empty unless status is 1)
    cv::Mat mask;    // the 8-bit mask or depth map handed in
};

class NXFilterHarness {
public:
    // Folders of the scrambled scripts, the effect plug-ins and the masks.
    NXFilterHarness(const QString& filtersDir, const QString& pluginsDir, const QString& masksDir);
    ~NXFilterHarness();

    QStringList filterNames() const;
    NXFiltersAndEffectsModule* module() { return m_module.get(); }
    const NXHarnessPrompt& prompt() const { return m_prompt; }

    // Sets the named filter up; 1 when it came up.
    int setup(const QString& name);
    // Sets the filter up and runs it with its defaults on the BGR photograph at 1/dec size.
    // `mask` (8-bit, any size; resized to the run's size) replaces the synthetic one.
    NXHarnessResult run(const QString& name, const cv::Mat& photoBgr, int dec,
                        const cv::Mat& mask = cv::Mat());
    // Runs the filter set up last again, keeping the values set since.
    NXHarnessResult rerun(const cv::Mat& photoBgr, int dec, const cv::Mat& mask = cv::Mat());

    // The synthetic masks: a depth map near (0) round the centre and far (255) at the corners
    // for filters that need one, else a subject mask (255 round the centre, 0 at the corners).
    static cv::Mat syntheticMask(int width, int height, bool depthMap);

private:
    NXHarnessPrompt m_prompt;
    std::unique_ptr<NXFiltersAndEffectsModule> m_module;
    QString m_current;
};

// The default folders of a build tree, relative to the running executable (<bin>/../lib,
// <bin>/../share/nuvexvistrel/...), overridable as the program's are.
QString nxHarnessFiltersDir();
QString nxHarnessPluginsDir();
QString nxHarnessMasksDir();
