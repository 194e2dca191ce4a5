// The plug-in against the recording stub engine: names, parameter maps, the exact engine calls
// of every effect and the mapping of engine results to step status.
#include <gtest/gtest.h>

#include <QObject>
#include <QSet>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include "plugin_harness.h"
#include "stubrec.h"

namespace {
// Used for flag parameters. NaN compares unequal to zero, so a flag holding it counts as set,
// which a conversion to int would not guarantee.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Gives the addresses of one Step the names used in the expected call texts. "P" is the progress
// member, so a call printed with P shows that the step's progress was handed on, and one printed
// with null shows that it was not. Labels belong to addresses, so each new Step has to be labelled
// again before its calls are rendered.
void labelStep(Step& s) {
    stubrec::label(&s.input.progress, "P");
    stubrec::label(&s.in0, "in0");
    stubrec::label(&s.in1, "in1");
    stubrec::label(&s.mask0, "mask0");
    stubrec::label(&s.out0, "out0");
}

// The plug-in's aperture and scratch mask records are labelled A and M: the first record
// nxLensAperture draws into and the record nxMaskAdjust writes for "vignette2".
class StubPlugin : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, because the two records belong to the plug-in
    // and their addresses can only be learnt from recorded calls. The labels outlast every later
    // reset(). The expected texts therefore rely on the plug-in using the same two records in all
    // later calls.
    static void SetUpTestSuite() {
        ASSERT_NE(plugin(), nullptr) << pluginLoader().errorString().toStdString();
        Step s;
        plugin()->libParamsMap("lensblur");
        stubrec::reset();
        ASSERT_EQ(plugin()->applyEffect("lensblur", &s.io), 1);
        ASSERT_EQ(stubrec::calls().at(0).name, "nxLensAperture");
        // Argument 0 is the progress pointer, which is null in this call, and argument 1 is the
        // record drawn into. at() throws if the call has fewer arguments, so a changed signature
        // shows up here.
        stubrec::label(stubrec::calls()[0].args.at(1).pointer, "A");
        plugin()->libParamsMap("vignette2");
        stubrec::reset();
        ASSERT_EQ(plugin()->applyEffect("vignette2", &s.io), 1);
        ASSERT_EQ(stubrec::calls().at(0).name, "nxMaskAdjust");
        // Argument 1 is the step's own mask0 and argument 2 the destination, so index 2 picks the
        // plug-in's scratch record.
        stubrec::label(stubrec::calls()[0].args.at(2).pointer, "M");
    }
    // Clears scripts and calls left by the previous test and labels the fresh Step. The plug-in
    // object, its parameter map and its mask file name are not reset, so a test must prepare its
    // effect with libParamsMap() before relying on defaults.
    void SetUp() override {
        stubrec::reset();
        labelStep(step);
    }
    Step step;
};

TEST_F(StubPlugin, LoadsAsAQtPluginWithTheInterfaceId) {
    QPluginLoader& loader = pluginLoader();
    EXPECT_TRUE(loader.isLoaded());
    EXPECT_EQ(loader.metaData().value("IID").toString(), QString("nuvex.common.NXEffectInterface/1.0"));
    QObject* root = loader.instance();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->metaObject()->className(), "NXBokehEffectPlugin");
    // qt_metacast answers both to the interface's class name and to its id string, and returns
    // null for a name it does not know, as the third lookup shows.
    EXPECT_NE(root->qt_metacast("NXEffectInterface"), nullptr);
    EXPECT_NE(root->qt_metacast("nuvex.common.NXEffectInterface/1.0"), nullptr);
    EXPECT_EQ(root->qt_metacast("NXFilterModuleInterace"), nullptr);
    EXPECT_EQ(root, loader.instance()) << "one plug-in object per process";
}

TEST_F(StubPlugin, PublishesTheEffectNamesInOrder) {
    QStringList expected;
    for (const char* n : kEffectNames) expected << n;
    EXPECT_EQ(plugin()->effectNames(), expected);
    // Asked a second time because a list built anew on each request must not grow or change its
    // order.
    EXPECT_EQ(plugin()->effectNames(), expected);
}

// ---- Parameter maps ---------------------------------------------------------------------------

