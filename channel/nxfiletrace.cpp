/*
 * Writes trace lines and a session header with system data to a text file. The NXTRACE overloads
 * turn a label and a value into one line, and traceLine appends it when the NXTRACE environment
 * variable is set; NXTRACE_INIT starts the file anew under the same condition. The two nxTraceFile
 * functions do not check the variable themselves. Every write opens and closes the file, so no
 * descriptor is shared between calls.
 */
#include "nxfiletrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nxp/sysinfo.h"
#include "nxp/system.h"

namespace {

// Looked up on every call; the variable only has to exist, even an empty value turns tracing on.
bool traceOn() { return std::getenv("NXTRACE") != nullptr; }

// /tmp is shared by every user: never write through a link someone planted there.
bool writeFile(const char* path, const std::string& text, bool append) {
    // O_NOFOLLOW makes open fail when the last path component is a symbolic link. Mode 0600
    // applies only when the file is created.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path, flags, 0600);
    if (fd < 0) return false;
    const char* p = text.data();
    std::size_t left = text.size();
    // write may take only part of the text, so the loop continues with the rest.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

// Declared separately to carry the attribute, which lets the compiler check arguments against the
// format.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The measuring pass uses up ap, so the second pass needs its own copy.
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    // n excludes the terminator: "w - 12" with its newline gives 7. A formatting error yields an
    // empty string.
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(&s[0], s.size() + 1, fmt, ap2);
    va_end(ap2);
    return s;
}

void traceLine(const std::string& line) {
    if (traceOn()) nxTraceFileAppend(NX_TRACE_FILE, line.c_str());
}

}  // namespace

bool nxTraceFileAppend(const char* path, const char* line) { return writeFile(path, line, true); }

bool nxTraceFileHeader(const char* path, const char* name) {
    std::string h;
    h += format("%s new session\n", name ? name : "");
    h += "System Information\n";
    h += "==================\n";
    h += format("Processor Architecture: %s\n", nxpMachineName().c_str());
    h += format("Model: %s\n", nxpModelName().c_str());
    h += format("OS Release: %s\n", nxpOsRelease().c_str());
    h += format("Number of CPUs: %d\n", nxpProcessorCount());
    // Sizes are written in full: today's memory sizes do not fit 32 bits.
    h += format("CPU Frequency: %lld\n", static_cast<long long>(nxpCpuFrequency()));
    h += format("Physical Memory: %lld\n", static_cast<long long>(nxpPhysicalMemory()));
    h += format("Physical Memory: %lld\n", static_cast<long long>(nxpUserMemory()));
    h += "==================\n";
    return writeFile(path, h, false);
}

// Text pointers select the char overload below; other object pointers come here and print as
// addresses.
void NXTRACE(const char* label, const void* pointer) { traceLine(format("%s - %p\n", label, pointer)); }
void NXTRACE(const char* label, double value) { traceLine(format("%s - %e\n", label, value)); }
void NXTRACE(const char* label, const char* text) { traceLine(format("%s - %s\n", label, text ? text : "")); }
void NXTRACE(const char* label, int value) { traceLine(format("%s - %d\n", label, value)); }

void NXTRACE_INIT(const char* name) {
    if (traceOn()) nxTraceFileHeader(NX_TRACE_FILE, name);
}
