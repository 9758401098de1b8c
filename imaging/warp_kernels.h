// The per-frame kernels of WarpPlan: the vector forms of the plain loop (warp_table.h), and
// why the lanes they keep give the plain loop's bytes.
#ifndef KYCAP_WARP_KERNELS_H
#define KYCAP_WARP_KERNELS_H

#include <cstdint>

#include "imaging/warp_kernel_list.h"
#include "imaging/warp_table.h"
#include "imaging/warp_window.h"

namespace kycap::imaging::detail {

// The vector forms compute the blend in single precision,
//     l = p00 + (p01 - p00) fy,  r = p10 + (p11 - p10) fy,  v = l + (r - l) fx,
// and keep a lane only when it is certain to give the literal byte; the other lanes take the
// plain form. With u = 2^-24, p in [0, 255] and |fx|, |fy| <= 1, so |l|, |r| <= 510, |r - l|
// <= 765 and |v| <= 1275, each rounding adds at most u times its magnitude and the error
// against the exact bilinear value V is at most
//     (255 + 510) u for l and r, (1530 + 765 + 765) u for (r - l) fx, and
//     765 u + 3060 u + 1275 u = 5100 u for v.
// The literal blend, in double and then narrowed, is within 510 u of V for left and right,
// 3 * 510 u after the second blend (|1 - fx| + |fx| <= 3), plus 1275 u for its own narrowing
// and less than 1e-12 for its double roundings: 2805 u in all. So the literal v lies within
// 7905 u of the vector v. The byte is b(z) = trunc(min(max(z, 0), 255)), which is the
// literal's clamp and truncation, and it is monotone. Computed in single precision,
// lo = v - M and hi = v + M move by at most 1277 u from their exact values, so with
// M = 2^-10 = 16384 u they enclose the literal v; where b(lo) = b(hi), that is its byte.
// A fused multiply-add in the vector blend only drops a rounding, so the bound holds for it
// too. Lanes whose four neighbours are equal are exact in both forms (every product is 0 in the
// vector form, and the literal is within 1e-12 of an integer that a float holds), and so are
// kTapExact lanes; both take b(hi) = b(v) as well.
// The window forms (SSE4.1 and AVX2) test the same thing more cheaply: each truncates hi and keeps
// the lane when lo is not below the result, which then is b(lo) = b(hi); a negative hi truncates
// upward and is never kept, and a result above 255 stands for 255.
constexpr float kCertainMargin = 0x1p-10f;

// The kernels of the list (warp_kernel_list.h), one function each. The window kernels need
// plan.window, and a processor with SSE4.1, AVX2 and FMA, or AVX-512 with VBMI
// (cpu_features.h). Each is compiled for its instructions alone (a target attribute on its
// functions), so no other code of the build uses them.
#define KYCAP_WARP_KERNEL_DECLARATION(kernel, name, feature, function, needsWindow,                \
                                      readsFractions)                                              \
    void function(const PlanTables& plan, const std::uint8_t* source,                              \
                  std::uint8_t* output) noexcept;
KYCAP_WARP_KERNELS(KYCAP_WARP_KERNEL_DECLARATION)
#undef KYCAP_WARP_KERNEL_DECLARATION

// Whether the AVX2 kernel's positions for the narrow block (warp_window.h) are exactly those of
// the table's entries: every fraction, and every top-left neighbour. Needs AVX2 and FMA.
bool narrowPositionsExact(const PositionSums& sums, const NarrowBlock& block,
                          const std::uint32_t* taps, const float* fx, const float* fy,
                          std::int32_t sourceWidth) noexcept;

} // namespace kycap::imaging::detail

#endif