struct DefaultsRow {
    // One effect and the parameters it gets from libParamsMap(), kept as text so that a row can be
    // read at a glance.
    const char* effect;
    const char* defaults;  // "name value, name value, ..."
};
// Some names occur in several rows with different values: rotation is 30 for "lensblur" and 45 for
// "prism", radius 1 for "refocus" and 0 for "prism". As all effects share one map, the value found
// there depends on which effect was prepared last.
const DefaultsRow kDefaults[] = {
    {"refocus", "radius 1, edge 1, sharpen 1, threshold 0, detailK 0, detailBoost 0"},
    {"lensblur",
     "apertureSize 101, apertureShape 5, bladeCurvature -0.2, rotation 30, creamy -0.5, chromaticAberration "
     "0, "
     "amount 0.25, highlightBoost 0, highlightThreshold 0.85"},
    {"vignette", "vigType 0, vigSize 0.5, feather 0.4, roundness 0.1"},
    {"adjustment",
     "bLinearBC 0, brightness 0, contrast 0, shadow 0, highlight 0, saturation 0, saturationBoost 0, tint 0, "
     "castMag 0, castColor 0"},
    {"grain", "grainType 0, grainAmount 0, grainSize 0"},
    {"motionblur", "motionType 2, motionLevel 20, motionCenterX 1, motionCenterY 1, motionAngle 45"},
    {"blend", "blendType 0"},
    {"colorblend", "rValue 30000, gValue 30000, bValue 30000, cBlendType 0"},
    {"maskadjust",
     "maVigSize 0, maVigStrength 0, maFeather 0, maContrast 1, maBrightness 0, maClipLow 0, maClipHigh 255"},
    {"vignette2", "v2Amount 1"},
    {"customblur",
     "natType 0, natCenterRow 50, natCenterCol 50, natFeather 0, natRotation 0, natWidth 1, natHeight 0, "
     "natInverse 0, natBlurAmount 0.25, natHiBoost 0, natHiThreshold 0.85, apertureSize 101, apertureShape "
     "5, "
     "bladeCurvature -0.2, rotation 30, creamy -0.5, chromaticAberration 0"},
    {"fisheye", "flType 1, flCenterX 50, flCenterY 50, flLevel 0"},
    {"gradcolor",
     "natType 0, natCenterRow 50, natCenterCol 50, natFeather 0, natRotation 0, natWidth 1, natHeight 0, "
     "natInverse 0, natBlurAmount 0.25, natHiBoost 0, natHiThreshold 0.85, bLinearBC 0, brightness 0, "
     "contrast 0, shadow 0, highlight 0, saturation 0, saturationBoost 0, tint 0, castMag 0, castColor 0"},
    {"colortone", "rK 0, rC 50, gK 50, gC 0, bK 0, bC 1, ctUseMask 0"},
    {"naturalmask",
     "natType 0, natCenterRow 50, natCenterCol 50, natFeather 0, natRotation 0, natWidth 1, natHeight 0, "
     "natInverse 0"},
    {"geomdistortion",
     "gDistType 1, gDistCx 0, gDistCy 0, gDistLevelX 0.2, gDistLevelY 0.2, gDistScaleX 1, gDistScaleY 1"},
    {"doflensblur",
     "dofFocus 0, dof 10, dofFGAmount 0.1, dofBGAmount 0.1, dofHiliteBoost 0, dofHiliteTH 0.85, apertureSize "
     "101, "
     "apertureShape 5, bladeCurvature -0.2, rotation 30, creamy -0.5, chromaticAberration 0"},
    {"depth2blurmap", "d2bFocus 0, d2bDOF 10, d2bFeather 0"},
    {"prism", "centerRow 0.5, centerCol 0.5, radius 0, numOfSplits 2, rotation 45, mixLevel 50, type 1"},
    {"custommask", "custType 0"},
    {"doflensblurcustom",
     "custType 0, custApRotation 0, custApCreamy 0, custApCA 0, dofFocus 0, dof 10, dofFGAmount 0.1, "
     "dofBGAmount 0.1, dofHiliteBoost 0, dofHiliteTH 0.85"},
    {"diffusion", "softness 0, diffusionLevel 0, type 0, darkLevel 0, lightLevel 0"},
    {"adaptexp", "adaptExp 0, regions 20, contrast 0, brightness 0, highlight 0, shadow 0, saturation 0"},
    {"hlsadjust", "hueCenter 0, hueSigma 20, lumGain 0, satGain 0, hueShift 0"},
    {"starfilter",
     "type 0, effectsOnly 0, threshold 0, length 0, intensity 0, angle 0, nop 4, sharpeness 0, saturation 0, "
     "rainbowIntensity 0, rainbowfreq 0, secondIntensity 0, softflareIntensity 0"},
    {"reflector", "type 0, intensity 0.5, falloff 0.5, position 0.5, direction 0"},
    {"temperature", "destTemp 6500"},
    {"arop", "arType 1"},
};

// Turns "radius 1, edge 1" into {radius, 1} and {edge, 1}. Name and value must be separated by
// exactly one space, since a second one would make parts[1] empty and the value 0. strtof gives
// the float nearest to the decimal text, so "-0.2" equals the literal -0.2f and the values can be
// compared without a tolerance.
std::vector<std::pair<QString, float>> parseDefaults(const char* text) {
    std::vector<std::pair<QString, float>> out;
    for (const QString& item : QString(text).split(',')) {
        const QStringList parts = item.trimmed().split(' ');
        out.push_back({parts[0], std::strtof(parts[1].toLatin1().constData(), nullptr)});
    }
    return out;
}

TEST_F(StubPlugin, EveryEffectGetsItsExactDefaults) {
    // An unknown name still returns the shared map instead of null, which gives access to it
    // before any effect of the table is prepared.
    QMap<QString, float>* map = plugin()->libParamsMap("no such effect");
    ASSERT_NE(map, nullptr);
    QSet<QString> all;
    ASSERT_EQ(sizeof kDefaults / sizeof kDefaults[0], 28u);
    for (const DefaultsRow& row : kDefaults) {
        SCOPED_TRACE(row.effect);
        const auto defaults = parseDefaults(row.defaults);
        // No default is 777, so a name that libParamsMap() failed to write would stand out.
        for (const auto& d : defaults) (*map)[d.first] = 777.0f;  // script values of an earlier step
        map->insert("zzOther", 5.0f);
        EXPECT_EQ(plugin()->libParamsMap(row.effect), map) << "one map for every effect";
        for (const auto& d : defaults) {
            all.insert(d.first);
            ASSERT_TRUE(map->contains(d.first)) << d.first.toStdString();
            EXPECT_EQ((*map)[d.first], d.second) << d.first.toStdString();
        }
        EXPECT_EQ(map->value("zzOther"), 5.0f) << "other names keep their values";
        // Taken out again so that the foreign name does not count in the map sizes checked after
        // the loop.
        map->remove("zzOther");
    }
    // The set holds a name used by several effects once, so this is the number of distinct names
    // in the table. The map having the same size after all effects are prepared shows that no
    // effect adds a name missing from its row.
    EXPECT_EQ(all.size(), 123);
    for (const char* n : kEffectNames) plugin()->libParamsMap(n);
    EXPECT_EQ(map->size(), 123);
    // Preparing an unknown effect neither adds names nor replaces the map.
    EXPECT_EQ(plugin()->libParamsMap("nosuch"), map);
    EXPECT_EQ(map->size(), 123);
}

// Preparing an effect overwrites its own names and leaves the others. The sequence shows both:
// "LensBlur" turns rotation from 45 to 30 while centerRow keeps the value from "prism", and
// "REFOCUS" keeps the 0.9 written to amount because that name is not one of its own.
TEST_F(StubPlugin, SharedNamesTakeTheDefaultsOfTheEffectPreparedLast) {
    QMap<QString, float>* map = plugin()->libParamsMap("prism");
    EXPECT_EQ(map->value("rotation"), 45.0f);
    plugin()->libParamsMap("LensBlur");  // any case
    EXPECT_EQ(map->value("rotation"), 30.0f);
    EXPECT_EQ(map->value("centerRow"), 0.5f);
    (*map)["amount"] = 0.9f;
    plugin()->libParamsMap("prism");
    plugin()->libParamsMap("REFOCUS");
    EXPECT_EQ(map->value("amount"), 0.9f);
    // "prism" had just set radius to 0, so the 1 can only come from "REFOCUS".
    EXPECT_EQ(map->value("radius"), 1.0f);
    plugin()->libParamsMap("lensblur");
    EXPECT_EQ(map->value("amount"), 0.25f);
    plugin()->libParamsMap("starfilter");
    EXPECT_EQ(map->value("intensity"), 0.0f);
    plugin()->libParamsMap("reflector");
    EXPECT_EQ(map->value("intensity"), 0.5f);
}

