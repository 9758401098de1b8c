// The recorder's monitoring relay: its own events for the real library, each signal passed on
// to the plugin's event. A wait that fails (a system short of something for a moment) must not
// end it: the plugin would never hear of a finger again. Only stopRelay ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "recording/proxy/session.h"

namespace kycap::recording::proxy {
namespace {

TEST(RecordingRelay, SurvivesFailedWaitsAndEndsWhenTold) {
    reader::MonitoringEvents plugin{};
    for (int slot = 0; slot < 4; ++slot)
        plugin.slots[slot] = platform::createEvent();
    Session& session = Session::instance();
    reader::MonitoringEvents* own = session.startRelay(&plugin);
    ASSERT_NE(own, nullptr);

    platform::faults::failWaits(25);
    // The relay's own waits take the failures (it retries after a pause each time).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (platform::faults::pendingWaitFailures() > 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(platform::faults::pendingWaitFailures(), 0);

    for (int slot : {1, 3}) {
        platform::setEvent(own->slots[slot]);
        platform::EventHandle passedOn = plugin.slots[slot];
        EXPECT_EQ(platform::waitAny(&passedOn, 1, 10000), 0) << "slot " << slot;
    }
    session.stopRelay(); // returns: the relay ends when told
    for (reader::EventHandle& event : plugin.slots)
        platform::closeEvent(event);
}

} // namespace
} // namespace kycap::recording::proxy
