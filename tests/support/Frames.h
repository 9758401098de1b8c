// Raw frames for the simulated reader, and the image the host must receive for each.
#ifndef KYCAP_TESTS_FRAMES_H
#define KYCAP_TESTS_FRAMES_H

#include <cstdint>
#include <vector>

namespace kycap::test {

// A raw frame of 384 x 289 bytes with a pattern drawn from the seed; no two seeds alike.
std::vector<std::uint8_t> makeFrame(std::uint32_t seed);
// What the host must receive for that raw frame: the turn and the warp of a copy of it.
std::vector<std::uint8_t> expectedImage(const std::vector<std::uint8_t>& frame);

} // namespace kycap::test

#endif
