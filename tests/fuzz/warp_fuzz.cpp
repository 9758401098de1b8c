// libFuzzer target: warpImage with arbitrary sizes (kept small), coefficients and wOrigin must
// read only inside the source, write only inside the output and do nothing undefined; the
// precomputed form must give the same bytes with every kernel, and the fast turn the same
// bytes as the plain one.
//
// Input: four size bytes, one mode byte, nine 4-byte values (the eight coefficients, then
// wOrigin), then source pixels (repeated when short). Mode bit 0 reads each value as a 16-bit
// numerator and a power-of-two denominator instead of raw float bits, so that many inputs map
// onto the source.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/WarpPlan.h"
#include "imaging/correction.h"

namespace {

using namespace kycap::imaging;

float valueAt(const std::uint8_t* p, bool scaled) {
    if (scaled) {
        const std::int16_t numerator = static_cast<std::int16_t>(p[0] | p[1] << 8);
        return static_cast<float>(numerator) / static_cast<float>(1u << (p[2] % 16));
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 5 + 9 * 4;
    if (size < kHeader)
        return 0;
    const std::int32_t sourceWidth = 1 + data[0] % 48, sourceHeight = 1 + data[1] % 48;
    const std::int32_t outputWidth = 1 + data[2] % 64, outputHeight = 1 + data[3] % 64;
    const bool scaled = data[4] & 1;
    float v[9];
    for (int i = 0; i < 9; ++i)
        v[i] = valueAt(data + 5 + 4 * i, scaled);
    const WarpCoefficients k = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    const float wOrigin = v[8];

    // Exactly sized heap buffers, so that AddressSanitizer sees any byte beyond them.
    const std::size_t sourceBytes = std::size_t(sourceWidth) * sourceHeight;
    const std::size_t outputBytes = std::size_t(outputWidth) * outputHeight;
    std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[sourceBytes]);
    for (std::size_t i = 0; i < sourceBytes; ++i)
        source[i] = size > kHeader ? data[kHeader + i % (size - kHeader)] : 0;
    std::unique_ptr<std::uint8_t[]> literal(new std::uint8_t[outputBytes]);
    warpImage(source.get(), sourceWidth, sourceHeight, outputWidth, outputHeight, k, wOrigin,
              literal.get());

    static WarpPlan* plan = new WarpPlan; // large; built anew for every input
    if (plan->build(sourceWidth, sourceHeight, outputWidth, outputHeight, k, wOrigin)) {
        std::unique_ptr<std::uint8_t[]> fast(new std::uint8_t[outputBytes]);
        for (WarpPlan::Kernel kernel : WarpPlan::kKernels) {
            if (!WarpPlan::supported(kernel))
                continue;
            for (bool planCold : {false, true}) {
                plan->run(source.get(), fast.get(), kernel, planCold);
                if (std::memcmp(fast.get(), literal.get(), outputBytes) != 0)
                    std::abort();
            }
        }
    }

    std::unique_ptr<std::uint8_t[]> plain(new std::uint8_t[sourceBytes]);
    std::memcpy(plain.get(), source.get(), sourceBytes);
    turnFrameLiteral(plain.get(), sourceWidth, sourceHeight);
    turnFrame(source.get(), sourceWidth, sourceHeight);
    if (std::memcmp(plain.get(), source.get(), sourceBytes) != 0)
        std::abort();
    return 0;
}
