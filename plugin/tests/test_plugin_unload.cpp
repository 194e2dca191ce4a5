// Life of one plug-in object from its creation to its destruction, in a process of its own so
// that the engine's load count starts at zero: the engine is untouched until the first call,
// unloaded after a failed call, kept after a successful one, and the destructor releases the
// plug-in's own records.
#include <gtest/gtest.h>

#include "plugin_harness.h"
#include "stubrec.h"

namespace {
TEST(PluginLifecycle, BindsTheEngineOnlyForItsCallsAndReleasesItsRecordsAtTheEnd) {
    ASSERT_NE(plugin(), nullptr) << pluginLoader().errorString().toStdString();
    EXPECT_EQ(stubrec::loads(), 0) << "construction does not touch the engine";
    QMap<QString, float>* map = plugin()->libParamsMap("no such effect");
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isEmpty());

    Step s;
    stubrec::label(&s.input.progress, "P");
    stubrec::label(&s.mask0, "mask0");
    stubrec::label(&s.out0, "out0");

    // No lens effect has built an aperture yet: the engine refuses the empty record, and the
    // failed call unloads the engine.
    std::vector<unsigned char> bits(101 * 404);
    NXQtImage desc{bits.data(), 404, 101, 101, IMTYPE_QIMAGE_8UBGRA};
    EXPECT_EQ(plugin()->uiFeedbackImage(&desc, NXUIFB_APERTURE), 6);
    EXPECT_EQ(stubrec::loads(), 1);
    EXPECT_EQ(stubrec::unloads(), 1);

    // A failed custom aperture load is reported without unloading, and dropping the binding
    // does not unload either: the engine stays.
    plugin()->libParamsMap("doflensblurcustom");
    plugin()->setMaskFilename("/masks/missing.png");
    stubrec::reset();
    stubrec::script("nxCustomMaskLoad", -6);
    EXPECT_EQ(plugin()->applyEffect("doflensblurcustom", &s.io), 6);
    EXPECT_EQ(stubrec::loads(), 2);
    EXPECT_EQ(stubrec::unloads(), 1);
    const void* aperture = stubrec::calls().at(0).args.at(1).pointer;
    stubrec::label(aperture, "A");

    // A new object's map has no aperture names: "naturalmask" reads them as 0.
    map->clear();
    plugin()->libParamsMap("naturalmask");
    stubrec::reset();
    EXPECT_EQ(plugin()->applyEffect("naturalmask", &s.io), 1);
    ASSERT_FALSE(stubrec::calls().empty());
    EXPECT_EQ(stubrec::render(stubrec::calls()[0]), "nxLensAperture(null,A,101,5,0,0,0,0)");
    EXPECT_EQ(stubrec::loads(), 2);

    plugin()->libParamsMap("vignette2");
    stubrec::reset();
    EXPECT_EQ(plugin()->applyEffect("vignette2", &s.io), 1);
    stubrec::label(stubrec::calls().at(0).args.at(2).pointer, "M");

    stubrec::reset();
    EXPECT_TRUE(pluginLoader().unload());
    EXPECT_EQ(stubrec::rendered(),
              (std::vector<std::string>{"nxNXPImageReAlloc(M,66,0,0,0)", "nxNXPImageReAlloc(A,66,0,0,0)"}));
}
}  // namespace
