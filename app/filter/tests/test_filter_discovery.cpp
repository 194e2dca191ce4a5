// Filter scripts: the scramble, the build's scrambled copies, discovery in a filters folder
// and plug-in discovery in a plug-ins folder.
#include <QProcess>

#include "FilterTestSupport.h"
#include "NXEffect.h"
#include "NXScriptScramble.h"

namespace {

QString allLatin1() {
    QString s;
    for (int c = 0; c < 256; ++c) s.append(QChar(c));
    return s;
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Every byte, NULs included.
QString latin1(const QByteArray& bytes) { return QString::fromLatin1(bytes.constData(), bytes.size()); }

}  // namespace

TEST(FilterScramble, IsItsOwnInverseAndKeepsAsciiAscii) {
    EXPECT_TRUE(NXFilterLoader::encryptDecrypt(QString()).isEmpty());
    const QString text = allLatin1();
    const QString scrambled = NXFilterLoader::encryptDecrypt(text);
    ASSERT_EQ(scrambled.size(), 256);
    EXPECT_EQ(NXFilterLoader::encryptDecrypt(scrambled), text);
    EXPECT_LT(kNXScriptKey, 0x80);
    for (int c = 0; c < 0x80; ++c) EXPECT_LT(scrambled.at(c).unicode(), 0x80) << c;
    // Nothing a script is written with becomes NUL.
    for (int c = 0x20; c < 0x7f; ++c) EXPECT_NE(scrambled.at(c).unicode(), 0) << c;
    for (int c : {'\t', '\n', '\r'}) EXPECT_NE(scrambled.at(c).unicode(), 0) << c;
    // A character outside Latin-1 counts as 0, so it comes out as the key itself.
    EXPECT_EQ(NXFilterLoader::encryptDecrypt(QString(QChar(0x20ac))), QString(QChar(kNXScriptKey)));
}

TEST(FilterScramble, ToolAndBuildStepWriteWhatTheLoaderReads) {
    QTemporaryDir dir;
    const QString plain = dir.path() + "/plain.js";
    const QString scrambled = dir.path() + "/scrambled.js";
    QByteArray text = "NX.filtername = \"T\";\n";
    for (int c = 1; c < 256; ++c) text.append(char(c));
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    ASSERT_EQ(QProcess::execute(QStringLiteral(NX_SCRAMBLE_TOOL), {plain, scrambled}), 0);
    EXPECT_EQ(latin1(readBytes(scrambled)), NXFilterLoader::encryptDecrypt(latin1(text)));

    // Every readable script of the repository has its scrambled twin in the build tree: the
    // shared helpers its first line names, in that order, then its own text. The helpers are
    // no filters of their own: the program would list any script of its folder.
    QDir src(QStringLiteral(NX_FILTERS_SOURCE_DIR));
    const QStringList scripts = src.entryList({QStringLiteral("*.js")}, QDir::Files);
    ASSERT_FALSE(scripts.isEmpty());
    const QDir built(QStringLiteral(NX_FILTERS_BUILD_DIR));
    EXPECT_FALSE(built.exists(QStringLiteral("common")));
    int withHelpers = 0;
    for (const QString& name : scripts) {
        const QByteArray own = readBytes(src.filePath(name));
        QByteArray expected;
        if (own.startsWith("// uses:")) {
            ++withHelpers;
            const QByteArray line = own.left(own.indexOf('\n')).mid(8);
            for (const QByteArray& helper : line.simplified().split(' '))
                expected += readBytes(src.filePath("common/" + QString::fromLatin1(helper)));
        }
        expected += own;
        EXPECT_EQ(NXFilterLoader::encryptDecrypt(latin1(readBytes(built.filePath(name)))), latin1(expected))
            << name.toStdString();
    }
    EXPECT_GT(withHelpers, 0);
}

// The helpers a script names in its first line come before its own text, in the order named; the
// names must be files of the helpers' folder.
TEST(FilterScramble, ToolPutsTheNamedHelpersBeforeTheScript) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/common");
    auto write = [&](const QString& rel, const QByteArray& text) {
        QFile f(dir.path() + "/" + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("common/a.js", "function a() {}\n");
    write("common/b.js", "function b() {}");  // no last line break: the script still starts a line
    write("secret.js", "var s;\n");
    const QString out = dir.path() + "/out.js";
    const QString common = dir.path() + "/common";
    struct Case {
        QByteArray script;
        int rc;
        QByteArray written;  // plain; empty where nothing may be written
    } cases[] = {
        {"// uses: b.js a.js\nNX.filtername = \"T\";\n", 0,
         "function b() {}\nfunction a() {}\n// uses: b.js a.js\nNX.filtername = \"T\";\n"},
        {"// uses:   a.js\r\nx();\r\n", 0, "function a() {}\n// uses:   a.js\r\nx();\r\n"},
        {"// a filter\n// uses: a.js\n", 0, "// a filter\n// uses: a.js\n"},  // only the first line counts
        {"// uses: c.js\n", 1, ""},
        {"// uses: ../secret.js\n", 1, ""},
        {"// uses: a.txt\n", 1, ""},
    };
    for (const Case& c : cases) {
        write("in.js", c.script);
        QFile::remove(out);
        EXPECT_EQ(QProcess::execute(QStringLiteral(NX_SCRAMBLE_TOOL), {"--common", common, dir.path() + "/in.js", out}),
                  c.rc)
            << c.script.toStdString();
        if (c.rc != 0) {
            EXPECT_FALSE(QFile::exists(out)) << c.script.toStdString();
            continue;
        }
        EXPECT_EQ(NXFilterLoader::encryptDecrypt(latin1(readBytes(out))), latin1(c.written)) << c.script.toStdString();
    }
    // Without the helpers' folder a script is scrambled as it is, so the tool still turns a
    // built file back into its plain text.
    write("in.js", cases[0].script);
    ASSERT_EQ(QProcess::execute(QStringLiteral(NX_SCRAMBLE_TOOL), {dir.path() + "/in.js", out}), 0);
    EXPECT_EQ(NXFilterLoader::encryptDecrypt(latin1(readBytes(out))), latin1(cases[0].script));
}

TEST_F(ModuleFixture, RegistersEveryValidJsFileAtAnyDepth) {
    addScript("a.js", "NX.filtername = \"A\";\nfunction setupFilter() {}\nfunction doFilter() {}\n");
    addScript("sub/b.JS", "NX.filtername = \"B\";\n");
    const QString c = addScript("c.js", "NX.filtername = \"C\";\nvar x = 1;\nvar = ;\n");
    addScript("sub/deep/d.js", "NX.filtername = \"D\";\n");
    // Sets no name: must not inherit the name the file before it set.
    addScript("sub/deep/e.js", "var y = 2;\n");
    addScript("notes.txt", "NX.filtername = \"T\";\n");
    NXFiltersAndEffectsModule* m = makeModule();

    const QMap<QString, QFileInfo> map = m->getFilterMap();
    EXPECT_EQ(map.keys(), (QStringList{"A", "D"}));
    EXPECT_EQ(map.value("A").absoluteFilePath(), QFileInfo(m_filters.path() + "/a.js").absoluteFilePath());
    EXPECT_EQ(map.value("D").fileName(), QStringLiteral("d.js"));
    EXPECT_EQ(m->filterLoader()->getScriptFileFor("D").fileName(), QStringLiteral("d.js"));
    EXPECT_TRUE(m->filterLoader()->getScriptFileFor("d").fileName().isEmpty());

    ASSERT_EQ(m_prompt.records.size(), 1);
    const PromptRecord& box = m_prompt.records.first();
    EXPECT_EQ(box.kind, NXPrompt::Critical);
    EXPECT_EQ(box.title, QStringLiteral("QtScript"));
    const QString prefix = c + ":3: ";
    EXPECT_TRUE(box.text.startsWith(prefix)) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("SyntaxError"))) << box.text.toStdString();
}

