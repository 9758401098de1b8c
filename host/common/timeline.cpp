/*
 * Formats and prints the timeline's lines. Both line and progress end in line, which filters for
 * quiet mode, passes the tick through the clock and flushes the text so that it shows at once.
 * format and stamp are static and need only the elapsed time.
 */
#include "host/common/timeline.h"

#include <cstdio>

namespace kycap::tool {

namespace {
constexpr int kWhatWidth = 14;

std::string padded(const std::string& text, std::size_t width) {
    // Longer text is kept whole and pushes the detail to the right. The size test also keeps the
    // unsigned subtraction from wrapping.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
} // namespace

std::uint32_t ElapsedClock::since(std::uint32_t tick) {
    // Tick counts wrap every 49.7 days; unsigned subtraction still gives the elapsed time,
    // and a signed difference tells an earlier tick from a later one across the wrap.
    const std::uint32_t elapsed = tick - startTick_;
    // With start 1000, tick 1500 answers 500; a later call with tick 1400 has a difference of -100
    // and answers 500 again.
    if (static_cast<std::int32_t>(elapsed - last_) > 0)
        last_ = elapsed;
    return last_;
}

Timeline::Timeline(std::ostream& out, std::uint32_t startTick, bool quiet)
    : out_(out), startTick_(startTick), clock_(startTick), quiet_(quiet) {}

std::string Timeline::stamp(std::uint32_t sinceStartMs) {
    char text[32];
    std::snprintf(text, sizeof text, "%8u.%03u s", sinceStartMs / 1000u, sinceStartMs % 1000u);
    return text;
}

std::string Timeline::format(std::uint32_t sinceStartMs, const std::string& what,
                             const std::string& detail) {
    return stamp(sinceStartMs) + "  " +
           (detail.empty() ? what : padded(what, kWhatWidth) + "  " + detail);
}

void Timeline::line(std::uint32_t tick, const std::string& what, const std::string& detail,
                    bool important) {
    // Returns before the clock is asked, so a suppressed line does not move the time forward.
    if (quiet_ && !important)
        return;
    out_ << format(clock_.since(tick), what, detail) << '\n' << std::flush;
}

void Timeline::progress(std::uint32_t tick, int done, int total) {
    if (total < 10 && !quiet_)
        return;
    // A total of 25 gives a step of 2, with lines at 2, 4 and so on to 24, and a last one at 25.
    const int step = total >= 10 ? total / 10 : 1;
    if (done % step != 0 && done != total)
        return;
    const double seconds = (tick - startTick_) / 1000.0;
    char text[128];
    // Keeps both divisions away from zero. 20 of 100 images after 10 s gives 2.0 per second and
    // about 40 s left.
    if (seconds > 0 && done > 0) {
        const double rate = done / seconds;
        std::snprintf(text, sizeof text, "%d/%d images (%d%%), %.1f per second, about %.0f s left",
                      done, total, done * 100 / total, rate, (total - done) / rate);
    } else {
        std::snprintf(text, sizeof text, "%d/%d images", done, total);
    }
    line(tick, "progress", text, true);
}

} // namespace kycap::tool
