// Full intensity of 16-bit pictures through every shipped filter at its defaults: the host's
// 16-bit samples span 0..32768 and 32768 is white. The real program, plug-in and engine run the
// same picture once in 8 bits and once in 16 bits, through the host stand-in in run mode 0 and
// through stand-alone runs of a 16-bit PNG and TIFF, and the results must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include "apptesthelpers.h"

namespace {

const int kW = 256, kH = 160;

// 8-bit levels, stored blue, green, red: smooth ramps up to 254, a white patch and a yellow one
// whose red and green are full, so only the patches reach full intensity.
cv::Mat picture8() {
    cv::Mat m(kH, kW, CV_8UC3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            m.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>((x + y) * 254 / (kW + kH - 2)),
                          static_cast<uchar>(y * 254 / (kH - 1)), static_cast<uchar>(x * 254 / (kW - 1)));
    m(cv::Rect(100, 40, 80, 60)).setTo(cv::Scalar(255, 255, 255));
    m(cv::Rect(20, 110, 50, 35)).setTo(cv::Scalar(64, 255, 255));
    return m;
}

// A 16-bit file sample s reaches the planes as round(s * 32768 / 65535).
int planeOf16(int s) { return static_cast<int>(std::lround(s * 32768.0 / 65535.0)); }

// The same picture in 16 bits: level v < 255 as the sample that reaches the planes as 128 v,
// exactly where the 8-bit picture lands; 255 as 65535, the planes' full intensity 32768.
cv::Mat picture16() {
    const cv::Mat m8 = picture8();
    int sample[255];
    for (int v = 0; v < 255; ++v) {
        sample[v] = static_cast<int>(std::lround(128.0 * v * 65535.0 / 32768.0));
        while (planeOf16(sample[v]) < 128 * v) ++sample[v];
        while (planeOf16(sample[v]) > 128 * v) --sample[v];
    }
    cv::Mat m(kH, kW, CV_16UC3);
    for (int i = 0; i < kH * kW * 3; ++i) {
        const int v = m8.data[i];
        reinterpret_cast<ushort*>(m.data)[i] = static_cast<ushort>(v == 255 ? 65535 : sample[v]);
    }
    return m;
}

// A result as 8-bit levels: an 8-bit file as it is; a 16-bit file's samples back on the planes'
// scale, then read as the 8-bit host reads planes (32768 is 255, else p >> 7).
cv::Mat levels(const cv::Mat& file) {
    cv::Mat out(file.size(), CV_32FC3);
    for (int i = 0; i < file.rows * file.cols * 3; ++i) {
        int v = 0;
        if (file.depth() == CV_8U) {
            v = file.data[i];
        } else {
            const int p = planeOf16(reinterpret_cast<const ushort*>(file.data)[i]);
            v = p >= 32768 ? 255 : p >> 7;
        }
        reinterpret_cast<float*>(out.data)[i] = static_cast<float>(v);
    }
    return out;
}

struct Agreement {
    double sample = 0;  // largest difference of one sample
    double region = 0;  // largest difference of a channel's mean over one square region
    cv::Point where;    // that region's corner
};

Agreement compare(const cv::Mat& a, const cv::Mat& b, int regionSize) {
    Agreement g;
    cv::Mat d;
    cv::absdiff(a, b, d);
    cv::minMaxLoc(d.reshape(1), nullptr, &g.sample);
    for (int y = 0; y + regionSize <= a.rows; y += regionSize)
        for (int x = 0; x + regionSize <= a.cols; x += regionSize) {
            const cv::Rect r(x, y, regionSize, regionSize);
            const cv::Scalar ma = cv::mean(a(r)), mb = cv::mean(b(r));
            for (int c = 0; c < 3; ++c)
                if (std::fabs(ma[c] - mb[c]) > g.region) {
                    g.region = std::fabs(ma[c] - mb[c]);
                    g.where = r.tl();
                }
        }
    return g;
}

// Tolerances in 8-bit levels. The two pictures differ only on the patches, by one level (32640
// against 32767, the engine's largest sample), and the 8-bit writer truncates where the 16-bit
// one rounds; a sharpening or a highlight boost steepens that step at the patch edges a few
// times over. Filters whose mask carries a dither give another result for another history of
// engine calls, 8 bits against 8 bits as well; over 20 to 30 runs of each the spread reached 31 levels on one
// sample (where the dither moves a blur edge) and 5 levels on the mean of a 32 x 32 region (Tilt & Shift,
// whose blurred bands come out in one of two ways), under 1.5 for the others. Their limits sit
// above that and far below what full intensity read as black or as zero gives (over 200).
struct Tolerance {
    int regionSize;
    double sample, region;
};
const Tolerance kSteady = {16, 6.0, 1.5};
const Tolerance kDithered = {32, 64.0, 8.0};

class FullIntensity : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        m_user = uniqueChannelUser("full");
        QDir().mkpath(m_dir.path() + "/config/NuvexLabs");
        QFile f(m_dir.path() + "/config/NuvexLabs/nuvexvistrel.conf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("[General]\nLastUsedFilterIndex=%1\n").arg(GetParam()).toUtf8());
    }
    void TearDown() override { removeChannelFolder(m_user); }

