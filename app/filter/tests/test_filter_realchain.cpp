// A shipped three-step filter (a vignette mask, a darkened picture, the two blended through the
// mask) through the real effect plug-in and engine: the module's run must give exactly what the
// same effects give when chained by hand through the plug-in.
#include "FilterTestSupport.h"

#ifdef NX_REAL_PLUGIN_PATH

#include <dlfcn.h>

#include <QFrame>
#include <QVBoxLayout>

#include "NXFilterUI.h"
#include "NXVisualFeedbackFrame.h"

namespace {

// The engine operations the effects reach; the chain can only run once all exist.
QStringList missingEngineOps() {
    QStringList missing;
    for (const char* name : {"nxVignetteMaskGen", "nxAdjustment", "nxAlphaBlend", "nxVignette"})
        if (!dlsym(RTLD_DEFAULT, name)) missing << name;
    return missing;
}

void fillScene(TestImage& img, int w, int h) {
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int v = ((x * 97 + y * 31 + p * 5000) % 20000) + 4000;
                if ((x % 16 == 8) && (y % 12 == 6)) v = 32000;  // bright dots
                img.set(p, x, y, v);
            }
}

int runEffect(NXEffectInterface* plugin, const QString& name, const QVector<NXPImage*>& in, NXPImage* mask,
              NXPImage* out, const QMap<QString, float>& values) {
    QMap<QString, float>* params = plugin->libParamsMap(name);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) (*params)[it.key()] = it.value();
    NXEffectPluginInput input;
    input.images = in;
    input.masks = {mask};
    input.progress = NXProgress{100000, 100000, nullptr, nullptr, 0};
    NXEffectPluginOutput output;
    output.images = {out};
    NXEffectPluginIO io{&input, &output};
    return plugin->applyEffect(name, &io);
}

}  // namespace

TEST(FilterRealChain, VignetteShapeDarkeningAndBlendMatchTheEffectsChainedByHand) {
    const QStringList missing = missingEngineOps();
    if (!missing.isEmpty()) GTEST_SKIP() << "engine lacks " << missing.join(", ").toStdString();
    RecordingPrompt prompt;
    const QString pluginsDir = QFileInfo(QStringLiteral(NX_REAL_PLUGIN_PATH)).absolutePath();
    NXFiltersAndEffectsModule m(nullptr, QStringLiteral(NX_FILTERS_BUILD_DIR), pluginsDir,
                                QStringLiteral("/masks"), nullptr);
    const QFileInfo file = m.getFilterMap().value(QStringLiteral("xF Add Vignette"));
    ASSERT_TRUE(file.exists());
    ASSERT_EQ(m.setupFilter(file), 1);
    NXEffectInterface* plugin = m.getPluginForEffect(QStringLiteral("lensblur"));
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(m.getPluginForEffect(QStringLiteral("vignette")), plugin);

    const int w = 96, h = 64;
    TestImage in(IMTYPE_16S, w, h, 3), mask(IMTYPE_8U, w, h, 1), out(IMTYPE_16S, w, h, 3);
    fillScene(in, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask.set(0, x, y, x < w / 2 ? 255 : 0);
    m.setupImageIO({in.get()}, {mask.get()}, {out.get()});
    ASSERT_EQ(m.doFilter(file), 1) << plugin->errorString().toStdString();
    EXPECT_TRUE(prompt.records.isEmpty());

    // By hand, with the values the script's declared defaults give: size 60 spans 0.2 + 0.8 x 0.6
    // of the half-sides, transition 50 feathers 0.05 + 0.95 x 0.5; strength 50 keeps 1 - 0.8 x 0.5
    // of the light where the shape says so.
    NXPImage shape{}, dark{}, expected{};
    ASSERT_EQ(runEffect(plugin, "vignette", {in.get()}, mask.get(), &shape,
                        {{"vigSize", 0.68f}, {"feather", 0.525f}, {"roundness", 0.6f}}),
              1);
    ASSERT_EQ(runEffect(plugin, "adjustment", {in.get()}, mask.get(), &dark,
                        {{"bLinearBC", 1}, {"brightness", 0.6f}, {"contrast", 0}}),
              1);
    ASSERT_EQ(runEffect(plugin, "blend", {in.get(), &dark}, &shape, &expected, {}), 1);
    ASSERT_EQ(expected.width, w);
    ASSERT_EQ(expected.height, h);
    ASSERT_EQ(out.get()->numPlane, 3);

    long differsFromInput = 0, mismatches = 0;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int e = reinterpret_cast<const short*>(
                    static_cast<const unsigned char*>(expected.plane[p]) + long(y) * expected.step)[x];
                if (out.at(p, x, y) != e) ++mismatches;
                if (out.at(p, x, y) != in.at(p, x, y)) ++differsFromInput;
            }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(differsFromInput, w * h);
    plugin->deAlloc(&shape);
    plugin->deAlloc(&dark);
    plugin->deAlloc(&expected);
}

