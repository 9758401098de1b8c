// A small random source that gives the same sequence on every platform and compiler, so that a
// seed always names the same frames (the standard library's distributions may differ between
// implementations).
#ifndef DPSIM_RANDOM_H
#define DPSIM_RANDOM_H

#include <cstdint>

namespace dpsim {

class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    // splitmix64
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), from the top 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    // Roughly normal with mean 0 and deviation 1: a sum of four uniforms needs no libm, whose
    // last bits differ between platforms.
    double gaussian() {
        const double sum = uniform() + uniform() + uniform() + uniform();
        return (sum - 2.0) * 1.7320508075688772;
    }
    bool chance(double probability) { return uniform() < probability; }

  private:
    std::uint64_t state_;
};

// Mixes two values into one seed, so that (seed, index) pairs give unrelated sequences.
inline std::uint64_t mixSeed(std::uint64_t a, std::uint64_t b) {
    Random random(a * 0xD6E8FEB86659FD93ull ^ b);
    return random.next();
}

} // namespace dpsim

#endif
