#include "machine_floor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "imaging/FrameCorrector.h"
#include "platform/platform.h"
#include "samples.h"
#include "tests/support/Frames.h"

namespace kycap::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A device thread as the simulated reader has one: it waits for a request, sets the event and
// answers the caller, who waits for the answer (as the simulator's signalling call does).
class DeviceThread {
  public:
    explicit DeviceThread(platform::EventHandle event)
        : event_(event), thread_([this] { run(); }) {}
    ~DeviceThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void signal() {
        std::unique_lock<std::mutex> lock(mutex_);
        requested_ = true;
        wake_.notify_one();
        done_.wait(lock, [this] { return !requested_; });
    }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return requested_ || stop_; });
            if (stop_)
                return;
            platform::setEvent(event_);
            requested_ = false;
            done_.notify_all();
        }
    }

    platform::EventHandle event_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool requested_ = false, stop_ = false;
    std::thread thread_;
};

// The capture loop's part: waits on the event and, when correcting, copies a raw frame in (the
// acquisition) and corrects it. Its time-out is longer than any gap, so that it sleeps through
// each one: with the loop's own 100 ms it would often be awake from a time-out just before a
// frame that comes 100 ms after the last.
class Waiter {
  public:
    Waiter(platform::EventHandle event, imaging::FrameCorrector* corrector)
        : event_(event), corrector_(corrector), raw_(test::makeFrame(7)), frame_(raw_.size()),
          output_(imaging::kCorrectedBytes), thread_([this] { run(); }) {}
    ~Waiter() {
        stop_.store(true);
        platform::setEvent(event_);
        thread_.join();
    }
    int done() const { return done_.load(); }
    Clock::time_point doneAt() const { return Clock::time_point(Clock::duration(doneAt_.load())); }

  private:
    void run() {
        while (!stop_.load()) {
            if (platform::waitAny(&event_, 1, 1000) != 0 || stop_.load())
                continue;
            if (corrector_) {
                std::memcpy(frame_.data(), raw_.data(), raw_.size());
                corrector_->correct(frame_.data(), output_.data());
            }
            doneAt_.store(Clock::now().time_since_epoch().count());
            done_.fetch_add(1);
        }
    }

    platform::EventHandle event_;
    imaging::FrameCorrector* corrector_;
    std::vector<std::uint8_t> raw_, frame_, output_;
    std::atomic<bool> stop_{false};
    std::atomic<int> done_{0};
    std::atomic<Clock::duration::rep> doneAt_{0};
    std::thread thread_;
};

// Medians in ms, from the request to the woken thread's end, for frames apart by gapMs (or 1
// to 3 ms, as the engine's back-to-back figure sends them, for gapMs 0). Without viaDevice the
// measuring thread sets the event itself: the waiting thread's wake alone.
double hops(bool viaDevice, imaging::FrameCorrector* corrector, int gapMs, int n) {
    const platform::EventHandle event = platform::createEvent();
    if (event == 0)
        return 0;
    Samples samples;
    {
        Waiter waiter(event, corrector);
        DeviceThread device(event);
        for (int i = 0; i < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs ? gapMs : 1 + i % 3));
            const int before = waiter.done();
            const Clock::time_point t0 = Clock::now();
            if (viaDevice)
                device.signal();
            else
                platform::setEvent(event);
            while (waiter.done() == before)
                std::this_thread::yield();
            samples.add(std::chrono::duration<double, std::milli>(waiter.doneAt() - t0).count());
        }
    }
    platform::closeEvent(event);
    return samples.at(0.5);
}

void printPair(const char* what, double backToBack, double apart, double engineBackToBackMs) {
    std::printf("%-34s %8.3f ms back to back, %8.3f ms 100 ms apart: %+.3f ms, %.2f x the "
                "engine's back-to-back median\n",
                what, backToBack, apart, apart - backToBack,
                engineBackToBackMs > 0 ? (apart - backToBack) / engineBackToBackMs : 0.0);
    std::fflush(stdout);
}

} // namespace

void printMachineFloor(double engineBackToBackMs, bool quick) {
    const int backToBackFrames = quick ? 200 : 1000, apartFrames = quick ? 20 : 100;
    printPair("machine: one wake", hops(false, nullptr, 0, backToBackFrames),
              hops(false, nullptr, 100, apartFrames), engineBackToBackMs);
    printPair("machine: both wakes", hops(true, nullptr, 0, backToBackFrames),
              hops(true, nullptr, 100, apartFrames), engineBackToBackMs);
    const std::unique_ptr<imaging::FrameCorrector> corrector(new (std::nothrow)
                                                                 imaging::FrameCorrector);
    if (!corrector)
        return;
    printPair("machine: one wake and correction", hops(false, corrector.get(), 0, backToBackFrames),
              hops(false, corrector.get(), 100, apartFrames), engineBackToBackMs);
    printPair("machine: both wakes and correction",
              hops(true, corrector.get(), 0, backToBackFrames),
              hops(true, corrector.get(), 100, apartFrames), engineBackToBackMs);
    std::printf("%-34s the cadence target leaves %.3f ms (0.3 x) for all of it\n", "",
                0.3 * engineBackToBackMs);
    std::fflush(stdout);
}

} // namespace kycap::bench
