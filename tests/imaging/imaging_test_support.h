// Frames, coefficient sets and a digest for the image correction tests; all of it seeded, so a
// failure names a case that can be replayed.
#ifndef KYCAP_IMAGING_TEST_SUPPORT_H
#define KYCAP_IMAGING_TEST_SUPPORT_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/correction.h"
#include "sim/generator/random.h"

namespace kycap::imaging::test {

// The simulator's generator (the same sequence on every target and with every standard
// library), with the draws these tests need.
class Random : public dpsim::Random {
  public:
    using dpsim::Random::Random;
    // In [lo, hi].
    std::int32_t between(std::int32_t lo, std::int32_t hi) {
        // The span is worked out in 32 bits before it is widened, so hi must not be below lo and
        // hi - lo + 1 must fit an int32. between(-2, 3) takes the draw modulo 6, 0 to 5, and
        // answers -2 to 3.
        return lo + static_cast<std::int32_t>(next() % std::uint64_t(hi - lo + 1));
    }
    // In [lo, hi), on a grid of 2^-24 of the range.
    float uniform(float lo, float hi) {
        // The shift keeps the top 24 bits of the draw, a count a float holds exactly, and 0x1p-24f
        // scales it below 1. For uniform(0.5, 2.0) a count of 0x800000 gives 0.5 + 1.5 * 0.5 =
        // 1.25.
        return lo + (hi - lo) * static_cast<float>(next() >> 40) * 0x1p-24f;
    }
    float anyBits() {
        // The low half of the draw; memcpy turns it into a float without breaking the aliasing
        // rules.
        const std::uint32_t bits = static_cast<std::uint32_t>(next());
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

enum class FrameKind { Noise, Ridges, Flat, Extremes, Steps };

// A frame of width x height bytes: noise, a fingerprint-like ridge pattern with noise, one
// grey level, only 0 and 255, or a few grey levels in blocks (many equal neighbours).
inline std::vector<std::uint8_t> makeFrame(FrameKind kind, std::uint64_t seed, std::int32_t width,
                                           std::int32_t height) {
    Random random(seed);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height);
    // Drawn for every kind, though only Flat uses it, so the draws for the pixels start at the
    // second number of the sequence whatever the kind.
    const std::uint8_t level = static_cast<std::uint8_t>(random.next());
    for (std::int32_t j = 0; j < height; ++j)
        for (std::int32_t i = 0; i < width; ++i) {
            std::uint8_t& p = frame[static_cast<std::size_t>(j) * width + i];
            const std::uint64_t n = random.next();
            switch (kind) {
            case FrameKind::Noise:
                p = static_cast<std::uint8_t>(n);
                break;
            case FrameKind::Ridges: {
                // The phase is in radians: 0.45 a column makes a ridge about every 14 pixels in
                // row 0, and the i * j term narrows the ridges further down, to about 6 pixels in
                // row 288 (0.45 + 0.576 a column).
                const double ridge = std::sin(0.45 * i + 0.002 * i * j + 0.3 * j);
                // The swing of 90 and the noise of -10 to 10 keep v between 28 and 228; the clamp
                // below comes into play once either is raised, where the cast alone would wrap.
                const int v = 128 + static_cast<int>(90.0 * ridge) + static_cast<int>(n % 21) - 10;
                p = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                break;
            }
            case FrameKind::Flat:
                p = level;
                break;
            case FrameKind::Extremes:
                p = (n & 1) ? 255 : 0;
                break;
            case FrameKind::Steps:
                // Blocks of 7 x 5 pixels in the levels 0, 85, 170 and 255, the same for every
                // seed. Column 7 of row 0 gives 37 % 4 = 1, so 85; column 0 of row 5 gives 91 % 4
                // = 3, so 255.
                p = static_cast<std::uint8_t>(((i / 7) * 37 + (j / 5) * 91) % 4 * 85);
                break;
            }
        }
    return frame;
}

struct CoefficientCase {
    std::string name;
    WarpCoefficients k;
    float wOrigin;
};

// Named sets that reach every rule of the warp, then seeded random ones of each family.
inline std::vector<CoefficientCase> coefficientCases(std::uint64_t seed, int randomPerFamily) {
    const WarpCoefficients identity = {1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<CoefficientCase> cases = {
        {"constants", kCorrectionCoefficients, kCorrectionWOrigin},
        {"identity", identity, 1.0f},
        {"xOrigin 0.5", {1, 0, 0.5f, 0, 1, 0, 0, 0}, 1.0f},
        {"half steps", {0.5f, 0, 0.25f, 0, 0.5f, 0.75f, 0, 0}, 1.0f},
        {"upward extrapolation", {1.0f, 0, 0.3f, 0, 1.0f, -0.9f, 0, 0}, 1.0f},
        {"zero denominator", identity, 0.0f},
        {"denominator crossing zero", {1, 0, 0, 0, 1, 0, -0x1p-5f, 0}, 1.0f},
        {"beyond 32 bits", {1e12f, 0, 0, 0, 1e12f, 0, 0, 0}, 1.0f},
        {"beyond 32 bits negative", {-1e12f, 3e9f, 0, 0, 1, 0, 0, 0}, 1.0f},
        {"tiny denominator", identity, 1e-30f},
        {"infinite origin", {1, 0, INFINITY, 0, 1, 0, 0, 0}, 1.0f},
        {"nan origin", {1, 0, NAN, 0, 1, 0, 0, 0}, 1.0f},
        {"mirror", {-1, 0, 300.7f, 0, -1, 250.2f, 0, 0}, 1.0f},
    };
    // One generator feeds the three families in turn, so an added, removed or reordered draw
    // changes the cases after it for the same seed.
    Random random(seed);
    for (int n = 0; n < randomPerFamily; ++n) {
        // Near the constant mapping, so that most pixels blend.
        WarpCoefficients k = kCorrectionCoefficients;
        // This scale and yPerRow are multiplied and keep their sign; the other six fields are
        // replaced.
        k.xPerColumn *= random.uniform(0.5f, 2.0f);
        k.xPerRow = random.uniform(-0.5f, 0.5f);
        k.xOrigin = random.uniform(-100.0f, 50.0f);
        k.yPerColumn = random.uniform(-0.3f, 0.3f);
        k.yPerRow *= random.uniform(0.5f, 2.0f);
        k.yOrigin = random.uniform(-60.0f, 30.0f);
        k.wPerColumn = random.uniform(-1e-3f, 1e-3f);
        k.wPerRow = random.uniform(-1e-3f, 1e-3f);
        cases.push_back({"projective " + std::to_string(n), k, random.uniform(0.5f, 1.5f)});
        // Denominators that pass through 0 inside the output.
        WarpCoefficients z = k;
        // With an origin of 0.5, row 0 reaches a denominator of 0 between column 25 (at -0.02) and
        // column 250 (at -0.002).
        z.wPerColumn = random.uniform(-0.02f, -0.002f);
        cases.push_back({"through zero " + std::to_string(n), z, 0.5f});
        // Any 32-bit patterns: NaN, infinities, subnormals, huge and tiny values.
        WarpCoefficients b;
        float* f = &b.xPerColumn;
        // Fills the eight floats from xPerColumn on as one run, so a field added to
        // WarpCoefficients has to be matched here.
        for (int i = 0; i < 8; ++i)
            f[i] = random.anyBits();
        cases.push_back({"bit patterns " + std::to_string(n), b, random.anyBits()});
    }
    return cases;
}

// SHA-256 of a byte string, as lower-case hex.
inline std::string sha256(const std::vector<std::uint8_t>& message) {
    static const std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::vector<std::uint8_t> m = message;
    const std::uint64_t bits = std::uint64_t(message.size()) * 8;
    m.push_back(0x80);
    // Fill up to 8 bytes short of a 64-byte block, where the length goes. A 3-byte message becomes
    // one block (3 + 1 + 52 + 8); one of 56 bytes no longer fits and becomes two.
    while (m.size() % 64 != 56)
        m.push_back(0);
    for (int i = 7; i >= 0; --i)
        m.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    // n has to be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
    // value.
    auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t block = 0; block < m.size(); block += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(m[block + 4 * i]) << 24 |
                   std::uint32_t(m[block + 4 * i + 1]) << 16 |
                   std::uint32_t(m[block + 4 * i + 2]) << 8 | m[block + 4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6],
                      hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 =
                hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const std::uint32_t t2 =
                (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // Shifted from the back, so that each variable takes its neighbour's old value; t1 and
            // t2 were worked out before the first move.
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The sums carry over into the next block, so the blocks must be taken in order.
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::uint32_t word : h)
        for (int i = 28; i >= 0; i -= 4)
            out += hex[(word >> i) & 15];
    return out;
}

} // namespace kycap::imaging::test

#endif
