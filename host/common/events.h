// What the plugin tells the tools, carried from the plugin's worker thread to the tool's own
// thread. The callbacks only copy and queue; the tool's thread prints, saves and draws, so
// that the plugin's thread is never held up by a slow disk, console or window.
#ifndef KYCAP_TOOL_EVENTS_H
#define KYCAP_TOOL_EVENTS_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "include/KyCaptureBase.h"

namespace kycap::tool {

struct PluginEvent {
    enum class Kind { Status, Finger, Image };
    Kind kind = Kind::Status;
    std::uint32_t tick = 0; // when the callback ran (platform tick count, ms)
    std::string sensor;
    CaptureEvent code = 0; // Status and Finger
    // Image: as the plugin passed them. pixels is empty when the pixel pointer was null.
    std::int32_t width = 0, height = 0, xDpi = 0, yDpi = 0;
    std::vector<std::uint8_t> pixels;
};

// Called on the plugin's worker thread after each event is queued. It must return at once
// (post a message, signal an event) and must not call into the plugin.
using WakeFunction = void (*)(void* context);

// "355 x 390, 500 dpi" (or "... 500 x 400 dpi"): an image as the plugin described it.
std::string imageShape(const PluginEvent& image);

class EventQueue {
  public:
    explicit EventQueue(WakeFunction wake = nullptr, void* context = nullptr)
        : wake_(wake), wakeContext_(context) {}
    void push(PluginEvent event);
    // Waits up to timeoutMs for the next event; false when there was none.
    bool pop(PluginEvent& event, std::uint32_t timeoutMs);
    // Events the callbacks could not queue (memory short).
    int dropped() const;
    void noteDropped();
    // Tells the queue's reader that something came, where it asked to be told.
    void wake() const {
        if (wake_)
            wake_(wakeContext_);
    }

  private:
    const WakeFunction wake_;
    void* const wakeContext_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<PluginEvent> events_;
    int dropped_ = 0;
};

// The callbacks kycap hands the plugin. They queue into the queue installed here; with none
// installed they do nothing. Install before initialize and remove only after finalize.
void installEventQueue(EventQueue* queue);
void KYCAP_CALLBACK onPluginStatus(const char* sensor, CaptureEvent event);
void KYCAP_CALLBACK onPluginFinger(const char* sensor, CaptureEvent event);
void KYCAP_CALLBACK onPluginImage(const char* sensor, int32_t width, int32_t height,
                                  const uint8_t* pixels, int32_t xDpi, int32_t yDpi);

} // namespace kycap::tool

#endif
