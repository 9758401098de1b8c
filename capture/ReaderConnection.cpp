#include "capture/ReaderConnection.h"

#include <thread>

#include "reader/DPInter.h"
#include "trace/trace.h"

namespace kycap {

using namespace reader;

ReaderConnection::WakeLock::WakeLock(const ReaderConnection& connection) : connection_(connection) {
    // With both counters at 5, the first caller takes 5 and enters; a second takes 6 and yields
    // until the destructor raises nowServing_ to 6.
    const std::uint32_t ticket = connection_.nextTicket_.fetch_add(1, std::memory_order_relaxed);
    while (connection_.nowServing_.load(std::memory_order_acquire) != ticket)
        std::this_thread::yield();
}

ReaderConnection::WakeLock::~WakeLock() {
    // Sequentially consistent, as tryToSignalWake's reads are: a stopCapture that found the
    // lock taken has stored capturing_ before this release in that one order, so the worker's
    // next look at capturing_, after it, sees the stop.
    connection_.nowServing_.fetch_add(1);
}

Status ReaderConnection::connect(DPInter& library, DeviceId device, std::uint32_t mode) {
    const Status created = library.FT_createContext(&context_);
    trace::call("FT_createContext", created, ", context %lu", context_);
    if (created != 0)
        return created;
    const Status connected = library.FT_connectDevice(context_, device, mode);
    trace::call("FT_connectDevice", connected);
    if (connected != 0)
        return connected;
    for (EventHandle& slot : events_.slots)
        slot = 0;
    constexpr int kWaitedSlots[] = {kSlotFingerDown, kSlotImageReady, kSlotFingerUp, kSlotStatus};
    for (const int slot : kWaitedSlots)
        events_.slots[slot] = platform::createEvent();
    {
        const platform::EventHandle wake = platform::createEvent();
        WakeLock hold(*this);
        wake_ = wake;
    }
    bool allEvents = wake_ != 0;
    for (const int slot : kWaitedSlots)
        allEvents = allEvents && events_.slots[slot] != 0;
    if (!allEvents) {
        trace::line("the system gave too few events for monitoring the reader");
        return kStatusEventsUnavailable;
    }
    const Status monitoring = library.FT_startMonitoringDevice(context_, &events_);
    trace::call("FT_startMonitoringDevice", monitoring);
    return monitoring;
}

void ReaderConnection::close(DPInter& library) {
    {
        WakeLock hold(*this);
        if (wake_ != 0) {
            platform::closeEvent(wake_);
            wake_ = 0;
        }
    }
    if (context_ != 0)
        trace::call("FT_stopMonitoringDevice", library.FT_stopMonitoringDevice(context_));
    for (EventHandle slot : events_.slots)
        platform::closeEvent(slot);
    for (EventHandle& slot : events_.slots)
        slot = 0;
    if (context_ != 0) {
        trace::call("FT_disconnectDevice", library.FT_disconnectDevice(context_));
        trace::call("FT_closeContext", library.FT_closeContext(context_));
        context_ = 0;
    }
}

void ReaderConnection::signalWake() {
    // The ticket lock taken only when it is free: the one that serves now is the next to be
    // given out. Taken, it is the worker's, creating or closing the wake event, and the worker
    // is then in no wait on that event: it looks at capturing_ before its next one.
    std::uint32_t free = nowServing_.load();
    if (!nextTicket_.compare_exchange_strong(free, free + 1))
        return;
    platform::setEvent(wake_);
    nowServing_.fetch_add(1);
}

// Without the lock: only the worker writes wake_, and this is the worker reading it (a
// signalWake that met the lock taken here would leave out a signal the wait needs).
platform::EventHandle ReaderConnection::wakeEvent() const {
    return wake_;
}

// One leftover handle is enough to answer false, so a half-finished connect counts as open until
// close has run.
bool ReaderConnection::isClosed() const {
    WakeLock hold(*this);
    if (context_ != 0 || wake_ != 0)
        return false;
    for (EventHandle slot : events_.slots)
        if (slot != 0)
            return false;
    return true;
}

} // namespace kycap
