/*
 * Runs one worker thread that hands signals to the sink from two sources: requests that callers
 * queue and wait for, and a timed demo cycle. Both share the state under mutex_, which the loop
 * releases around its sink calls so that callers can queue or change settings meanwhile. Queued
 * requests go before demo steps. A sink must not call deliver from this thread, which would then
 * wait for itself.
 */
#include "sim/device_thread.h"

namespace dpsim {

namespace {
// Steps of one demo cycle. Step n signals slot n, n fifths of the period after the cycle
// starts; the step after the last one waits for the next cycle.
constexpr int kPhaseFingerDown = 0;
constexpr int kPhaseFingerUp = 2;
constexpr int kPhaseStatus = 3;
constexpr int kStatusEveryTouches = 3;
} // namespace

DeviceThread::DeviceThread(DeviceSink& sink) : sink_(sink) {}

DeviceThread::~DeviceThread() {
    // Destroying a std::thread that is still joinable ends the process, so the join has to come
    // first.
    stop();
}

bool DeviceThread::start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_)
            return true;
        // Set before the thread exists, so that a deliver right after start queues its request
        // instead of answering 0.
        running_ = true;
        stopRequested_ = false;
    }
    started_ = true;
    try {
        thread_ = std::thread(&DeviceThread::run, this);
    } catch (...) {
        // No memory or no thread: the device stays silent, and the caller reports it.
        started_ = false;
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        return false;
    }
    return true;
}

void DeviceThread::stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    thread_.join();
    started_ = false;
}

int DeviceThread::deliver(std::initializer_list<int> slots) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_ || stopRequested_)
        return 0;
    // The request lives on the caller's stack and is queued by address, so this function must not
    // return before done is set.
    Request request;
    for (int slot : slots) {
        if (request.count < kMaxSlotsPerRequest)
            request.slots[request.count++] = slot;
    }
    if (queueTail_)
        queueTail_->next = &request;
    else
        queueHead_ = &request;
    queueTail_ = &request;
    wake_.notify_all();
    done_.wait(lock, [&] { return request.done; });
    return request.delivered;
}

void DeviceThread::setDemoCycle(std::uint32_t periodMs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        demoPeriodMs_ = periodMs;
        demoChanged_ = true;
    }
    wake_.notify_all();
}

void DeviceThread::restartDemoCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    demoTouch_ = 0;
}

void DeviceThread::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    bool scheduled = false;
    int phase = kPhaseFingerDown;
    Clock::time_point cycleStart;
    std::uint64_t touch = 0;
    while (!stopRequested_) {
        if (queueHead_) {
            Request* request = queueHead_;
            queueHead_ = request->next;
            if (!queueHead_)
                queueTail_ = nullptr;
            lock.unlock();
            int delivered = 0;
            for (int k = 0; k < request->count; ++k)
                delivered += sink_.deliverSignal(request->slots[k]) ? 1 : 0;
            lock.lock();
            request->delivered = delivered;
            // Once the lock is released after this, the caller may return and the request is gone,
            // so nothing may touch it later.
            request->done = true;
            done_.notify_all();
            continue;
        }
        if (demoChanged_) {
            demoChanged_ = false;
            scheduled = false;
        }
        if (demoPeriodMs_ == 0) {
            wake_.wait(lock);
            continue;
        }
        const auto period = std::chrono::milliseconds(demoPeriodMs_);
        if (!scheduled) {
            // The first touch comes one period after the cycle is switched on or monitoring
            // starts, so that a connection settles first.
            scheduled = true;
            cycleStart = Clock::now();
            phase = kPhaseStatus + 1;
        }
        // With a period of 1000 ms, steps 0 to 3 fall due 0, 200, 400 and 600 ms after cycleStart,
        // and the next cycle at 1000.
        const Clock::time_point due =
            phase > kPhaseStatus ? cycleStart + period : cycleStart + phase * period / 5;
        if (Clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        if (phase > kPhaseStatus) {
            // A new cycle; one that fell behind (a slow first render) starts afresh.
            cycleStart = Clock::now() - cycleStart > 2 * period ? Clock::now() : due;
            phase = kPhaseFingerDown;
            touch = demoTouch_++;
        }
        lock.unlock();
        demoStep(phase, touch);
        lock.lock();
        // Touches 0 and 1 skip the status step after the lift; touch 2 takes it, as 2 % 3 is 2.
        if (phase == kPhaseFingerUp && touch % kStatusEveryTouches != kStatusEveryTouches - 1)
            phase = kPhaseStatus + 1;
        else
            ++phase;
    }
    finishAll(lock);
}

void DeviceThread::demoStep(int phase, std::uint64_t touch) {
    if (phase == kPhaseFingerDown) {
        // The frame is in place before slot 0 is signalled, so a listener that reacts at once
        // finds it.
        sink_.renderDemoFrame(touch, demoFrame_);
        sink_.showFrame(demoFrame_);
    }
    sink_.deliverSignal(phase);
}

// Requests still queued end with delivered at 0. The held lock keeps their callers from returning,
// and their next pointers valid, until the walk is over.
void DeviceThread::finishAll(const std::unique_lock<std::mutex>& /*held*/) {
    running_ = false;
    for (Request* request = queueHead_; request; request = request->next)
        request->done = true;
    queueHead_ = queueTail_ = nullptr;
    done_.notify_all();
}

} // namespace dpsim
