// The simulator's fingerprint generator and the sensor geometry it renders through, without
// the library around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/generator/fingerprint_generator.h"
#include "sim/generator/sensor_frame.h"

namespace kycap::test {
namespace {

// Round trip through both mappings, from the print's origin to its far corner at (354, 389). The
// 1e-6 tolerance leaves room for rounding only, so a change to one mapping must be matched in the
// other.
TEST(SimSensorFrame, SensorAndPrintMappingsAreInverse) {
    for (double x : {0.0, 100.0, 177.5, 354.0}) {
        for (double y : {0.0, 150.0, 389.0}) {
            double column, row, backX, backY;
            dpsim::printToSensor(x, y, column, row);
            dpsim::sensorToPrint(column, row, backX, backY);
            EXPECT_NEAR(backX, x, 1e-6);
            EXPECT_NEAR(backY, y, 1e-6);
        }
    }
}

TEST(SimSensorFrame, CorrectedFrameShowsThePrintUndistorted) {
    // Sampling the raw frame where the plugin's correction does gives back the print's own
    // ridge pattern: strong agreement inside the finger.
    const dpsim::Fingerprint finger(5);
    const dpsim::Placement placement{};
    std::vector<std::uint8_t> raw(dpsim::kSensorBytes);
    dpsim::renderSensorFrame(finger, placement, raw.data());
    double sumA = 0, sumB = 0, sumAA = 0, sumBB = 0, sumAB = 0;
    int n = 0;
    // At most 170 rows by 150 columns, 25500 samples; the two checks below thin them out.
    for (int y = 40; y < 380; y += 2) {
        for (int x = 30; x < 330; x += 2) {
            // Pixels with weak contact would compare background with ridges and pull the
            // correlation down.
            if (finger.contactAt(x, y) < 0.9)
                continue;
            double column, row;
            dpsim::printToSensor(x, y, column, row);
            const int c = static_cast<int>(std::lround(column)),
                      r = static_cast<int>(std::lround(row));
            // A print point can map outside the raw frame, so this must come before the index into
            // raw.
            if (c < 0 || c >= dpsim::kSensorWidth || r < 0 || r >= dpsim::kSensorHeight)
                continue;
            // Inverted so that dark pixels score high, as ridges do in ridgeAt; without it the
            // correlation would come out negative.
            const double darkness =
                255.0 - raw[static_cast<std::size_t>(r) * dpsim::kSensorWidth + c];
            const double ridge = finger.ridgeAt(x, y);
            sumA += darkness, sumB += ridge, sumAA += darkness * darkness;
            sumBB += ridge * ridge, sumAB += darkness * ridge, ++n;
        }
    }
    // Stops the test before the divisions by n, and keeps a handful of samples from passing by
    // chance.
    ASSERT_GT(n, 1000);
    const double cov = sumAB / n - (sumA / n) * (sumB / n);
    // Covariance over the root of both variances, so overall brightness and contrast don't affect
    // the result.
    const double correlation =
        cov / std::sqrt((sumAA / n - sumA * sumA / n / n) * (sumBB / n - sumB * sumB / n / n));
    EXPECT_GT(correlation, 0.8);
}

TEST(SimFingerprint, RidgesRepeatAtAbout500DpiSpacing) {
    // Count ridge crossings down a column below the core, where ridges run across the finger.
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        const dpsim::Fingerprint finger(seed);
        const dpsim::FingerShape& shape = finger.shape();
        int crossings = 0;
        // Sampled where the loop starts, so its first step adds no crossing.
        bool onRidge = finger.ridgeAt(shape.centreX, shape.deltaY + 20) > 0.5f;
        const double from = shape.deltaY + 20, to = from + 100;
        for (double y = from; y < to; y += 0.5) {
            const bool ridge = finger.ridgeAt(shape.centreX, y) > 0.5f;
            crossings += ridge != onRidge ? 1 : 0;
            onRidge = ridge;
        }
        // Each period has two crossings: 22 of them over 100 rows give about 9.1. The limits
        // accept 17 to 28 crossings. With none, the floor of 1 avoids a zero division and gives
        // 200, which fails the upper limit.
        const double period = 2 * (to - from) / std::max(crossings, 1);
        EXPECT_GT(period, 7.0) << "seed " << seed;
        EXPECT_LT(period, 12.0) << "seed " << seed;
    }
}

} // namespace
} // namespace kycap::test
