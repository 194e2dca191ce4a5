// Parameter declarations: keys and their decade rule, value reads and their mismatches,
// snapshots and the filter descriptor.
#include <functional>

#include "FilterTestSupport.h"
#include "NXEffect.h"

namespace {

// SetUp builds a module and keeps its script object in fx, so a test can declare groups and
// parameters directly from C++. A test that adds script files builds another module and has to
// fetch fx again before using it, because fx still refers to the earlier script object.
class ParamsFixture : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        makeModule();
        fx = m_module->scriptObject();
    }

public:
    // The keys come back in QMap order, sorted as text. An unknown group gives a marker text
    // instead of an empty list, so a failed comparison shows which group is absent. The helpers
    // are public because lambdas in the test bodies reach them through a ParamsFixture pointer,
    // where protected access would not compile.
    QStringList paramKeys(const QString& groupKey) {
        NXFilterParamGroup* g = fx->groups().value(groupKey);
        return g ? g->params.keys() : QStringList{"<no group " + groupKey + ">"};
    }
    // Names are numbered from 0 in each call, so a second call for the same group needs another
    // prefix to give new names.
    void add(const QString& group, int n, const QString& prefix) {
        for (int i = 0; i < n; ++i) fx->addParameter(group, prefix + QString::number(i), "slider", "");
    }
    NXEffect* fx = nullptr;
};

}  // namespace

TEST_F(ParamsFixture, ScriptDeclarationsBuildKeyedRecords) {
    addScript("keys.js", R"(NX.filtername = "Keys";
function setupFilter() {
    NX.addUIGroup("A", "a tip", false);
    NX.addParameter("A", "Amount", "slider", "how much");
    NX.setParameter("A", "Amount", -1, 2, 0.5, "%3.2f");
    NX.addParameter("A", "Style", "list", "");
    NX.setParameter("A", "Style", ["Soft", "Hard"], "Hard", "combobox");
    NX.addParameter("A", "Tint", "colorpicker", "");
    NX.addUIGroup("B", "b tip");
    NX.addParameter("B", "Size", "slider", "");
    NX.addParameter("B", "Where", "centerselect", "");
}
function doFilter() {}
)");
    makeModule();
    setUpFilter("Keys");
    fx = m_module->scriptObject();
    const QMap<QString, NXFilterParamGroup*> groups = m_module->uiGroups();
    // Stops the test on a wrong key list, since indexing the const map with an absent key would
    // give a null group to dereference below. A group's key is its number, counted from 1,
    // followed by its name.
    ASSERT_EQ(groups.keys(), (QStringList{"1A", "2B"}));
    EXPECT_FALSE(groups["1A"]->savePreset);
    EXPECT_TRUE(groups["2B"]->savePreset);
    EXPECT_EQ(groups["1A"]->tooltip, QStringLiteral("a tip"));
    EXPECT_EQ(groups["1A"]->params.keys(), (QStringList{"0Amount", "1Style", "2Tint"}));
    // B's first parameter gets 10, not 3: a parameter for another group than the one before moves
    // the counter to the next decade.
    EXPECT_EQ(groups["2B"]->params.keys(), (QStringList{"10Size", "11Where"}));

    const NXFilterParamDetails amount = groups["1A"]->params["0Amount"];
    EXPECT_EQ(amount.name, QStringLiteral("Amount"));
    EXPECT_EQ(amount.type, QStringLiteral("slider"));
    EXPECT_EQ(amount.tooltip, QStringLiteral("how much"));
    EXPECT_EQ(amount.format, QStringLiteral("%3.2f"));
    EXPECT_FLOAT_EQ(amount.minValue, -1.0f);
    EXPECT_FLOAT_EQ(amount.maxValue, 2.0f);
    EXPECT_FLOAT_EQ(amount.currentValue, 0.5f);
    // The single default passed to setParameter, 0.5, becomes both the current and the default
    // value.
    EXPECT_FLOAT_EQ(amount.defaultValue, 0.5f);
    const NXFilterParamDetails style = groups["1A"]->params["1Style"];
    EXPECT_EQ(style.choiceList, (QStringList{"Soft", "Hard"}));
    EXPECT_EQ(style.currentChoice, QStringLiteral("Hard"));
    EXPECT_EQ(style.defaultChoice, QStringLiteral("Hard"));
    EXPECT_EQ(style.format, QStringLiteral("combobox"));
    EXPECT_EQ(fx->getKeyForGroup("B"), QStringLiteral("2B"));
    EXPECT_TRUE(fx->getKeyForGroup("Nope").isNull());
    EXPECT_EQ(fx->getKeyForParam("Where"), QStringLiteral("11Where"));
    EXPECT_TRUE(fx->getKeyForParam("Nope").isEmpty());
    // Asking for the key of an undeclared name is no mismatch: the two lookups of "Nope" raised no
    // box.
    EXPECT_TRUE(m_prompt.records.isEmpty());

    // Setting the filter up again starts the counters afresh.
    setUpFilter("Keys");
    EXPECT_EQ(m_module->uiGroups().keys(), (QStringList{"1A", "2B"}));
}

