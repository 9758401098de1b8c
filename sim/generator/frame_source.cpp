/*
 * Turns a seed and touch index into a raw frame, growing a finger only when the cache lacks it.
 */
#include "sim/generator/frame_source.h"

#include "sim/generator/random.h"

namespace dpsim {

std::uint32_t fingerSeedOf(std::uint32_t seed, std::uint64_t index) {
    // Indexes 1 and 5 share a finger, as 5 % 4 = 1.
    return static_cast<std::uint32_t>(mixSeed(seed, index % kFingersPerSeed));
}

Placement placementOf(std::uint32_t seed, std::uint64_t index) {
    Random random(mixSeed(mixSeed(seed, 0x544F554348), index)); // "TOUCH"
    Placement placement;
    // The order of these draws fixes the placement a seed gives.
    placement.shiftX = random.uniform(-10, 10);
    placement.shiftY = random.uniform(-8, 8);
    placement.turn = random.uniform(-0.06, 0.06);
    placement.noiseSeed = random.next();
    return placement;
}

void FrameSource::render(std::uint32_t seed, std::uint64_t index, std::uint8_t* raw) {
    const std::uint32_t fingerSeed = fingerSeedOf(seed, index);
    // Held through rendering, since finger points into grown_ and another call could evict it.
    std::lock_guard<std::mutex> lock(mutex_);
    const Fingerprint* finger = nullptr;
    for (const Grown& grown : grown_) {
        if (grown.fingerSeed == fingerSeed)
            finger = grown.finger.get();
    }
    if (!finger) {
        // At 8 fingers the one grown earliest goes, even if recently used.
        if (grown_.size() >= 2 * kFingersPerSeed)
            grown_.erase(grown_.begin());
        grown_.push_back(Grown{fingerSeed, std::make_unique<Fingerprint>(fingerSeed)});
        finger = grown_.back().finger.get();
    }
    renderSensorFrame(*finger, placementOf(seed, index), raw);
}

} // namespace dpsim
