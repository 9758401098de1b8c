// The recording proxy's state: the real reader library it forwards to, the recording in
// progress, the monitoring relay and the display link it hands the real library.
#ifndef KYCAP_RECORDING_PROXY_SESSION_H
#define KYCAP_RECORDING_PROXY_SESSION_H

#include <atomic>
#include <chrono>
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

    bool begin(std::uint32_t flags, const std::string& tool, const std::string& plugin);
    // The size of the file made, or -1 when no recording runs.
    std::int64_t end();
    std::int64_t take(std::uint8_t* out, std::uint64_t size);

    std::uint64_t nowUs() const;
    // Appends a record when a recording runs. Never throws: the real library's threads, the
    // relay thread and the FT_ exports call it. Without the memory for it the recording is
    // abandoned (see abandon).
    void add(Record&& record);
    // Ends the running recording without a file, so that dprec_end answers -1: a recording with
    // a record missing would replay as a different session. Never throws.
    void abandon();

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

    // The recording: written under lock_ by the worker thread (calls), the relay thread
    // (signals), the real library's threads (display callbacks) and the tool (begin, end).
    std::mutex lock_;
    bool recording_ = false;
    std::vector<std::uint8_t> made_; // the last recording's file, until taken
    std::uint32_t flags_ = 0;
    Recording file_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

    // The relay: started and stopped by the plugin's worker thread only (its
    // FT_startMonitoringDevice and FT_stopMonitoringDevice calls); the relay thread reads
    // the handles, which do not change while it runs.
    std::thread relay_;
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
