// Image correction: the raw 384 x 289 frame turned by 180 degrees and resampled through a
// fixed projective mapping into the 355 x 390 image the host receives at 500 dpi.
#ifndef KYCAP_CORRECTION_H
#define KYCAP_CORRECTION_H

#include <cstdint>

#include "geometry/frame_geometry.h"

namespace kycap::imaging {

using geometry::kCorrectedBytes;
using geometry::kCorrectedDpi;
using geometry::kCorrectedHeight;
using geometry::kCorrectedWidth;
using geometry::kRawBytes;
using geometry::kRawHeight;
using geometry::kRawWidth;

// The 3 x 3 projective matrix from an output pixel (c, r) to a source position (x, y), less
// its last element wOrigin, which travels as a separate argument.
struct WarpCoefficients {
    float xPerColumn, xPerRow, xOrigin;
    float yPerColumn, yPerRow, yOrigin;
    float wPerColumn, wPerRow;
};

// The constant mapping of correctImage (wOrigin 1.0).
extern const WarpCoefficients kCorrectionCoefficients;
constexpr float kCorrectionWOrigin = 1.0f;

// Turns width x height bytes by 180 degrees in place after marking each row's last byte 255.
void turnFrame(std::uint8_t* buffer, std::int32_t width, std::int32_t height) noexcept;

// The same turn written as the plain two-step loop; the reference the fast turn is held to.
void turnFrameLiteral(std::uint8_t* buffer, std::int32_t width, std::int32_t height) noexcept;

// Resamples source into all outputWidth x outputHeight bytes of output. This is the literal
// form, one position and one blend per pixel; it is the reference for the precomputed form
// that FrameCorrector runs, and serves any sizes and coefficients.
void warpImage(const std::uint8_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
               std::int32_t outputWidth, std::int32_t outputHeight,
               const WarpCoefficients& coefficients, float wOrigin, std::uint8_t* output) noexcept;

} // namespace kycap::imaging

#endif
