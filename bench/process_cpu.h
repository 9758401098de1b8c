// What this process has used so far: CPU time, user and system together, in seconds, and the
// memory resident now (Windows: the working set), in bytes. One source file per system
// implements them; the build picks the one that fits.
#ifndef KYCAP_BENCH_PROCESS_CPU_H
#define KYCAP_BENCH_PROCESS_CPU_H

namespace kycap::bench {

double processCpuSeconds();
double residentBytes();

} // namespace kycap::bench

#endif
