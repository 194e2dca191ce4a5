/*
 * Keeps one process-wide log of engine calls and the answers scripted for them. The stub side
 * appends a Call through record() and asks result() what to return; the test side scripts answers
 * beforehand and afterwards compares the log as text. All state sits in the globals below, without
 * locking, so calls are expected one at a time. Scripts and trace text must be set after reset(),
 * which clears them.
 */
#include "stubrec.h"

#include <charconv>

namespace stubrec {
namespace {
std::vector<Call> g_calls;
std::map<std::string, int> g_results;
std::map<const void*, std::string> g_labels;
std::string g_trace;
int g_loads = 0;
int g_unloads = 0;

// Shortest text that reads back as the same float.
std::string realText(float v) {
    // to_chars writes no terminator, so the string ends at r.ptr. 0.1f gives "0.1" here, where
    // std::to_string would give "0.100000".
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
}  // namespace

void record(const Call& call) { g_calls.push_back(call); }

int result(const std::string& name, int fallback) {
    // find() keeps the lookup from inserting an entry, so an unscripted name goes on yielding the
    // caller's fallback.
    const auto it = g_results.find(name);
    return it == g_results.end() ? fallback : it->second;
}

const char* trace() { return g_trace.c_str(); }
void noteLoad() { ++g_loads; }
void noteUnload() { ++g_unloads; }

const std::vector<Call>& calls() { return g_calls; }

void reset() {
    g_calls.clear();
    g_results.clear();
    g_trace.clear();
}

void script(const std::string& name, int value) { g_results[name] = value; }
void setTrace(const std::string& text) { g_trace = text; }
void label(const void* pointer, const std::string& name) { g_labels[pointer] = name; }

std::string render(const Call& call) {
    std::string out = call.name + "(";
    for (size_t k = 0; k < call.args.size(); ++k) {
        const Arg& a = call.args[k];
        if (k) out += ",";
        switch (a.kind) {
            case Arg::Pointer: {
                const auto it = g_labels.find(a.pointer);
                // The null test comes first, so a null pointer prints as "null" even if a label
                // was stored for it.
                out += !a.pointer ? "null" : it == g_labels.end() ? "?" : it->second;
                break;
            }
            case Arg::Integer:
                out += std::to_string(a.integer);
                break;
            case Arg::Real:
                out += realText(a.real);
                break;
            case Arg::Text:
                out += "\"" + a.text + "\"";
                break;
            case Arg::Reals:
            case Arg::Samples: {
                out += "{";
                const size_t n = a.kind == Arg::Reals ? a.reals.size() : a.samples.size();
                for (size_t i = 0; i < n; ++i) {
                    if (i) out += ",";
                    out += a.kind == Arg::Reals ? realText(a.reals[i]) : std::to_string(a.samples[i]);
                }
                out += "}";
                break;
            }
        }
    }
    return out + ")";
}

std::vector<std::string> rendered() {
    std::vector<std::string> out;
    for (const Call& c : g_calls) out.push_back(render(c));
    return out;
}

int loads() { return g_loads; }
int unloads() { return g_unloads; }

}  // namespace stubrec
