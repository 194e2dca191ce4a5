// The preset record: value texts, the preset element's attributes and groups, both ways.
#include <QBuffer>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "PresetReader.h"
#include "PresetWriter.h"
#include "PresetsTestSupport.h"

namespace {

// The three floats follow the parameter kind: range and current value for a slider, the three
// channels for a colorpicker, and the two coordinates in a and b for a centerselect. Only a list
// uses the choice text.
NXFilterParamDetails param(const char* name, const char* type, float a = 0, float b = 0, float c = 0,
                           const char* choice = "") {
    NXFilterParamDetails d;
    d.name = name;
    d.type = type;
    d.minValue = a;
    d.maxValue = b;
    d.currentValue = c;
    d.currentChoice = choice;
    return d;
}

// Attributes of the first start element named `element` in xml.
QXmlStreamAttributes attributesOf(const QByteArray& xml, const QString& element) {
    // A parse error also makes atEnd() true, so broken XML ends the loop and gives empty
    // attributes, the same answer as an element that is not there.
    QXmlStreamReader r(xml);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == element) return r.attributes();
    return {};
}

}  // namespace

// A slider is written as its value times 1000 cut to an integer, so 0.25 gives 250. Colour
// channels are cut as well, positions keep six significant digits, and a kind without a text form,
// such as checkbox, gives an empty text.
TEST(PresetValueText, FollowsTheKindOfParameter) {
    struct Case {
        NXFilterParamDetails p;
        const char* text;
    } cases[] = {
        {param("s", "slider", 0, 1, 0.25f), "250"},
        {param("s", "slider", -1, 1, -0.0015f), "-1"},  // cut toward zero, not floor
        {param("s", "slider", 0, 1, 0.0004f), "0"},
        {param("s", "slider", 0, 1e9f, 3e9f), "2147483647"},  // saturates instead of overflowing
        {param("l", "list", 0, 0, 0, "Hexagon"), "Hexagon"},
        {param("c", "colorpicker", 255, 128, 0.7f), "RGB(255, 128, 0)"},
        {param("c", "colorpicker", 254.9f, 0, 0), "RGB(254, 0, 0)"},
        {param("p", "centerselect", 50, 37.5f), "POS(50, 37.5)"},
        {param("p", "centerselect", 1.0f / 3, 0.1234567f), "POS(0.333333, 0.123457)"},
        {param("b", "checkbox", 1, 1, 1), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(nxPresetValueText(c.p), QString(c.text)) << c.text;
}

TEST(PresetRecord, RoundTripWritesSavedGroupsAndReadsThemBack) {
    QTemporaryDir dir;
    NXFilterParamGroup aperture;
    // The digits before the name order the map and stay out of the file: "0Blur Amount" is written
    // as Blur_Amount.
    aperture.params["0Blur Amount"] = param("Blur Amount", "slider", 0, 1, 0.25f);
    aperture.params["1Shape"] = param("Shape", "list", 0, 0, 0, "Hexagon");
    aperture.params["2Tint"] = param("Tint", "colorpicker", 255, 128, 0.7f);
    aperture.params["3Center"] = param("Center", "centerselect", 50, 37.5f);
    aperture.params["4checkbox"] = param("checkbox", "checkbox", 1, 0, 1);
    NXFilterParamGroup hidden;
    // With this flag off, the group must appear neither in the file nor in the record's value map.
    hidden.savePreset = false;
    hidden.params["0Mask"] = param("Mask", "slider", 0, 1, 0.5f);

    QListWidget list;
    PresetItem item(nullptr, PresetItem::PresetItemType);
    item.m_name = "Two  Words";
    item.m_filterName = "Lens - Creative Blur";
    item.m_thumbUrl = "http://example.invalid/t.png";
    // An XML reader turns a raw line break inside an attribute into a space, so this text comes
    // back equal only if the break is written as a character reference.
    item.m_description = "line one\nline \"two\" & <three>";
    // The map holds addresses of the local groups, so they have to outlive the write below.
    item.setParamsMap({{"1Aperture", &aperture}, {"2Mask", &hidden}});
    const QString path = dir.path() + "/p.nxp";
    PresetWriter writer(nullptr);
    ASSERT_TRUE(writer.writeXmlFile(path, &item));

    const QByteArray xml = readText(path);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << xml.constData();
    // One element for two groups: the hidden one was left out.
    EXPECT_EQ(xml.count("<Parameters "), 1) << xml.constData();
    // Matching the whole element fixes the attribute order too, which follows the map keys, and
    // shows that a checkbox is written with an empty value, not skipped.
    EXPECT_TRUE(
        xml.contains("<Parameters PARAM_GROUP=\"1Aperture\" Blur_Amount=\"250\" Shape=\"Hexagon\" "
                     "Tint=\"RGB(255, 128, 0)\" Center=\"POS(50, 37.5)\" checkbox=\"\"/>"))
        << xml.constData();
    EXPECT_TRUE(xml.contains("\n        <NuvexVistrel Version=\"1.2.0\" FILTER=\"Lens - Creative Blur\">"));
    EXPECT_TRUE(xml.contains("<Two__Words NAME=\"Two  Words\""));
    const QXmlStreamAttributes written = attributesOf(xml, "Two__Words");
    EXPECT_EQ(written.value("Mod").toString(), "1");  // any written record is the user's
    // The record has a thumbnail address set above, yet the attribute is written empty.
    EXPECT_EQ(written.value("THUMBURL").toString(), "");
    const QStringList order = {"NAME",        "AUTHOR",   "AuthorID",     "WEBURL",       "DESCRIPTION",
                               "SEQNUM",      "Mod",      "THUMBURL",     "CreationDate", "GoodFor",
                               "AlsoGoodFor", "MyRating", "SharedRating", "CATEGORY"};
    // The size is asserted first because the loop indexes the written attributes by position.
    ASSERT_EQ(written.size(), order.size());
    for (int i = 0; i < order.size(); ++i) EXPECT_EQ(written[i].name().toString(), order[i]);

    // The written texts are also the record's value map.
    EXPECT_EQ(item.m_paramValues.keys(), QStringList{"1Aperture"});
    EXPECT_EQ(item.m_paramValues["1Aperture"]["Blur Amount"], "250");

    NxPresets panel(nullptr, nullptr);
    PresetReader reader("NuvexVistrel", "Lens - Creative Blur", &panel);
    // Stopping here on any other count keeps the code below from using a row that does not exist.
    ASSERT_EQ(reader.readFile(path), 1);
    PresetItem* back = static_cast<PresetItem*>(panel.presetList()->item(0));
    EXPECT_EQ(back->text(), "Two  Words");
    EXPECT_EQ(back->m_description, item.m_description);
    EXPECT_TRUE(back->m_modifiable);
    // The filter name stands on the enclosing element of the file and is not copied into the
    // record that was read.
    EXPECT_TRUE(back->m_filterName.isEmpty());
    EXPECT_EQ(back->m_filePath, path);
    EXPECT_EQ(back->m_paramValues.keys(), QStringList{"1Aperture"});
    const QMap<QString, QString> values = back->m_paramValues["1Aperture"];
    EXPECT_EQ(values["Blur Amount"], "250");
    EXPECT_EQ(values["Shape"], "Hexagon");
    EXPECT_EQ(values["Tint"], "RGB(255, 128, 0)");
    EXPECT_EQ(values["Center"], "POS(50, 37.5)");
    EXPECT_EQ(values["checkbox"], "");
    // Groups belong to whoever made them.
    EXPECT_EQ(aperture.params.size(), 5);
}

// A name declared twice is written once, from its latest declaration (the highest counter, not
// the last key in string order): the record applying the preset updates.
TEST(PresetRecord, ANameDeclaredTwiceIsWrittenFromItsLatestDeclaration) {
    // As strings the keys sort 12Radius, 3Amount, 5Amount, 9Radius. Taking the last key would give
    // Radius 200; comparing the counters, 12 against 9, gives 400.
    QTemporaryDir dir;
    NXFilterParamGroup g;
    g.params["3Amount"] = param("Amount", "slider", 0, 1, 0.1f);
    g.params["5Amount"] = param("Amount", "slider", 0, 1, 0.7f);
    g.params["9Radius"] = param("Radius", "slider", 0, 1, 0.2f);
    g.params["12Radius"] = param("Radius", "slider", 0, 1, 0.4f);
    PresetItem item(nullptr, PresetItem::PresetItemType);
    item.m_name = "Twice";
    item.setParamsMap({{"1G", &g}});
    PresetWriter writer(nullptr);
    ASSERT_TRUE(writer.writeXmlFile(dir.path() + "/t.nxp", &item));
    // 0.7f lies slightly below 0.7: the exact product 699.999988 would be cut to 699, while the
    // product rounded to float is 700.
    const QMap<QString, QString> expected = {{"Amount", "700"}, {"Radius", "400"}};
    EXPECT_EQ(item.m_paramValues.value("1G"), expected);
    // Two attributes of one name in an element would make the file malformed XML.
    EXPECT_EQ(readText(dir.path() + "/t.nxp").count("Amount="), 1);
}

// Mod counts as true when it parses to a nonzero number, so "2" is true and "yes" is false. A
// number with stray characters, such as "x7", reads as 0.
TEST(PresetRecord, ReadingAttributesTakesMissingAndBadValuesAsEmptyOrZero) {
    struct Case {
        const char* mod;  // null: attribute absent
        bool modifiable;
    } cases[] = {{"1", true}, {"2", true}, {"0", false}, {"", false}, {nullptr, false}, {"yes", false}};
    for (const Case& c : cases) {
        QXmlStreamAttributes a;
        if (c.mod) a.append("Mod", c.mod);
        a.append("SEQNUM", "x7");
        a.append("MyRating", "4");
        PresetItem item(nullptr, PresetItem::PresetItemType);
        // Set before the call to show that reading attributes leaves the path alone.
        item.m_filePath = "kept";
        item.readAttributesNew(a);
        EXPECT_EQ(item.m_modifiable, c.modifiable) << (c.mod ? c.mod : "(absent)");
        EXPECT_EQ(item.m_seqNum, 0);
        EXPECT_EQ(item.m_myRating, 4);
        EXPECT_EQ(item.m_sharedRating, 0);
        EXPECT_TRUE(item.m_name.isEmpty() && item.m_category.isEmpty() && item.m_thumbUrl.isEmpty());
        EXPECT_EQ(item.m_filePath, "kept");
    }
}

// Both reading methods fill the same value map, so the second call meets the group left by the
// first.
TEST(PresetRecord, ReadParametersMapsUnderscoresAndLaterGroupReplacesEarlier) {
    PresetItem item(nullptr, PresetItem::PresetItemType);
    QXmlStreamAttributes first;
    first.append("PARAM_GROUP", "1G");
    first.append("Blur_Amount", "250");
    first.append("Old", "1");
    item.readParameters(first);
    QXmlStreamAttributes second;
    second.append("PARAM_GROUP", "1G");
    second.append("Blur_Amount", "100");
    second.append("Blur Amount", "300");  // a later attribute of the same name wins
    item.readParametersNew(second);
    ASSERT_EQ(item.m_paramValues.size(), 1);
    // Comparing the whole map shows that "Old" is gone: the second group replaces the first
    // instead of merging with it. Within that group, 100 is overwritten by 300 once both names map
    // to "Blur Amount".
    EXPECT_EQ(item.m_paramValues["1G"], (QMap<QString, QString>{{"Blur Amount", "300"}}));
}

TEST(PresetRecord, NewRecordIsTheListsLastRowWithTheDocumentIcon) {
    QListWidget list;
    list.addItem("first");
    // A list widget deletes the items it holds, so the test must not delete this one.
    PresetItem* item = new PresetItem(&list, PresetItem::PresetItemType);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(1), item);
    EXPECT_EQ(item->type(), 32);
    EXPECT_TRUE(item->text().isEmpty());
    EXPECT_FALSE(item->icon().isNull());
}

// Simplifying trims the ends and turns each inner run of blanks and tabs into one space. The web
// address stays empty until there is an author id.
TEST(PresetRecord, DialogFieldsAreTakenWithTheAuthorSimplified) {
    NxSavePresetDialog dialog;
    dialog.author = "  Ann \t  Lee  ";
    dialog.description = "d";
    dialog.goodFor = "Black and White";
    dialog.alsoGoodFor = "Flowers and Plants";
    PresetItem item(nullptr, PresetItem::PresetItemType);
    item.setDataFromDlg(&dialog);
    EXPECT_EQ(item.m_author, "Ann Lee");
    EXPECT_TRUE(item.m_webUrl.isEmpty());
    EXPECT_EQ(item.m_goodFor, "Black and White");
    dialog.authorId = "ann";
    // The same record is filled again, now with an id, which becomes the last part of the address.
    item.setDataFromDlg(&dialog);
    EXPECT_TRUE(item.m_webUrl.endsWith("/ann/")) << item.m_webUrl.toStdString();
}

// Each character that does not fit becomes one underscore, so " & " gives three. A leading digit
// gets an underscore in front, and an empty name becomes a single one.
TEST(PresetWriterNames, ElementNameIsAlwaysAValidXmlName) {
    struct Case {
        const char* name;
        const char* element;
    } cases[] = {{"Sunset Glow", "Sunset_Glow"}, {"A  B", "A__B"}, {"Rock & Roll", "Rock___Roll"},
                 {"1st Light", "_1st_Light"},    {"", "_"},        {"Parameters", "Parameters"}};
    // "Parameters" is also the name of the group element, so the reader cannot tell a record from
    // a group by element name alone.
    for (const Case& c : cases) {
        EXPECT_EQ(PresetWriter::presetElementName(c.name), QString(c.element)) << c.name;
        // And the file it gives reads back with the name intact.
        QTemporaryDir dir;
        PresetItem item(nullptr, PresetItem::PresetItemType);
        item.m_name = c.name;
        PresetWriter writer(nullptr);
        ASSERT_TRUE(writer.writeXmlFile(dir.path() + "/x.nxp", &item));
        NxPresets panel(nullptr, nullptr);
        PresetReader reader("NuvexVistrel", &panel);
        // Capturing starts right before the read and ends right after it, so only messages from
        // the reader count; a valid file must give none.
        testing::internal::CaptureStderr();
        EXPECT_EQ(reader.readFile(dir.path() + "/x.nxp"), 1) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(panel.presetList()->item(0)->text(), QString(c.name));
    }
}
