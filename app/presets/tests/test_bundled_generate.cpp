// The bundled presets' writer, run as CMake runs it again over an existing build: a file whose
// text is the same is never rewritten (a program or build reading the folder meanwhile finds it
// whole), a changed one gets its new text, and what the table no longer names goes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <QTemporaryDir>

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

long mtimeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mtime) : -1;
}

const char kKeep[] =
    "nx_bundled_preset(\"Filter A\" 01_Keep \"Keep\" \"All\" \"Stays as it is.\" GROUP \"1G\" "
    "\"Amount=12.5\")\n";

int generate(const std::string& presets, const std::string& table) {
    const std::string cmd = std::string("'") + NX_CMAKE_COMMAND + "' -DNX_BUNDLED_PRESETS_BUILD_DIR='" +
                            presets + "' -DNX_BUNDLED_PRESETS_TABLE='" + table + "' -P '" +
                            NX_BUNDLED_GENERATE + "' > /dev/null 2>&1";
    return std::system(cmd.c_str());
}

}  // namespace

TEST(BundledPresetsWriter, RunningAgainRewritesOnlyWhatChangedAndDropsWhatTheTableLost) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString(), presets = root + "/presets",
                      table = root + "/table.cmake";
    const std::string keep = presets + "/Filter A/01_Keep.nxp", change = presets + "/Filter A/02_Change.nxp",
                      dropped = presets + "/Filter B/01_Dropped.nxp";
    std::ofstream(table)
        << kKeep
        << "nx_bundled_preset(\"Filter A\" 02_Change \"Change\" \"All\" \"First text.\" GROUP "
           "\"1G\" \"Amount=1\")\n"
        << "nx_bundled_preset(\"Filter B\" 01_Dropped \"Dropped\" \"All\" \"Goes.\" GROUP \"1G\" "
           "\"Amount=2\")\n";
    ASSERT_EQ(generate(presets, table), 0);
    ASSERT_TRUE(exists(keep) && exists(change) && exists(dropped));
    const std::string keptText = readAll(keep);
    EXPECT_NE(keptText.find("Amount=\"12500\""), std::string::npos) << keptText;
    struct stat st;
    ASSERT_EQ(::stat(keep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);

    // Marked as written long ago: a rewrite would show as a new time.
    const struct utimbuf old = {1000000000, 1000000000};
    for (const std::string& f : {keep, change}) ASSERT_EQ(::utime(f.c_str(), &old), 0);
    std::ofstream(presets + "/Filter A/09_Stray.nxp") << "left by an older table";
    std::ofstream(table)
        << kKeep
        << "nx_bundled_preset(\"Filter A\" 02_Change \"Change\" \"All\" \"Second text.\" GROUP "
           "\"1G\" \"Amount=1\")\n";
    ASSERT_EQ(generate(presets, table), 0);

    EXPECT_EQ(mtimeOf(keep), 1000000000L) << "an unchanged preset was written anew";
    EXPECT_EQ(readAll(keep), keptText);
    EXPECT_NE(mtimeOf(change), 1000000000L);
    EXPECT_NE(readAll(change).find("DESCRIPTION=\"Second text.\""), std::string::npos);
    ASSERT_EQ(::stat(change.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_FALSE(exists(presets + "/Filter A/09_Stray.nxp"));
    EXPECT_FALSE(exists(dropped));
    EXPECT_FALSE(exists(presets + "/Filter B")) << "the folder of a filter without presets stays";
    // Nothing half written is left beside the files.
    EXPECT_EQ(std::system(("test -z \"$(find '" + presets + "' -name '*.part')\"").c_str()), 0);
}

// Included into app/'s scope (whose loop over the *.cmake files names its file f), the writer
// leaves that scope as it found it: no variable of its own, no match of a regular expression.
TEST(BundledPresetsWriter, LeavesNothingInTheScopeThatIncludesIt) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString(), script = root + "/include.cmake",
                      report = root + "/left.txt";
    std::ofstream(script) << "cmake_minimum_required(VERSION 3.25)\n"
                             "set(f \"the including loop's file\")\n"
                             "get_cmake_property(before VARIABLES)\n"
                             "include(\"${generator}\")\n"
                             "get_cmake_property(after VARIABLES)\n"
                             // include() itself names the including file.
                             "list(REMOVE_ITEM after ${before} before CMAKE_PARENT_LIST_FILE)\n"
                             "file(WRITE \"${report}\" \"left: ${after}\\nf: ${f}\\n\")\n";
    // The shipped table, as the build uses it.
    const std::string cmd = std::string("'") + NX_CMAKE_COMMAND + "' -DNX_BUNDLED_PRESETS_BUILD_DIR='" +
                            root + "/presets' -Dgenerator='" + NX_BUNDLED_GENERATE + "' -Dreport='" + report +
                            "' -P '" + script + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(readAll(report), "left: \nf: the including loop's file\n");
    EXPECT_TRUE(exists(root + "/presets/Filter - Dual Tone/01_Sunset_Sky.nxp"));
}
