// The measures of one corrected image, taken over the blocks of the sensor's area
// (sensor_area.h); docs/quality.md defines each with its formula and unit.
#ifndef KYCAP_QUALITY_MEASURES_H
#define KYCAP_QUALITY_MEASURES_H

#include <cstdint>

namespace kycap::quality {

// A block is on the finger when the means of its cells (squares of kCellSize pixels each way)
// vary this much (standard deviation, in grey levels). Ridges 7 to 12 pixels apart keep most
// of their swing in a cell's mean, while noise from pixel to pixel keeps a quarter:
// the bare sensor (noise of about 3 grey levels) and noise alone do not count as a finger.
constexpr int kCellSize = 4;
constexpr double kRidgeDeviation = 8.0;
// A pixel at or below this level (a quarter of the range) is saturated dark; a block with
// kSaturatedShare of its pixels there is merged ink, and on the finger too (a wet or
// hard-pressed finger). Ridges cover about half of a sound block, so sound blocks never are.
constexpr int kSaturatedLevel = 64;
constexpr double kSaturatedShare = 0.75;

struct Measures {
    int sensorBlocks = 0;     // the blocks of the sensor's area
    int foregroundBlocks = 0; // those on the finger
    // Foreground: the share of the sensor's blocks on the finger (0 to 1), and the centre of
    // those blocks less the centre of the sensor's, as a share of the sensor's width and height
    // (positive: right of and below the centre).
    double foregroundShare = 0;
    double offsetX = 0, offsetY = 0;
    // Contrast: the grey levels (of 256) that occur on the finger, and the mean over the
    // finger's blocks of the block's valley level less its ridge level, in grey levels.
    int greyLevels = 0;
    double ridgeValleySpread = 0;
    // Darkness: the finger's mean grey level (0 black to 255 white), and the share of its
    // blocks that are saturated dark (0 to 1).
    double meanGrey = 0;
    double saturatedShare = 0;
    // Clarity: the mean over the finger's blocks of the ridge orientation coherence, 0 (no
    // direction) to 1 (every gradient along one line).
    double coherence = 0;
};

// Measures a corrected image: kImageWidth x kImageHeight grey bytes, row by row. Allocates
// nothing but on the process's first call, which works out the sensor's area (and may throw
// std::bad_alloc).
Measures measureImage(const std::uint8_t* pixels);

} // namespace kycap::quality

#endif