// ---- Engine calls -----------------------------------------------------------------------------

using Values = std::vector<std::pair<const char*, float>>;

// One run of an effect. The loop over the cases prepares the effects in before, then the effect
// itself, takes out the removed names, writes the values and sets the mask file, in that order.
struct CallCase {
    const char* label;
    const char* effect;
    std::vector<const char*> before;  // effects prepared earlier in the run
    Values values;                    // written after the effect's defaults
    // Expected calls as render() prints them, complete and in order. Whole-number arguments print
    // without a fraction, so 121.7 for apertureSize appears as 121, while a real argument such as
    // 0.3 keeps its shortest form.
    std::vector<std::string> calls;
    // Removal happens after the defaults are written, as preparing the effect would put the names
    // back. A name absent from the map is read as 0.
    std::vector<const char*> removed = {};  // names taken out of the map
    // Null leaves the file name of an earlier case in place, which is enough for effects that load
    // no file.
    const char* maskFile = nullptr;
};

// Extra pairs go to the end, so they also override a base value of the same name.
Values withValues(Values base, const Values& extra) {
    base.insert(base.end(), extra.begin(), extra.end());
    return base;
}

// Builds the table once, on the first call, and hands out a reference that stays valid until the
// program ends. The two shared lists are declared ahead of the table because its rows copy them.
const std::vector<CallCase>& callCases() {
    // The natural mask values and the steps they give, shared by the effects that run them.
    static const Values naturalMaskValues = {
        {"natType", 1},      {"natCenterRow", 10}, {"natCenterCol", 20},
        {"natFeather", 2},   {"natRotation", 30},  {"natWidth", 0.75f},
        {"natHeight", 0.5f}, {"natInverse", 0},    {"bladeCurvature", 0.25f},
        {"rotation", 40},    {"creamy", 0.5f},     {"chromaticAberration", 0.125f}};
    // Row 10 % of 1001 is 100.1 and becomes 100; column 20 % of 2000 is 400. Aperture size 101 and
    // shape 5 are fixed for this effect: the preceding "customblur values" case leaves 51 and 8 in
    // the map, and they are not used.
    static const std::vector<std::string> naturalMaskCalls = {
        "nxLensAperture(null,A,101,5,0.25,40,0.5,0.125)",
        "nxNaturalMaskGen(P,mask0,out0,1,100,400,2,30,0.75,0.5,0)"};
    // Centre percentages are cut to whole numbers before they are applied: natCenterCol 50.9
    // counts as 50 and gives column 1000 of 2000. For "fisheye" this comes before the limit check,
    // so 100.5 counts as 100 and gives 480, while 150 falls back to the middle, 320. "motionblur"
    // has no such limit, so 150 % of 640 gives 960. Pixel positions are cut too: 1 % of 640 and
    // 480 gives 6 and 4. Negative percentages stay negative, as -20 % of 480 gives -96.
    static const std::vector<CallCase> cases = {
        {"lensblur defaults",
         "lensblur",
         {},
         {},
         {"nxLensAperture(null,A,101,5,-0.2,30,-0.5,0)", "nxLensBlur(P,in0,out0,mask0,A,1,0.25,0,0.85)"}},
        {"lensblur values",
         "lensblur",
         {},
         {{"apertureSize", 121.7f},
          {"apertureShape", 5.9f},
          {"bladeCurvature", 0.3f},
          {"rotation", 12},
          {"creamy", 0.4f},
          {"chromaticAberration", 0.5f},
          {"amount", 0.75f},
          {"highlightBoost", 2},
          {"highlightThreshold", 0.6f}},
         {"nxLensAperture(null,A,121,5,0.3,12,0.4,0.5)", "nxLensBlur(P,in0,out0,mask0,A,1,0.75,2,0.6)"}},
        {"doflensblur defaults",
         "doflensblur",
         {},
         {},
         {"nxLensAperture(null,A,101,5,-0.2,30,-0.5,0)",
          "nxLensBlurDOF(P,in0,out0,mask0,A,0,10,0.1,0.1,0,0.85)"}},
        {"doflensblur values",
         "doflensblur",
         {},
         {{"apertureSize", 99},
          {"apertureShape", 7},
          {"bladeCurvature", 0.1f},
          {"rotation", 15},
          {"creamy", 0.2f},
          {"chromaticAberration", 0.3f},
          {"dofFocus", 128.6f},
          {"dof", 12},
          {"dofFGAmount", 0.4f},
          {"dofBGAmount", 0.5f},
          {"dofHiliteBoost", 1.5f},
          {"dofHiliteTH", 0.7f}},
         {"nxLensAperture(null,A,99,7,0.1,15,0.2,0.3)",
          "nxLensBlurDOF(P,in0,out0,mask0,A,128,12,0.4,0.5,1.5,0.7)"}},
        {"doflensblur focus truncates toward zero",
         "doflensblur",
         {},
         {{"dofFocus", -0.5f}},
         {"nxLensAperture(null,A,101,5,-0.2,30,-0.5,0)",
          "nxLensBlurDOF(P,in0,out0,mask0,A,0,10,0.1,0.1,0,0.85)"}},
        {"doflensblurcustom values, file name in the file system's encoding",
         "doflensblurcustom",
         {},
         {{"custType", 1.9f},
          {"custApRotation", 10},
          {"custApCreamy", 0.5f},
          {"custApCA", 0.25f},
          {"dofFocus", 64},
          {"dof", 8},
          {"dofFGAmount", 0.2f},
          {"dofBGAmount", 0.3f},
          {"dofHiliteBoost", 1},
          {"dofHiliteTH", 0.9f}},
         {"nxLensAperture(null,A,101,5,0,0,0,0)",
          "nxCustomMaskLoad(P,A,A,\"/masks/Blende \xc3\xa9t\xc3\xa9.png\",1)",
          "nxModifyAperture(null,A,10,0.5,0.25)", "nxLensBlurDOF(P,in0,out0,mask0,A,64,8,0.2,0.3,1,0.9)"},
         {},
         "/masks/Blende \xc3\xa9t\xc3\xa9.png"},
        // Centres in percent of the full source image (2000 x 1001): 50 % gives row 500, column 1000.
        {"customblur defaults",
         "customblur",
         {},
         {},
         {"nxLensAperture(null,A,101,5,-0.2,30,-0.5,0)", "nxNaturalMaskGen(P,mask0,M,0,500,1000,0,0,1,0,0)",
          "nxLensBlur(P,in0,out0,M,A,1,0.25,0,0.85)"}},
        {"customblur values",
         "customblur",
         {},
         {{"natType", 1},
          {"natCenterRow", 25},
          {"natCenterCol", 75},
          {"natFeather", 3},
          {"natRotation", 20},
          {"natWidth", 0.5f},
          {"natHeight", 0.25f},
          {"natInverse", 0.5f},
          {"natBlurAmount", 0.6f},
          {"natHiBoost", 1.25f},
          {"natHiThreshold", 0.75f},
          {"apertureSize", 51},
          {"apertureShape", 8},
          {"bladeCurvature", 0.5f},
          {"rotation", 5},
          {"creamy", 0.125f},
          {"chromaticAberration", -0.25f}},
         {"nxLensAperture(null,A,51,8,0.5,5,0.125,-0.25)",
          "nxNaturalMaskGen(P,mask0,M,1,250,1500,3,20,0.5,0.25,1)",
          "nxLensBlur(P,in0,out0,M,A,1,0.6,1.25,0.75)"}},
        {"naturalmask values", "naturalmask", {}, naturalMaskValues, naturalMaskCalls},
        {"gradcolor runs exactly the naturalmask steps",
         "gradcolor",
         {},
         withValues(naturalMaskValues, {{"natBlurAmount", 9}, {"brightness", 9}}),
         naturalMaskCalls},
        {"naturalmask sees the aperture names another effect left",
         "naturalmask",
         {"lensblur", "prism"},
         {},
         {"nxLensAperture(null,A,101,5,-0.2,45,-0.5,0)",
          "nxNaturalMaskGen(P,mask0,out0,0,500,1000,0,0,1,0,0)"}},
        {"naturalmask without aperture names reads 0, negative and NaN centre and flag values",
         "naturalmask",
         {},
         {{"natCenterRow", -10}, {"natCenterCol", 50.9f}, {"natInverse", kNaN}},
         {"nxLensAperture(null,A,101,5,0,0,0,0)", "nxNaturalMaskGen(P,mask0,out0,0,-100,1000,0,0,1,0,1)"},
         {"bladeCurvature", "rotation", "creamy", "chromaticAberration"}},
        {"naturalmask flag -1",
         "naturalmask",
         {"lensblur"},
         {{"natInverse", -1}},
         {"nxLensAperture(null,A,101,5,-0.2,30,-0.5,0)",
          "nxNaturalMaskGen(P,mask0,out0,0,500,1000,0,0,1,0,1)"}},
        {"depth2blurmap",
         "depth2blurmap",
         {},
         {{"d2bFocus", 200.9f}, {"d2bDOF", 15}, {"d2bFeather", 5}},
         {"nxDepthMapToBlurMap(P,mask0,out0,200,15,5)"}},
        {"refocus defaults", "refocus", {}, {}, {"nxSharpenDetial(P,in0,mask0,out0,1,1,1,0,0,0)"}},
        {"refocus values",
         "refocus",
         {},
         {{"radius", 2}, {"sharpen", 3}, {"edge", 4}, {"threshold", 5}, {"detailK", 6}, {"detailBoost", 7}},
         {"nxSharpenDetial(P,in0,mask0,out0,2,3,4,5,6,7)"}},
        // Prism centres in percent of input image 0 itself (640 x 480); 0.5 truncates to 0.
        {"prism defaults", "prism", {}, {}, {"nxSplitPrism(P,in0,out0,mask0,0,0,0,45,50,2,1)"}},
        {"prism values",
         "prism",
         {},
         {{"centerRow", 50},
          {"centerCol", 25},
          {"radius", 0.3f},
          {"rotation", 60},
          {"mixLevel", 40},
          {"numOfSplits", 3.7f},
          {"type", 0}},
         {"nxSplitPrism(P,in0,out0,mask0,240,160,0.3,60,40,3,0)"}},
        {"diffusion defaults", "diffusion", {}, {}, {"nxDiffusion(P,in0,out0,{0,0,0},{0,0,0},0,0,0)"}},
        {"diffusion values",
         "diffusion",
         {},
         {{"softness", 0.5f},
          {"diffusionLevel", 0.75f},
          {"type", 2},
          {"darkLevel", 0.25f},
          {"lightLevel", 0.125f}},
         {"nxDiffusion(P,in0,out0,{0.125,0.125,0.125},{0.25,0.25,0.25},2,0.5,0.75)"}},
        {"adjustment",
         "adjustment",
         {},
         {{"bLinearBC", 1},
          {"brightness", 2},
          {"contrast", 3},
          {"shadow", 4},
          {"highlight", 5},
          {"saturation", 6},
          {"saturationBoost", 7},
          {"tint", 8},
          {"castMag", 9},
          {"castColor", 10}},
         {"nxAdjustment(P,in0,out0,1,2,3,4,5,6,7,8,9,10)"}},
        {"adaptexp",
         "adaptexp",
         {},
         {{"adaptExp", 1},
          {"regions", 2.5f},
          {"contrast", 3},
          {"brightness", 4},
          {"highlight", 5},
          {"shadow", 6},
          {"saturation", 7}},
         {"nxAdaptiveExposure(P,in0,out0,1,2.5,3,4,5,6,7)"}},
        {"hlsadjust",
         "hlsadjust",
         {},
         {{"hueCenter", 1}, {"hueSigma", 2}, {"lumGain", 3}, {"satGain", 4}, {"hueShift", 5}},
         {"nxHLSColorSpaceAdjust(P,in0,out0,1,2,3,4,5)"}},
        {"colortone defaults", "colortone", {}, {}, {"nxColorFiltering(P,in0,out0,null,{0,50,0},{50,0,1})"}},
        {"colortone values with mask",
         "colortone",
         {},
         {{"rK", 1}, {"rC", 2}, {"gK", 3}, {"gC", 4}, {"bK", 5}, {"bC", 6}, {"ctUseMask", 0.5f}},
         {"nxColorFiltering(P,in0,out0,mask0,{1,3,5},{2,4,6})"}},
        {"colortone NaN flag",
         "colortone",
         {},
         {{"ctUseMask", kNaN}},
         {"nxColorFiltering(P,in0,out0,mask0,{0,50,0},{50,0,1})"}},
        {"temperature", "temperature", {}, {{"destTemp", 6500.9f}}, {"nxTemperature(P,in0,out0,6500)"}},
        {"arop", "arop", {}, {{"arType", 2}}, {"nxArOp(P,in0,in1,out0,2)"}},
        {"arop defaults", "arop", {}, {}, {"nxArOp(P,in0,in1,out0,1)"}},
        {"blend", "blend", {}, {{"blendType", 3}}, {"nxAlphaBlend(P,in0,in1,mask0,out0,3)"}},
        {"colorblend defaults",
         "colorblend",
         {},
         {},
         {"nxAlphaBlendC(P,in0,{30000,30000,30000},mask0,out0,0)"}},
        {"colorblend keeps the low 16 bits",
         "colorblend",
         {},
         {{"rValue", 30000.9f}, {"gValue", 40000}, {"bValue", -5}, {"cBlendType", 1}},
         {"nxAlphaBlendC(P,in0,{30000,-25536,-5},mask0,out0,1)"}},
        {"maskadjust defaults", "maskadjust", {}, {}, {"nxMaskAdjust(P,mask0,out0,0,0,255,0,0,0,1)"}},
        {"maskadjust values",
         "maskadjust",
         {},
         {{"maBrightness", 10.5f},
          {"maClipLow", 10},
          {"maClipHigh", 200},
          {"maVigSize", 0.5f},
          {"maVigStrength", 0.25f},
          {"maFeather", 3},
          {"maContrast", 2}},
         {"nxMaskAdjust(P,mask0,out0,10,10,200,0.5,0.25,3,2)"}},
        {"maskadjust high below low",
         "maskadjust",
         {},
         {{"maClipLow", 200}, {"maClipHigh", 100}},
         {"nxMaskAdjust(P,mask0,out0,0,0,255,0,0,0,1)"}},
        {"maskadjust high equal to low",
         "maskadjust",
         {},
         {{"maClipLow", 128}, {"maClipHigh", 128}},
         {"nxMaskAdjust(P,mask0,out0,0,0,255,0,0,0,1)"}},
        {"maskadjust without its names",
         "maskadjust",
         {},
         {},
         {"nxMaskAdjust(P,mask0,out0,0,0,255,0,0,0,0)"},
         {"maVigSize", "maVigStrength", "maFeather", "maContrast", "maBrightness", "maClipLow",
          "maClipHigh"}},
        {"vignette2",
         "vignette2",
         {},
         {{"v2Amount", 0.5f}},
         {"nxMaskAdjust(null,mask0,M,0,0,255,0,0,0,-1)", "nxVignette(P,in0,M,out0,0.5)"}},
        {"vignette defaults", "vignette", {}, {}, {"nxVignetteMaskGen(P,mask0,out0,0,0.5,0.4,0.1)"}},
        {"vignette values",
         "vignette",
         {},
         {{"vigType", 1}, {"vigSize", 0.75f}, {"feather", 0.25f}, {"roundness", 0.5f}},
         {"nxVignetteMaskGen(P,mask0,out0,1,0.75,0.25,0.5)"}},
        {"grain",
         "grain",
         {},
         {{"grainType", 2}, {"grainAmount", 0.5f}, {"grainSize", 3}},
         {"nxAddGrain(P,in0,out0,2,0.5,3)"}},
        {"custommask",
         "custommask",
         {},
         {{"custType", 2}},
         {"nxCustomMaskLoad(P,mask0,out0,\"/masks/m1.tif\",2)"},
         {},
         "/masks/m1.tif"},
        {"starfilter defaults",
         "starfilter",
         {},
         {},
         {"nxStarFilter(P,in0,out0,0,0,4,0,0,0,0,0,0,0,0,0,0,mask0)"}},
        {"starfilter values",
         "starfilter",
         {},
         {{"type", 1},
          {"effectsOnly", 2},
          {"nop", 6.7f},
          {"threshold", 0.85f},
          {"intensity", 2},
          {"length", 3},
          {"angle", 4},
          {"sharpeness", 5},
          {"saturation", 6},
          {"rainbowIntensity", 7},
          {"rainbowfreq", 8},
          {"secondIntensity", 9},
          {"softflareIntensity", 10}},
         {"nxStarFilter(P,in0,out0,1,2,6,0.85,2,3,4,5,6,7,8,9,10,mask0)"}},
        {"reflector defaults", "reflector", {}, {}, {"nxReflector(P,in0,out0,0,0.5,0.5,0.5,0)"}},
        {"reflector values",
         "reflector",
         {},
         {{"type", 2}, {"intensity", 0.75f}, {"falloff", 0.25f}, {"position", 0.4f}, {"direction", 30.9f}},
         {"nxReflector(P,in0,out0,2,0.75,0.25,0.4,30.9)"}},
        // Geometry centres in percent of input image 0 (640 x 480).
        {"motionblur defaults", "motionblur", {}, {}, {"nxMotionBlur(P,in0,out0,2,20,6,4,45)"}},
        {"motionblur values, centre not limited",
         "motionblur",
         {},
         {{"motionType", 3},
          {"motionLevel", 25.9f},
          {"motionCenterX", 150},
          {"motionCenterY", 50},
          {"motionAngle", 30.5f}},
         {"nxMotionBlur(P,in0,out0,3,25,960,240,30)"}},
        {"motionblur level truncates toward zero",
         "motionblur",
         {},
         {{"motionLevel", -0.5f}},
         {"nxMotionBlur(P,in0,out0,2,0,6,4,45)"}},
        {"fisheye defaults", "fisheye", {}, {}, {"nxFishEyeDistortion(P,in0,out0,1,320,240,0)"}},
        {"fisheye centre above 100 is the middle",
         "fisheye",
         {},
         {{"flType", 2}, {"flCenterX", 150}, {"flCenterY", -20}, {"flLevel", 0.85f}},
         {"nxFishEyeDistortion(P,in0,out0,2,320,-96,0.85)"}},
        {"fisheye centre 100",
         "fisheye",
         {},
         {{"flCenterX", 100}, {"flCenterY", 100.5f}},
         {"nxFishEyeDistortion(P,in0,out0,1,640,480,0)"}},
        {"geomdistortion defaults",
         "geomdistortion",
         {},
         {},
         {"nxGeomDistortion(P,in0,out0,1,0,0,0.2,0.2,1,1)"}},
        {"geomdistortion values",
         "geomdistortion",
         {},
         {{"gDistType", 0},
          {"gDistCx", 50.9f},
          {"gDistCy", 25},
          {"gDistLevelX", 0.25f},
          {"gDistLevelY", 0.5f},
          {"gDistScaleX", 2},
          {"gDistScaleY", 3}},
         {"nxGeomDistortion(P,in0,out0,0,320,120,0.25,0.5,2,3)"}},
        {"geomdistortion scales are independent, negative centre",
         "geomdistortion",
         {},
         {{"gDistCx", -10}, {"gDistScaleX", 2}},
         {"nxGeomDistortion(P,in0,out0,1,-64,0,0.2,0.2,2,1)"}},
    };
    // Flags are compared with zero, not converted: natInverse 0.5, -1 and NaN all arrive as 1.
    // Colours wrap to 16 bits, so 40000 becomes 40000 - 65536 = -25536. A clip range whose high
    // end is not above its low end is replaced by 0 to 255, which also covers "maskadjust" without
    // its names, where both ends read 0. The -1 that "vignette2" passes last is its own constant,
    // since the case before it removed maContrast from the map.
    return cases;
}

