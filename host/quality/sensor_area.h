// The part of the corrected 355 x 390 image that the sensor covers. The correction maps a
// trapezoid of the raw frame onto the image and leaves the rest white; measures of the finger
// look only inside, where the white says nothing about it.
#ifndef KYCAP_QUALITY_SENSOR_AREA_H
#define KYCAP_QUALITY_SENSOR_AREA_H

#include <cstdint>

#include "imaging/correction.h"

namespace kycap::quality {

constexpr int kImageWidth = imaging::kCorrectedWidth;
constexpr int kImageHeight = imaging::kCorrectedHeight;

// Measures are taken over square blocks of this many pixels each way: about two ridge periods
// at 500 dpi, enough for a block to hold a ridge and a valley in any direction.
constexpr int kBlockSize = 16;
constexpr int kBlockColumns = kImageWidth / kBlockSize; // 22; the last 3 columns are margin
constexpr int kBlockRows = kImageHeight / kBlockSize;   // 24; the last 6 rows are margin
constexpr int kBlocks = kBlockColumns * kBlockRows;

struct SensorArea {
    // Per pixel, row by row: 1 where the image shows the sensor's own pixels, 0 in the margin
    // and on the seam the correction blends with its white column.
    std::uint8_t covered[imaging::kCorrectedBytes];
    // The blocks whose every pixel is covered, as block indices (row * kBlockColumns + column).
    std::int32_t blocks[kBlocks];
    int blockCount;
    double centreX, centreY; // the centre of those blocks, in pixels
    double width, height;    // the extent of those blocks, in pixels
};

// Worked out once per process, from the correction itself: a black raw frame, turned and
// resampled, is black exactly where the image shows sensor pixels.
const SensorArea& sensorArea();

} // namespace kycap::quality

#endif
