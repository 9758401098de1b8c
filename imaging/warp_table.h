// The table of a WarpPlan: one entry per output pixel, and the plain loop over it.
#ifndef KYCAP_WARP_TABLE_H
#define KYCAP_WARP_TABLE_H

#include <cstdint>

namespace kycap::imaging::detail {

struct WindowTables;

// A plan entry: bits 0 to 29 hold the offset t of the top-left neighbour, whose four
// neighbours t, t + 1, t + W, t + W + 1 all lie inside the source (W its width).
// kTapOutside: the pixel stays 255 (its offset is 0 and its fractions 0).
// kTapExact: the fractions are 0 or 1 each, so the blend selects one neighbour exactly. Plain
// copies (last source row or column) are entries of this kind: their neighbours are moved
// inside the source and a fraction of 1 selects the copied pixel.
constexpr std::uint32_t kTapOutside = 1u << 31;
constexpr std::uint32_t kTapExact = 1u << 30;
constexpr std::uint32_t kTapOffset = kTapExact - 1;

struct PlanTables {
    const std::uint32_t* taps;
    const float* fx;
    const float* fy;
    std::int32_t sourceWidth;
    std::int32_t pixels;
    const WindowTables* window; // null where the window kernel cannot serve the plan
    // The plan is probably out of the caches (a frame after an idle spell): a kernel that can
    // work out what it would read does.
    bool planCold;
};

// The plain form: every entry through the literal blend. It is exactly warpImage, because
// the entries hold warpImage's own fractions and neighbours and, for plain copies, a
// selecting blend of integers below 256 is exact in every step.
void warpPlain(const PlanTables& plan, const std::uint8_t* source, std::uint8_t* output,
               std::int32_t begin, std::int32_t end) noexcept;

} // namespace kycap::imaging::detail

#endif
