// Preset files: the reader's program, filter and version gates, broken files, and loading the
// presets of a filter from its folders.
#include <QRandomGenerator>

#include "PresetReader.h"
#include "PresetWriter.h"
#include "PresetsTestSupport.h"

namespace {
// Compared whole with the recorded message, so the line break and the unclosed paragraph tag
// belong to the expected text.
const char* const kIncompatible =
    "<p>Cannot import preset. \nThe preset format is not compatible with the plug-in.";
}

// The filter is checked ahead of the version: "Other" with version 0.9 is passed over in silence,
// while "Lens Blur" with 0.9 brings up the box. Names match by case, so "lens blur" counts as
// another filter.
TEST_F(PanelTest, ReaderTakesOnlyTheExactFilterAndASupportedVersion) {
    struct Case {
        const char* filter;
        const char* version;  // null: attribute absent
        int count;
        bool box;
    } cases[] = {
        {"Lens Blur", "1.2.0", 1, false}, {"lens blur", "1.2.0", 0, false}, {"Lens Blur", "2.0.0", 1, false},
        {"Lens Blur", "0.9", 0, true},    {"Lens Blur", "", 0, true},       {"Lens Blur", nullptr, 0, true},
        {"Lens Blur", "v1", 0, true},     {"Other", "0.9", 0, false},
    };
    for (const Case& c : cases) {
        // A null version is first written as an empty one and its attribute then cut out of the
        // text, which keeps "empty" and "absent" two different inputs.
        QByteArray xml = presetFile(c.filter, {"A"}, c.version ? c.version : "");
        if (!c.version) xml.replace("Version=\"\" ", "");
        const QString path = dir.path() + "/gate.nxp";
        writeText(path, xml);
        // The prompt gathers messages across cases; without clearing, a box from one case would
        // fail the comparison of the next.
        prompt.messages.clear();
        PresetReader reader("NuvexVistrel", "Lens Blur", panel);
        testing::internal::CaptureStderr();
        EXPECT_EQ(reader.readFile(path), c.count) << c.filter << " " << (c.version ? c.version : "(absent)");
        // A file refused by a gate is still well formed, so nothing goes to standard error, not
        // even when the box is shown.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(prompt.messages, c.box ? QStringList{kIncompatible} : QStringList{})
            << c.filter << " " << (c.version ? c.version : "(absent)");
    }
}

TEST_F(PanelTest, ReaderWithoutFilterNameTakesOnlyFilesWithoutFilter) {
    writeText(dir.path() + "/none.nxp", presetFile("", {"A", "B"}));
    writeText(dir.path() + "/named.nxp", presetFile("Lens Blur", {"C"}));
    PresetReader reader("NuvexVistrel", panel);
    EXPECT_EQ(reader.readFile(dir.path() + "/none.nxp"), 2);
    // The named file is skipped with 0 and leaves the two rows read before it in place.
    EXPECT_EQ(reader.readFile(dir.path() + "/named.nxp"), 0);
    EXPECT_EQ(rowNames(), (QStringList{"A", "B"}));
}

TEST_F(PanelTest, BrokenFileKeepsWhatWasReadBeforeTheFault) {
    QByteArray xml = presetFile("Lens Blur", {"First", "Second"});
    // Keeps ten characters of the second element, up to the S of its name, so the text ends inside
    // an attribute value.
    xml.truncate(xml.indexOf("<P NAME=\"Second\"") + 10);
    const QString path = dir.path() + "/cut.nxp";
    writeText(path, xml);
    PresetReader reader("NuvexVistrel", "Lens Blur", panel);
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.readFile(path), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind from position 0 is a starts-with test: the path and the prefix are fixed, the XML
    // reader's own wording after them is not.
    EXPECT_EQ(err.rfind("Error: Failed to parse file " + path.toStdString() + ": ", 0), 0u) << err;
    EXPECT_EQ(rowNames(), QStringList{"First"});
    EXPECT_EQ(row(0)->m_paramValues["1G"]["Amount"], "500");

    // A file that cannot be opened has its own message and also counts as 0 presets, never as a
    // negative number.
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.readFile(dir.path() + "/missing.nxp"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(
                  "Error: Cannot read file " + dir.path().toStdString() + "/missing.nxp: ", 0),
              0u);
}

TEST_F(PanelTest, GroupsEndAtTextOrAForeignChild) {
    const QString path = dir.path() + "/odd.nxp";
    writeText(
        path,
        "<root><NuvexLabs><NuvexVistrel Version=\"1.2.0\" FILTER=\"F\">"
        "<A NAME=\"A\"><Parameters PARAM_GROUP=\"1G\" x=\"1\">text</Parameters>"
        "<Parameters PARAM_GROUP=\"2G\" y=\"2\"/></A>"
        "<B NAME=\"B\"><Parameters PARAM_GROUP=\"1G\" z=\"3\"/><Other/><Parameters PARAM_GROUP=\"3G\"/></B>"
        "</NuvexVistrel></NuvexLabs></root>");
    PresetReader reader("NuvexVistrel", "F", panel);
    // A ends at the text and B at the foreign child; the elements after each are read as
    // presets of their own, without a name.
    EXPECT_EQ(reader.readFile(path), 4);
    EXPECT_EQ(rowNames(), (QStringList{"A", "", "B", ""}));
    EXPECT_EQ(row(0)->m_paramValues.keys(), QStringList{"1G"});
    EXPECT_EQ(row(1)->m_paramValues.keys(), QStringList{"2G"});
    EXPECT_EQ(row(2)->m_paramValues.keys(), QStringList{"1G"});
    // The Other element gives no row, as it is used up in ending B; that makes four rows, not
    // five. The group 3G is kept as a key although it holds no parameters.
    EXPECT_EQ(row(3)->m_paramValues.keys(), QStringList{"3G"});
}

