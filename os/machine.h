// The machine a program runs on, as the measuring programs print it beside their figures and
// a recording's header keeps it, and what the process has used of it so far.
#ifndef KYCAP_OS_MACHINE_H
#define KYCAP_OS_MACHINE_H

#include <string>

namespace kycap::os {

// "AMD EPYC (family 26, model 2), 15 logical cores": the processor's own name, family and
// model as CPUID reports them (as /proc/cpuinfo shows them), and the cores this process sees.
std::string processorDescription();

// The system and its version: "Linux 6.1.0-18-amd64 (x86_64)", "Windows 10.0.19045 (x64, 32-bit
// process), under Wine".
std::string systemDescription();

// CPU time, user and system together, in seconds, and the memory resident now (Windows: the
// working set), in bytes.
double processCpuSeconds();
double residentBytes();

} // namespace kycap::os

#endif
