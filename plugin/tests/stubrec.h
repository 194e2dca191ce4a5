#pragma once
// Call log shared by the stub engine and the plug-in tests. It lives in its own library so
// that it survives the stub engine being unloaded and loaded again by the plug-in.
#include <map>
#include <string>
#include <vector>

namespace stubrec {

struct Arg {
    enum Kind { Pointer, Integer, Real, Text, Reals, Samples } kind;
    explicit Arg(Kind k) : kind(k) {}
    const void* pointer = nullptr;
    long long integer = 0;
    float real = 0;
    std::string text;
    std::vector<float> reals;
    std::vector<int> samples;
};

struct Call {
    std::string name;
    std::vector<Arg> args;
};

// Stub side.
void record(const Call& call);
int result(const std::string& name, int fallback);
const char* trace();
void noteLoad();
void noteUnload();

// Test side.
const std::vector<Call>& calls();
// Forgets the calls, the scripted results and the trace text; labels and counts stay.
void reset();
void script(const std::string& name, int result);
void setTrace(const std::string& text);
// Pointers print as their label, "null", or "?" when unknown.
void label(const void* pointer, const std::string& name);
std::string render(const Call& call);
std::vector<std::string> rendered();
int loads();
int unloads();

}  // namespace stubrec
