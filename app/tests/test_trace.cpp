/*
 * Checks the trace log and the error report built on it. Entries collect in memory as lines of
 * text, and saving copies them to a file without emptying the log. An error is turned into a
 * heading, which serves the message box, the knowledge base search and, with no visible screen,
 * stderr. The tests build the box and the address directly, so no dialog is shown and no browser
 * is opened.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "nxtrace.h"

namespace {

// A file that cannot be opened gives an empty array, so a dump that was never written fails the
// comparison.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

TEST(NxTraceLog, LinesAreLabelValueAndLineFeed) {
    NxTrace t;
    t.put("A", 5);
    t.put("B", "end");
    t.put("C", QString("text"));
    int x = 0;
    t.put("P", static_cast<void*>(&x));
    // The text of a pointer differs between platforms and runs, so the expected line is made with
    // the same "%p" format.
    char p[32];
    std::snprintf(p, sizeof(p), "%p", static_cast<void*>(&x));
    QByteArray expected("A - 5\nB - end\nC - text\nP - ");
    expected += p;
    expected += '\n';
    EXPECT_EQ(t.text(), expected);
}

TEST(NxTraceLog, ADumpCopiesEverythingAndRecordingGoesOn) {
    QTemporaryDir dir;
    NxTrace t;
    t.put("first", 1);
    t.saveToFile(dir.path() + "/one.txt");
    t.put("second", 2);
    // The second file must repeat the first entry, which shows that saving does not clear the log.
    t.saveToFile(dir.path() + "/two.txt");
    EXPECT_EQ(fileBytes(dir.path() + "/one.txt"), QByteArray("first - 1\n"));
    EXPECT_EQ(fileBytes(dir.path() + "/two.txt"), QByteArray("first - 1\nsecond - 2\n"));

    // A cancelled save dialog gives an empty name: nothing is written, the reason goes to stderr.
    testing::internal::CaptureStderr();
    t.saveToFile(QString());
    const std::string err = testing::internal::GetCapturedStderr();
    // The two spaces after "open" are the empty file name between them.
    EXPECT_NE(err.find("Could not open  for writing: "), std::string::npos) << err;
}

TEST(NxTraceReport, HeadingBoxAndButtons) {
    struct Case {
        int code;
        const char* title;
        const char* heading;
    } cases[] = {{2002, "Library Not Loaded", "Library Not Loaded - Error Code: 2002"},
                 {2003, "Cannot Load Image", "Cannot Load Image - Error Code: 2003"},
                 {7, "", "Error Code: 7"}};
    // With an empty title the " - " separator goes too, as the case with code 7 shows.
    for (const Case& c : cases) EXPECT_EQ(NxTrace::errorHeading(c.code, c.title), QString(c.heading));

    QMessageBox* box = NxTrace::buildErrorBox(2003, "Cannot Load Image", "");
    EXPECT_EQ(box->text(), QString("Cannot Load Image - Error Code: 2003"));
    EXPECT_TRUE(box->informativeText().startsWith("<p>The plug-in has encounterred an error"));
    EXPECT_TRUE(box->windowTitle().isEmpty());
    ASSERT_EQ(box->buttons().size(), 3);
    QAbstractButton* dump = nullptr;
    QAbstractButton* search = nullptr;
    // The buttons are found by their text, because action buttons have no standard code to look
    // them up by.
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == "Dump Trace") dump = b;
        if (b->text() == "Search Knowledge Base") search = b;
    }
    ASSERT_TRUE(dump && search);
    EXPECT_EQ(box->buttonRole(dump), QMessageBox::ActionRole);
    EXPECT_EQ(box->buttonRole(search), QMessageBox::ActionRole);
    EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), dump);
    // The caller owns the box that buildErrorBox returns.
    delete box;

    box = NxTrace::buildErrorBox(2006, "Unsupported image type", "3");
    // Extra text is placed in front of the standard paragraph.
    EXPECT_TRUE(box->informativeText().startsWith("3<p>"));
    delete box;
}

TEST(NxTraceReport, KnowledgeBaseAddressIsEncodedAndItsHostIsASetting) {
    // The heading holds &, +, % and #, which all have a meaning of their own in an address and
    // must be encoded to reach the search intact.
    const QString heading = "Odd & Co + 100% #1 - Error Code: 2004";
    QUrl url = NxTrace::knowledgeBaseUrl(heading);
    EXPECT_EQ(url.path(), QString("/support/kb/index.php"));
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue("q", QUrl::FullyDecoded), heading);
    EXPECT_EQ(q.queryItemValue("View"), QString("search"));
    EXPECT_EQ(q.queryItemValue("s"), QString("1"));
    EXPECT_EQ(q.queryItemValue("sb"), QString("Go"));
    // A bare & would have split the heading and changed this count; a bare # would have moved the
    // rest into the fragment.
    EXPECT_EQ(q.queryItems().size(), 4);
    EXPECT_TRUE(url.fragment().isEmpty());

    QSettings().setValue("KB_HOST", "kb.example.org");
    url = NxTrace::knowledgeBaseUrl("x");
    // Removed before the check, so the setting does not stay for other tests even if the
    // comparison fails. The address was already built.
    QSettings().remove("KB_HOST");
    EXPECT_EQ(url.host(), QString("kb.example.org"));
}

TEST(NxTraceReport, WithoutAVisibleScreenTheReportGoesToStderr) {
    NxTrace t;
    testing::internal::CaptureStderr();
    t.reportError(2005, "IPC Memory Verify Failed", "");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("IPC Memory Verify Failed - Error Code: 2005"), std::string::npos);
    // The report also leaves an entry in the log, under the label "Error", so a later dump
    // contains it.
    EXPECT_EQ(t.text(), QByteArray("Error - IPC Memory Verify Failed - Error Code: 2005\n"));
}
