/*
 * Tests the trace file by reading back what was written and comparing the text. The append and
 * header functions work on files in a temporary directory that goes away with each test, while the
 * NXTRACE macro writes to the shared NX_TRACE_FILE and depends on the environment variable of the
 * same name.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QTemporaryDir>

#include "apptesthelpers.h"
#include "nxfiletrace.h"
#include "nxp/system.h"

TEST(FileTrace, LinesAppendInTheFourFormsToAPrivateFile) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/trace.txt";
    ASSERT_TRUE(nxTraceFileAppend(path.c_str(), "A - one\n"));
    ASSERT_TRUE(nxTraceFileAppend(path.c_str(), "B - two\n"));
    EXPECT_EQ(readFile(path), "A - one\nB - two\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits. A file created with mode 0666
    // under a umask of 022 would show 0644 and fail.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Through a planted link nothing is written, and the link's target stays as it was.
    const std::string target = dir.path().toStdString() + "/target.txt";
    std::ofstream(target) << "keep";
    const std::string link = dir.path().toStdString() + "/link.txt";
    std::filesystem::create_symlink(target, link);
    EXPECT_FALSE(nxTraceFileAppend(link.c_str(), "C - three\n"));
    EXPECT_EQ(readFile(target), "keep");
}

TEST(FileTrace, WritesOnlyWhileNXTRACEIsSet) {
    // The process id keeps lines left in the shared file by earlier runs from matching the search
    // below.
    const std::string label = "FileTraceTest-" + std::to_string(::getpid());
    ::unsetenv("NXTRACE");
    NXTRACE(label.c_str(), "unset");
    NXTRACE(label.c_str(), 5);
    EXPECT_EQ(readFile(NX_TRACE_FILE).find(label), std::string::npos);

    ::setenv("NXTRACE", "1", 1);
    // The macro has already run with the variable unset, so these calls succeed only if that first
    // answer is not remembered.
    NXTRACE(label.c_str(), "first");
    NXTRACE(label.c_str(), "second");
    NXTRACE(label.c_str(), 42);
    NXTRACE(label.c_str(), 1.5);
    ::unsetenv("NXTRACE");
    const std::string all = readFile(NX_TRACE_FILE);
    EXPECT_NE(all.find(label + " - first\n" + label + " - second\n" + label + " - 42\n" + label +
                       " - 1.500000e+00\n"),
              std::string::npos);
}

TEST(FileTrace, HeaderStartsANewFileWithTheSystemDescription) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/trace.txt";
    // Without truncation this line would stay first and make the count twelve.
    nxTraceFileAppend(path.c_str(), "old line\n");
    ASSERT_TRUE(nxTraceFileHeader(path.c_str(), "nuvexvistrel"));
    std::istringstream in(readFile(path));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "nuvexvistrel new session");
    EXPECT_EQ(lines[1], "System Information");
    EXPECT_EQ(lines[2], "==================");
    // Searching backwards from position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(lines[3].rfind("Processor Architecture: ", 0), 0u);
    EXPECT_EQ(lines[6], "Number of CPUs: " + std::to_string(nxpProcessorCount()));
    EXPECT_EQ(lines[8], "Physical Memory: " + std::to_string(nxpPhysicalMemory()));
    EXPECT_EQ(lines[9].rfind("Physical Memory: ", 0), 0u);
    EXPECT_EQ(lines[10], "==================");
}
