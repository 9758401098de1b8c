// What the processor and the operating system let the warp kernels use, asked once of CPUID.
#ifndef KYCAP_CPU_FEATURES_H
#define KYCAP_CPU_FEATURES_H

namespace kycap::imaging::detail {

struct CpuFeatures {
    bool baseline; // SSE2, which every build requires
    bool sse41;    // SSSE3 and SSE4.1 (byte shuffles, blends, 32-bit packs)
    bool avx2Fma;  // AVX2 and FMA, with the operating system saving the 256-bit registers
    // AVX-512 F, BW, VL and VBMI besides, with the operating system saving the 512-bit and
    // mask registers
    bool avx512Vbmi;
};

// Asks the processor on every call; cheap enough for the one call the kernel choice makes.
CpuFeatures cpuFeatures() noexcept;

} // namespace kycap::imaging::detail

#endif
