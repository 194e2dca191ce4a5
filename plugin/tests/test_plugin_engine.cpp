// The plug-in of the build tree with the real engine, linked by this test as the program links
// it: the plug-in must bind that same engine instance. Every effect runs on small records; an
// effect whose engine operations are not exported yet must report 5.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "nxeffects.h"
#include "plugin_harness.h"

namespace {
// Engine functions each effect needs before it can finish. The run over kEffectNames looks names
// up with at(), which throws for an effect that has no row, so a new effect needs its entry here.
const std::map<std::string, std::vector<const char*>> kEngineOps = {
    {"refocus", {"nxSharpenDetial"}},
    {"lensblur", {"nxLensAperture", "nxLensBlur"}},
    {"vignette", {"nxVignetteMaskGen"}},
    {"adjustment", {"nxAdjustment"}},
    {"grain", {"nxAddGrain"}},
    {"motionblur", {"nxMotionBlur"}},
    {"blend", {"nxAlphaBlend"}},
    {"colorblend", {"nxAlphaBlendC"}},
    {"maskadjust", {"nxMaskAdjust"}},
    {"vignette2", {"nxMaskAdjust", "nxVignette"}},
    {"customblur", {"nxLensAperture", "nxNaturalMaskGen", "nxLensBlur"}},
    {"fisheye", {"nxFishEyeDistortion"}},
    {"gradcolor", {"nxLensAperture", "nxNaturalMaskGen"}},
    {"colortone", {"nxColorFiltering"}},
    {"naturalmask", {"nxLensAperture", "nxNaturalMaskGen"}},
    {"geomdistortion", {"nxGeomDistortion"}},
    {"doflensblur", {"nxLensAperture", "nxLensBlurDOF"}},
    {"depth2blurmap", {"nxDepthMapToBlurMap"}},
    {"prism", {"nxSplitPrism"}},
    {"custommask", {"nxCustomMaskLoad"}},
    {"doflensblurcustom", {"nxLensAperture", "nxCustomMaskLoad", "nxModifyAperture", "nxLensBlurDOF"}},
    {"diffusion", {"nxDiffusion"}},
    {"adaptexp", {"nxAdaptiveExposure"}},
    {"hlsadjust", {"nxHLSColorSpaceAdjust"}},
    {"starfilter", {"nxStarFilter"}},
    {"reflector", {"nxReflector"}},
    {"temperature", {"nxTemperature"}},
    {"arop", {"nxArOp"}},
};

// RTLD_DEFAULT searches the program and the libraries loaded with it, so the answer describes the
// engine this test links and needs no library handle.
bool exported(const char* name) { return dlsym(RTLD_DEFAULT, name) != nullptr; }

// A record the engine allocated, filled with a ramp.
void makeRecord(NXPImage* rec, int type, int planes, int width, int height) {
    // The engine takes width and height before planes, while this helper takes planes first.
    ASSERT_GT(nxNXPImageReAlloc(rec, type, width, height, planes), 0);
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < height; ++y) {
            // step counts bytes, so the row address is computed on a byte pointer and only then
            // viewed as short for 16-bit records.
            auto* row = static_cast<unsigned char*>(rec->plane[p]) + size_t(y) * rec->step;
            for (int x = 0; x < width; ++x) {
                // With width 64, x runs from 0 to 63 and the first term from 0 to 255; row 1
                // shifts that by one, so its last pixel wraps from 256 to 0. The width must be at
                // least 2 because of the division. The largest value, 255, times 128 is 32640,
                // which still fits a short.
                const int v = (x * 255 / (width - 1) + y + p * 40) % 256;
                if (type == IMTYPE_16S)
                    reinterpret_cast<short*>(row)[x] = short(v * 128);
                else
                    row[x] = static_cast<unsigned char>(v);
            }
        }
}

// Writes a binary PGM with a white disc on black. For size 32 the centre is (16,16) and the limit
// 1024 / 5 = 204, so a pixel 14 columns away (196) is white and one 15 away (225) is black.
void writeGreyPgm(const QString& path, int size) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("P5\n") + QByteArray::number(size) + " " + QByteArray::number(size) + "\n255\n");
    QByteArray pixels(size * size, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int dx = x - size / 2, dy = y - size / 2;
            pixels[y * size + x] = char(dx * dx + dy * dy < size * size / 5 ? 255 : 0);
        }
    f.write(pixels);
}

class RealEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin(), nullptr) << pluginLoader().errorString().toStdString();
        makeRecord(&s.in0, IMTYPE_16S, 3, 64, 48);
        makeRecord(&s.in1, IMTYPE_16S, 3, 64, 48);
        makeRecord(&s.mask0, IMTYPE_8U, 1, 64, 48);
    }
    void TearDown() override {
        // Zero sizes make the engine give the planes back. The output record is included because a
        // test may end with an effect's result still in it.
        for (NXPImage* r : {&s.in0, &s.in1, &s.mask0, &s.out0}) nxNXPImageReAlloc(r, IMTYPE_16S, 0, 0, 0);
    }
    Step s;
};

TEST_F(RealEngine, BindsTheEngineInstanceTheProgramLinks) {
    // Same trace ring: the plug-in's text is the one this process's engine holds.
    const QString direct = QString::fromLatin1(getErrMsg());
    EXPECT_FALSE(direct.isEmpty()) << "record allocations leave trace lines";
    EXPECT_EQ(plugin()->errorString(), direct);
}

TEST_F(RealEngine, EveryEffectRunsOrReportsItsMissingOperation) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name holds a non-ASCII letter, so the path must survive conversion to the file system's
    // encoding before the engine can open it.
    const QString maskFile = dir.filePath(QString::fromUtf8("Maske \xc3\xa4.pgm"));
    writeGreyPgm(maskFile, 32);
    plugin()->setMaskFilename(maskFile);
    for (const char* name : kEffectNames) {
        SCOPED_TRACE(name);
        bool all = true;
        // at() and exported() are asked at run time, so the expectation follows the engine that is
        // linked: one absent function is enough to expect 5.
        for (const char* op : kEngineOps.at(name)) all = all && exported(op);
        QMap<QString, float>* params = plugin()->libParamsMap(name);
        if (all && QString(name) == "doflensblurcustom") {
            // The default grey load cannot fill a three-plane aperture: refused, not half-loaded.
            EXPECT_EQ(plugin()->applyEffect(name, &s.io), 6);
            (*params)["custType"] = 1;
        }
        const int status = plugin()->applyEffect(name, &s.io);
        if (!all) {
            EXPECT_EQ(status, 5);
            continue;
        }
        EXPECT_EQ(status, 1) << plugin()->errorString().right(300).toStdString();
        EXPECT_EQ(s.out0.width, 64);
        EXPECT_EQ(s.out0.height, 48);
        // Releasing the result after each success means the next effect starts with an empty
        // output record and has to allocate its own.
        plugin()->deAlloc(&s.out0);
        EXPECT_EQ(s.out0.numPlane, 0);
    }
}

TEST_F(RealEngine, FeedbackImageOfTheDefaultAperture) {
    // 101 rows of 404 bytes (101 pixels of 4 bytes) plus 256 guard bytes, which must still hold
    // 0x11 at the end.
    std::vector<unsigned char> bits(101 * 404 + 256, 0x11);
    NXQtImage desc{bits.data(), 404, 101, 101, IMTYPE_QIMAGE_8UBGRA};
    plugin()->libParamsMap("lensblur");
    const int built = plugin()->applyEffect("lensblur", &s.io);
    const int status = plugin()->uiFeedbackImage(&desc, NXUIFB_APERTURE);
    if (exported("nxNXPImage2QImage") && exported("nxLensAperture")) {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(desc.width, 101);
        EXPECT_EQ(desc.height, 101);
    } else {
        // With the conversion function present but no aperture ever drawn the answer is 6; without
        // the conversion function nothing is attempted and the answer is 1.
        EXPECT_EQ(status, exported("nxNXPImage2QImage") ? 6 : 1);
        EXPECT_EQ(built, 5);
    }
    for (size_t k = 101 * 404; k < bits.size(); ++k) ASSERT_EQ(bits[k], 0x11) << k;
}

TEST_F(RealEngine, DeAllocFreesEnginePlanes) {
    NXPImage rec = {};
    makeRecord(&rec, IMTYPE_16S, 3, 16, 8);
    plugin()->deAlloc(&rec);
    EXPECT_EQ(rec.numPlane, 0);
    EXPECT_EQ(rec.plane[0], nullptr);
    plugin()->deAlloc(&rec);  // nothing left to free
    EXPECT_EQ(rec.plane[0], nullptr);
}
}  // namespace