// The map persists from case to case, and that is part of what is checked: "naturalmask" has no
// aperture names of its own and picks up rotation 45 when "prism" was prepared after "lensblur".
// Cases that depend on such leftovers name the effects in before, so they do not depend on the
// case ahead of them.
TEST_F(StubPlugin, EachEffectMakesExactlyItsEngineCalls) {
    QSet<QString> covered;
    for (const CallCase& c : callCases()) {
        SCOPED_TRACE(c.label);
        for (const char* e : c.before) plugin()->libParamsMap(e);
        QMap<QString, float>* map = plugin()->libParamsMap(c.effect);
        for (const char* k : c.removed) map->remove(k);
        // Written after the defaults, which would otherwise overwrite them. applyEffect() is given
        // no values and reads them from this map.
        for (const auto& v : c.values) (*map)[v.first] = v.second;
        if (c.maskFile) plugin()->setMaskFilename(QString::fromUtf8(c.maskFile));
        // Clears the calls of the previous case, so the log holds just what this applyEffect()
        // makes.
        stubrec::reset();
        EXPECT_EQ(plugin()->applyEffect(c.effect, &step.io), 1);
        EXPECT_EQ(stubrec::rendered(), c.calls);
        covered.insert(c.effect);
    }
    // A set counts an effect once however many cases it has, so 28 means that no effect lacks a
    // case.
    EXPECT_EQ(covered.size(), 28);
}

