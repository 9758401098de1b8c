/*
 * Makes a repeatable raw frame from a seed and runs the imaging code's turn and warp on a copy of
 * it, so that a test can compare an image it received with a computed one.
 */
#include "tests/support/Frames.h"

#include "imaging/correction.h"
#include "sim/generator/random.h"

namespace kycap::test {

std::vector<std::uint8_t> makeFrame(std::uint32_t seed) {
    std::vector<std::uint8_t> frame(imaging::kRawBytes);
    // A ridge-like pattern plus noise, so that both smooth blends and sharp edges are checked.
    dpsim::Random random(seed);
    for (std::int32_t y = 0; y < imaging::kRawHeight; ++y)
        for (std::int32_t x = 0; x < imaging::kRawWidth; ++x) {
            // Bands five pixels wide that move by two pixels per row: with seed 0, row 0 holds 40
            // at x 0 to 4 and 200 at x 5 to 9, while row 1 already reaches 200 at x 3.
            const std::uint32_t ridge = ((x + 2 * y + seed) / 5) % 2 ? 200u : 40u;
            // The top five bits of the draw, 0 to 31, so the sum stays at 231 or less.
            const std::uint32_t noise = static_cast<std::uint32_t>(random.next() >> 59);
            frame[static_cast<std::size_t>(y) * imaging::kRawWidth + x] =
                static_cast<std::uint8_t>((ridge + noise) & 0xFF);
        }
    return frame;
}

std::vector<std::uint8_t> expectedImage(const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> turned(frame);
    // Turns in place, hence the copy; the warp must read the turned pixels.
    imaging::turnFrame(turned.data(), imaging::kRawWidth, imaging::kRawHeight);
    std::vector<std::uint8_t> image(imaging::kCorrectedBytes);
    imaging::warpImage(turned.data(), imaging::kRawWidth, imaging::kRawHeight,
                       imaging::kCorrectedWidth, imaging::kCorrectedHeight,
                       imaging::kCorrectionCoefficients, imaging::kCorrectionWOrigin, image.data());
    return image;
}

} // namespace kycap::test
