// The one time-out and the one wait of the tests: for what another thread (the plugin's
// worker, the simulator's device thread) does, polled or waited on with this bound.
#ifndef KYCAP_TESTS_WAIT_H
#define KYCAP_TESTS_WAIT_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace kycap::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous: the loop reacts within about 100 ms, but a loaded machine or a sanitizer may
// stretch that a lot without anything being wrong. No test waits this long for something that
// should not happen, so a generous bound costs nothing when all is well.
constexpr milliseconds kTimeout{10000};
// The same bound for the platform's waits, which take a count of milliseconds.
constexpr std::uint32_t kTimeoutMs = static_cast<std::uint32_t>(kTimeout.count());

// Polls `condition` every few ms until it holds or `timeout` passes; answers the last result.
inline bool waitUntil(const std::function<bool()>& condition, milliseconds timeout = kTimeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(milliseconds(2));
    }
}

} // namespace kycap::test

#endif
