// The floating-point environment image correction computes in. Hosts may call in with any
// rounding mode, with exceptions unmasked or with flush-to-zero set; the correction's bytes
// must not depend on that, and the host must get its settings back as they were.
#ifndef KYCAP_FP_ENV_H
#define KYCAP_FP_ENV_H

#include <cstdint>

namespace kycap::imaging {

// For its lifetime: round to nearest, every exception masked, subnormals kept (SSE); on the
// 32-bit build the x87 unit too, through which floats are returned. Restores the caller's
// settings and flags exactly. Construct it outside the function that does the arithmetic
// (the kernels are separate functions) so that no computation is moved across it.
class FloatEnvironmentGuard {
  public:
    FloatEnvironmentGuard() noexcept;
    ~FloatEnvironmentGuard();
    FloatEnvironmentGuard(const FloatEnvironmentGuard&) = delete;
    FloatEnvironmentGuard& operator=(const FloatEnvironmentGuard&) = delete;

  private:
    std::uint32_t sse_ = 0;
#if defined(__i386__)
    // The x87 environment as fnstenv stores it in 32-bit mode (28 bytes).
    alignas(4) std::uint8_t x87_[28] = {};
#endif
};

} // namespace kycap::imaging

#endif
