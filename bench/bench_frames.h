// The frame every benchmark corrects: a fingerprint-like ridge pattern with noise, so that
// neighbourhoods vary as they do in real captures.
#ifndef KYCAP_BENCH_FRAMES_H
#define KYCAP_BENCH_FRAMES_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/correction.h"

namespace kycap::bench {

inline std::vector<std::uint8_t> ridgeFrame() {
    std::vector<std::uint8_t> frame(imaging::kRawBytes);
    std::uint32_t noise = 12345;
    for (int j = 0; j < imaging::kRawHeight; ++j)
        for (int i = 0; i < imaging::kRawWidth; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double ridge = std::sin(0.45 * i + 0.002 * i * j + 0.3 * j);
            const int v = 128 + static_cast<int>(90.0 * ridge) + static_cast<int>(noise >> 28) - 8;
            frame[std::size_t(j) * imaging::kRawWidth + i] =
                static_cast<std::uint8_t>(v < 0     ? 0
                                          : v > 255 ? 255
                                                    : v);
        }
    return frame;
}

} // namespace kycap::bench

#endif