// ---- Result mapping ---------------------------------------------------------------------------

struct ResultCase {
    // One scripted engine answer and what the step makes of it.
    const char* effect;
    // Functions not named here return the stub's own answer, which counts as success; an empty
    // list is the plain successful run.
    std::vector<std::pair<const char*, int>> results;  // scripted engine results
    int status;
    // Names are enough here, as the arguments are compared in the call cases. The last name shows
    // where the effect stopped.
    std::vector<std::string> callNames;
};

// An engine result of 1 lets the effect go on, 0 ends it with 14, and other values end it with 6,
// whether negative (-6, -1102) or positive (7). One function differs: a 0 from nxCustomMaskLoad
// inside "doflensblurcustom" gives 6. The first result that is not a success ends the effect, so
// "customblur" with a failing nxNaturalMaskGen never reaches nxLensBlur.
TEST_F(StubPlugin, EngineResultsBecomeStepStatus) {
    const ResultCase cases[] = {
        {"lensblur", {}, 1, {"nxLensAperture", "nxLensBlur"}},
        {"lensblur", {{"nxLensBlur", 0}}, 14, {"nxLensAperture", "nxLensBlur"}},
        {"lensblur", {{"nxLensBlur", -6}}, 6, {"nxLensAperture", "nxLensBlur"}},
        {"lensblur", {{"nxLensBlur", 7}}, 6, {"nxLensAperture", "nxLensBlur"}},
        {"lensblur", {{"nxLensAperture", -6}}, 6, {"nxLensAperture"}},
        {"lensblur", {{"nxLensAperture", 0}}, 14, {"nxLensAperture"}},
        {"customblur", {{"nxNaturalMaskGen", -6}}, 6, {"nxLensAperture", "nxNaturalMaskGen"}},
        {"vignette2", {{"nxMaskAdjust", -6}}, 6, {"nxMaskAdjust"}},
        {"vignette2", {{"nxMaskAdjust", 0}}, 14, {"nxMaskAdjust"}},
        {"vignette2", {{"nxVignette", -6}}, 6, {"nxMaskAdjust", "nxVignette"}},
        {"doflensblurcustom", {{"nxCustomMaskLoad", -6}}, 6, {"nxLensAperture", "nxCustomMaskLoad"}},
        {"doflensblurcustom", {{"nxCustomMaskLoad", 0}}, 6, {"nxLensAperture", "nxCustomMaskLoad"}},
        {"doflensblurcustom",
         {{"nxModifyAperture", 0}},
         14,
         {"nxLensAperture", "nxCustomMaskLoad", "nxModifyAperture"}},
        {"doflensblurcustom",
         {{"nxLensBlurDOF", -6}},
         6,
         {"nxLensAperture", "nxCustomMaskLoad", "nxModifyAperture", "nxLensBlurDOF"}},
        {"grain", {{"nxAddGrain", -1102}}, 6, {"nxAddGrain"}},
        {"grain", {{"nxAddGrain", -1000}}, 6, {"nxAddGrain"}},
        {"adjustment", {{"nxAdjustment", 0}}, 14, {"nxAdjustment"}},
        {"motionblur", {{"nxMotionBlur", -6}}, 6, {"nxMotionBlur"}},
        {"depth2blurmap", {{"nxDepthMapToBlurMap", -6}}, 6, {"nxDepthMapToBlurMap"}},
    };
    // The plug-in keeps the file name between steps, so setting it once serves all
    // "doflensblurcustom" cases.
    plugin()->setMaskFilename("/masks/aperture.png");
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(std::string(c.effect) +
                     (c.results.empty() ? "" : " " + std::string(c.results[0].first)));
        plugin()->libParamsMap(c.effect);
        stubrec::reset();
        // Scripts have to follow reset(), which drops them; this also keeps one case's failing
        // answer out of the next.
        for (const auto& r : c.results) stubrec::script(r.first, r.second);
        EXPECT_EQ(plugin()->applyEffect(c.effect, &step.io), c.status);
        std::vector<std::string> names;
        for (const auto& call : stubrec::calls()) names.push_back(call.name);
        EXPECT_EQ(names, c.callNames);
    }
}

