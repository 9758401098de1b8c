// The plugin against reader libraries that lack a function it can do without, run once per
// such library: without FT_setupUIlink it connects with no display link, and without
// FT_getConnectedDeviceInfo the reader counts as present. Either way the reader is plugged,
// images arrive, and no SensorUnplugged comes while the reader stays, through many wait
// time-outs. (The other functions are needed; a library without one fails every attempt, see
// the binding tests.)
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/Frames.h"
#include "tests/support/PluginTest.h"

namespace kycap::test {
namespace {

using MissingFunction = PluginTest;

TEST_F(MissingFunction, TheReaderIsPluggedDeliversAndStaysPlugged) {
    ASSERT_EQ(plugin->initialize(), Ok);
    ASSERT_TRUE(host.waitForStatus(SensorPlugged)) << "no SensorPlugged";
    ASSERT_EQ(plugin->startCapture(), Ok);
    for (int image = 1; image <= 3; ++image) {
        sim().placeFinger(makeFrame(image));
        ASSERT_TRUE(host.waitForImages(image)) << "no image " << image;
        sim().liftFinger();
        ASSERT_TRUE(host.waitForFinger(FingerUp, image));
    }
    // Ten wait time-outs and more, each followed by the presence test.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(host.statusCount(SensorUnplugged), 0);
    EXPECT_EQ(host.statusCount(SensorPlugged), 1) << "the reader was connected again";
    EXPECT_EQ(plugin->finalize(), Ok);
}

} // namespace
} // namespace kycap::test