TEST_F(PanelTest, LoadingReadsPresetFilesInNameOrderOnce) {
    const QString folder = userFolder();
    writeText(folder + "/b.nxp", presetFile(window.filterName, {"b1", "b2"}));
    writeText(folder + "/A.nxp", presetFile(window.filterName, {"A1"}));
    writeText(folder + "/x.NXP", presetFile(window.filterName, {"x1"}));
    writeText(folder + "/.old.nxp", presetFile(window.filterName, {"hidden"}));
    writeText(folder + "/notes.txt", presetFile(window.filterName, {"text"}));
    writeText(folder + "/sub/c.nxp", presetFile(window.filterName, {"sub"}));
    writeText(folder + "/other.nxp", presetFile("Filter - Warmth", {"warm"}));
    // The second pass must give the same four rows, which shows that this form of loading empties
    // the list first.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(load(), 4);
        EXPECT_EQ(rowNames(), (QStringList{"A1", "b1", "b2", "x1"}));
    }
    EXPECT_EQ(panel->presetsFolder(), folder);
    // The file list goes by name and not by content: other.nxp is in it although its preset
    // belongs to another filter and gave no row. The hidden file, the text file and the subfolder
    // are left out.
    EXPECT_EQ(panel->presetFiles(), (QStringList{"A.nxp", "b.nxp", "other.nxp", "x.NXP"}));
    EXPECT_TRUE(prompt.messages.isEmpty());

    // The two-text form appends and reads only files without a filter.
    writeText(folder + "/plain.nxp", presetFile("", {"plain"}));
    // The result counts only the presets this call read, 1, while the list grows to five.
    EXPECT_EQ(panel->loadPresets(folder, "NuvexVistrel"), 1);
    EXPECT_EQ(rowNames(), (QStringList{"A1", "b1", "b2", "x1", "plain"}));

    // A folder that does not exist reads as 0 presets, yet the earlier rows are still cleared.
    EXPECT_EQ(panel->loadPresets(dir.path() + "/absent", "NuvexVistrel", window.filterName), 0);
    EXPECT_EQ(panel->presetList()->count(), 0);

    // A refused filter name gives no folder, and no folder is not the working folder.
    const QString cwd = QDir::currentPath();
    // The working folder now holds matching presets. QDir takes an empty path as the working
    // folder, so a loader that passed it on would find rows here instead of 0.
    QDir::setCurrent(folder);
    EXPECT_EQ(panel->loadPresets(NxPresets::userPresetsFolder(".."), "NuvexVistrel", window.filterName), 0);
    QDir::setCurrent(cwd);
    EXPECT_TRUE(panel->presetFiles().isEmpty());
}

// Selecting a filter applies the preset of the first file in name order, whichever folder holds
// it; a folder of the user's choosing gets no shipped presets, or the last-used settings would
// apply one when the folder holds none.
TEST_F(PanelTest, BundledPresetsAndTheUsersOwnAreOneListInNameOrder) {
    const QString shipped = NxPresets::filterPresetsFolder(bundledRoot, window.filterName);
    // The mark after the name makes the preset modifiable and is not part of the name, as the rows
    // below show.
    writeText(shipped + "/01.nxp", presetFile(window.filterName, {"Shipped|1"}));
    writeText(shipped + "/M.nxp", presetFile(window.filterName, {"Shipped M"}));
    writeText(shipped + "/b.nxp", presetFile(window.filterName, {"Shipped b"}));
    writeText(userFolder() + "/z.nxp", presetFile(window.filterName, {"Mine|1"}));
    writeText(userFolder() + "/a.nxp", presetFile(window.filterName, {"Mine a|1"}));
    writeText(userFolder() + "/b.nxp", presetFile(window.filterName, {"Mine b|1"}));
    // Both files named b.nxp are read; neither hides the other.
    EXPECT_EQ(load(), 6);
    // Case does not count; of two files of one name the user's comes first.
    EXPECT_EQ(rowNames(), (QStringList{"Shipped", "Mine a", "Mine b", "Shipped b", "Shipped M", "Mine"}));
    // Only the user's folder is listed here, though the rows come from both.
    EXPECT_EQ(panel->presetFiles(), (QStringList{"a.nxp", "b.nxp", "z.nxp"}));
    EXPECT_FALSE(NxPresets::isUserPreset(row(0)));  // marked modifiable, but shipped
    EXPECT_TRUE(NxPresets::isUserPreset(row(1)));

    // Any other folder is read alone.
    const QString last = dir.path() + "/last";
    QDir().mkpath(last);
    EXPECT_EQ(panel->loadPresets(last, "NuvexVistrel", window.filterName), 0);
    EXPECT_EQ(panel->presetList()->count(), 0);
    // The saved filter equals the window's, so a difference of filters cannot be why nothing is
    // applied.
    QSettings().setValue("LAST_USED_FILTER", window.filterName);
    panel->applySavedSettingsPreset(last);
    EXPECT_TRUE(window.appliedSilent.isEmpty());
    EXPECT_EQ(panel->presetList()->count(), 0);
}

