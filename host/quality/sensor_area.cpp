/*
 * Finds the blocks of the corrected image that the sensor fully covers. It sends an all-black raw
 * frame through the turn and the warp, marks the pixels that come out black, and keeps the blocks
 * made only of those, with their centre and extent. The result is computed once and then shared by
 * every caller.
 */
#include "host/quality/sensor_area.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kycap::quality {

namespace {

std::unique_ptr<SensorArea> workOut() {
    auto area = std::make_unique<SensorArea>();
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(imaging::kRawBytes), 0);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(imaging::kCorrectedBytes));
    // The turn marks a column white; pixels blended with it are not black, and so not covered.
    imaging::turnFrame(raw.data(), imaging::kRawWidth, imaging::kRawHeight);
    imaging::warpImage(raw.data(), imaging::kRawWidth, imaging::kRawHeight, kImageWidth,
                       kImageHeight, imaging::kCorrectionCoefficients, imaging::kCorrectionWOrigin,
                       image.data());
    // Only exactly 0 counts: a pixel blended with even a little white is left out.
    for (std::size_t i = 0; i < image.size(); ++i)
        area->covered[i] = image[i] == 0 ? 1 : 0;

    area->blockCount = 0;
    // The bounds start inside out, so the first whole block sets all four.
    int left = kImageWidth, right = 0, top = kImageHeight, bottom = 0;
    double sumX = 0, sumY = 0;
    for (int by = 0; by < kBlockRows; ++by)
        for (int bx = 0; bx < kBlockColumns; ++bx) {
            bool whole = true;
            for (int y = by * kBlockSize; whole && y < (by + 1) * kBlockSize; ++y)
                for (int x = bx * kBlockSize; x < (bx + 1) * kBlockSize; ++x)
                    whole = whole && area->covered[y * kImageWidth + x] != 0;
            if (!whole)
                continue;
            // Row and column packed in one number, which measureImage unpacks with / and % by
            // kBlockColumns.
            area->blocks[area->blockCount++] = by * kBlockColumns + bx;
            sumX += (bx + 0.5) * kBlockSize;
            sumY += (by + 0.5) * kBlockSize;
            left = std::min(left, bx * kBlockSize);
            right = std::max(right, (bx + 1) * kBlockSize);
            top = std::min(top, by * kBlockSize);
            bottom = std::max(bottom, (by + 1) * kBlockSize);
        }
    area->centreX = area->blockCount ? sumX / area->blockCount : kImageWidth / 2.0;
    area->centreY = area->blockCount ? sumY / area->blockCount : kImageHeight / 2.0;
    // With no whole block, right - left is negative; the floor of 1 keeps the extent usable as a
    // divisor, as measureImage uses it.
    area->width = std::max(1, right - left);
    area->height = std::max(1, bottom - top);
    return area;
}

} // namespace

const SensorArea& sensorArea() {
    // Initialisation of a local static is thread-safe, and if workOut throws, the next call tries
    // again.
    static const std::unique_ptr<SensorArea> area = workOut();
    return *area;
}

} // namespace kycap::quality
