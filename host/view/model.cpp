/*
 * Holds what the window shows and turns it into text. Events change the state through calls that
 * carry their own tick, while the rate and the age of the last image are worked out from the
 * caller's current tick, so they move on without new events. Tick differences are unsigned 32-bit,
 * so they stay right when the counter wraps, as long as the later tick comes first in the
 * subtraction.
 */
#include "host/view/model.h"

#include <algorithm>
#include <cstdio>

#include "host/common/timeline.h"
#include "host/quality/sensor_area.h"
#include "host/quality/verdict.h"

namespace kycap::tool {

namespace {
// The rate counts the images of the last five seconds: long enough to be steady at the
// simulated reader's 2.5 per second, short enough to follow a finger that stops.
constexpr std::uint32_t kRateWindowMs = 5000;
} // namespace

const char* readerStateText(ReaderState state) {
    switch (state) {
    case ReaderState::NotStarted:
        return "not started";
    case ReaderState::Looking:
        return "looking for a reader";
    case ReaderState::Connected:
        return "connected";
    case ReaderState::Capturing:
        return "capturing";
    case ReaderState::Unplugged:
        return "unplugged";
    case ReaderState::Closed:
        return "closed";
    }
    return "?";
}

ViewModel::ViewModel(std::uint32_t startTick) : clock_(startTick) {}

void ViewModel::note(std::uint32_t tick, const std::string& what, const std::string& detail) {
    newLines_.push_back(Timeline::format(clock_.since(tick), what, detail));
}

std::vector<std::string> ViewModel::takeNewLines() {
    // The swap leaves the member empty, so each line is handed out once.
    std::vector<std::string> lines;
    lines.swap(newLines_);
    return lines;
}

void ViewModel::setReader(ReaderState state, std::uint32_t tick) {
    // Only the change into Capturing restarts the rate; a repeated Capturing must not. The image
    // count runs on across captures.
    if (state == ReaderState::Capturing && reader_ != ReaderState::Capturing) {
        capturingSince_ = tick;
        recentImageTicks_.clear();
    }
    reader_ = state;
}

void ViewModel::addImage(std::uint32_t tick, GreyImage image, int dpi) {
    const bool measurable = image.width == quality::kImageWidth &&
                            image.height == quality::kImageHeight &&
                            image.pixels.size() == std::size_t(image.width) * image.height;
    // Must come before the move below, which takes the pixels away. An image of another size
    // clears the previous verdict.
    latestQuality_ =
        measurable ? quality::verdictText(quality::judgeImage(image.pixels.data())) : "";
    latest_ = std::move(image);
    latestDpi_ = dpi;
    ++images_;
    lastImageTick_ = tick;
    recentImageTicks_.push_back(tick);
    // Drops ticks 5000 ms old or more, but keeps the newest.
    while (recentImageTicks_.size() > 1 && tick - recentImageTicks_.front() >= kRateWindowMs)
        recentImageTicks_.pop_front();
}

double ViewModel::framesPerSecond(std::uint32_t now) const {
    if (reader_ != ReaderState::Capturing)
        return 0.0;
    // Counted afresh, because old ticks are dropped only when an image arrives and would linger
    // once images stop.
    const auto inWindow = std::count_if(recentImageTicks_.begin(), recentImageTicks_.end(),
                                        [&](std::uint32_t t) { return now - t < kRateWindowMs; });
    // Until capture has run for a whole window, the rate is over the time it has run.
    const std::uint32_t span = std::min(kRateWindowMs, now - capturingSince_);
    // Five images in the first 2000 ms give 5 * 1000 / 2000 = 2.5; at the very start the span is 0
    // and must not divide.
    return span == 0 ? 0.0 : inWindow * 1000.0 / span;
}

std::string ViewModel::statusLine(std::uint32_t now) const {
    std::string line = readerStateText(reader_);
    line += fingerDown_ ? "  |  finger down" : "  |  finger up";
    line += "  |  " + std::to_string(images_) + (images_ == 1 ? " image" : " images");
    char text[64];
    std::snprintf(text, sizeof text, "  |  %.1f fps", framesPerSecond(now));
    line += text;
    if (images_ > 0) {
        const std::uint32_t ago = now - lastImageTick_;
        // Tenths are cut, not rounded: 1290 ms shows as 1.2.
        std::snprintf(text, sizeof text, "  |  last image %u.%u s ago", ago / 1000u,
                      ago % 1000u / 100u);
        line += text;
    } else {
        line += "  |  no image yet";
    }
    if (!latestQuality_.empty())
        line += "  |  " + latestQuality_;
    return line;
}

} // namespace kycap::tool
