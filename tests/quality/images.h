// Corrected images for the quality tests: the fixtures' real prints placed as the plugin would
// deliver them, the simulator's fingers, and what the tests make of them (shifted, darkened,
// blurred, noisy, ...).
#ifndef KYCAP_TEST_QUALITY_IMAGES_H
#define KYCAP_TEST_QUALITY_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

namespace kycap::test {

using Image = std::vector<std::uint8_t>; // 355 x 390, row by row

// The shared fixtures' folder, and whether it holds the prints.
std::string fixturesFolder();

// The print in a fixture PNG, its centre on the image's, cropped to the image, and white where
// the sensor does not reach; empty when the file cannot be read.
Image fixturePrint(const std::string& name);

// The raw frame in a fixture PNG of the sensor family (its last 384 x 289 pixels), corrected as
// the plugin does; empty when the file cannot be read.
Image fixtureFrame(const std::string& name);

// The simulator's touch `index` of `seed`, corrected as the plugin does.
Image simulatedFinger(std::uint32_t seed, std::uint64_t index);
// The simulator's bare sensor, corrected.
Image simulatedEmptySensor(std::uint64_t noiseSeed);

// The sensor's area at one grey level, white outside it.
Image uniform(std::uint8_t level);

// What the tests make of a print; everything outside the sensor's area stays white.
Image shifted(const Image& image, int dx, int dy);  // white comes in behind
Image keepCentre(const Image& image, double share); // white outside a centred rectangle
Image scaledTowards(const Image& image, int level, double keep); // level + (v - level) keep
Image boxBlurred(const Image& image, int radius);
Image withNoise(const Image& image, double deviation, std::uint32_t seed);
// Each pixel the darkest within radius, then darkened: ridges spread over the valleys, as those
// of a wet or hard-pressed finger do.
Image merged(const Image& image, int radius);

} // namespace kycap::test

#endif
