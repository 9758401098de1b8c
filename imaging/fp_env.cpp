#include "imaging/fp_env.h"

#if !defined(__SSE2__)
#error "image correction is built for x86 with SSE2 (the 32-bit build passes -msse2)"
#endif
#include <emmintrin.h>

namespace kycap::imaging {

namespace {
// MXCSR: all six exceptions masked, round to nearest, no flush-to-zero, no denormals-are-zero,
// no flags raised.
constexpr std::uint32_t kSseNearestMasked = 0x1F80;
#if defined(__i386__)
// x87 control word: all exceptions masked, 64-bit significand, round to nearest.
constexpr std::uint16_t kX87NearestMasked = 0x037F;
#endif
} // namespace

FloatEnvironmentGuard::FloatEnvironmentGuard() noexcept {
    sse_ = _mm_getcsr();
    _mm_setcsr(kSseNearestMasked);
#if defined(__i386__)
    // fnstenv also masks every x87 exception, so nothing pending can fire on the fldcw.
    __asm__ __volatile__("fnstenv %0" : "=m"(x87_) : : "memory");
    __asm__ __volatile__("fldcw %0" : : "m"(kX87NearestMasked) : "memory");
#endif
}

FloatEnvironmentGuard::~FloatEnvironmentGuard() {
#if defined(__i386__)
    __asm__ __volatile__("fldenv %0" : : "m"(x87_) : "memory");
#endif
    _mm_setcsr(sse_);
}

} // namespace kycap::imaging
