// Replay mode of the simulated reader: the FT_ functions answer as a recording says (device
// count, records, statuses, acquired buffers) instead of from the simulated device, and the
// monitoring events and display-link callbacks come at the recorded times. The recording's
// file format is docs/recording-format.md; what counts as following it is sim/README.md's.
#ifndef DPSIM_REPLAY_H
#define DPSIM_REPLAY_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "reader/reader_api.h"
#include "recording/recording.h"
#include "sim/record_window.h"

namespace dpsim {

using kycap::reader::DisplayLink;
using kycap::reader::MonitoringEvents;
using kycap::reader::Status;

class Replay {
  public:
    static Replay& instance();
    // Whether replay mode is on; read on every FT_ call, without making the instance.
    static bool active();
    ~Replay();

    // Starts replaying a recording (the file's bytes); false with the reason when it does not
    // parse. Stops a replay that runs.
    bool start(const std::uint8_t* data, std::size_t size, std::string& error);
    // The same from the recording's file, read as the replay goes: what it holds is the
    // records it needs next, whatever the file's length (sim/record_window.h).
    bool startFile(const std::string& path, std::string& error);
    // Ends the replay at once, whatever its scheduler waits for (it sleeps in slices of
    // 100 ms at most, without the lock); any thread.
    void stop();
    // 0 while the calls follow the recording; else the number (from 1) of the record the
    // first divergent call met, with a line that says which call it was.
    std::int32_t divergence(std::string& text);
    // Records passed so far (calls answered, signals and callbacks delivered, records
    // skipped), -1 when not replaying.
    std::int32_t position();

    // The FT_ functions, with the exported functions' parameters.
#define DPSIM_REPLAY_FUNCTION(name, parameters, arguments) Status name parameters;
    KYCAP_READER_FUNCTIONS(DPSIM_REPLAY_FUNCTION)
#undef DPSIM_REPLAY_FUNCTION

  private:
    using Function = kycap::recording::Function;
    using Record = kycap::recording::Record;

    Replay() = default;
    bool begin();        // the window is open: the replay starts from its first record
    void forgetPassed(); // drops the records the replay has passed
    // Matches a call against the recording and writes the recorded outputs to the targets.
    // Caller: any FT_ function; takes lock_.
    // Matches a call (its arguments as the recording writes them down, and the addresses
    // of its pointer arguments) against the recording, and writes the recorded outputs.
    // Caller: any FT_ function; takes lock_.
    Status answer(Function function, const std::uint64_t* values, void* const* addresses,
                  int count);
    // Calls answer with the arguments of one FT_ function, whatever their types.
    struct Caller {
        Replay& replay;
        Function function;
        template <typename... P> Status operator()(P... args) const;
    };
    bool matches(const Record& record, Function function, const std::uint64_t* values, int count,
                 std::string& why) const;
    void accept(const Record& record, void* const* addresses); // a call matched: its effects
    std::size_t nextCall(std::size_t from) const;  // index of the next call record, or size
    std::size_t windowEnd(std::size_t from) const; // end of the records the scheduler may deliver
    bool elastic(const Record& record) const;      // a presence test that found the reader
    void anchorAt(std::size_t index);              // a call record has just been matched
    // Whether an image-ready signal recorded before call record `index` is still to come at
    // its time: the call came sooner than the recorded one could have.
    bool readyStillDue(std::size_t index) const;
    // A call record matched ahead of its time: what follows it is timed from when the
    // recorded call came (never sooner), and what came before it still comes, at its time.
    void anchorAhead(std::size_t index);
    void fireUpTo(std::size_t index, std::unique_lock<std::mutex>& hold);
    // Signals and callbacks before record `index` that came before its call began: whether
    // any is still to be delivered; delivering them.
    bool overdueBefore(std::size_t index) const;
    bool tooSoonAfterSignal(const Record& presenceTest) const;
    void fireBefore(std::size_t index, std::unique_lock<std::mutex>& hold);
    // Delivers a signal or callback; `asOfUs`, when later than its own time, is the recorded
    // time it counts as delivered at (that of the coalesced run it stands in).
    void fire(const Record& record, std::unique_lock<std::mutex>& hold, std::uint64_t asOfUs = 0);
    // Image-ready signals recorded with no call between them came while the plugin was busy
    // (an image callback that took long, say), and it answered them with one acquisition.
    // Such a run, from its first image-ready signal to its last, is delivered together at the
    // last one's time: the index of that last one for a record in a run, else `index` itself.
    std::size_t coalescedUntil(std::size_t index) const;
    // Whether the signal at `index` has its slot signalled again by `until`.
    bool slotRecurs(std::size_t index, std::size_t until) const;
    void diverge(std::size_t record, const std::string& text);
    void schedulerLoop();
    std::uint64_t nowUs() const;
    void forgetEvents();

    // Everything below is written and read under lock_ by the FT_ callers (the plugin's
    // worker thread) and the scheduler thread; foreign code (the plugin's display-link
    // callbacks) is called without it.
    std::mutex lock_;
    std::condition_variable changed_;
    mutable RecordWindow window_; // read ahead as the lookups need
    std::size_t cursor_ = 0;      // next record a call is matched against
    std::size_t eventCursor_ = 0; // next signal or callback record to deliver
    std::size_t eventLimit_ = 0;  // the call record that ends the events now due
    std::uint64_t anchorRecordedUs_ = 0;
    std::uint64_t anchorReplayUs_ = 0;
    std::int64_t lastPresence_ = -1; // record of the last presence test that found the reader
    Record lastPresenceRecord_;      // that record, kept once the window has moved on
    Record presenceAnswer_;          // a presence test ahead, answered in place of one more
    bool connected_ = false;         // a matched FT_connectDevice not undone since
    std::uint64_t contextValue_ = 0; // its context
    Record anyPresence_;             // the answer to a presence test before any was recorded
    std::uint64_t lastSignalRecordedUs_ = 0; // the last signal delivered: its recorded time,
    std::uint64_t lastSignalReplayUs_ = 0;   // and when it was delivered (0: none yet)
    std::uint64_t calls_ = 0;                // calls answered since start
    std::int32_t divergedAt_ = 0;
    std::string divergence_;
    bool stopping_ = false;
    MonitoringEvents events_{}; // the plugin's, while it monitors
    DisplayLink link_{};        // the plugin's, while set up
    void* linkContext_ = nullptr;
    bool linked_ = false;
    std::uint64_t startUs_ = 0;
    std::thread scheduler_;
};

} // namespace dpsim

#endif