// The panel's feedback frame shows the aperture the lens blur just drew: the default 101-pixel
// aperture, a bright shape that keeps clear of the corners.
TEST(FilterRealChain, TheFeedbackFrameShowsTheApertureOfTheLastLensBlur) {
    const QStringList missing = missingEngineOps();
    if (!missing.isEmpty()) GTEST_SKIP() << "engine lacks " << missing.join(", ").toStdString();
    RecordingPrompt prompt;
    QTemporaryDir filters;
    writeScript(filters.path(), "look.js", R"(NX.filtername = "Look";
NX.effectsused = ["lensblur"];
NX.allowtuning = true;
function setupFilter() {
    NX.addUIGroup("Lens", "");
    NX.addParameter("Lens", "Aperture", "visualfeedback", "");
}
function doFilter() { NX.prepareEffect("lensblur"); NX.applyFinalEffect(); }
)");
    const QString pluginsDir = QFileInfo(QStringLiteral(NX_REAL_PLUGIN_PATH)).absolutePath();
    NXFiltersAndEffectsModule m(nullptr, filters.path(), pluginsDir, QStringLiteral("/masks"), nullptr);
    ASSERT_EQ(m.setupFilter(m.getFilterMap().value(QStringLiteral("Look"))), 1);
    const int w = 96, h = 64;
    TestImage in(IMTYPE_16S, w, h, 3), mask(IMTYPE_8U, w, h, 1, 128), out(IMTYPE_16S, 0, 0, 0);
    fillScene(in, w, h);
    m.setupImageIO({in.get()}, {mask.get()}, {out.get()});
    QWidget holder;
    QVBoxLayout* layout = new QVBoxLayout(&holder);
    QFrame* frame = new QFrame(&holder);
    layout->addWidget(frame);
    m.getFilterUI(frame, layout, 210);
    m.filterUI()->doFilter();
    EXPECT_TRUE(prompt.records.isEmpty());

    NXVisualFeedbackFrame* feedback = m.filterUI()->feedbackFrame();
    ASSERT_NE(feedback, nullptr);
    const QImage* shown = feedback->image();
    ASSERT_EQ(shown->size(), QSize(101, 101));
    int bright = 0;
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 101; ++x) bright += qGray(shown->pixel(x, y)) > 128;
    EXPECT_GT(bright, 101 * 101 / 10);
    for (const QPoint& corner : {QPoint(0, 0), QPoint(100, 0), QPoint(0, 100), QPoint(100, 100)})
        EXPECT_LT(qGray(shown->pixel(corner)), 30) << corner.x() << "," << corner.y();
}

// Each shipped script runs from its own file: the program evaluates the scripts one after the
// other in one engine, so a helper that a script lacks could otherwise be left over from another.
TEST(FilterRealChain, EveryShippedFilterRunsFromItsOwnFileAlone) {
    const QStringList missing = missingEngineOps();
    if (!missing.isEmpty()) GTEST_SKIP() << "engine lacks " << missing.join(", ").toStdString();
    const QString pluginsDir = QFileInfo(QStringLiteral(NX_REAL_PLUGIN_PATH)).absolutePath();
    const QFileInfoList scripts =
        QDir(QStringLiteral(NX_FILTERS_BUILD_DIR)).entryInfoList({QStringLiteral("*.js")}, QDir::Files);
    ASSERT_FALSE(scripts.isEmpty());
    const int w = 96, h = 64;
    TestImage in(IMTYPE_16S, w, h, 3), mask(IMTYPE_8U, w, h, 1, 128);
    fillScene(in, w, h);
    for (const QFileInfo& script : scripts) {
        SCOPED_TRACE(script.fileName().toStdString());
        RecordingPrompt prompt;
        QTemporaryDir filters;
        ASSERT_TRUE(QFile::copy(script.absoluteFilePath(), filters.path() + "/" + script.fileName()));
        NXFiltersAndEffectsModule m(nullptr, filters.path(), pluginsDir, QStringLiteral("/masks"), nullptr);
        const QMap<QString, QFileInfo> map = m.getFilterMap();
        ASSERT_EQ(map.size(), 1);
        ASSERT_EQ(m.setupFilter(map.first()), 1);
        // A script that stops on an error leaves the output as it was: all zero.
        TestImage out(IMTYPE_16S, w, h, 3, 0);
        m.setupImageIO({in.get()}, {mask.get()}, {out.get()});
        EXPECT_EQ(m.doFilter(map.first()), 1);
        long written = 0;
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) written += out.at(p, x, y) != 0;
        EXPECT_GT(written, 3L * w * h / 2);
        EXPECT_TRUE(prompt.records.isEmpty());
        m.setupImageIO({}, {}, {});
    }
}

#else

TEST(FilterRealChain, VignetteShapeDarkeningAndBlendMatchTheEffectsChainedByHand) {
    GTEST_SKIP() << "the effect plug-in is not part of this build yet";
}

#endif
