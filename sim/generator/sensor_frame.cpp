#include "sim/generator/sensor_frame.h"

#include <algorithm>
#include <cmath>

#include "sim/generator/random.h"

namespace dpsim {

namespace {
// The plugin's forward mapping from output pixel (c, r) to turned-frame position:
// (x, y) = ((a c + b r + c0) / w, (d c + e r + f0) / w), w = g c + h r + 1.
constexpr double kA = 1.5224061, kB = 0.1475625, kC0 = -63.76038;
constexpr double kD = -0.00034111, kE = 1.1285335, kF0 = -26.733288;
constexpr double kG = -5.69e-6, kH = 0.0009282;

// Its inverse, the adjugate of the 3 x 3 matrix (the scale cancels in the division).
struct Inverse {
    double m[9];
    Inverse() {
        m[0] = kE * 1 - kF0 * kH;
        m[1] = kC0 * kH - kB * 1;
        m[2] = kB * kF0 - kC0 * kE;
        m[3] = kF0 * kG - kD * 1;
        m[4] = kA * 1 - kC0 * kG;
        m[5] = kC0 * kD - kA * kF0;
        m[6] = kD * kH - kE * kG;
        m[7] = kB * kG - kA * kH;
        m[8] = kA * kE - kB * kD;
    }
};
const Inverse kInverse;

// The sensor's look: a bright field that darkens toward the frame's edges, dark ridges where
// the skin touches, a faint offset per column and noise per pixel.
constexpr double kBackground = 218;
constexpr double kVignette = 26;
constexpr double kRidgeContrast = 150;
constexpr double kPixelNoise = 3.0;
constexpr double kColumnNoise = 1.5;

double backgroundAt(int column, int row) {
    const double u = (column - (kSensorWidth - 1) / 2.0) / (kSensorWidth / 2.0);
    const double v = (row - (kSensorHeight - 1) / 2.0) / (kSensorHeight / 2.0);
    return kBackground - kVignette * 0.5 * (u * u + v * v);
}

std::uint8_t toByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

template <typename Shade>
void renderFrame(std::uint64_t noiseSeed, std::uint8_t* raw, const Shade& shade) {
    Random noise(noiseSeed);
    double columnOffset[kSensorWidth];
    for (double& offset : columnOffset)
        offset = kColumnNoise * noise.gaussian();
    for (int row = 0; row < kSensorHeight; ++row) {
        for (int column = 0; column < kSensorWidth; ++column) {
            const double value = backgroundAt(column, row) - shade(column, row) +
                                 columnOffset[column] + kPixelNoise * noise.gaussian();
            raw[row * kSensorWidth + column] = toByte(value);
        }
    }
}
} // namespace

void sensorToPrint(double column, double row, double& x, double& y) {
    // The plugin turns the frame by 180 degrees before its mapping.
    const double i = (kSensorWidth - 1) - column;
    const double j = (kSensorHeight - 1) - row;
    const double* m = kInverse.m;
    const double w = m[6] * i + m[7] * j + m[8];
    x = (m[0] * i + m[1] * j + m[2]) / w;
    y = (m[3] * i + m[4] * j + m[5]) / w;
}

void printToSensor(double x, double y, double& column, double& row) {
    const double w = kG * x + kH * y + 1;
    const double i = (kA * x + kB * y + kC0) / w;
    const double j = (kD * x + kE * y + kF0) / w;
    column = (kSensorWidth - 1) - i;
    row = (kSensorHeight - 1) - j;
}

void renderSensorFrame(const Fingerprint& finger, const Placement& placement, std::uint8_t* raw) {
    const FingerShape& shape = finger.shape();
    const double cosTurn = std::cos(placement.turn), sinTurn = std::sin(placement.turn);
    renderFrame(placement.noiseSeed, raw, [&](int column, int row) {
        double x, y;
        sensorToPrint(column, row, x, y);
        // Into the finger's own coordinates: undo the shift, then the turn about its centre.
        const double dx = x - placement.shiftX - shape.centreX;
        const double dy = y - placement.shiftY - shape.centreY;
        const double fx = shape.centreX + cosTurn * dx + sinTurn * dy;
        const double fy = shape.centreY - sinTurn * dx + cosTurn * dy;
        const double contact = finger.contactAt(fx, fy);
        if (contact <= 0)
            return 0.0;
        // Pressed skin also darkens the valleys a little.
        return kRidgeContrast * contact * (0.15 + 0.85 * finger.ridgeAt(fx, fy));
    });
}

void renderEmptyFrame(std::uint64_t noiseSeed, std::uint8_t* raw) {
    renderFrame(noiseSeed, raw, [](int, int) { return 0.0; });
}

} // namespace dpsim
