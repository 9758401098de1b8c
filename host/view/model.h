// What kycap-view shows, apart from how it is drawn: the reader's state, the finger, the
// latest image, the image count and rate, and the event list in kycap's timeline words.
// Owned and used by one thread (the window's); the plugin's events reach it through
// ViewSession.
#ifndef KYCAP_TOOL_VIEW_MODEL_H
#define KYCAP_TOOL_VIEW_MODEL_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/common/png.h"
#include "host/common/timeline.h"

namespace kycap::tool {

enum class ReaderState {
    NotStarted, // the plugin could not be loaded or initialised: see message()
    Looking,    // initialised, no reader yet
    Connected,  // plugged, not capturing
    Capturing,
    Unplugged,
    Closed, // finalised
};

// "looking for a reader", "capturing", ...
const char* readerStateText(ReaderState state);

class ViewModel {
  public:
    // Timestamps in the event list count from startTick (platform tick count, ms).
    explicit ViewModel(std::uint32_t startTick);

    // One line for the event list, as kycap's timeline prints it (its times never go back).
    void note(std::uint32_t tick, const std::string& what, const std::string& detail = "");
    // The lines noted since the last call, oldest first.
    std::vector<std::string> takeNewLines();

    void setReader(ReaderState state, std::uint32_t tick);
    void setFinger(bool down) { fingerDown_ = down; }
    // A plain sentence for the window when something keeps it from showing images.
    void setMessage(std::string sentence) { message_ = std::move(sentence); }
    // Keeps the image for display, counts it, and measures it when it has the plugin's size.
    void addImage(std::uint32_t tick, GreyImage image, int dpi);

    ReaderState reader() const { return reader_; }
    bool fingerDown() const { return fingerDown_; }
    const std::string& message() const { return message_; }
    int images() const { return images_; }
    const GreyImage& latest() const { return latest_; }
    int latestDpi() const { return latestDpi_; }

    // Images per second over the last few seconds of capture (0 with none).
    double framesPerSecond(std::uint32_t now) const;
    // The latest image's figure and hints, "quality 85; hints: ok", or "" when it has none.
    const std::string& latestQuality() const { return latestQuality_; }

    // "capturing  |  finger down  |  3 images  |  2.5 fps  |  last image 0.4 s ago  |
    // quality 85; hints: ok"
    std::string statusLine(std::uint32_t now) const;

  private:
    ElapsedClock clock_; // the event list's times
    ReaderState reader_ = ReaderState::NotStarted;
    std::uint32_t capturingSince_ = 0; // tick at which the reader state became Capturing
    bool fingerDown_ = false;
    std::string message_;
    int images_ = 0;
    GreyImage latest_;
    int latestDpi_ = 0;
    std::string latestQuality_;
    std::uint32_t lastImageTick_ = 0;
    std::deque<std::uint32_t> recentImageTicks_; // within the rate window, oldest first
    std::vector<std::string> newLines_;
};

} // namespace kycap::tool

#endif
