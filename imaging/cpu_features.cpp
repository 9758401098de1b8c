// CPUID and XGETBV. A processor may report AVX2 while the operating system does not save the
// upper halves of the vector registers on a thread switch (an old kernel, or a hypervisor that
// turns it off); then AVX instructions fault, so AVX2 counts only when OSXSAVE is set and
// XCR0 has both the SSE and the AVX state bits. AVX-512 likewise needs XCR0's opmask, upper-ZMM
// and high-ZMM bits (set by a system that saves them, in 32-bit processes too, which use only
// eight of the registers). Neither instruction needs an AVX build flag.
#include "imaging/cpu_features.h"

#include <cstdint>

#include <cpuid.h>

namespace kycap::imaging::detail {

namespace {

constexpr unsigned kSsse3 = 1u << 9, kFma = 1u << 12, kSse41 = 1u << 19; // CPUID 1, ECX
constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;                 // CPUID 1, ECX
constexpr unsigned kAvx2 = 1u << 5;                                      // CPUID 7.0, EBX
constexpr unsigned kAvx512F = 1u << 16, kAvx512Bw = 1u << 30;            // CPUID 7.0, EBX
constexpr unsigned kAvx512Vl = 1u << 31;                                 // CPUID 7.0, EBX
constexpr unsigned kAvx512Vbmi = 1u << 1;                                // CPUID 7.0, ECX
constexpr std::uint32_t kXcr0SseAvx = 0x6;                               // XCR0: XMM and YMM state
constexpr std::uint32_t kXcr0Avx512 = 0xE0; // XCR0: opmask, ZMM0-15 upper halves, ZMM16-31

std::uint32_t xcr0() noexcept {
    std::uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

} // namespace

CpuFeatures cpuFeatures() noexcept {
    CpuFeatures f{true, false, false, false};
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return f;
    f.sse41 = (ecx & kSsse3) && (ecx & kSse41);
    const bool avx = (ecx & kOsxsave) && (ecx & kAvx) && (xcr0() & kXcr0SseAvx) == kXcr0SseAvx;
    const bool fma = (ecx & kFma) != 0;
    unsigned eax7, ebx7, ecx7, edx7;
    if (!avx || !fma || !__get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7))
        return f;
    f.avx2Fma = (ebx7 & kAvx2) != 0;
    const unsigned avx512 = kAvx512F | kAvx512Bw | kAvx512Vl;
    f.avx512Vbmi = f.avx2Fma && (ebx7 & avx512) == avx512 && (ecx7 & kAvx512Vbmi) &&
                   (xcr0() & kXcr0Avx512) == kXcr0Avx512;
    return f;
}

} // namespace kycap::imaging::detail