// Slashes and backslashes each become an underscore, turning "../../etc" into one folder name.
// Dots are refused only when they are the whole name, so "x..y" stays as it is.
TEST(PresetFolders, FilterNamesNeverLeaveTheRoot) {
    struct Case {
        const char* filter;
        const char* folder;  // "" when refused
    } cases[] = {
        {"Camera - Tilt & Shift", "/r/Camera - Tilt & Shift"},
        {"Filter - Graduated N.D.", "/r/Filter - Graduated N.D."},
        {"../../etc", "/r/.._.._etc"},
        {"a/b\\c", "/r/a_b_c"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"x..y", "/r/x..y"},
    };
    for (const Case& c : cases) {
        const QString folder = NxPresets::filterPresetsFolder("/r", c.filter);
        EXPECT_EQ(folder, QString(c.folder)) << c.filter;
        if (!folder.isEmpty()) {
            // Checked after cleaning the path: had ".." been let through, "/r/.." would clean to
            // "/" and its parent would not be "/r".
            EXPECT_EQ(QFileInfo(QDir::cleanPath(folder)).path(), "/r") << c.filter;
        }
    }
}

// Truncations and byte garbling of valid files: the reader must end every one of them.
TEST_F(PanelTest, GarbledFilesNeverCrashOrHangTheReader) {
    QTemporaryDir source;
    // Declared before the item, which is given pointers to it, so it outlives the item. Both map
    // entries share this one group.
    NXFilterParamGroup group;
    NXFilterParamDetails s;
    s.name = "Blur Amount";
    s.type = "slider";
    s.currentValue = 0.5f;
    group.params["0Blur Amount"] = s;
    PresetItem item(nullptr, PresetItem::PresetItemType);
    item.m_name = "Soft Glow";
    // The line break and the markup characters make the writer escape them, giving the edits below
    // entities to damage.
    item.m_description = "two\nlines & <marks>";
    item.m_filterName = "F";
    item.setParamsMap({{"1Group One", &group}, {"2Group Two", &group}});
    PresetWriter writer(nullptr);
    ASSERT_TRUE(writer.writeXmlFile(source.path() + "/a.nxp", &item));
    const QList<QByteArray> seeds = {readText(source.path() + "/a.nxp"),
                                     presetFile("F", {"A|1", "B", "C|2"})};

    // A fixed seed repeats the same 3000 inputs on each run, so a failing one can be found again.
    QRandomGenerator rng(15);
    const char noise[] = "<>/=\"'&;!?[]- \n\0\xff\xc3";
    const QString path = dir.path() + "/fuzz.nxp";
    int total = 0;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3000; ++i) {
        QByteArray x = seeds[i % seeds.size()];
        // Seeds alternate by two and truncation comes every third time, so both seeds get both
        // treatments: 500 cuts and 1000 edited copies each. A cut keeps 0 to size - 1 bytes, so
        // the empty file can occur too.
        if (i % 3 == 0) {
            x.truncate(rng.bounded(x.size()));
        } else {
            const int edits = 1 + rng.bounded(8);
            for (int e = 0; e < edits; ++e) {
                // bounded needs a size above zero. One round removes at most 8 * 6 = 48 bytes, so
                // seeds must stay longer than that.
                const int at = rng.bounded(x.size());
                switch (rng.bounded(3)) {
                    case 0:
                        // The noise holds a zero byte, so its length comes from sizeof, less one
                        // for the terminator; strlen would stop early and lose the last three
                        // bytes.
                        x[at] = noise[rng.bounded(int(sizeof(noise)) - 1)];
                        break;
                    case 1:
                        x.remove(at, 1 + rng.bounded(6));
                        break;
                    default:
                        // Copies up to 39 bytes from elsewhere in the text, which can double
                        // attributes or nest pieces of tags.
                        x.insert(at, x.mid(rng.bounded(x.size()), rng.bounded(40)));
                        break;
                }
            }
        }
        writeText(path, x);
        PresetReader reader("NuvexVistrel", "F", panel);
        const int n = reader.readFile(path);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, x.count('<'));  // no preset comes from nothing
        total += n;
        // readFile appends, so rows are dropped every 200 files to keep the list from growing over
        // the whole run.
        if (i % 200 == 0) panel->clearPresets();
    }
    // Ends the capture and drops the text, since parse errors are expected here and their wording
    // does not matter.
    testing::internal::GetCapturedStderr();
    // Guards against an empty success: a reader that refused every input would pass all the checks
    // in the loop.
    EXPECT_GT(total, 0);
}
