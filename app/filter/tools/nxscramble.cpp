// nxscramble [--common DIR] IN OUT: writes the scrambled (or, applied again, the plain) form of
// a filter script. The build runs it over the readable scripts kept in the repository.
//
// With --common, a script whose first line is "// uses: a.js b.js" is written as the helper
// files it names (from DIR, in that order) followed by its own text: the program evaluates one
// file per filter, so the helpers the scripts share are put into each file here.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../NXScriptScramble.h"

namespace {

bool readFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return true;
}

// The helper names of a first line "// uses: ...", or none for any other first line.
std::vector<std::string> usedHelpers(const std::string& script) {
    static const std::string kTag = "// uses:";
    std::vector<std::string> names;
    if (script.compare(0, kTag.size(), kTag) != 0) return names;
    std::istringstream words(script.substr(kTag.size(), script.find('\n') - kTag.size()));
    for (std::string w; words >> w;) names.push_back(w);
    return names;
}

// A helper is a plain file name in the helpers' folder, never a path out of it.
bool isHelperName(const std::string& name) {
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".js") == 0 &&
           name.find_first_of("/\\") == std::string::npos && name[0] != '.';
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string commonDir;
    if (args.size() == 4 && args[0] == "--common") {
        commonDir = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: nxscramble [--common DIR] IN OUT\n");
        return 2;
    }
    std::string script;
    if (!readFile(args[0], &script)) {
        std::fprintf(stderr, "nxscramble: cannot read %s\n", args[0].c_str());
        return 1;
    }
    std::string text;
    if (!commonDir.empty()) {
        for (const std::string& name : usedHelpers(script)) {
            std::string helper;
            if (!isHelperName(name) || !readFile(commonDir + "/" + name, &helper)) {
                std::fprintf(stderr, "nxscramble: %s uses %s, which is not a helper file of %s\n",
                             args[0].c_str(), name.c_str(), commonDir.c_str());
                return 1;
            }
            if (!helper.empty() && helper.back() != '\n') helper += '\n';
            text += helper;
        }
    }
    text += script;
    std::vector<unsigned char> bytes(text.begin(), text.end());
    nxScrambleBytes(bytes.data(), bytes.size());
    std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "nxscramble: cannot write %s\n", args[1].c_str());
        return 1;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good() ? 0 : 1;
}
