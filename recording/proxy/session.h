// The recording proxy's state: the real reader library it forwards to, the recording in
// progress, the monitoring relay and the display link it hands the real library.
#ifndef KYCAP_RECORDING_PROXY_SESSION_H
#define KYCAP_RECORDING_PROXY_SESSION_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "reader/reader_api.h"
#include "recording/recording.h"

namespace kycap::recording::proxy {

class Session {
  public:
    static Session& instance();

    // The real library's function, typed; null when the library lacks it or is not loaded.
    // Loads the library on the first use.
    template <typename Fn> Fn real(Function function) {
        return platform::symbolAs<Fn>(realSymbol(function));
    }
    bool loadReal();
    bool useLibrary(const std::string& path); // before loadReal

    std::string libraryText(bool& loaded);

    // A recording kept in memory until take (dprec_begin): needs the real library.
    bool begin(std::uint32_t flags, const std::string& tool, const std::string& plugin);
    // The size of the file made, or -1 when no recording runs or it was abandoned.
    std::int64_t end();
    std::int64_t take(std::uint8_t* out, std::uint64_t size);

    // A recording streamed to a new file at `path` (dprec_open): made whether or not the real
    // library loads; false with the reason when the file cannot be made or one runs.
    bool open(const std::string& path, std::uint32_t flags, const std::string& tool,
              const std::string& plugin, std::string& error);
    // Ends it with its end block: the records written, -1 when none runs, -2 when it stopped
    // early (`error` says why; the file then holds every record before, and reads as cut short).
    std::int64_t close(std::string& error);
    // Records written so far by the running recording, -1 when none runs.
    std::int64_t records();

    // The recording DPREC_RECORD_VARIABLE asks for, started by the first FT_ call when none
    // runs (later calls only read a flag); what cannot be recorded leaves the proxy a plain
    // forwarder, since the application must run on as it would without it.
    void startFromEnvironment();
    // Ends that recording with its end block, when the proxy is unloaded or the process ends.
    // Other threads may have been stopped anywhere by then (at the exit on Windows): when one
    // holds the recording's lock, the file is left as it is, reading to its last whole block.
    void endAtUnload();

    std::uint64_t nowUs() const;
    // Writes a record when a recording runs. Never throws: the real library's threads, the
    // relay thread and the FT_ exports call it. Without the memory for it the recording stops
    // (see abandon). Signals and callbacks are stamped here, in the order they are written,
    // so that no record's time comes before the call before it.
    void add(Record&& record);
    void addEvent(Record::Kind kind, std::uint8_t index);
    // Stops the running recording where it is, so that no record is missing from the middle
    // of it: one missing would replay as a different session. dprec_end then answers -1,
    // dprec_close -2. Never throws.
    void abandon(const char* why);

    // Monitoring: own events for the real library, relayed to the plugin's. Null when the relay
    // could not be set up (an event or the thread refused): the real library then gets the
    // plugin's own events, and the signals go unrecorded but not unseen.
    reader::MonitoringEvents* startRelay(const reader::MonitoringEvents* plugin);
    void stopRelay();

    // The display link: own callbacks for the real library, forwarding to the plugin's.
    reader::DisplayLink* ownLink(const reader::DisplayLink* plugin);

  private:
    Session() = default;
    platform::Symbol realSymbol(Function function);
    void relayLoop();
    void closeRelayEvents();

    // Written once under loadLock_ by the first caller (the plugin's worker thread or the
    // tool's thread in dprec_begin), read afterwards.
    std::mutex loadLock_;
    bool loadTried_ = false;
    platform::Module real_ = nullptr;
    std::string realPath_;
    std::string loadError_;
    std::string named_; // set by useLibrary
    platform::Symbol symbols_[kFunctionCount] = {};

    // Writes bytes to where the recording goes; false once it has stopped. Caller holds lock_.
    bool writeLocked(const std::vector<std::uint8_t>& bytes);
    // Writes the blocks at the front of queue_ that are ready, in order. Caller holds lock_.
    void flushLocked();
    void stopLocked(const std::string& why);
    void startLocked(std::uint32_t flags, const std::string& tool, const std::string& plugin);

    // The recording: written under lock_ by the worker thread (calls), the relay thread
    // (signals), the real library's threads (display callbacks) and the tool (begin, end).
    // Each record's block is written as it comes, so what is held is one record at a time.
    std::mutex lock_;
    std::atomic<bool> environmentChecked_{false};
    bool fromEnvironment_ = false;       // the running recording is startFromEnvironment's
    std::atomic<bool> recording_{false}; // records are written (read unlocked by add)
    bool running_ = false;               // begun and not yet ended (recording_ or stopped early)
    bool toFile_ = false;                // streamed to file_, else to memory_
    std::intptr_t file_ = -1;            // system.h's file handle
    std::vector<std::uint8_t> memory_;   // the file in memory (dprec_begin), until taken
    std::string stopped_;                // why it stopped early
    std::uint32_t flags_ = 0;
    std::uint32_t count_ = 0; // records written
    // Blocks in file order, from the oldest not yet written: a call takes its place when it
    // returns and fills it once its frame is compressed (outside the lock, so that signals
    // are not held up); signals and callbacks that come meanwhile wait behind it, as they
    // came after it. Holds what arrives during one compression at most.
    struct Pending {
        std::uint64_t id;
        std::vector<std::uint8_t> bytes;
        bool ready;
    };
    std::deque<Pending> queue_;
    std::uint64_t nextId_ = 0;
    std::uint64_t lastCallUs_ = 0;         // time of the last call written
    std::atomic<std::uint32_t> serial_{0}; // synthetic frames made
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

    // The relay: started and stopped by the plugin's worker thread only (its
    // FT_startMonitoringDevice and FT_stopMonitoringDevice calls); the relay thread reads
    // the handles, which do not change while it runs.
    std::thread relay_;
    std::atomic<bool> relayStop_{false}; // besides stop_, for a relay whose waits fail
    reader::MonitoringEvents own_{};
    reader::MonitoringEvents plugin_{};
    platform::EventHandle stop_ = 0;

  public:
    // The plugin's link callbacks, set by FT_setupUIlink on the worker thread, read by the
    // proxy's callbacks on whatever thread the real library calls them.
    std::atomic<reader::DisplayFirstCallback> pluginFirst{nullptr};
    std::atomic<reader::DisplayBufferCallback> pluginBuffer{nullptr};
    std::atomic<reader::DisplayThirdCallback> pluginThird{nullptr};

  private:
    reader::DisplayLink link_{}; // handed to the real library; keeps its place for good
};

} // namespace kycap::recording::proxy

#endif