// Missing aperture names are read as 0 and passed on unchanged, without a fallback to the defaults
// 101 and 5. The refusal therefore comes from the engine's answer, and the log ending after the
// aperture call shows that no blur ran with an undrawn aperture.
TEST_F(StubPlugin, LensBlurWithTooSmallApertureEndsBeforeTheBlur) {
    QMap<QString, float>* map = plugin()->libParamsMap("lensblur");
    map->remove("apertureSize");
    map->remove("apertureShape");
    stubrec::script("nxLensAperture", -6);  // what the engine answers for size 0
    EXPECT_EQ(plugin()->applyEffect("lensblur", &step.io), 6);
    EXPECT_EQ(stubrec::rendered(), std::vector<std::string>{"nxLensAperture(null,A,0,0,-0.2,30,-0.5,0)"});
}

TEST_F(StubPlugin, ErrorStringCarriesTheEngineTrace) {
    plugin()->libParamsMap("lensblur");
    stubrec::script("nxLensBlur", -6);
    stubrec::setTrace("nxLensBlur\nnxLensBlur - in_p->type != 16S\n");
    EXPECT_EQ(plugin()->applyEffect("lensblur", &step.io), 6);
    // Only the end is compared, so text ahead of the engine's last line is allowed.
    EXPECT_TRUE(plugin()->errorString().endsWith("nxLensBlur - in_p->type != 16S\n"));
}

