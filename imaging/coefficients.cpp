// The constant mapping of correctImage. The values are defined by their 32-bit patterns; the
// hexadecimal literals are those patterns, and the decimals are checked against them here.
#include "imaging/correction.h"

namespace kycap::imaging {

namespace {
constexpr WarpCoefficients kPatterns = {
    0x1.85bc68p+0f,   // 0x3FC2DE34
    0x1.2e354p-3f,    // 0x3E171AA0
    -0x1.fe1542p+5f,  // 0xC27F0AA1
    -0x1.65ae04p-12f, // 0xB9B2D702
    0x1.20e792p+0f,   // 0x3F9073C9
    -0x1.abbb8cp+4f,  // 0xC1D5DDC6
    -0x1.7dd974p-18f, // 0xB6BEECBA
    0x1.e6a4e6p-11f,  // 0x3A735273
};
static_assert(kPatterns.xPerColumn == 1.5224061f && kPatterns.xPerRow == 0.1475625f &&
                  kPatterns.xOrigin == -63.76038f && kPatterns.yPerColumn == -0.00034111f &&
                  kPatterns.yPerRow == 1.1285335f && kPatterns.yOrigin == -26.733288f &&
                  kPatterns.wPerColumn == -5.69e-6f && kPatterns.wPerRow == 0.0009282f,
              "each decimal must give the pattern beside it");
} // namespace

const WarpCoefficients kCorrectionCoefficients = kPatterns;

} // namespace kycap::imaging
