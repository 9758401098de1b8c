// What the measuring programs print with their figures, which depend on the machine.
#ifndef KYCAP_BENCH_PROCESSOR_H
#define KYCAP_BENCH_PROCESSOR_H

#include <string>

namespace kycap::bench {

// "AMD EPYC (family 26, model 2), 15 logical cores": the processor's own name, family and
// model as CPUID reports them (as /proc/cpuinfo shows them), and the cores this process sees.
std::string processorDescription();

} // namespace kycap::bench

#endif
