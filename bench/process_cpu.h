// CPU time this process has used so far, user and system together, in seconds. One source
// file per system implements it; the build picks the one that fits.
#ifndef KYCAP_BENCH_PROCESS_CPU_H
#define KYCAP_BENCH_PROCESS_CPU_H

namespace kycap::bench {

double processCpuSeconds();

} // namespace kycap::bench

#endif
