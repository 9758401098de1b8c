/*
 * Turns a raw frame by 180 degrees in its own buffer and resamples an image through a projective
 * mapping. The resampler works backwards: it walks the output pixels, computes each one's source
 * position and blends the four neighbours there. Nothing is kept between calls. WarpPlan::run
 * promises the same bytes as warpImage, so a change to the arithmetic or rounding here has to be
 * matched there.
 */
#include "imaging/correction.h"

#include <cmath>
#include <cstring>

namespace kycap::imaging {

// With wOrigin 1, output pixel (0, 0) maps to about (-63.8, -26.7), outside the source, so that
// corner comes out 255.
const WarpCoefficients kCorrectionCoefficients = {
    1.5224061f, 0.1475625f, -63.76038f, -0.00034111f, 1.1285335f, -26.733288f, -5.69e-6f, 0.0009282f,
};

void turnFrame(std::uint8_t* buffer, std::int32_t width, std::int32_t height) {
    // Must precede the reversal, which carries these bytes to the first column of the turned
    // image.
    for (std::int32_t j = 0; j < height; ++j)
        buffer[j * width + width - 1] = 255;
    const std::int32_t n = width * height;
    // Reversing all n bytes reverses both row and column order; with an odd n the middle byte
    // stays put.
    for (std::int32_t i = 0; i < n / 2; ++i) {
        const std::uint8_t t = buffer[i];
        buffer[i] = buffer[n - 1 - i];
        buffer[n - 1 - i] = t;
    }
}

namespace {
bool truncate(float v, std::int32_t& out) {
    // Converting NaN, an infinity or an out-of-range float to an integer is undefined, so these
    // are refused first.
    if (!std::isfinite(v) || !(v > -2147483649.0f && v < 2147483648.0f))
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}
} // namespace

void warpImage(const std::uint8_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
               std::int32_t outputWidth, std::int32_t outputHeight, const WarpCoefficients& k,
               float wOrigin, std::uint8_t* output) {
    // Pixels whose position falls outside the source are skipped below and keep this 255.
    std::memset(output, 255, static_cast<std::size_t>(outputWidth) * outputHeight);
    float wRow = wOrigin, xRow = k.xOrigin, yRow = k.yOrigin;
    for (std::int32_t r = 0; r < outputHeight; ++r) {
        float wCol = 0, xCol = 0, yCol = 0;
        for (std::int32_t c = 0; c < outputWidth; ++c) {
            // The running sums are rounded to float at every step, so computing c * coefficient
            // instead could shift positions and change output bytes.
            const float w = static_cast<float>(double(wCol) + double(wRow));
            const float x = static_cast<float>((double(xCol) + double(xRow)) / double(w));
            const float y = static_cast<float>((double(yCol) + double(yRow)) / double(w));
            std::int32_t ix = 0, iy = 0;
            // Truncation goes towards zero, so a position between -1 and 0 also passes, as index 0
            // with a negative fraction.
            if (truncate(x, ix) && truncate(y, iy) && ix >= 0 && ix < sourceWidth && iy >= 0 &&
                iy < sourceHeight) {
                const std::uint8_t* p = source + static_cast<std::size_t>(iy) * sourceWidth + ix;
                std::uint8_t value = *p;
                // In the last column or row a neighbour is missing, so the pixel is copied
                // unblended.
                if (ix + 1 < sourceWidth && iy + 1 < sourceHeight) {
                    const float fx = static_cast<float>(double(x) - ix);
                    const float fy = static_cast<float>(double(y) - iy);
                    const float right =
                        static_cast<float>(p[1] * (1.0 - fy) + p[sourceWidth + 1] * double(fy));
                    const float left =
                        static_cast<float>(p[0] * (1.0 - fy) + p[sourceWidth] * double(fy));
                    // A negative fraction extrapolates: fx = -0.25 with left 10 and right 200
                    // gives 12.5 - 50 = -37.5, which is clamped to 0.
                    float v = static_cast<float>(left * (1.0 - fx) + right * double(fx));
                    if (v > 255.0f)
                        v = 255.0f;
                    if (!(v >= 0.0f))
                        v = 0.0f;
                    value = static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
                }
                output[static_cast<std::size_t>(r) * outputWidth + c] = value;
            }
            wCol = static_cast<float>(double(wCol) + k.wPerColumn);
            xCol = static_cast<float>(double(xCol) + k.xPerColumn);
            yCol = static_cast<float>(double(yCol) + k.yPerColumn);
        }
        wRow = static_cast<float>(double(wRow) + k.wPerRow);
        xRow = static_cast<float>(double(xRow) + k.xPerRow);
        yRow = static_cast<float>(double(yRow) + k.yPerRow);
    }
}

} // namespace kycap::imaging
