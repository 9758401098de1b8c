// The plain loop over a plan's table.
#include <cstddef>

#include "imaging/literal_rules.h"
#include "imaging/warp_kernels.h"
#include "imaging/warp_table.h"

namespace kycap::imaging {

namespace detail {

// Each output byte depends on its own table entry alone, so any range can be redone in any order:
// a window kernel passes one block or a single uncertain lane, warpPlainAll the whole frame.
void warpPlain(const PlanTables& plan, const std::uint8_t* source, std::uint8_t* output,
               std::int32_t begin, std::int32_t end) noexcept {
    const std::size_t width = static_cast<std::size_t>(plan.sourceWidth);
    for (std::int32_t i = begin; i < end; ++i) {
        const std::uint32_t tap = plan.taps[i];
        // Outside entries carry offset 0, so without this test they would blend the source's first
        // pixels.
        if (tap & kTapOutside) {
            output[i] = 255;
            continue;
        }
        // The mask also strips kTapExact, which needs no branch here because its fractions already
        // select one neighbour.
        const std::uint8_t* p = source + (tap & kTapOffset);
        output[i] = literal::blend(p[0], p[1], p[width], p[width + 1], plan.fx[i], plan.fy[i]);
    }
}

void warpPlainAll(const PlanTables& plan, const std::uint8_t* source,
                  std::uint8_t* output) noexcept {
    warpPlain(plan, source, output, 0, plan.pixels);
}

} // namespace detail

} // namespace kycap::imaging