TEST_F(ModuleFixture, EmptyFiltersFolderWarnsOnce) {
    NXFiltersAndEffectsModule* m = makeModule();
    EXPECT_TRUE(m->getFilterMap().isEmpty());
    ASSERT_EQ(m_prompt.records.size(), 1);
    EXPECT_EQ(m_prompt.records[0].kind, NXPrompt::Warning);
    EXPECT_EQ(m_prompt.records[0].title, QStringLiteral("Filter Engine"));
    EXPECT_EQ(m_prompt.records[0].text, QStringLiteral("No valid filters were found !"));
}

TEST_F(ModuleFixture, PluginCandidatesAreFilesNamedPluginInAnyCase) {
    QTemporaryDir plugins;
    const QString src = QStringLiteral(FAKE_PLUGIN_PATH);
    // Both serve the same effects: the name sorting later, ignoring case, wins.
    ASSERT_TRUE(QFile::copy(src, plugins.path() + "/aPlugIn.so"));
    ASSERT_TRUE(QFile::copy(src, plugins.path() + "/B_PLUGIN.so"));
    ASSERT_TRUE(QFile::copy(src, plugins.path() + "/cEffects.so"));  // lacks the word
    {
        QFile junk(plugins.path() + "/zplugin.txt");  // a candidate that does not load
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a library");
    }
    fakeLogOf(plugins.path() + "/aPlugIn.so")->tag = "a";
    fakeLogOf(plugins.path() + "/B_PLUGIN.so")->tag = "b";
    fakeLogOf(plugins.path() + "/cEffects.so")->tag = "c";

    NXFiltersAndEffectsModule* m = makeModule(plugins.path());
    NXEffectInterface* add = m->getPluginForEffect("ADD");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->errorString(), QStringLiteral("fake engine trace b"));
    EXPECT_EQ(m->getPluginForEffect("sum"), add);
    EXPECT_EQ(m->getPluginForEffect("mixedcase"), nullptr);
    EXPECT_EQ(m->getPluginForEffect("MixedCase"), nullptr);
    EXPECT_EQ(m->getPluginForEffect("vignette"), nullptr);
    EXPECT_TRUE(m_prompt.records.isEmpty());
}
