/*
 * Shows the supplier's frames in a display buffer from one worker thread, which also carries out
 * the public calls. Each call holds callers_, leaves a command in the pending_ fields and blocks
 * until run() has acted on it. The link, buffer and mode need no lock of their own: the worker
 * alone changes them until forget() has joined it.
 */
#include "sim/live_view.h"

#include <chrono>
#include <cstring>

namespace dpsim {

using kycap::reader::DisplayBufferCallback;
using kycap::reader::kFrameBytes;

LiveView::LiveView(FrameSupplier& frames) : frames_(frames) {}

LiveView::~LiveView() {
    forget();
}

bool LiveView::adopt(DisplayBufferCallback callback, void* context) {
    std::lock_guard<std::mutex> serial(callers_);
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread(&LiveView::run, this);
        } catch (...) {
            return false;
        }
        running_ = true;
    }
    // The callback runs on the worker while this caller still holds callers_, so it must not call
    // adopt, pause, resume or forget: both threads would wait forever.
    submit(Command::adopt, callback, context);
    return true;
}

void LiveView::pause() {
    std::lock_guard<std::mutex> serial(callers_);
    if (thread_.joinable())
        submit(Command::pause, nullptr, nullptr);
}

void LiveView::resume() {
    std::lock_guard<std::mutex> serial(callers_);
    if (thread_.joinable())
        submit(Command::resume, nullptr, nullptr);
}

void LiveView::forget() {
    std::lock_guard<std::mutex> serial(callers_);
    if (!thread_.joinable())
        return;
    submit(Command::forget, nullptr, nullptr);
    thread_.join();
    running_ = false;
    // Cleared only after the join, when the worker can no longer read them. A later adopt then
    // finds no old buffer for its farewell picture.
    callback_ = nullptr;
    context_ = nullptr;
    buffer_ = nullptr;
    mode_ = Mode::off;
}

void LiveView::submit(Command command, DisplayBufferCallback callback, void* context) {
    std::unique_lock<std::mutex> lock(mutex_);
    pending_ = command;
    pendingCallback_ = callback;
    pendingContext_ = context;
    wake_.notify_all();
    done_.wait(lock, [&] { return pending_ == Command::none; });
}

void LiveView::run() {
    picture_.resize(kFrameBytes);
    const auto period = std::chrono::milliseconds(kPeriodMs);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (pending_ != Command::none) {
            const Command command = pending_;
            const DisplayBufferCallback callback = pendingCallback_;
            void* const context = pendingContext_;
            // pending_ stays set while unlocked, so the caller keeps waiting until the command's
            // effects are complete.
            lock.unlock();
            carryOut(command, callback, context);
            lock.lock();
            pending_ = Command::none;
            done_.notify_all();
            if (command == Command::forget)
                return;
            continue;
        }
        if (mode_ != Mode::live) {
            wake_.wait(lock);
            continue;
        }
        // A command that arrives just as the wait times out goes before the picture. The period
        // starts after the previous draw, so pictures are 5 ms plus the drawing time apart.
        if (wake_.wait_for(lock, period) == std::cv_status::timeout && pending_ == Command::none) {
            lock.unlock();
            draw();
            lock.lock();
        }
    }
}

void LiveView::carryOut(Command command, DisplayBufferCallback callback, void* context) {
    switch (command) {
    case Command::adopt:
        // The picture that was on show goes on to the buffer the view holds until the new
        // link's buffer has been fetched: a plugin must not have freed it before this.
        draw();
        callback_ = callback;
        context_ = context;
        buffer_ = static_cast<std::uint8_t*>(callback_(nullptr, context_));
        mode_ = Mode::live;
        draw();
        break;
    // buffer_ is kept, so an adopt straight after a pause still draws once into the old buffer.
    case Command::pause:
        mode_ = Mode::off;
        break;
    case Command::resume:
        if (mode_ != Mode::off)
            break; // not paused: an FT_init nested in a running session
        buffer_ = callback_ ? static_cast<std::uint8_t*>(callback_(nullptr, context_)) : nullptr;
        mode_ = Mode::holding;
        break;
    case Command::forget:
    case Command::none:
        mode_ = Mode::off;
        break;
    }
}

void LiveView::draw() {
    if (!buffer_)
        return;
    frames_.copyCurrentFrame(picture_.data());
    // Row by row, as the rows come off the sensor.
    constexpr std::uint32_t kRowBytes = kycap::reader::kFrameWidth;
    // Every copy takes a full row, so kFrameBytes must be a multiple of kRowBytes.
    for (std::uint32_t offset = 0; offset < kFrameBytes; offset += kRowBytes)
        std::memcpy(buffer_ + offset, picture_.data() + offset, kRowBytes);
    ++framesDrawn_;
}

} // namespace dpsim
