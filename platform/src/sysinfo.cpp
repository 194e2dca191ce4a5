/*
 * Answers questions about the host from uname and from text files under /sys and /proc. Two
 * helpers turn a missing or unreadable file into an empty string, and the public functions pass
 * this on as an empty string or 0, or try a second source first. Nothing is cached, so each call
 * reads again.
 */
#include "nxp/sysinfo.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

std::string firstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// Value of the first "key<blanks>: value" line of a /proc file; empty when absent.
std::string procField(const char* path, const char* key) {
    std::ifstream in(path);
    std::string line;
    const std::size_t klen = std::strlen(key);
    while (std::getline(in, line)) {
        // This is a prefix test, so the key has to be written in full: "model" would also accept a
        // "model name" line. Lines shorter than the key simply fail to match.
        if (line.compare(0, klen, key) != 0) continue;
        const std::size_t colon = line.find(':', klen);
        if (colon == std::string::npos) continue;
        std::size_t b = line.find_first_not_of(" \t", colon + 1);
        return b == std::string::npos ? std::string() : line.substr(b);
    }
    return std::string();
}

}  // namespace

std::string nxpMachineName() {
    utsname u;
    return uname(&u) == 0 ? std::string(u.machine) : std::string();
}

std::string nxpOsRelease() {
    utsname u;
    return uname(&u) == 0 ? std::string(u.release) : std::string();
}

std::string nxpModelName() {
    // The product name of the machine comes first; the processor's model name stands in when that
    // file is absent or blank.
    std::string m = firstLine("/sys/devices/virtual/dmi/id/product_name");
    if (!m.empty()) return m;
    return procField("/proc/cpuinfo", "model name");
}

std::int64_t nxpCpuFrequency() {
    const std::string khz = firstLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    if (!khz.empty()) {
        const long long v = std::atoll(khz.c_str());
        // The sysfs value is in kHz, so 3600000 gives 3600000000 Hz. Text that does not parse
        // yields 0 and falls through to the MHz figure in /proc/cpuinfo.
        if (v > 0) return static_cast<std::int64_t>(v) * 1000;
    }
    const std::string mhz = procField("/proc/cpuinfo", "cpu MHz");
    if (!mhz.empty()) {
        const double v = std::atof(mhz.c_str());
        if (v > 0) return static_cast<std::int64_t>(v * 1e6);
    }
    return 0;
}

std::int64_t nxpUserMemory() {
    const std::string kb = procField("/proc/meminfo", "MemAvailable");
    if (kb.empty()) return 0;
    // atoll stops at the blank before the unit, so "8000000 kB" gives 8192000000 bytes.
    return static_cast<std::int64_t>(std::atoll(kb.c_str())) * 1024;
}
