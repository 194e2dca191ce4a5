// The presets shipped with the program: one folder per filter of the host table, files the
// reader takes for that filter, and only groups and parameters that filter has.
#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <QSet>

#include "NXPrompt.h"
#include "NxPresets.h"
#include "PresetItem.h"
#include "PresetReader.h"
#include "nxhostparams.h"
#include "nxpaths.h"

namespace {

// Keeps the text of message boxes in a list instead of showing them, so the test can require at
// its end that none came up. A request for a file name gets a null string and leaves no record.
class RecordingPrompt : public NXPrompt {
public:
    QStringList boxes;
    void message(Kind, const QString&, const QString& text) override { boxes << text; }
    void richMessage(Kind, const QString&, const QString& html) override { boxes << html; }
    QString openFileName(const QString&, const QString&, const QString&) override { return QString(); }
};

}  // namespace

TEST(BundledPresets, EveryHostFilterHasDistinctPresetsOfItsOwnParameters) {
    RecordingPrompt prompt;
    // The prompt is a local object, so it has to be uninstalled before the test returns. The
    // checks in between are EXPECTs, which carry on after a failure and so still reach that last
    // line.
    NXPrompt::install(&prompt);
    const QString root = NXPaths::presetsDir();
    int rowCount = 0;
    const NXHostEffectRow* rows = nxHostEffectTable(&rowCount);
    QSet<QString> filters;
    for (int r = 0; r < rowCount; ++r) {
        const QString filter = QString::fromLatin1(rows[r].name);
        filters << filter;
        QMap<QString, QSet<QString>> known;  // group key -> parameter names of the host table
        for (int e = 0; e < rows[r].count; ++e)
            known[QString::fromLatin1(rows[r].entries[e].group)]
                << QString::fromLatin1(rows[r].entries[e].param);

        const QString folder = NxPresets::filterPresetsFolder(root, filter);
        const QStringList files = QDir(folder).entryList({"*.nxp"}, QDir::Files);
        EXPECT_GE(files.size(), 3) << filter.toStdString();
        NxPresets panel(nullptr, nullptr);
        PresetReader reader("NuvexVistrel", filter, &panel);
        QSet<QString> looks;
        for (const QString& file : files) {
            // Capturing per file ties anything written to stderr to the file that caused it. Each
            // capture must be fetched before the next begins.
            testing::internal::CaptureStderr();
            EXPECT_EQ(reader.readFile(folder + "/" + file), 1) << file.toStdString();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << file.toStdString();
            // The last row is taken to be the preset just read, which relies on the reader
            // appending to the list.
            const auto* item =
                static_cast<PresetItem*>(panel.presetList()->item(panel.presetList()->count() - 1));
            EXPECT_FALSE(item->m_modifiable) << file.toStdString();
            EXPECT_FALSE(item->m_paramValues.isEmpty()) << file.toStdString();
            QString look;
            for (auto g = item->m_paramValues.constBegin(); g != item->m_paramValues.constEnd(); ++g)
                for (auto p = g.value().constBegin(); p != g.value().constEnd(); ++p) {
                    // An unknown group yields an empty set here, so it fails just as an unknown
                    // parameter does.
                    EXPECT_TRUE(known.value(g.key()).contains(p.key()))
                        << file.toStdString() << ": " << g.key().toStdString() << " / "
                        << p.key().toStdString();
                    // Values must be whole numbers in text form: "1500" passes, while "1.5" or an
                    // empty text leaves the flag false.
                    bool number = false;
                    p.value().toInt(&number);
                    EXPECT_TRUE(number) << file.toStdString() << ": " << p.key().toStdString();
                    // The look is built from groups, parameters and values alone, without the
                    // preset's name. Two files that differ only in name therefore give one entry
                    // in the set, and three files would count as two looks.
                    look += g.key() + p.key() + p.value();
                }
            looks << look;
        }
        EXPECT_EQ(looks.size(), files.size()) << filter.toStdString() << ": two presets look the same";
    }
    // No folder for a filter the table does not know.
    for (const QString& folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(filters.contains(folder)) << folder.toStdString();
    EXPECT_TRUE(prompt.boxes.isEmpty());
    NXPrompt::install(nullptr);
}
