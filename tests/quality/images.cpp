#include "tests/quality/images.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "host/common/png.h"
#include "host/quality/sensor_area.h"
#include "imaging/FrameCorrector.h"
#include "sim/generator/frame_source.h"
#include "sim/generator/sensor_frame.h"

namespace kycap::test {

namespace {

using quality::kImageHeight;
using quality::kImageWidth;

imaging::FrameCorrector& corrector() {
    static const auto c = std::make_unique<imaging::FrameCorrector>();
    return *c;
}

Image corrected(std::vector<std::uint8_t> raw) {
    Image image(static_cast<std::size_t>(imaging::kCorrectedBytes));
    corrector().correct(raw.data(), image.data());
    return image;
}

// White where the sensor does not reach, as in every image the plugin delivers.
Image onSensor(Image image) {
    const quality::SensorArea& area = quality::sensorArea();
    for (std::size_t i = 0; i < image.size(); ++i)
        if (!area.covered[i])
            image[i] = 255;
    return image;
}

std::uint8_t clampGrey(double v) {
    return static_cast<std::uint8_t>(std::lround(std::min(255.0, std::max(0.0, v))));
}

} // namespace

std::string fixturesFolder() {
    return KYCAP_FIXTURES_DIR;
}

Image fixturePrint(const std::string& name) {
    tool::GreyImage print;
    try {
        print = tool::readGreyPng(fixturesFolder() + "/" + name);
    } catch (const std::exception&) {
        return {};
    }
    Image image(static_cast<std::size_t>(imaging::kCorrectedBytes), 255);
    const int left = (kImageWidth - print.width) / 2, top = (kImageHeight - print.height) / 2;
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x) {
            const int px = x - left, py = y - top;
            if (px >= 0 && px < print.width && py >= 0 && py < print.height)
                image[y * kImageWidth + x] = print.pixels[py * print.width + px];
        }
    return onSensor(image);
}

Image fixtureFrame(const std::string& name) {
    tool::GreyImage capture;
    try {
        capture = tool::readGreyPng(fixturesFolder() + "/" + name);
    } catch (const std::exception&) {
        return {};
    }
    if (capture.pixels.size() < static_cast<std::size_t>(imaging::kRawBytes))
        return {};
    return corrected(
        std::vector<std::uint8_t>(capture.pixels.end() - imaging::kRawBytes, capture.pixels.end()));
}

Image simulatedFinger(std::uint32_t seed, std::uint64_t index) {
    static dpsim::FrameSource source;
    std::vector<std::uint8_t> raw(dpsim::kSensorBytes);
    source.render(seed, index, raw.data());
    return corrected(raw);
}

Image simulatedEmptySensor(std::uint64_t noiseSeed) {
    std::vector<std::uint8_t> raw(dpsim::kSensorBytes);
    dpsim::renderEmptyFrame(noiseSeed, raw.data());
    return corrected(raw);
}

Image uniform(std::uint8_t level) {
    return onSensor(Image(static_cast<std::size_t>(imaging::kCorrectedBytes), level));
}

Image shifted(const Image& image, int dx, int dy) {
    Image out(image.size(), 255);
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x) {
            const int sx = x - dx, sy = y - dy;
            if (sx >= 0 && sx < kImageWidth && sy >= 0 && sy < kImageHeight)
                out[y * kImageWidth + x] = image[sy * kImageWidth + sx];
        }
    return onSensor(out);
}

Image keepCentre(const Image& image, double share) {
    const quality::SensorArea& area = quality::sensorArea();
    const double side = std::sqrt(share);
    const double halfWidth = area.width * side / 2, halfHeight = area.height * side / 2;
    Image out(image.size(), 255);
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x)
            if (std::abs(x + 0.5 - area.centreX) < halfWidth &&
                std::abs(y + 0.5 - area.centreY) < halfHeight)
                out[y * kImageWidth + x] = image[y * kImageWidth + x];
    return out;
}

Image scaledTowards(const Image& image, int level, double keep) {
    Image out(image.size());
    for (std::size_t i = 0; i < image.size(); ++i)
        out[i] = clampGrey(level + (image[i] - level) * keep);
    return onSensor(out);
}

Image boxBlurred(const Image& image, int radius) {
    Image out(image.size());
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x) {
            int sum = 0, n = 0;
            for (int v = std::max(0, y - radius); v <= std::min(kImageHeight - 1, y + radius); ++v)
                for (int u = std::max(0, x - radius); u <= std::min(kImageWidth - 1, x + radius);
                     ++u) {
                    sum += image[v * kImageWidth + u];
                    ++n;
                }
            out[y * kImageWidth + x] = static_cast<std::uint8_t>((sum + n / 2) / n);
        }
    return onSensor(out);
}

Image withNoise(const Image& image, double deviation, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, deviation);
    Image out(image.size());
    for (std::size_t i = 0; i < image.size(); ++i)
        out[i] = clampGrey(image[i] + noise(random));
    return onSensor(out);
}

Image merged(const Image& image, int radius) {
    Image out(image.size());
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x) {
            std::uint8_t darkest = 255;
            for (int v = std::max(0, y - radius); v <= std::min(kImageHeight - 1, y + radius); ++v)
                for (int u = std::max(0, x - radius); u <= std::min(kImageWidth - 1, x + radius);
                     ++u)
                    darkest = std::min(darkest, image[v * kImageWidth + u]);
            out[y * kImageWidth + x] = static_cast<std::uint8_t>(darkest / 2);
        }
    return onSensor(out);
}

} // namespace kycap::test