// applyEffect() takes a name only in its exact spelling and returns 0 otherwise, while
// libParamsMap() and hasAdjustableMaskOutput() ignore case. A caller can thus prepare "LensBlur"
// successfully and still have the step do nothing.
TEST_F(StubPlugin, NamesAreMatchedExactlyWhenApplied) {
    for (const char* name : {"LensBlur", "LENSBLUR", "", "lensblur "}) {
        SCOPED_TRACE(name);
        // A marker value: if an unknown name touched the output record, the 7 would be gone.
        step.out0.width = 7;
        EXPECT_EQ(plugin()->applyEffect(name, &step.io), 0);
        EXPECT_TRUE(stubrec::calls().empty());
        EXPECT_EQ(step.out0.width, 7);
    }
    EXPECT_TRUE(plugin()->hasAdjustableMaskOutput("MaskAdjust"));
    EXPECT_TRUE(plugin()->hasAdjustableMaskOutput("maskadjust"));
    EXPECT_FALSE(plugin()->hasAdjustableMaskOutput("vignette2"));
}

// Status 15 means that the step lacks something the effect needs. It has to be found before the
// first engine call, so that a refused step leaves neither a half-done result nor a changed
// aperture behind.
TEST_F(StubPlugin, StepsMissingARecordAreRefusedWithoutEngineCalls) {
    struct Missing {
        const char* effect;
        int images, masks, outputs;
    };
    // Each row withholds one thing: the second image for "arop" and "blend", the mask for
    // "lensblur", "vignette" and "custommask", the output for "refocus" and the input image for
    // "adjustment".
    for (const Missing& m :
         {Missing{"arop", 1, 1, 1}, Missing{"blend", 1, 1, 1}, Missing{"lensblur", 2, 0, 1},
          Missing{"refocus", 2, 1, 0}, Missing{"adjustment", 0, 1, 1}, Missing{"vignette", 0, 0, 1},
          Missing{"custommask", 2, 0, 1}}) {
        SCOPED_TRACE(m.effect);
        Step s;
        s.input.images.resize(m.images);
        s.input.masks.resize(m.masks);
        s.output.images.resize(m.outputs);
        plugin()->libParamsMap(m.effect);
        // An empty file name also gives 15 for "custommask", so a name is set to make the missing
        // mask the sole reason.
        plugin()->setMaskFilename("/masks/m.png");
        stubrec::reset();
        EXPECT_EQ(plugin()->applyEffect(m.effect, &s.io), 15);
        EXPECT_TRUE(stubrec::calls().empty());
    }
    // Input image 0 whose geometry the plug-in reads must be there.
    for (const char* e : {"naturalmask", "prism", "motionblur", "fisheye", "geomdistortion", "customblur"}) {
        Step s;
        // Here the list keeps its length and the entry itself is null, so checking the number of
        // images is not enough. "naturalmask" does not pass image 0 to the engine but is refused
        // as well, as its centre is computed from that image's geometry.
        s.input.images[0] = nullptr;
        EXPECT_EQ(plugin()->applyEffect(e, &s.io), 15) << e;
    }
    EXPECT_EQ(plugin()->applyEffect("lensblur", nullptr), 15);
    // The input half is null while the output half is valid, so both levels of the structure have
    // to be checked.
    NXEffectPluginIO noInput{nullptr, &step.output};
    EXPECT_EQ(plugin()->applyEffect("lensblur", &noInput), 15);
    EXPECT_TRUE(stubrec::calls().empty());

    // "colortone" reads its mask only when told to.
    QMap<QString, float>* map = plugin()->libParamsMap("colortone");
    // With ctUseMask at its default of 0 the engine gets null for the mask, so an empty mask list
    // is accepted.
    step.input.masks.clear();
    EXPECT_EQ(plugin()->applyEffect("colortone", &step.io), 1);
    (*map)["ctUseMask"] = 1;
    // The successful run has left a call in the log, which would hide whether the refused one
    // makes any.
    stubrec::reset();
    EXPECT_EQ(plugin()->applyEffect("colortone", &step.io), 15);
    EXPECT_TRUE(stubrec::calls().empty());
}

TEST_F(StubPlugin, CustomMaskLoadsTheFileLastSet) {
    plugin()->libParamsMap("custommask");
    plugin()->setMaskFilename("");
    // With no file name the engine is not asked at all.
    EXPECT_EQ(plugin()->applyEffect("custommask", &step.io), 15);
    EXPECT_TRUE(stubrec::calls().empty());
    plugin()->setMaskFilename("/masks/first.tif");
    EXPECT_EQ(plugin()->applyEffect("custommask", &step.io), 1);
    plugin()->setMaskFilename("/masks/second.tif");
    EXPECT_EQ(plugin()->applyEffect("custommask", &step.io), 1);
    // There is no reset between the two runs, so the log holds both and shows that each used the
    // name set just before it.
    EXPECT_EQ(stubrec::rendered(),
              (std::vector<std::string>{"nxCustomMaskLoad(P,mask0,out0,\"/masks/first.tif\",0)",
                                        "nxCustomMaskLoad(P,mask0,out0,\"/masks/second.tif\",0)"}));
}

