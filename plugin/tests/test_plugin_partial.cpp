// The plug-in against a stub engine that lacks nxLensBlur, nxVignette and nxModifyAperture:
// an effect ends with 5 at the missing function, after the steps before it were done.
#include <gtest/gtest.h>

#include "plugin_harness.h"
#include "stubrec.h"

namespace {
TEST(PartialEngine, AMissingFunctionEndsTheEffectWith5) {
    ASSERT_NE(plugin(), nullptr) << pluginLoader().errorString().toStdString();
    struct Case {
        const char* effect;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"lensblur", {"nxLensAperture"}},
        {"customblur", {"nxLensAperture", "nxNaturalMaskGen"}},
        {"vignette2", {"nxMaskAdjust"}},
        {"doflensblurcustom", {"nxLensAperture", "nxCustomMaskLoad"}},
    };
    Step s;
    plugin()->setMaskFilename("/masks/aperture.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        plugin()->libParamsMap(c.effect);
        stubrec::reset();
        EXPECT_EQ(plugin()->applyEffect(c.effect, &s.io), 5);
        std::vector<std::string> names;
        for (const auto& call : stubrec::calls()) names.push_back(call.name);
        EXPECT_EQ(names, c.calls);
    }
    // The aperture was rebuilt before the missing blur was looked up.
    (*plugin()->libParamsMap("lensblur"))["apertureSize"] = 77;
    EXPECT_EQ(plugin()->applyEffect("lensblur", &s.io), 5);
    std::vector<unsigned char> bits(101 * 404);
    NXQtImage desc{bits.data(), 404, 101, 101, IMTYPE_QIMAGE_8UBGRA};
    EXPECT_EQ(plugin()->uiFeedbackImage(&desc, NXUIFB_APERTURE), 1);
    EXPECT_EQ(desc.width, 77);
    // Effects whose functions are there still run.
    plugin()->libParamsMap("refocus");
    EXPECT_EQ(plugin()->applyEffect("refocus", &s.io), 1);
}
}  // namespace
