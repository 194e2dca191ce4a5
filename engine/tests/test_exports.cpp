// The shared library exports exactly its declared C interface, unmangled.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {
// Reads the files directly inside the include folder and takes the word before the first
// parenthesis after each NX_EXPORT. A stray match only widens the set, which does no harm here
// because the set is used to look names up and not as a list of required exports.
std::set<std::string> declaredExports() {
    std::set<std::string> names;
    // Neither a semicolon nor a parenthesis may lie between the macro and the name, but a line
    // break may, so a declaration split over two lines still matches. "NX_EXPORT int foo(int a)"
    // yields foo.
    const std::regex decl(R"(NX_EXPORT[^;(]*?\b(\w+)\s*\()");
    for (const auto& e : std::filesystem::directory_iterator(NX_ENGINE_INCLUDE_DIR)) {
        std::ifstream f(e.path());
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string text = ss.str();
        for (std::sregex_iterator it(text.begin(), text.end(), decl), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    return names;
}

// Asks nm for the dynamic symbol table. When the pipe cannot be opened or nm prints nothing the
// set is empty, so the tests assert that it is not before they compare names.
std::set<std::string> definedDynamicFunctions() {
    std::set<std::string> names;
    FILE* p = popen("nm -D --defined-only " NX_ENGINE_SO, "r");
    if (!p) return names;
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        std::istringstream is(line);
        std::string addr, type, name;
        if (is >> addr >> type >> name) {
            // T is global code, W a weak symbol and i an indirect function. Data symbols carry
            // other letters and are left out of the comparison.
            if (type == "T" || type == "W" || type == "i") names.insert(name);
        }
    }
    pclose(p);
    return names;
}
}  // namespace

TEST(EngineExports, OnlyDeclaredUnmangledFunctionsAreExported) {
    const auto declared = declaredExports();
    const auto defined = definedDynamicFunctions();
    ASSERT_FALSE(defined.empty());
    for (const auto& n : defined) {
        // With start position 0, rfind can match only at the front of the name, so a result of 0
        // means the C++ mangling prefix is there.
        EXPECT_NE(n.rfind("_Z", 0), 0u) << "mangled export " << n;
        EXPECT_TRUE(declared.count(n)) << "undeclared export " << n;
    }
    for (const char* n : {"nxNXPImageReAlloc", "nxNXPImageCreate", "nxNXPImageDestroy", "getErrMsg",
                          "nxSetupLib", "setDebugTrace", "psC1U8toU15", "psC1U15toU8", "PSImage2QImage",
                          "PSImageICC2QImage", "PlanarPSImage2QImage", "PlanarPSImageICC2QImage"})
        EXPECT_TRUE(defined.count(n)) << n;
}

// Declared exports whose implementation has not landed yet.
const std::set<std::string> kExportsStillToCome = {
    "nxMaskAlpha",
};

TEST(EngineExports, EveryDeclaredExportIsDefined) {
    const auto defined = definedDynamicFunctions();
    ASSERT_FALSE(defined.empty());
    // Declarations only: lines that begin with the export macro.
    std::set<std::string> declared;
    // Anchoring at a line start skips a #define of the macro, whose words would otherwise be
    // demanded as exports. The anchor is group 1, so the name moves to group 2.
    const std::regex decl(R"((^|\n)NX_EXPORT\s[^;(]*?\b(\w+)\s*\()");
    for (const auto& e : std::filesystem::directory_iterator(NX_ENGINE_INCLUDE_DIR)) {
        std::ifstream f(e.path());
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string text = ss.str();
        for (std::sregex_iterator it(text.begin(), text.end(), decl), end; it != end; ++it) declared.insert((*it)[2]);
    }
    // Without a lower bound, a pattern that stopped matching would leave the loop empty and the
    // test would pass.
    ASSERT_GT(declared.size(), 50u);
    for (const auto& n : declared) {
        // The list works in both directions: a listed name must be absent from the library, so an
        // entry cannot outlive its reason.
        if (kExportsStillToCome.count(n)) {
            EXPECT_FALSE(defined.count(n)) << n << " has landed: take it off the list of exports still to come";
            continue;
        }
        EXPECT_TRUE(defined.count(n)) << "declared but not exported: " << n;
    }
}

TEST(EngineExports, LoadsByPathWithItsOwnSoname) {
    // RTLD_NOW resolves the undefined symbols during the load, so a missing dependency fails here
    // and not at a later call.
    void* h = dlopen(NX_ENGINE_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    using GetErr = char* (*)();
    auto getErr = reinterpret_cast<GetErr>(dlsym(h, "getErrMsg"));
    ASSERT_NE(getErr, nullptr);
    EXPECT_NE(getErr(), nullptr);
    dlclose(h);
    FILE* p = popen("objdump -p " NX_ENGINE_SO " | grep SONAME", "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    // fgets returns null when grep finds no SONAME line, so a library without a soname fails here.
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    EXPECT_NE(std::string(line).find("libnxeffects.so"), std::string::npos);
}
