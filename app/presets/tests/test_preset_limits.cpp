// Preset files as outside input: files beyond the reader's limits are refused before they are
// parsed, and whatever the writer writes (any name, any text) reads back as written.
#include <sys/resource.h>
#include <sys/stat.h>

#include <QRandomGenerator>

#include "PresetReader.h"
#include "PresetWriter.h"
#include "PresetsTestSupport.h"

namespace {

// A file of the filter "F" with one preset element carrying extra attributes and n presets.
QByteArray fileWith(int extraAttributes, int presets, int padBytes = 0) {
    QByteArray x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><NuvexLabs><NuvexVistrel Version=\"1.2.0\" "
        "FILTER=\"F\">\n<First NAME=\"First\"";
    for (int i = 0; i < extraAttributes; ++i) x += " x" + QByteArray::number(i, 36) + "='1'";
    x += "><Parameters PARAM_GROUP=\"1G\" Amount=\"500\"/></First>\n";
    for (int i = 1; i < presets; ++i) x += "<P NAME=\"p" + QByteArray::number(i) + "\"/>\n";
    x += "<!-- " + QByteArray(padBytes, 'x') + " -->\n";
    return x + "</NuvexVistrel></NuvexLabs></root>\n";
}

long maxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

// The XML reader compares every attribute of an element with all before it, and every preset
// becomes a row: a file beyond the limits is refused before it is parsed.
TEST_F(PanelTest, PresetFilesBeyondTheLimitsAreRefusedBeforeParsing) {
    EXPECT_EQ(PresetReader::kMaxFileBytes, 1 << 20);
    EXPECT_EQ(PresetReader::kMaxAttributesPerElement, 256);
    EXPECT_EQ(PresetReader::kMaxPresetsPerFile, 1000);
    // 14 preset attributes and a few dozen parameters a group: far inside.
    const int attributesOfFirst = 1;  // NAME
    const struct Case {
        const char* what;
        QByteArray bytes;
        int count;          // presets read; 0 when refused
        const char* error;  // end of the line on standard error; "" when none
    } cases[] = {
        {"at the attribute limit", fileWith(256 - attributesOfFirst, 1), 1, ""},
        {"one attribute over", fileWith(257 - attributesOfFirst, 1), 0,
         "an element has more than 256 attributes"},
        {"100,000 attributes", fileWith(100000, 1), 0, "an element has more than 256 attributes"},
        {"at the preset limit", fileWith(0, 1000), 1000, ""},
        {"one preset over", fileWith(0, 1001), 0, "the file holds more than 1000 presets"},
        {"200,000 presets", fileWith(0, 200000), 0, "the file is larger than 1048576 bytes"},
        {"at the size limit", fileWith(0, 1, (1 << 20) - int(fileWith(0, 1).size())), 1, ""},
        {"one byte over", fileWith(0, 1, (1 << 20) - int(fileWith(0, 1).size()) + 1), 0,
         "the file is larger than 1048576 bytes"},
        // What the measuring passes over cannot hide elements: quoted ">" and "=", comments.
        {"quoted markup",
         "<root><NuvexVistrel Version=\"1.2.0\" FILTER=\"F\"><P NAME=\"a>b=c\" D='x=1>'/>"
         "<!-- <Q a=1 b=2> --></NuvexVistrel></root>",
         1, ""},
    };
    const QString path = dir.path() + "/limits.nxp";
    const long before = maxRssKb();
    for (const Case& c : cases) {
        writeText(path, c.bytes);
        panel->clearPresets();
        PresetReader reader("NuvexVistrel", "F", panel);
        testing::internal::CaptureStderr();
        EXPECT_EQ(reader.readFile(path), c.count) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(panel->presetList()->count(), c.count) << c.what;
        if (*c.error) {
            EXPECT_EQ(err, "Error: Failed to parse file " + path.toStdString() + ": " + c.error + "\n")
                << c.what;
        } else {
            EXPECT_EQ(err, "") << c.what;
        }
    }
    // No file within the limits costs much: the whole table stays far below the 870 MB of one
    // unbounded file (the limit checked is generous for the sanitizers).
    EXPECT_LT(maxRssKb() - before, 300 * 1024);
}

TEST_F(PanelTest, PresetReaderReadsOnlyRegularFiles) {
    const QString folder = userFolder();
    ASSERT_TRUE(QFile::link("/dev/zero", folder + "/zero.nxp"));
    ASSERT_EQ(mkfifo(QFile::encodeName(folder + "/pipe.nxp").constData(), 0600), 0);
    writeText(folder + "/real.nxp", presetFile(window.filterName, {"Real"}));
    ASSERT_TRUE(QFile::link(folder + "/real.nxp", folder + "/alias.nxp"));  // a link to a file is read
    testing::internal::CaptureStderr();
    PresetReader reader("NuvexVistrel", window.filterName, panel);
    EXPECT_EQ(reader.readFile(folder + "/zero.nxp"), 0);
    EXPECT_EQ(reader.readFile(folder + "/pipe.nxp"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("zero.nxp: not a regular file"), std::string::npos) << err;
    EXPECT_NE(err.find("pipe.nxp: not a regular file"), std::string::npos) << err;
    EXPECT_EQ(load(), 2);
    EXPECT_EQ(rowNames(), (QStringList{"Real", "Real"}));
}

// Letters the XML reader does not take in names (its tables predate most of Unicode) and
// control characters in texts must not make a file unreadable: seeded random records read back
// as written, less only the characters no XML document can carry.
TEST_F(PanelTest, PresetRecordsOfAnyTextReadBackAsWritten) {
    QRandomGenerator rng(20261227);
    // Pools: plain, blanks and marks, Latin-1, letters past the reader's tables, CJK, astral,
    // and characters XML cannot carry at all.
    const QVector<QVector<uint>> pools = {
        {'a', 'Z', '0', '9', '_', '.', '-'},
        {' ', ' ', '\t', '\n', '\r', '<', '>', '&', '"', '\'', ';', '=', '/'},
        {0xe9, 0xdf, 0xb5, 0xaa, 0xba, 0xd7, 0xf7, 0xff},
        {0x0132, 0x013f, 0x0149, 0x01c4, 0x0e33, 0x1e9e, 0x2c00, 0xa7c0},
        {0x4e2d, 0x6587, 0x3042, 0xac00},
        {0x1f600, 0x1d11e, 0x10400},
        {0x0, 0x1, 0x8, 0xb, 0xc, 0x1f, 0xfffe, 0xffff, 0xd800, 0xdfff},
    };
    const auto randomText = [&](int maxLen) {
        QString s;
        const int len = rng.bounded(maxLen + 1);
        for (int i = 0; i < len; ++i) {
            const QVector<uint>& pool = pools[rng.bounded(pools.size())];
            const uint u = pool[rng.bounded(pool.size())];
            if (u >= 0xd800 && u <= 0xdfff)
                s.append(QChar(ushort(u)));  // an unpaired half
            else
                s.append(QString::fromUcs4(&u, 1));
        }
        return s;
    };
    const QString path = dir.path() + "/round.nxp";
    for (int i = 0; i < 400; ++i) {
        NXFilterParamGroup group;
        NXFilterParamDetails slider;
        slider.name = "Blur Amount";
        slider.type = "slider";
        slider.currentValue = float(rng.bounded(100000)) / 1000.0f;
        group.params["0Blur Amount"] = slider;
        NXFilterParamDetails list;
        list.name = "Shape";
        list.type = "list";
        list.currentChoice = randomText(12);
        group.params["1Shape"] = list;
        NXFilterParamDetails odd;  // a parameter name the reader could not give back
        odd.name = i % 2 ? "Odd_Name" : randomText(6);
        odd.type = "list";
        odd.currentChoice = "x";
        group.params["2" + odd.name] = odd;
        PresetItem item(nullptr, PresetItem::PresetItemType);
        item.m_name = randomText(30);
        item.m_author = randomText(10);
        item.m_description = randomText(40);
        item.m_filterName = "F";
        item.setParamsMap({{"1G", &group}});
        PresetWriter writer(nullptr);
        ASSERT_TRUE(writer.writeXmlFile(path, &item));

        panel->clearPresets();
        PresetReader reader("NuvexVistrel", "F", panel);
        testing::internal::CaptureStderr();
        const int n = reader.readFile(path);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(n, 1) << i << " " << item.m_name.toStdString() << "\n"
                        << err << readText(path).toStdString();
        EXPECT_EQ(err, "") << i;
        const PresetItem* back = row(0);
        EXPECT_EQ(back->m_name, PresetWriter::xmlText(item.m_name)) << i;
        EXPECT_EQ(back->m_author, PresetWriter::xmlText(item.m_author)) << i;
        EXPECT_EQ(back->m_description, PresetWriter::xmlText(item.m_description)) << i;
        EXPECT_EQ(back->m_paramValues.value("1G").value("Blur Amount"), nxPresetValueText(slider)) << i;
        EXPECT_EQ(back->m_paramValues.value("1G").value("Shape"), PresetWriter::xmlText(list.currentChoice))
            << i;
        // What was written is what the record now says it holds.
        EXPECT_EQ(back->m_paramValues.value("1G"), item.m_paramValues.value("1G")) << i;
    }
}