TEST_F(ParamsFixture, ParameterCountersFollowTheDecadeRule) {
    struct Case {
        const char* name;
        std::function<void(ParamsFixture*)> declare;
        QStringList aKeys, bKeys;
    };
    // After three parameters in A the counter stands at 3 and B starts at 10; after twelve it
    // stands at 12 and B starts at 20. Returning to A after 0, 1 and B's 10 does not resume at 2
    // but opens the next decade, 20.
    const Case cases[] = {
        {"A3 B2",
         [](ParamsFixture* f) {
             f->add("A", 3, "a");
             f->add("B", 2, "b");
         },
         {"0a0", "1a1", "2a2"},
         {"10b0", "11b1"}},
        {"A12 B1",
         [](ParamsFixture* f) {
             f->add("A", 12, "a");
             f->add("B", 1, "b");
         },
         {"0a0", "10a10", "11a11", "1a1", "2a2", "3a3", "4a4", "5a5", "6a6", "7a7", "8a8", "9a9"},
         {"20b0"}},
        {"A2 B1 A1",
         [](ParamsFixture* f) {
             f->add("A", 2, "a");
             f->add("B", 1, "b");
             f->add("A", 1, "c");
         },
         {"0a0", "1a1", "20c0"},
         {"10b0"}},
    };
    for (const Case& c : cases) {
        // Clearing drops the groups and restarts both counters, so each case gets 1A and 2B again
        // and its first parameter gets 0.
        fx->clear();
        fx->addUIGroup("A", "");
        fx->addUIGroup("B", "");
        // Both groups exist by now, so the decade follows from the group named in each
        // addParameter call, not from a group being declared in between.
        c.declare(this);
        EXPECT_EQ(paramKeys("1A"), c.aKeys) << c.name;
        EXPECT_EQ(paramKeys("2B"), c.bKeys) << c.name;
    }

    // The tenth group's key sorts between the first and the second.
    fx->clear();
    for (int i = 1; i <= 11; ++i) fx->addUIGroup("g" + QString::number(i), "");
    const QStringList keys = fx->groups().keys();
    ASSERT_EQ(keys.size(), 11);
    // The second characters decide between "10g10" and "1g1": '0' sorts before 'g', so groups ten
    // and eleven lead. From the tenth group on, walking the map no longer follows the order of
    // declaration.
    EXPECT_EQ(keys.mid(0, 4), (QStringList{"10g10", "11g11", "1g1", "2g2"}));
    EXPECT_TRUE(m_prompt.records.isEmpty());
}

