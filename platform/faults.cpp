// Faults on demand behind the platform seam: both backends consult these counters, so that a
// test can make the system refuse an event or a wait at a chosen moment.
#include "platform/platform.h"

#include <atomic>

namespace kycap::platform::faults {

namespace {
// Set by a test thread, consumed by whichever thread creates an event or waits next.
std::atomic<int> eventCreationFailures{0};
std::atomic<int> waitFailures{0};

bool take(std::atomic<int>& due) {
    int left = due.load(std::memory_order_relaxed);
    while (left > 0)
        if (due.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return true;
    return false;
}
} // namespace

void failEventCreations(int count) {
    eventCreationFailures.store(count > 0 ? count : 0);
}
void failWaits(int count) {
    waitFailures.store(count > 0 ? count : 0);
}
bool takeEventCreationFailure() {
    return take(eventCreationFailures);
}
bool takeWaitFailure() {
    return take(waitFailures);
}

} // namespace kycap::platform::faults
