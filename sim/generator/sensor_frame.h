// Raw sensor frames of a finger. The sensor sees the finger upside down and through a
// perspective (the plugin turns each frame by 180 degrees and maps a trapezoid onto its
// 355 x 390 output), so a frame is drawn by sampling the print, which lives in output
// coordinates, back through the inverse of that correction: after the plugin's correction the
// print looks undistorted.
#ifndef DPSIM_SENSOR_FRAME_H
#define DPSIM_SENSOR_FRAME_H

#include <cstdint>

#include "geometry/frame_geometry.h"
#include "sim/generator/fingerprint_generator.h"

namespace dpsim {

constexpr int kSensorWidth = kycap::geometry::kRawWidth;
constexpr int kSensorHeight = kycap::geometry::kRawHeight;
constexpr int kSensorBytes = kycap::geometry::kRawBytes;

// Where a raw sensor pixel lies in print (corrected output) coordinates.
void sensorToPrint(double column, double row, double& x, double& y);
// Where a print position lies on the raw sensor: the plugin's forward mapping and turn.
void printToSensor(double x, double y, double& column, double& row);

// How a finger lies on the glass at one touch.
struct Placement {
    double shiftX = 0, shiftY = 0; // print pixels
    double turn = 0;               // radians, about the oval's centre
    std::uint64_t noiseSeed = 0;
};

// Draws one raw frame (kSensorBytes, row by row) of `finger` placed as `placement`.
void renderSensorFrame(const Fingerprint& finger, const Placement& placement, std::uint8_t* raw);
// The frame of the bare sensor: the background and its noise.
void renderEmptyFrame(std::uint64_t noiseSeed, std::uint8_t* raw);

} // namespace dpsim

#endif
