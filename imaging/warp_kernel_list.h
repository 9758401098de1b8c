// The warp kernels, each written once: X(kernel, name, feature, function, needsWindow,
// worksOutFractions), slowest first. kernel is WarpPlan::Kernel's enumerator; name what
// KYCAP_KERNEL and the benchmarks call it; feature the CpuFeatures member that must be set for the
// processor and system to run it; function its per-frame entry (warp_kernels.h); needsWindow
// whether it reads the plan's blocks (warp_window.h), without which it runs the fastest kernel
// before it that does not; worksOutFractions whether, on a frame after an idle spell, it works out
// the per-pixel fractions instead of reading them (and reads the blocks' side table). Adding a
// kernel is one entry here and its file; the enum, the dispatch, the support test, the names,
// the choice by KYCAP_KERNEL, the page loads, the tests and the benchmarks follow from the list
// (tests/imaging.cmake reads the names from this file).
#ifndef KYCAP_WARP_KERNEL_LIST_H
#define KYCAP_WARP_KERNEL_LIST_H

#define KYCAP_WARP_KERNELS(X)                                                                      \
    X(Plain, "plain", baseline, warpPlainAll, false, false)                                        \
    X(Sse2, "sse2", baseline, warpSse2, false, false)                                              \
    X(Sse41, "sse41", sse41, warpSse41, true, false)                                               \
    X(Avx2, "avx2", avx2Fma, warpAvx2, true, true)                                                 \
    X(Avx512, "avx512", avx512Vbmi, warpAvx512, true, true)

#endif
