#ifndef KYCAP_READERCONNECTION_H
#define KYCAP_READERCONNECTION_H

#include <atomic>

#include "platform/platform.h"
#include "reader/reader_api.h"

namespace kycap {

class DPInter;

// One open reader: its context, the monitoring events the reader library signals and the
// wake event that stopCapture signals. connect and close run on the worker thread only.
class ReaderConnection {
  public:
    ReaderConnection() = default;
    ReaderConnection(const ReaderConnection&) = delete;
    ReaderConnection& operator=(const ReaderConnection&) = delete;

    // Opens a context, connects the device, creates the events and starts monitoring. Answers
    // 0, or the status of the first reader call that failed, or kStatusEventsUnavailable when
    // the system refused one of the five events (monitoring is then not started: the reader
    // could signal nothing we wait on). What was opened stays until close.
    reader::Status connect(DPInter& library, reader::DeviceId device, std::uint32_t mode);
    // Releases whatever is open, in any partial state; a closed connection is left alone.
    void close(DPInter& library);

    // Any thread, after capturing_ is cleared: signals the wake event if there is one, and
    // never waits. Serialised with the creation and closing of that event, so the signal never
    // reaches a closed or reused handle; while the worker creates or closes it the signal is
    // left out, as the worker is in no wait on it then and sees capturing_ before its next.
    void signalWake();

    reader::ReaderContext context() const { return context_; }
    const reader::MonitoringEvents& events() const { return events_; }
    platform::EventHandle wakeEvent() const; // worker thread only
    bool isClosed() const;

  private:
    // Worker thread only.
    reader::ReaderContext context_ = 0;
    reader::MonitoringEvents events_{};
    // Written by the worker and read by signalWake, both under the wake lock: a ticket lock
    // held only across one create, close or signal. Tickets are served in order, so a host
    // thread that signals again and again cannot starve the worker's close; signalWake only
    // takes a free lock, so no host thread waits for the worker.
    platform::EventHandle wake_ = 0;
    mutable std::atomic<std::uint32_t> nextTicket_{0};
    mutable std::atomic<std::uint32_t> nowServing_{0};

    class WakeLock {
      public:
        explicit WakeLock(const ReaderConnection& connection);
        ~WakeLock();
        WakeLock(const WakeLock&) = delete;
        WakeLock& operator=(const WakeLock&) = delete;

      private:
        const ReaderConnection& connection_;
    };
};

} // namespace kycap

#endif
