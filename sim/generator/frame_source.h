// The frames the simulated reader plays when a test gives none: generated fingerprints, fixed
// by a seed and a running index. A few fingers per seed take turns, each placed a little
// differently and with fresh sensor noise at every touch, as at a real reader.
#ifndef DPSIM_FRAME_SOURCE_H
#define DPSIM_FRAME_SOURCE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/generator/fingerprint_generator.h"
#include "sim/generator/sensor_frame.h"

namespace dpsim {

constexpr std::uint32_t kFingersPerSeed = 4;

// Touch number `index` of seed `seed`: the finger it shows and how it lies.
std::uint32_t fingerSeedOf(std::uint32_t seed, std::uint64_t index);
Placement placementOf(std::uint32_t seed, std::uint64_t index);

// Safe on any thread. Keeps the fingers it grew, since growing one costs far more than
// rendering a frame of it.
class FrameSource {
  public:
    // Writes kSensorBytes of touch `index` of `seed` to raw.
    void render(std::uint32_t seed, std::uint64_t index, std::uint8_t* raw);

  private:
    struct Grown {
        std::uint32_t fingerSeed;
        std::unique_ptr<Fingerprint> finger;
    };
    std::mutex mutex_;         // orders every use of grown_ and the rendering
    std::vector<Grown> grown_; // the newest last, at most kFingersPerSeed * 2
};

} // namespace dpsim

#endif
