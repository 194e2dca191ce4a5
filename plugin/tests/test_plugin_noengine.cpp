// The plug-in with no engine library where it looks: every effect reports 4 and the other
// operations do nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugin_harness.h"

namespace {
TEST(NoEngine, EveryEffectReports4AndNothingIsTouched) {
    ASSERT_NE(plugin(), nullptr) << pluginLoader().errorString().toStdString();
    plugin()->setMaskFilename("/masks/m.png");
    Step s;
    for (const char* name : kEffectNames) {
        plugin()->libParamsMap(name);
        EXPECT_EQ(plugin()->applyEffect(name, &s.io), 4) << name;
    }
    EXPECT_EQ(plugin()->effectNames().size(), 28);
    EXPECT_TRUE(plugin()->errorString().isEmpty());

    std::vector<unsigned char> bits(101 * 404, 0x11);
    NXQtImage desc{bits.data(), 404, 101, 101, IMTYPE_QIMAGE_8UBGRA};
    EXPECT_EQ(plugin()->uiFeedbackImage(&desc, NXUIFB_APERTURE), 1);
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 0x11), long(bits.size()));

    NXPImage rec = {};
    rec.width = 5;
    rec.height = 4;
    plugin()->deAlloc(&rec);
    EXPECT_EQ(rec.width, 5);
}
}  // namespace