    std::string path(const char* name) const { return m_dir.path().toStdString() + "/" + name; }

    std::map<std::string, std::string> env() const {
        const std::string home = m_dir.path().toStdString();
        return {{"USER", m_user},
                {"HOME", home},
                {"XDG_CONFIG_HOME", home + "/config"},
                {"XDG_DATA_HOME", home + "/data"},
                {"XDG_RUNTIME_DIR", home},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"NX_FILTERS_DIR", NX_REAL_FILTERS},
                {"NX_PRESETS_DIR", home + "/presets"},
                {"OMP_WAIT_POLICY", "passive"}};
    }

    // The filter applied by the host stand-in in run mode 0, the result read back.
    cv::Mat hostRun(const cv::Mat& picture, const char* name) {
        const std::string in = path(name), out = path((std::string("out-") + name).c_str());
        EXPECT_TRUE(cv::imwrite(in, picture));
        const RunResult r = runProgram(
            {NX_HOST_EXE, "--program", NX_PROGRAM, "--timeout", "120", "--mode", "0", in, out}, env());
        EXPECT_EQ(r.field("status"), "0") << r.output;
        return cv::imread(out, cv::IMREAD_UNCHANGED);
    }

    // A stand-alone run on a file, OK pressed once the window is ready; the file read back.
    cv::Mat standAlone(const cv::Mat& picture, const char* name) {
        const std::string file = path(name);
        EXPECT_TRUE(cv::imwrite(file, picture));
        std::map<std::string, std::string> e = env();
        e["NXAUTO_ACTION"] = "ok";
        const RunResult r = runProgram({NX_AUTOCLICK_PROGRAM, "-open", file}, e);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return cv::imread(file, cv::IMREAD_UNCHANGED);
    }

    QTemporaryDir m_dir;
    std::string m_user;
};

}  // namespace

TEST_P(FullIntensity, SixteenBitResultsAgreeWithTheEightBitOne) {
    const std::string filter = shippedFilterNames().value(GetParam()).toStdString();
    const cv::Mat first = hostRun(picture8(), "p8.png");
    const cv::Mat again = hostRun(picture8(), "q8.png");
    ASSERT_EQ(first.type(), CV_8UC3) << filter;
    ASSERT_EQ(again.type(), CV_8UC3) << filter;
    // The engine's dither goes on from call to call: a run mode 0 host run makes one call, a
    // stand-alone run a preview first, so a filter whose mask carries a dither differs between
    // the two even in 8 bits.
    const cv::Mat alone = standAlone(picture8(), "s8.png");
    ASSERT_EQ(alone.type(), CV_8UC3) << filter;
    const bool dithered =
        cv::norm(first, again, cv::NORM_INF) != 0 || cv::norm(first, alone, cv::NORM_INF) != 0;
    const Tolerance& t = dithered ? kDithered : kSteady;
    const cv::Mat reference = levels(first);

    const struct {
        const char* how;
        cv::Mat result;
    } runs[] = {
        {"host, 16 bits", hostRun(picture16(), "p16.png")},
        {"stand-alone, 16-bit PNG", standAlone(picture16(), "s16.png")},
        {"stand-alone, 16-bit TIFF", standAlone(picture16(), "s16.tif")},
    };
    for (const auto& run : runs) {
        ASSERT_EQ(run.result.type(), CV_16UC3) << filter << ", " << run.how;
        const Agreement g = compare(levels(run.result), reference, t.regionSize);
        EXPECT_LE(g.sample, t.sample) << filter << ", " << run.how << (dithered ? " (dithered)" : "");
        EXPECT_LE(g.region, t.region) << filter << ", " << run.how << ": region at " << g.where.x << ","
                                      << g.where.y << (dithered ? " (dithered)" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedFilters, FullIntensity, ::testing::Range(0, int(shippedFilterNames().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             QString n = shippedFilterNames().value(info.param);
                             n.replace(QRegularExpression("[^A-Za-z0-9]+"), "_");
                             return n.toStdString();
                         });
