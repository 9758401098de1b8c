// Synthetic fingerprints of our own: ridges that follow an orientation field around a core and
// a delta at a ridge period of about 9 px (500 dpi), inside an oval finger. The print is drawn
// in the coordinates of the corrected image the host receives (355 x 390 at 500 dpi); the
// sensor frame (sensor_frame.h) samples it back into raw sensor coordinates.
#ifndef DPSIM_FINGERPRINT_GENERATOR_H
#define DPSIM_FINGERPRINT_GENERATOR_H

#include <cstdint>
#include <vector>

#include "geometry/frame_geometry.h"

namespace dpsim {

// A print is drawn as the plugin's corrected image shows it.
constexpr int kPrintWidth = kycap::geometry::kCorrectedWidth;
constexpr int kPrintHeight = kycap::geometry::kCorrectedHeight;

// Where the features of one finger lie, in print pixels.
struct FingerShape {
    double coreX, coreY;     // centre of the innermost loop
    double deltaX, deltaY;   // the triangle where three ridge flows meet
    double ridgePeriod;      // ridge to ridge, about 9 px at 500 dpi
    double centreX, centreY; // centre of the oval contact area
    double halfWidth, halfHeight;
};

class Fingerprint {
  public:
    // Everything is drawn from the seed; the same seed gives the same print.
    explicit Fingerprint(std::uint32_t seed);

    const FingerShape& shape() const { return shape_; }
    // How dark the skin pattern is at a print position: about 1 on a ridge, 0 in a valley.
    // Positions between pixel centres are interpolated.
    float ridgeAt(double x, double y) const;
    // How firmly the finger touches the sensor there: 0 outside the oval, up to 1 inside.
    float contactAt(double x, double y) const;
    // Ridge orientation at a print position, radians in [0, pi), 0 along x.
    double orientationAt(double x, double y) const;

  private:
    void growRidges(std::uint64_t seed);
    float pressureAt(double x, double y) const;

    FingerShape shape_;
    std::vector<float> ridges_;   // kPrintWidth x kPrintHeight, row by row, in [0, 1]
    std::vector<float> pressure_; // a coarse grid of contact strengths (dry and pressed spots)
    int pressureColumns_ = 0;
    int pressureRows_ = 0;
};

} // namespace dpsim

#endif
