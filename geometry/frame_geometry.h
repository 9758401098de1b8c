// The sizes every part of the system shares: the raw frame the reader delivers (rows of grey
// bytes, top row first), and the corrected image the plugin hands to the host. The public
// header states the image's numbers for integrators; capture/ holds it to these at compile
// time.
#ifndef KYCAP_FRAME_GEOMETRY_H
#define KYCAP_FRAME_GEOMETRY_H

#include <cstdint>

namespace kycap::geometry {

constexpr std::int32_t kRawWidth = 384;
constexpr std::int32_t kRawHeight = 289;
constexpr std::int32_t kRawBytes = kRawWidth * kRawHeight; // 110976

constexpr std::int32_t kCorrectedWidth = 355;
constexpr std::int32_t kCorrectedHeight = 390;
constexpr std::int32_t kCorrectedBytes = kCorrectedWidth * kCorrectedHeight; // 138450
constexpr std::int32_t kCorrectedDpi = 500;                                  // in both directions

} // namespace kycap::geometry

#endif
