// warpImage in its literal form: the carried sums, one position and one blend per pixel.
#include <cstddef>
#include <cstring>

#include "imaging/correction.h"
#include "imaging/fp_env.h"
#include "imaging/literal_rules.h"

namespace kycap::imaging {

namespace {

// Pixels start at 255 and the lambda replaces only those whose position truncates to a source
// pixel, so an early return leaves a finished result. Being out of line, this arithmetic is not
// inlined into warpImage, where it could be moved across the guard's construction.
__attribute__((noinline)) void warpLiteral(const std::uint8_t* source, std::int32_t sourceWidth,
                                           std::int32_t sourceHeight, std::int32_t outputWidth,
                                           std::int32_t outputHeight, const WarpCoefficients& k,
                                           float wOrigin, std::uint8_t* output) noexcept {
    const std::size_t width = static_cast<std::size_t>(sourceWidth);
    std::memset(output, 255, static_cast<std::size_t>(outputWidth) * outputHeight);
    literal::forEachPosition(outputWidth, outputHeight, k, wOrigin,
                             [&](std::int32_t c, std::int32_t r, float x, float y) {
                                 std::int32_t ix = 0, iy = 0;
                                 // Both truncations must succeed before the range tests mean
                                 // anything; a failed one leaves the pixel at 255.
                                 if (!literal::truncate(x, ix) || !literal::truncate(y, iy) ||
                                     ix < 0 || ix >= sourceWidth || iy < 0 || iy >= sourceHeight)
                                     return;
                                 const std::uint8_t* p =
                                     source + static_cast<std::size_t>(iy) * width + ix;
                                 std::uint8_t value = p[0];
                                 // The blend reads one column right and one row down, so the last
                                 // column and row copy p[0] instead. In a source 100 wide, ix = 99
                                 // would make p[1] the first pixel of the next row.
                                 if (ix + 1 < sourceWidth && iy + 1 < sourceHeight) {
                                     // ix converts to double exactly, so the whole part is removed
                                     // before narrowing to float: x = 10.25 gives fx = 0.25.
                                     const float fx = static_cast<float>(double(x) - ix);
                                     const float fy = static_cast<float>(double(y) - iy);
                                     value =
                                         literal::blend(p[0], p[1], p[width], p[width + 1], fx, fy);
                                 }
                                 output[static_cast<std::size_t>(r) * outputWidth + c] = value;
                             });
}

} // namespace

void warpImage(const std::uint8_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
               std::int32_t outputWidth, std::int32_t outputHeight,
               const WarpCoefficients& coefficients, float wOrigin, std::uint8_t* output) noexcept {
    // Must be constructed before the call and live until it returns, so that the whole loop runs
    // under it.
    FloatEnvironmentGuard guard;
    warpLiteral(source, sourceWidth, sourceHeight, outputWidth, outputHeight, coefficients, wOrigin,
                output);
}

} // namespace kycap::imaging
