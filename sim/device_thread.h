// The simulated reader's own thread: every monitoring signal is set from here, as a real
// reader library signals from a thread of its own, never from the thread that called it.
#ifndef DPSIM_DEVICE_THREAD_H
#define DPSIM_DEVICE_THREAD_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace dpsim {

// What the thread acts on; the device implements it. Each call takes the device's own lock.
class DeviceSink {
  public:
    // Sets `slot` of every monitored event record that may be signalled; true if any was.
    virtual bool deliverSignal(int slot) = 0;
    // The demo cycle's finger is on the reader with this frame (kSensorBytes).
    virtual void showFrame(const std::vector<std::uint8_t>& frame) = 0;
    // Renders touch `index` of the demo cycle's seed into frame.
    virtual void renderDemoFrame(std::uint64_t index, std::vector<std::uint8_t>& frame) = 0;

  protected:
    ~DeviceSink() = default;
};

class DeviceThread {
  public:
    explicit DeviceThread(DeviceSink& sink);
    ~DeviceThread();
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;

    // Starts the thread unless it runs; false when the system refuses a thread. start and stop
    // must not overlap: the device calls them under its lifecycle lock.
    bool start();
    // Ends the thread and waits for it; nothing is delivered afterwards. No effect when it
    // does not run.
    void stop();
    // Between start and the end of stop. Takes no lock, so that it is safe while the process
    // exits and other threads are gone.
    bool running() const { return started_.load(); }

    // Has the thread deliver the slots (at most kMaxSlotsPerRequest) in order and waits until
    // it has. Answers how many reached an event; 0 at once when the thread does not run.
    static constexpr int kMaxSlotsPerRequest = 4;
    int deliver(std::initializer_list<int> slots);

    // The automatic demo cycle: every periodMs a finger is placed (slot 0), its image is ready
    // (slot 1) and it is lifted (slot 2); every third cycle slot 3 follows. 0 stops it.
    void setDemoCycle(std::uint32_t periodMs);
    // Back to the first touch of the demo cycle.
    void restartDemoCount();

  private:
    using Clock = std::chrono::steady_clock;
    struct Request {
        int slots[kMaxSlotsPerRequest] = {};
        int count = 0;
        int delivered = 0;
        bool done = false;
        Request* next = nullptr; // the queue is a list through the callers' own requests
    };

    void run();
    // One step of the demo cycle, without mutex_ held.
    void demoStep(int phase, std::uint64_t touch);
    void finishAll(const std::unique_lock<std::mutex>& held);

    DeviceSink& sink_;
    std::thread thread_;               // started by start, joined by stop (lifecycle lock)
    std::atomic<bool> started_{false}; // written by start and stop, read by anyone

    // All below: written and read under mutex_, by callers of deliver and the thread.
    std::mutex mutex_;
    std::condition_variable wake_; // the thread waits for requests, stop or the next step
    std::condition_variable done_; // callers of deliver wait for their request
    bool running_ = false;         // the thread takes requests
    bool stopRequested_ = false;
    Request* queueHead_ = nullptr; // requests of waiting callers, oldest first; no allocation
    Request* queueTail_ = nullptr;
    std::uint32_t demoPeriodMs_ = 0;
    bool demoChanged_ = false;    // the thread restarts its schedule
    std::uint64_t demoTouch_ = 0; // touches of the demo cycle so far

    // The thread's own: the demo cycle's prepared frame.
    std::vector<std::uint8_t> demoFrame_;
};

} // namespace dpsim

#endif
