// Faults on demand behind the platform seam: both backends consult these counters, so that a
// test can make the system refuse an event or a wait at a chosen moment.
#include "platform/platform.h"

#include <atomic>

namespace kycap::platform::faults {

namespace {
// Set by a test thread, consumed by whichever thread creates an event or waits next.
std::atomic<int> creationsUntilFailure{0}; // 0: none armed
std::atomic<int> waitFailures{0};

// Counts one down if it is above 0; answers the value it had.
int countDown(std::atomic<int>& counter) {
    int value = counter.load(std::memory_order_relaxed);
    while (value > 0 &&
           !counter.compare_exchange_weak(value, value - 1, std::memory_order_relaxed)) {
    }
    return value;
}
} // namespace

void failEventCreation(int nth) {
    creationsUntilFailure.store(nth > 0 ? nth : 0);
}
void failWaits(int count) {
    waitFailures.store(count > 0 ? count : 0);
}
int pendingWaitFailures() {
    return waitFailures.load(std::memory_order_relaxed);
}
bool takeEventCreationFailure() {
    return countDown(creationsUntilFailure) == 1;
}
bool takeWaitFailure() {
    return countDown(waitFailures) > 0;
}

} // namespace kycap::platform::faults
