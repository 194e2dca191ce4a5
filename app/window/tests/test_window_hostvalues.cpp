// A run for the host whose record carries values far outside what the filter declares: the
// filter runs on held values, and the record goes back with the values that were applied.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "apptesthelpers.h"
#include "windowfakes.h"

namespace {

// The sharpening filter's shape as the host table knows it, with its own declared ranges.
const char* const kSharpening = R"(NX.filtername = "xF Add Sharpening";
NX.effectsused = ["refocus"];
NX.allowtuning = true;
function setupFilter() {
    var g = "Sharpening Adjustments";
    NX.addUIGroup(g, "");
    NX.addParameter(g, "Sharpen Amount", "slider", "");
    NX.setParameter(g, "Sharpen Amount", 0, 100, 40, "%3.0f");
    NX.addParameter(g, "Sharpen Radius", "slider", "");
    NX.setParameter(g, "Sharpen Radius", 0.5, 5, 2, "%3.1f");
}
function doFilter() {
    var g = "Sharpening Adjustments";
    NX.prepareEffect("refocus");
    NX.setValue("radius", NX.value(g, "Sharpen Radius"));
    NX.setValue("sharpen", 1 + NX.value(g, "Sharpen Amount") / 25);
    NX.applyFinalEffect();
}
)";

}  // namespace

// Runs the real host executable, which starts the program in mode 0 with two parameter values, and
// reads back the status and values it prints. The script declares Amount as 0..100 with default 40
// and Radius as 0.5..5 with default 2, and the expected texts follow from those numbers.
TEST(WindowHostValues, ModeZeroRunsOnHeldValuesAndReturnsThem) {
    QTemporaryDir dir;
    // The same name is passed as USER and later to removeChannelFolder, so the clean-up finds the
    // folder belonging to this run.
    const std::string user = uniqueChannelUser("hold");
    const QString filters = dir.path() + "/filters";
    QDir().mkpath(filters);
    ASSERT_TRUE(writeFilterScript(filters + "/Sharpening.js", QString::fromLatin1(kSharpening)));
    QDir().mkpath(dir.path() + "/config/NuvexLabs");
    cv::Mat m(120, 160, CV_8UC3);
    // The fixed seed gives the same noise on each run. The upper bound of a uniform fill is
    // exclusive, so 256 covers the whole 8-bit range.
    cv::RNG(5).fill(m, cv::RNG::UNIFORM, 0, 256);
    const std::string in = dir.path().toStdString() + "/in.png", out = dir.path().toStdString() + "/out.png";
    cv::imwrite(in, m);

    // The rows go above, below and outside the finite numbers. 1e6 is held at 100 and -1e300 at
    // 0.5. Infinity still has a direction and ends at the maximum 5, but NaN compares with
    // nothing, so it takes the default 40.
    const struct Case {
        const char* amount;
        const char* radius;
        const char* heldAmount;  // as the host prints the returned doubles
        const char* heldRadius;
    } cases[] = {{"1e6", "100", "100", "5"}, {"-10000", "-1e300", "0", "0.5"}, {"nan", "inf", "40", "5"}};
    for (const Case& c : cases) {
        // Each --value is index=value, and the index follows the order of addParameter in the
        // script: 0 is the amount, 1 the radius. The two image paths come last.
        const std::vector<std::string> argv = {NX_HOST_EXE, "--program",
                                               NX_PROGRAM,  "--timeout",
                                               "120",       "--write-always",
                                               "--mode",    "0",
                                               "--name",    "xF Add Sharpening",
                                               "--value",   std::string("0=") + c.amount,
                                               "--value",   std::string("1=") + c.radius,
                                               in,          out};
        // Home, settings, data and runtime folders all point into the temporary directory, so the
        // user's own settings neither affect the run nor get changed. The offscreen platform lets
        // Qt start without a display.
        std::map<std::string, std::string> env = {{"USER", user},
                                                  {"HOME", dir.path().toStdString()},
                                                  {"XDG_CONFIG_HOME", dir.path().toStdString() + "/config"},
                                                  {"XDG_DATA_HOME", dir.path().toStdString() + "/data"},
                                                  {"XDG_RUNTIME_DIR", dir.path().toStdString()},
                                                  {"QT_QPA_PLATFORM", "offscreen"},
                                                  {"NX_FILTERS_DIR", filters.toStdString()},
                                                  {"NX_PRESETS_DIR", dir.path().toStdString() + "/presets"}};
        const RunResult r = runProgram(argv, env);
        EXPECT_EQ(r.field("status"), "0") << c.amount << " " << r.output;
        EXPECT_EQ(r.field("value0"), c.heldAmount) << c.amount << " " << r.output;
        EXPECT_EQ(r.field("value1"), c.heldRadius) << c.radius << " " << r.output;
        // Slots the filter does not take come back as the host wrote them.
        EXPECT_EQ(r.field("value2"), "0") << r.output;
    }
    // The checks in the loop are EXPECTs, which do not leave the test, so this line is reached
    // even after a case has failed.
    removeChannelFolder(user);
}
