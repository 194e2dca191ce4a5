#pragma once
// Descriptive system queries for trace headers and start-up lines.
#include <cstdint>
#include <string>

// Processor architecture name as the kernel reports it ("x86_64"); empty when unknown.
std::string nxpMachineName();
// Hardware model: the board's product name, else the processor's model name; empty when unknown.
std::string nxpModelName();
// Kernel release text ("6.1.0-18-amd64"); empty when unknown.
std::string nxpOsRelease();
// Nominal processor clock in Hz (highest frequency of CPU 0, else the current one); 0 when unknown.
std::int64_t nxpCpuFrequency();
// Memory in bytes that user processes can still obtain without swapping; 0 when unknown.
std::int64_t nxpUserMemory();
