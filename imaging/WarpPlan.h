// The warp with every per-pixel quantity that does not depend on the frame worked out once:
// for a fixed mapping and fixed sizes, each output pixel's source neighbours and fractions are
// the same for every frame, so a frame costs only the blends.
#ifndef KYCAP_WARPPLAN_H
#define KYCAP_WARPPLAN_H

#include <cstdint>

#include "imaging/correction.h"
#include "imaging/warp_kernel_list.h"
#include "imaging/warp_table.h"
#include "imaging/warp_window.h"

namespace kycap::imaging {

class WarpPlan {
  public:
    // Output pixels a plan can hold: those of the corrected image.
    static constexpr std::int32_t kCapacity = kCorrectedBytes;

    // The kernels of warp_kernel_list.h, in order of speed; each but Plain is a vector form that
    // needs the processor to have it.
#define KYCAP_WARP_KERNEL_ENUMERATOR(kernel, name, feature, function, needsWindow,                 \
                                     worksOutFractions)                                            \
    kernel,
    enum class Kernel { KYCAP_WARP_KERNELS(KYCAP_WARP_KERNEL_ENUMERATOR) };
#undef KYCAP_WARP_KERNEL_ENUMERATOR
#define KYCAP_WARP_KERNEL_ITEM(kernel, name, feature, function, needsWindow, worksOutFractions)    \
    Kernel::kernel,
    static constexpr Kernel kKernels[] = {KYCAP_WARP_KERNELS(KYCAP_WARP_KERNEL_ITEM)};
#undef KYCAP_WARP_KERNEL_ITEM

    // Works out the table for warpImage with these arguments. False, and no usable plan, when
    // the output has more than kCapacity pixels, the source is narrower than 2 or lower than 2
    // pixels, or it has more than 2^30 bytes; warpImage serves those.
    bool build(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t outputWidth,
               std::int32_t outputHeight, const WarpCoefficients& coefficients,
               float wOrigin) noexcept;

    // Writes exactly the bytes warpImage writes for the arguments of the last successful build.
    // source holds sourceWidth x sourceHeight bytes, output outputWidth x outputHeight.
    // planCold: the plan is probably out of the caches (the first frame after an idle spell),
    // so that a kernel that can work out what it would read does; the bytes are the same.
    void run(const std::uint8_t* source, std::uint8_t* output,
             bool planCold = false) const noexcept {
        run(source, output, fastestKernel(), planCold);
    }
    // The same with a chosen kernel (which must be supported), for tests and benchmarks.
    void run(const std::uint8_t* source, std::uint8_t* output, Kernel kernel,
             bool planCold = false) const noexcept;

    static bool supported(Kernel kernel) noexcept;
    // Whether the kernel works out its fractions when run with planCold.
    static bool worksOutFractions(Kernel kernel) noexcept;
    // The kernel run() uses, chosen once per process: kernelFor(the environment variable
    // KYCAP_KERNEL), so that a test run, or a host that must avoid the wide registers, can force
    // a slower one.
    static Kernel fastestKernel() noexcept;
    // The fastest supported kernel, or, when request names one (its name() in the list), the
    // fastest supported kernel no faster than it. Null or another name: no limit.
    static Kernel kernelFor(const char* request) noexcept;
    static const char* name(Kernel kernel) noexcept;

  private:
    void buildWindow(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t outputWidth,
                     std::int32_t outputHeight, const WarpCoefficients& coefficients,
                     float wOrigin) noexcept;
    detail::PlanTables tables() const noexcept;

    std::int32_t sourceWidth_ = 0;
    std::int32_t pixels_ = 0;
    bool hasWindow_ = false;
    detail::WindowTables window_{};
    // Per output pixel, in output order: the offset of the top-left neighbour and two flags
    // (see warp_kernels.h), and the two fractions.
    std::uint32_t taps_[kCapacity];
    float fx_[kCapacity];
    float fy_[kCapacity];
    // The window kernel's description (warp_window.h).
    // Blocks tile each row, the last one overlapping when the width is not a multiple of 8, so
    // a plan of H rows holds H ceil(W / 8) blocks: at most kCapacity / 8 + H, with H at most
    // kWindowMaxHeight for a plan with a window.
    static constexpr std::int32_t kBlocks =
        kCapacity / detail::kBlockPixels + detail::kWindowMaxHeight;
    detail::BlockForm blocks_[kBlocks];
    // The wide-form blocks' fractions, in block order (warp_window.h); and the sums the literal
    // warp carries, by output column and by output row, for the AVX2 kernel's positions.
    float sideFractions_[kBlocks * detail::kSideFloats];
    float columnSums_[3][detail::kWindowMaxWidth];
    float rowSums_[3][detail::kWindowMaxHeight];
};

} // namespace kycap::imaging

#endif