// ---- Feedback image, release ------------------------------------------------------------------

struct FeedbackBuffer {
    // Bytes kept behind the last row to reveal writes beyond the image.
    static constexpr int kGuard = 256;
    // Declared before desc because members are initialised in declaration order and desc takes its
    // pointer from this vector. The vector must not be resized afterwards, or desc would point at
    // released memory.
    std::vector<unsigned char> bytes;
    NXQtImage desc;
    FeedbackBuffer(int width, int height, int bytesPerLine)
        : bytes(size_t(bytesPerLine) * height + kGuard, 0x11),
          desc{bytes.data(), bytesPerLine, width, height, IMTYPE_QIMAGE_8UBGRA} {}
    // The height comes from the caller, because the plug-in overwrites desc.height with the height
    // it drew. For 101 rows of 404 bytes the check starts at byte 40804.
    bool guardIntact(int height) const {
        for (size_t k = size_t(desc.bytesPerLine) * height; k < bytes.size(); ++k)
            if (bytes[k] != 0x11) return false;
        return true;
    }
    // Counts bytes of value 0xab, the mark of a drawn byte, as opposed to the 0x11 fill. The guard
    // is included, so stray marks there would raise the count too.
    int marked() const {
        int n = 0;
        for (unsigned char b : bytes) n += b == 0xab;
        return n;
    }
};

// The drawn size is the smallest of the aperture, the descriptor's size and, for the width, what a
// line can hold at 4 bytes per pixel. Aperture 120 in a 101 x 90 buffer with 200 bytes per line
// gives 200 / 4 = 50 columns and 90 rows.
TEST_F(StubPlugin, FeedbackImageNeverWritesPastTheCallersBuffer) {
    struct Case {
        int apertureSize, width, height, bytesPerLine;
        int drawnWidth, drawnHeight;
    };
    for (const Case& c : {Case{151, 101, 101, 404, 101, 101}, Case{51, 101, 101, 404, 51, 51},
                          Case{101, 101, 101, 404, 101, 101}, Case{120, 101, 90, 200, 50, 90}}) {
        SCOPED_TRACE(c.apertureSize);
        (*plugin()->libParamsMap("lensblur"))["apertureSize"] = c.apertureSize;
        // The feedback image shows the aperture drawn last, so an effect that draws one has to run
        // first; changing the map alone would not alter the picture.
        ASSERT_EQ(plugin()->applyEffect("lensblur", &step.io), 1);
        // Leaves only the conversion call in the log, without the aperture and blur calls that
        // prepared it.
        stubrec::reset();
        FeedbackBuffer buf(c.width, c.height, c.bytesPerLine);
        EXPECT_EQ(plugin()->uiFeedbackImage(&buf.desc, NXUIFB_APERTURE), 1);
        // The descriptor is also an output: the caller learns from it how much of the buffer was
        // filled.
        EXPECT_EQ(buf.desc.width, c.drawnWidth);
        EXPECT_EQ(buf.desc.height, c.drawnHeight);
        EXPECT_EQ(stubrec::rendered(),
                  std::vector<std::string>{"nxNXPImage2QImage(null,A," + std::to_string(c.drawnWidth) + "," +
                                           std::to_string(c.drawnHeight) + ")"});
        // Four bytes per pixel: the 50 x 90 case marks 18000 bytes, which is the whole of 200 x
        // 90.
        EXPECT_EQ(buf.marked(), c.drawnWidth * 4 * c.drawnHeight);
        EXPECT_TRUE(buf.guardIntact(c.height));
    }
    // A buffer of unknown size is not drawn into.
    FeedbackBuffer unknown(0, 0, 404);
    unknown.desc.width = 0;
    stubrec::reset();
    // Zero width is refused with 6 before the engine is called, and so is a null descriptor.
    EXPECT_EQ(plugin()->uiFeedbackImage(&unknown.desc, NXUIFB_APERTURE), 6);
    EXPECT_EQ(unknown.marked(), 0);
    EXPECT_EQ(plugin()->uiFeedbackImage(nullptr, NXUIFB_APERTURE), 6);
    EXPECT_TRUE(stubrec::calls().empty());
    // Other feedback types are not served and leave the descriptor alone.
    FeedbackBuffer other(101, 101, 404);
    // An unserved type returns 1, the same as success, so the caller can only tell from the
    // unchanged buffer that nothing was drawn.
    EXPECT_EQ(plugin()->uiFeedbackImage(&other.desc, static_cast<NXUIFeedbackImageType>(1)), 1);
    EXPECT_EQ(other.desc.width, 101);
    EXPECT_EQ(other.marked(), 0);
    EXPECT_TRUE(stubrec::calls().empty());
    // A refused conversion is a failure.
    stubrec::script("nxNXPImage2QImage", -6);
    EXPECT_EQ(plugin()->uiFeedbackImage(&other.desc, NXUIFB_APERTURE), 6);
}

// The release is a reallocation to zero size. A null record is not filtered out but passed on to
// the engine, and the type argument is the same 66 in both calls, so it does not depend on the
// record.
TEST_F(StubPlugin, DeAllocReleasesThroughTheEngine) {
    NXPImage rec = {};
    rec.type = IMTYPE_16S;
    // Sizes start above zero so that the zeros found afterwards prove the engine call changed the
    // record.
    rec.width = 8;
    rec.height = 4;
    rec.numPlane = 3;
    stubrec::label(&rec, "R");
    plugin()->deAlloc(&rec);
    plugin()->deAlloc(nullptr);
    EXPECT_EQ(stubrec::rendered(), (std::vector<std::string>{"nxNXPImageReAlloc(R,66,0,0,0)",
                                                             "nxNXPImageReAlloc(null,66,0,0,0)"}));
    EXPECT_EQ(rec.width, 0);
    EXPECT_EQ(rec.numPlane, 0);
}

// Values reach an effect through the map and not through updateParamValue(), which must accept
// known and unknown names without effect.
TEST_F(StubPlugin, UpdateParamValueChangesNothing) {
    QMap<QString, float>* map = plugin()->libParamsMap("lensblur");
    // A copy of the map's contents; QMap detaches on a write, so later changes through the pointer
    // would not reach it. Comparing whole maps catches an added name as well as a changed value.
    const QMap<QString, float> before = *map;
    plugin()->updateParamValue("amount", 0.9);
    plugin()->updateParamValue("newName", 1.0);
    EXPECT_EQ(*map, before);
    EXPECT_TRUE(stubrec::calls().empty());
}
}  // namespace
