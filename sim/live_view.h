// The realistic profile's live view: a thread of the reader library's own that shows the
// sensor's current frame in the display buffer it fetched through the display link, over and
// over, as a driver shows its live image. It keeps the buffer it was given across
// disconnections and reconnections, so a plugin that frees that buffer while the library
// still holds it is caught writing-after-free under AddressSanitizer.
#ifndef DPSIM_LIVE_VIEW_H
#define DPSIM_LIVE_VIEW_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "reader/reader_api.h"

namespace dpsim {

// Where the live view takes its pictures from; the device implements it.
class FrameSupplier {
  public:
    // Copies the current raw frame (kFrameBytes) into frame. Takes the device's own lock.
    virtual void copyCurrentFrame(std::uint8_t* frame) = 0;

  protected:
    ~FrameSupplier() = default;
};

// Lifetime of the buffer address the view holds, as a driver would use it:
// - adopt (FT_setupUIlink accepted): the view draws one last picture into the buffer it holds,
//   then fetches the new link's buffer through its callback and draws into it every
//   kPeriodMs from then on, across FT_stopMonitoringDevice, FT_disconnectDevice and
//   FT_closeContext.
// - pause (every FT_terminate, whatever it answers): drawing stops; the link is remembered.
// - resume (FT_init after a pause; no effect otherwise): the remembered link's buffer is
//   fetched again and held, not drawn into until the next adopt. So the buffer that a plugin
//   answers at FT_init must stay valid until its next FT_setupUIlink has returned.
// - forget: the link is dropped and the thread ends (reset, a change of profile).
// Each call returns once the thread has acted on it, so that nothing is drawn after pause or
// forget returns, and the view's writes are ordered with the caller's. Calls of different
// threads are taken one at a time. The link's callback is never called with a lock held.
class LiveView {
  public:
    static constexpr std::uint32_t kPeriodMs = 5;

    explicit LiveView(FrameSupplier& frames);
    ~LiveView();
    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    // False when the system refuses a thread; the library then shows no live image.
    bool adopt(kycap::reader::DisplayBufferCallback callback, void* context);
    void pause();
    void resume();
    void forget();

    // Pictures drawn into a display buffer since the object was made.
    std::uint64_t framesDrawn() const { return framesDrawn_.load(); }
    // Between the first adopt and forget. Takes no lock (safe while the process exits).
    bool running() const { return running_.load(); }

  private:
    enum class Command { none, adopt, pause, resume, forget };
    enum class Mode { off, holding, live };

    // Hands the thread a command and waits until it has been carried out.
    void submit(Command command, kycap::reader::DisplayBufferCallback callback, void* context);
    void run();
    void carryOut(Command command, kycap::reader::DisplayBufferCallback callback, void* context);
    void draw();

    FrameSupplier& frames_;
    std::mutex callers_; // one command at a time; taken before mutex_
    std::thread thread_; // started by the first adopt, joined by forget (under callers_)
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> framesDrawn_{0};

    // The command in flight: written by a caller under mutex_, cleared by the thread.
    std::mutex mutex_;
    std::condition_variable wake_; // the thread waits for a command or its next picture
    std::condition_variable done_; // the caller waits for its command to be carried out
    Command pending_ = Command::none;
    kycap::reader::DisplayBufferCallback pendingCallback_ = nullptr;
    void* pendingContext_ = nullptr;

    // The thread's own (and forget's, once the thread has been joined).
    kycap::reader::DisplayBufferCallback callback_ = nullptr; // the remembered link
    void* context_ = nullptr;
    std::uint8_t* buffer_ = nullptr; // the address held, as the callback last answered it
    Mode mode_ = Mode::off;
    std::vector<std::uint8_t> picture_; // kFrameBytes, reserved at the thread's start
};

} // namespace dpsim

#endif