TEST_F(ParamsFixture, ValueReadsAndTheirMismatches) {
    fx->addUIGroup("A", "");
    fx->addParameter("A", "Col", "colorpicker", "");
    fx->setParameter("A", "Col", 11, 22, 33, "");
    fx->addParameter("A", "Kind", "List", "");
    fx->setParameter("A", "Kind", QStringList{"x", "y"}, "y", "radio button");
    fx->addParameter("A", "Bare", "slider", "");
    fx->addParameter("A", "Shared", "slider", "");
    fx->addUIGroup("B", "");
    // A parameter name is resolved across the groups: from here "Shared" means 10Shared, while A
    // holds its own as 3Shared.
    fx->addParameter("B", "Shared", "slider", "");
    fx->setParameter("B", "Shared", 0, 10, 4, "");

    EXPECT_EQ(fx->colorValue("A", "Red", "Col"), 11.0f);
    EXPECT_EQ(fx->colorValue("A", "green", "Col"), 22.0f);
    EXPECT_EQ(fx->colorValue("A", "BLUE", "Col"), 33.0f);
    EXPECT_EQ(fx->colorValue("A", "alpha", "Col"), 0.0f);
    EXPECT_EQ(fx->choice("A", "Kind"), QStringLiteral("y"));
    EXPECT_TRUE(fx->choice("A", "Bare").isEmpty());
    EXPECT_EQ(fx->value("A", "Bare"), 0.0f);
    // Read as a plain value, a colour gives the last of its three numbers, here blue.
    EXPECT_EQ(fx->value("A", "Col"), 33.0f);
    EXPECT_EQ(fx->value("B", "Shared"), 4.0f);
    // An unknown colour channel and a parameter that was never set read as 0 or empty without
    // counting as mismatches.
    EXPECT_EQ(fx->status(), 1);
    EXPECT_TRUE(m_prompt.records.isEmpty());

    // "Shared" now resolves to B's key, so it is not found in A.
    EXPECT_EQ(fx->value("A", "Shared"), 0.0f);
    EXPECT_EQ(fx->status(), 15);
    ASSERT_EQ(m_prompt.records.size(), 1);
    EXPECT_EQ(m_prompt.records[0].kind, NXPrompt::Information);
    EXPECT_EQ(
        m_prompt.records[0].text,
        QStringLiteral("Filter Parameter Mismatch For Effect: \nIn filter function:setupFilter() Last call: "
                       "value\nShared not found !"));
    // Once the status is not 1 every declaration and read is silent.
    EXPECT_EQ(fx->value("B", "Shared"), 0.0f);
    fx->addUIGroup("C", "");
    EXPECT_TRUE(fx->getKeyForGroup("C").isNull());
    EXPECT_EQ(m_prompt.records.size(), 1);

    struct Miss {
        std::function<void()> call;
        QString reported;
    };
    // Each call holds one unknown name, and the box must report that one: "Z" for choice("Z",
    // "Kind"), although Kind exists in A. An empty group name is a mismatch too, reported as empty
    // text.
    const Miss misses[] = {
        {[this] { fx->addUIGroup("", "tip"); }, ""},
        {[this] { fx->addParameter("Z", "p", "slider", ""); }, "Z"},
        {[this] { fx->setParameter("A", "Nope", 0, 1, 0, ""); }, "Nope"},
        {[this] { fx->choice("Z", "Kind"); }, "Z"},
        {[this] { fx->colorValue("A", "red", "Nope"); }, "Nope"},
    };
    for (const Miss& miss : misses) {
        // beginRun() puts the status back to 1 and keeps the declared groups. Without it the 15
        // left by the previous call would silence this one, and no box would appear.
        fx->beginRun();
        m_prompt.records.clear();
        miss.call();
        EXPECT_EQ(fx->status(), 15) << miss.reported.toStdString();
        ASSERT_EQ(m_prompt.records.size(), 1);
        EXPECT_TRUE(m_prompt.records[0].text.endsWith("\n" + miss.reported + " not found !"))
            << m_prompt.records[0].text.toStdString();
    }
}

TEST_F(ParamsFixture, RedeclaredNamesResolveToTheLatestDeclaration) {
    fx->addUIGroup("A", "");
    fx->addParameter("A", "p", "slider", "");
    fx->addParameter("A", "p", "slider", "");
    fx->addUIGroup("A", "");
    // "A" now resolves to the second group, so q goes into 2A and the first group keeps only its
    // two records of p.
    fx->addParameter("A", "q", "slider", "");
    EXPECT_EQ(fx->groups().keys(), (QStringList{"1A", "2A"}));
    EXPECT_EQ(paramKeys("1A"), (QStringList{"0p", "1p"}));
    // Same group name as the parameter before: the counter goes on without a new decade.
    EXPECT_EQ(paramKeys("2A"), (QStringList{"2q"}));
    EXPECT_EQ(fx->getKeyForParam("p"), QStringLiteral("1p"));
}

