// The simulator's settings as a Windows test host gives them: with SetEnvironmentVariableA,
// after the process has started and before the simulator is loaded. The C runtime's copy of
// the environment never sees such a change; the simulator reads the process environment, so
// the demo cycle runs at the period the host set. Its own executable, so that nothing has
// loaded the simulator before the test sets the variable.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/Plugin.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SimReaderTest.h"

namespace kycap::test {
namespace {

using namespace std::chrono_literals;

constexpr char kPeriodVariable[] = "DPSIM_AUTO_MS";

TEST(SimulatorEnvironment, APeriodSetWithSetEnvironmentVariableStartsTheDemoCycle) {
    KYCAP_SKIP_WITHOUT_SIM();
    char unused[16];
    ASSERT_EQ(GetEnvironmentVariableA(kPeriodVariable, unused, sizeof unused), 0u)
        << "runs without " << kPeriodVariable << " in its environment";
    ASSERT_NE(SetEnvironmentVariableA(kPeriodVariable, "40"), 0);
    // What the simulator read before: the C runtime's copy, taken at start-up.
    EXPECT_EQ(std::getenv(kPeriodVariable), nullptr);

    SimReader* sim = SimReader::get(); // loads the simulator, as the host's LoadLibraryA would
    ASSERT_NE(sim, nullptr) << SimReader::error();
    RecordingHost& host = RecordingHost::instance();
    host.reset();
    {
        Plugin plugin;
        ASSERT_EQ(plugin.initialize(), Ok);
        ASSERT_TRUE(host.waitForStatus(SensorPlugged));
        ASSERT_EQ(plugin.startCapture(), Ok);
        // Nobody places a finger: only the demo cycle brings touches and their images.
        ASSERT_TRUE(host.waitForFinger(FingerDown, 2, 30s)) << "the period was not seen";
        EXPECT_TRUE(host.waitForImages(2, 30s));
        EXPECT_TRUE(host.waitForFinger(FingerUp, 2, 30s));
        EXPECT_EQ(plugin.finalize(), Ok);
    }
    SetEnvironmentVariableA(kPeriodVariable, nullptr);
    sim->reset();
    host.reset();
}

} // namespace
} // namespace kycap::test
