#pragma once
// File trace: one line appended to "/tmp/nxtrace.txt" per call, only while the environment
// variable "NXTRACE" is set. Separate from the in-memory NxTrace; the host channel uses it
// for its open and create failures, which happen before anything else can report.
#include <cstdint>

#define NX_TRACE_FILE "/tmp/nxtrace.txt"

void NXTRACE(const char* label, const void* pointer);  // "%s - %p\n"
void NXTRACE(const char* label, double value);         // "%s - %e\n"
void NXTRACE(const char* label, const char* text);     // "%s - %s\n"
void NXTRACE(const char* label, int value);            // "%s - %d\n"
// Starts a new trace file with a system-information header.
void NXTRACE_INIT(const char* name);

// The same operations on any path, whatever the environment says. The file is opened without
// following a symbolic link and, when it has to be created, readable by its owner only.
// Return false when the file could not be opened.
bool nxTraceFileAppend(const char* path, const char* line);
bool nxTraceFileHeader(const char* path, const char* name);