TEST_F(ParamsFixture, SnapshotsAreValueCopiesOfKeysTypesAndValues) {
    fx->addUIGroup("A", "tip", false);
    fx->addParameter("A", "s", "slider", "tt");
    fx->setParameter("A", "s", 1, 9, 3, "%3.0f");
    fx->addParameter("A", "l", "list", "");
    fx->setParameter("A", "l", QStringList{"u", "v"}, "v", "combobox");

    // The snapshot's groups belong to the caller, who deletes them. Tooltips, formats, defaults
    // and choice lists are left out, so those fields are empty or 0 below although the live
    // records have them set.
    const QMap<QString, NXFilterParamGroup*> snap = fx->groupsSnapshot();
    ASSERT_EQ(snap.keys(), QStringList{"1A"});
    NXFilterParamGroup* g = snap["1A"];
    EXPECT_NE(g, fx->groups()["1A"]);
    EXPECT_EQ(g->name, QStringLiteral("A"));
    EXPECT_TRUE(g->tooltip.isEmpty());
    EXPECT_FALSE(g->savePreset);
    const NXFilterParamDetails s = g->params["0s"];
    EXPECT_EQ(s.name, QStringLiteral("s"));
    EXPECT_EQ(s.type, QStringLiteral("slider"));
    EXPECT_EQ(s.minValue, 1.0f);
    EXPECT_EQ(s.maxValue, 9.0f);
    EXPECT_EQ(s.currentValue, 3.0f);
    EXPECT_EQ(s.defaultValue, 0.0f);
    EXPECT_TRUE(s.tooltip.isEmpty() && s.format.isEmpty());
    const NXFilterParamDetails l = g->params["1l"];
    EXPECT_EQ(l.currentChoice, QStringLiteral("v"));
    EXPECT_TRUE(l.choiceList.isEmpty() && l.defaultChoice.isEmpty());

    // Independent of the live records, and a new copy every time.
    g->params["0s"].currentValue = 8;
    EXPECT_EQ(fx->value("A", "s"), 3.0f);
    const QMap<QString, NXFilterParamGroup*> snap2 = fx->groupsSnapshot();
    // The first snapshot is still alive here, so a different address proves a separate copy.
    EXPECT_NE(snap2["1A"], g);
    qDeleteAll(snap);
    qDeleteAll(snap2);
}

TEST_F(ParamsFixture, FilterInfoCopiesTheProperties) {
    // No filter is set up yet, so these are the defaults that the script below has to change.
    const NXFilterInfo initial = fx->filterInfo();
    EXPECT_TRUE(initial.allowTuning);
    EXPECT_FALSE(initial.needsInputMask);
    EXPECT_EQ(initial.formatSupport, 0);
    EXPECT_EQ(initial.zoomSupport, 0);

    addScript("info.js", R"(NX.filtername = "Info"; NX.provider = "P"; NX.url = "U"; NX.email = "E";
NX.about = "Ab"; NX.genres = ["g1", "g2"]; NX.effectsused = ["add"]; NX.allowtuning = false;
NX.formatsupport = 3; NX.needsInputMask = true; NX.zoomsupport = 2;
function setupFilter() {}
)");
    makeModule();
    setUpFilter("Info");
    // Read through m_module, because fx still refers to the script object of the module built in
    // SetUp.
    const NXFilterInfo info = m_module->filterInfo();
    EXPECT_EQ(info.name, QStringLiteral("Info"));
    EXPECT_EQ(info.provider, QStringLiteral("P"));
    EXPECT_EQ(info.url, QStringLiteral("U"));
    EXPECT_EQ(info.email, QStringLiteral("E"));
    EXPECT_EQ(info.about, QStringLiteral("Ab"));
    EXPECT_EQ(info.genres, (QStringList{"g1", "g2"}));
    EXPECT_EQ(info.effectsUsed, QStringList{"add"});
    EXPECT_FALSE(info.allowTuning);
    EXPECT_EQ(info.formatSupport, 3);
    EXPECT_TRUE(info.needsInputMask);
    EXPECT_EQ(info.zoomSupport, 2);
}

// Each filter starts from the defaults: what the filter set up before it chose does not carry over.
TEST_F(ParamsFixture, FilterPropertiesStartFromTheDefaultsForEachFilter) {
    addScript("strict.js", R"(NX.filtername = "Strict"; NX.allowtuning = false; NX.formatsupport = 3;
NX.needsInputMask = true; NX.zoomsupport = 2;
function setupFilter() {}
)");
    addScript("plain.js", R"(NX.filtername = "Plain";
function setupFilter() {}
)");
    makeModule();
    setUpFilter("Strict");
    // Shows that Strict really changed a property; otherwise the defaults found after Plain would
    // prove nothing.
    EXPECT_FALSE(m_module->filterInfo().allowTuning);
    setUpFilter("Plain");
    const NXFilterInfo info = m_module->filterInfo();
    EXPECT_TRUE(info.allowTuning);
    EXPECT_EQ(info.formatSupport, 0);
    EXPECT_FALSE(info.needsInputMask);
    EXPECT_EQ(info.zoomSupport, 0);
}
