// The simulated reader's device-change window (its realistic profile): a message-only window
// that a reader library makes on the thread that connects a reader, with a message posted to it
// every kPeriodMs as device-change notification does. A window belongs to the thread that made
// it: only that thread can destroy it, and only that thread's dispatching delivers its
// messages. Windows only: elsewhere every function does nothing (posix/message_window.cpp).
#ifndef KYCAP_OS_MESSAGE_WINDOW_H
#define KYCAP_OS_MESSAGE_WINDOW_H

#include <cstdint>
#include <memory>

namespace kycap::os {

class MessageWindow {
  public:
    static constexpr std::uint32_t kPeriodMs = 500;

    MessageWindow();
    ~MessageWindow(); // stops the posting; a window left open is its thread's to end
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Makes the window on the calling thread unless it has it already; a window of another
    // thread is closed first (see close). Starts the posting thread at the first window.
    void open();
    // Destroys the window when the calling thread made it. Otherwise asks its thread to
    // destroy it (a WM_CLOSE that its dispatching handles) and forgets it. No effect without
    // a window.
    void close();
    // Whether a window is open (and posted to).
    bool isOpen() const;
    // Messages of ours that the window procedure received: the ones its thread dispatched.
    std::uint64_t messagesHandled() const;
    // Whether the posting thread runs (from the first window to destruction). Takes no lock.
    bool posting() const;

  private:
    struct State; // the backend's
    std::unique_ptr<State> state_;
};

} // namespace kycap::os

#endif
