// The capture timeline kycap prints: one line per event, stamped with the seconds since the
// plugin was initialised, and progress lines for long captures.
#ifndef KYCAP_TOOL_TIMELINE_H
#define KYCAP_TOOL_TIMELINE_H

#include <cstdint>
#include <ostream>
#include <string>

namespace kycap::tool {

// Milliseconds since a start tick, as a list of events shows them: never less than the last
// answer. Events reach the list in the order they are handled, which is not always the order
// of their ticks (what the plugin queued while stopCapture ran is listed after it), and a
// list whose times go backwards reads as a fault.
class ElapsedClock {
  public:
    explicit ElapsedClock(std::uint32_t startTick) : startTick_(startTick) {}
    std::uint32_t since(std::uint32_t tick);

  private:
    std::uint32_t startTick_;
    std::uint32_t last_ = 0;
};

class Timeline {
  public:
    Timeline(std::ostream& out, std::uint32_t startTick, bool quiet);

    // "   1.234 s  what  detail"; quiet timelines print only the lines marked important. The
    // times never go backwards (see ElapsedClock).
    void line(std::uint32_t tick, const std::string& what, const std::string& detail = "",
              bool important = false);
    // Every tenth of a capture of ten images or more (and of every quiet one): images so far,
    // rate, and the time left at that rate.
    void progress(std::uint32_t tick, int done, int total);

    static std::string stamp(std::uint32_t sinceStartMs);
    // One line as line() prints it, without the newline (kycap-view lists the same lines).
    static std::string format(std::uint32_t sinceStartMs, const std::string& what,
                              const std::string& detail = "");

  private:
    std::ostream& out_;
    std::uint32_t startTick_;
    ElapsedClock clock_;
    bool quiet_;
};

} // namespace kycap::tool

#endif
