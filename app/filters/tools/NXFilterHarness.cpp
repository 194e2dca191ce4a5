/*
 * Runs a named filter on a photograph without a window and hands the result back as 8-bit
 * pictures. Setting up finds the filter's file in the module's map; a run then reduces the
 * photograph, takes or makes a mask, copies both into engine records, lets the module filter them
 * and converts the output back. A filter must have been set up before it can be rerun, because a
 * rerun uses whatever file and values the module currently holds.
 */
#include "NXFilterHarness.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <opencv2/imgproc.hpp>

#include "NXEffect.h"
#include "NXFiltersAndEffectsModule.h"
#include "nxeffects.h"
#include "nxpaths.h"

namespace {

// An engine record whose planes the engine allocates and frees.
class Record {
public:
    Record(int type, int w, int h, int planes, int dec, int fullW, int fullH) : m_img() {
        nxNXPImageReAlloc(&m_img, type, w, h, planes);
        m_img.origImInfo = NXROI{dec, 0, 0, fullW, fullH};
    }
    Record() : m_img() {}
    // Reallocating to zero size releases the planes; a record whose type is still 0 passes
    // IMTYPE_16S for that call.
    ~Record() { nxNXPImageReAlloc(&m_img, m_img.type ? m_img.type : IMTYPE_16S, 0, 0, 0); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    NXPImage* get() { return &m_img; }
    // The Mat is a view on the record's own memory, so writing to it changes the record, and it
    // must not outlive it.
    cv::Mat plane(int p) const {
        const int cvType = m_img.type == IMTYPE_8U ? CV_8UC1 : CV_16SC1;
        return cv::Mat(m_img.height, m_img.width, cvType, m_img.plane[p], static_cast<size_t>(m_img.step));
    }

private:
    NXPImage m_img;
};

// Host planes hold red, green and blue in that order, 8-bit values as v * 128.
void toRecord(const cv::Mat& bgr, Record& rec) {
    std::vector<cv::Mat> ch;
    cv::split(bgr, ch);
    for (int p = 0; p < 3; ++p) {
        cv::Mat dst = rec.plane(p);
        // The view already has the right size and type, so convertTo writes into the record in
        // place. The largest value, 255 * 128 = 32640, still fits 16 signed bits.
        ch[2 - p].convertTo(dst, CV_16S, 128.0);
    }
}

cv::Mat fromRecord(const Record& rec) {
    std::vector<cv::Mat> ch(3);
    // The conversion rounds and saturates, so values a filter pushed below 0 or above 32640 end as
    // 0 or 255.
    for (int p = 0; p < 3; ++p) rec.plane(p).convertTo(ch[2 - p], CV_8U, 1.0 / 128.0);
    cv::Mat bgr;
    cv::merge(ch, bgr);
    return bgr;
}

QString fromEnv(const char* name, const QString& fallback) {
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : QString::fromLocal8Bit(v);
}

}  // namespace

NXHarnessPrompt::NXHarnessPrompt() { NXPrompt::install(this); }

// Uninstalls the prompt so that no pointer to a destroyed object stays behind.
NXHarnessPrompt::~NXHarnessPrompt() { NXPrompt::install(nullptr); }

void NXHarnessPrompt::message(Kind, const QString& title, const QString& text) {
    messages << title + ": " + text;
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
}

QString nxHarnessFiltersDir() { return NXPaths::filtersDir(); }

// NX_PLUGINS_DIR wins when it is not empty, then the plugins folder beside the executable's, then
// the library folder.
QString nxHarnessPluginsDir() {
    const QString built = QDir(NXPaths::appDir() + "/../plugins").absolutePath();
    return fromEnv("NX_PLUGINS_DIR", QFileInfo(built).isDir() ? built : NXPaths::libDir());
}

QString nxHarnessMasksDir() { return NXPaths::masksDir(); }

// The prompt member is declared before the module, so it is installed before the module is built
// and outlives it.
NXFilterHarness::NXFilterHarness(const QString& filtersDir, const QString& pluginsDir,
                                 const QString& masksDir)
    : m_module(new NXFiltersAndEffectsModule(nullptr, filtersDir, pluginsDir, masksDir, nullptr)) {}

NXFilterHarness::~NXFilterHarness() = default;

QStringList NXFilterHarness::filterNames() const { return m_module->getFilterMap().keys(); }

int NXFilterHarness::setup(const QString& name) {
    const QFileInfo file = m_module->getFilterMap().value(name);
    // An unknown name yields an empty QFileInfo, which does not exist either.
    if (!file.exists()) return -1;
    m_current = name;
    return m_module->setupFilter(file);
}

cv::Mat NXFilterHarness::syntheticMask(int width, int height, bool depthMap) {
    cv::Mat m(height, width, CV_8UC1);
    const double cx = width / 2.0, cy = height / 2.0, r = std::sqrt(cx * cx + cy * cy);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Flat near the middle, then a ramp out to the corners.
            const double d = std::min(1.0, std::max(0.0, (std::hypot(x - cx, y - cy) / r - 0.3) / 0.5));
            // The ramp runs from 0.3 to 0.8 of the centre-to-corner distance: at 0.4, d is 0.2 and
            // depth 51, or 204 in a subject mask.
            const int depth = static_cast<int>(255.0 * d + 0.5);
            m.at<unsigned char>(y, x) = static_cast<unsigned char>(depthMap ? depth : 255 - depth);
        }
    return m;
}

NXHarnessResult NXFilterHarness::run(const QString& name, const cv::Mat& photoBgr, int dec,
                                     const cv::Mat& mask) {
    const int rc = setup(name);
    if (rc != 1) {
        NXHarnessResult r;
        r.status = rc;
        return r;
    }
    return rerun(photoBgr, dec, mask);
}

NXHarnessResult NXFilterHarness::rerun(const cv::Mat& photoBgr, int dec, const cv::Mat& mask) {
    NXHarnessResult r;
    if (dec < 1) dec = 1;
    const int fullW = photoBgr.cols, fullH = photoBgr.rows;
    // Division rounds down, but a side never falls below one pixel: 100 x 3 at dec 4 gives 25 x 1.
    const int w = std::max(1, fullW / dec), h = std::max(1, fullH / dec);
    if (dec == 1)
        r.input = photoBgr.clone();
    else
        cv::resize(photoBgr, r.input, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    if (mask.empty()) {
        // A filter with a depth-map brush reads its mask as depths, whether or not it needs one.
        bool depthMap = m_module->filterInfo().needsInputMask;
        for (const NXFilterParamGroup* g : m_module->uiGroups())
            if (g)
                for (const NXFilterParamDetails& d : g->params)
                    depthMap = depthMap || d.type == "smartmasktool";
        r.mask = syntheticMask(w, h, depthMap);
    } else
        cv::resize(mask, r.mask, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);

    Record in(IMTYPE_16S, w, h, 3, dec, fullW, fullH), maskRec(IMTYPE_8U, w, h, 1, dec, fullW, fullH), out;
    toRecord(r.input, in);
    cv::Mat mp = maskRec.plane(0);
    r.mask.copyTo(mp);
    m_module->setupImageIO({in.get()}, {maskRec.get()}, {out.get()});
    r.status = m_module->doFilter(m_module->currentFilterFile());
    // A result without three planes of the run's size leaves the output empty even when the status
    // is 1, so callers check both.
    if (r.status == 1 && out.get()->numPlane == 3 && out.get()->width == w && out.get()->height == h)
        r.output = fromRecord(out);
    // The records are locals, so the module is given empty lists before they are destroyed.
    m_module->setupImageIO({}, {}, {});
    return r;
}
