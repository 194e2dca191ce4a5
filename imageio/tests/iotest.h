#pragma once
// Files and folders for the image module's tests.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "nximageioinfo.h"

extern "C" int nxImageLoad(const char* path, ImageIOInfo* info, char** argv, int flags);
extern "C" int nxImageSave(const char* path, ImageIOInfo* info, int flags);

namespace iotest {

// The module's result, or -1 when it refused by throwing its reason (then kept in `why`).
inline int load(const std::string& path, ImageIOInfo& info, std::string* why = nullptr) {
    try {
        return nxImageLoad(path.c_str(), &info, nullptr, 0);
    } catch (const char* text) {
        if (why) *why = text ? text : "(null)";
        return -1;
    }
}
inline int save(const std::string& path, ImageIOInfo& info, std::string* why = nullptr) {
    try {
        return nxImageSave(path.c_str(), &info, 0);
    } catch (const char* text) {
        if (why) *why = text ? text : "(null)";
        return -1;
    }
}
// The reason of a refused load, or "loaded".
inline std::string loadRefusal(const std::string& path) {
    ImageIOInfo info{};
    std::string why;
    const int rc = load(path, info, &why);
    return rc == 0 ? "loaded" : rc > 0 ? "result " + std::to_string(rc) + " without a reason" : why;
}

inline std::string bytesOf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The load's result in a process whose address space is held to `limitMb` (in the plain build;
// 0: not held): 0 loaded, 1 refused, -1 the process failed; with the reason and the peak
// resident memory (kB).
inline int probeLoad(const std::string& path, std::string* why = nullptr, long* peakKb = nullptr,
                     int limitMb = 4096) {
    const std::string cmd = std::string(NXIO_LOADPROBE) + " '" + path + "' " + std::to_string(limitMb);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string lines[3];
    char line[512];
    for (std::string& l : lines) {
        if (std::fgets(line, sizeof line, p) == nullptr) break;
        l = line;
        if (!l.empty() && l.back() == '\n') l.pop_back();
    }
    pclose(p);
    const int rc = lines[0].empty() ? -1 : std::atoi(lines[0].c_str());
    const long peak = lines[2].empty() ? -1 : std::atol(lines[2].c_str());
    const std::string text = lines[1];
    if (why) *why = text;
    if (peakKb) *peakKb = peak;
    return rc;
}

// A folder of its own per test, removed afterwards.
struct Folder {
    std::string path;
    Folder() {
        char t[] = "/tmp/nximageio-XXXXXX";
        path = mkdtemp(t);
    }
    ~Folder() { (void)!std::system(("rm -rf '" + path + "'").c_str()); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

}  // namespace iotest
