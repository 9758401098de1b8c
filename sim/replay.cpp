#include "sim/replay.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "recording/arguments.h"
#include "sim/dpsim.h"

namespace dpsim {

namespace {
using kycap::recording::functionName;

// The longest the scheduler sleeps at once, whatever it waits for.
constexpr std::uint64_t kWaitSliceUs = 100000;
// The monitoring slot of "image ready", which the plugin answers with an acquisition.
constexpr std::uint8_t kImageReadySlot = 1;
// How far the scheduler looks around a signal for the run it was coalesced in.
constexpr std::size_t kCoalesceScan = 256;

std::uint64_t later(std::uint64_t time, std::uint64_t by) {
    return by > UINT64_MAX - time ? UINT64_MAX : time + by;
}

std::uint32_t littleU32(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i)
        v |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return v;
}
} // namespace

namespace {
// Set while a replay runs: written by start and stop, read by every FT_ call.
std::atomic<bool> replaying{false};
} // namespace

Replay& Replay::instance() {
    // Made by the first dpsim_replay call; destroyed when the library is unloaded, its
    // scheduler stopped first.
    static Replay replay;
    return replay;
}

bool Replay::active() {
    return replaying.load(std::memory_order_acquire);
}

Replay::~Replay() {
    stop();
}

std::uint64_t Replay::nowUs() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count()) -
           startUs_;
}

bool Replay::start(const std::uint8_t* data, std::size_t size, std::string& error) {
    stop();
    std::lock_guard<std::mutex> hold(lock_);
    if (!window_.openBytes(data, size, error))
        return false;
    return begin();
}

bool Replay::startFile(const std::string& path, std::string& error) {
    stop();
    std::lock_guard<std::mutex> hold(lock_);
    if (!window_.openFile(path, error))
        return false;
    return begin();
}

bool Replay::begin() {
    cursor_ = eventCursor_ = 0;
    // Events before the first call come at their times from the start of the replay.
    eventLimit_ = windowEnd(0);
    anchorRecordedUs_ = anchorReplayUs_ = 0;
    lastPresence_ = -1;
    lastPresenceRecord_ = Record{};
    connected_ = false;
    contextValue_ = 0;
    lastSignalRecordedUs_ = 0;
    lastSignalReplayUs_ = 0;
    calls_ = 0;
    divergedAt_ = 0;
    divergence_.clear();
    stopping_ = false;
    forgetEvents();
    linked_ = false;
    startUs_ = 0;
    startUs_ = nowUs();
    scheduler_ = std::thread([this] { schedulerLoop(); });
    replaying.store(true, std::memory_order_release);
    return true;
}

void Replay::stop() {
    replaying.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        forgetEvents();
        linked_ = false;
    }
    changed_.notify_all();
    if (scheduler_.joinable())
        scheduler_.join();
    std::lock_guard<std::mutex> hold(lock_);
    window_.close();
}

std::int32_t Replay::divergence(std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    text = divergence_;
    return divergedAt_;
}

std::int32_t Replay::position() {
    if (!active())
        return -1;
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<std::int32_t>(cursor_);
}

std::size_t Replay::windowEnd(std::size_t from) const {
    RecordWindow& records = window_;
    const std::size_t call = nextCall(from);
    if (call >= records.end())
        return call;
    // A call is recorded when it returns, stamped with the time it began: the signals and
    // callbacks just before it that came after that time came while it ran, and wait for it.
    std::size_t end = call;
    while (end > from && records[end - 1].timeUs >= records[call].timeUs)
        --end;
    return end;
}

std::size_t Replay::nextCall(std::size_t from) const {
    RecordWindow& records = window_;
    while (records.has(from) && records[from].kind != Record::Kind::Call)
        ++from;
    return from;
}

bool Replay::elastic(const Record& r) const {
    return r.kind == Record::Kind::Call && r.function == Function::FT_getConnectedDeviceInfo &&
           r.status == 0;
}

bool Replay::matches(const Record& r, Function function, const std::uint64_t* values, int count,
                     std::string& why) const {
    if (r.function != function) {
        why.clear();
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (k >= r.arguments.size() || r.arguments[k] != values[i]) {
            why = ": argument " + std::to_string(i) + " is " + std::to_string(values[i]) +
                  ", the recording has " +
                  (k < r.arguments.size() ? std::to_string(r.arguments[k]) : "none");
            return false;
        }
    }
    return true;
}

void Replay::diverge(std::size_t record, const std::string& text) {
    if (divergedAt_ != 0)
        return;
    divergedAt_ = static_cast<std::int32_t>(record);
    divergence_ = text;
    forgetEvents();
    linked_ = false;
    changed_.notify_all();
}

void Replay::forgetPassed() {
    // Kept: every record from the first one a call or the scheduler has still to pass, and
    // before it the signals since the call before it (what a coalesced run is told by).
    std::size_t keep = cursor_ < eventCursor_ ? cursor_ : eventCursor_;
    for (std::size_t seen = 0; keep > window_.first() && seen < kCoalesceScan &&
                               window_[keep - 1].kind != Record::Kind::Call;
         ++seen)
        --keep;
    window_.dropBefore(keep);
}

void Replay::forgetEvents() {
    events_ = MonitoringEvents{};
}

void Replay::anchorAt(std::size_t index) {
    anchorRecordedUs_ = window_[index].timeUs;
    anchorReplayUs_ = nowUs();
    if (eventCursor_ < index + 1)
        eventCursor_ = index + 1;
    eventLimit_ = windowEnd(index + 1);
    changed_.notify_all();
}

bool Replay::readyStillDue(std::size_t index) const {
    const RecordWindow& records = window_;
    const std::uint64_t now = nowUs();
    for (std::size_t k = eventCursor_; k < index; ++k) {
        const Record& r = records[k];
        if (r.kind != Record::Kind::Signal || r.index != kImageReadySlot ||
            r.timeUs >= records[index].timeUs)
            continue;
        const std::uint64_t due =
            later(anchorReplayUs_, r.timeUs > anchorRecordedUs_ ? r.timeUs - anchorRecordedUs_ : 0);
        if (due > now)
            return true;
    }
    return false;
}

void Replay::anchorAhead(std::size_t index) {
    const std::uint64_t recorded = window_[index].timeUs;
    const std::uint64_t projected =
        later(anchorReplayUs_, recorded > anchorRecordedUs_ ? recorded - anchorRecordedUs_ : 0);
    const std::uint64_t now = nowUs();
    anchorRecordedUs_ = recorded;
    anchorReplayUs_ = projected > now ? projected : now;
    eventLimit_ = windowEnd(index + 1); // the signals before the call stay due, in order
    changed_.notify_all();
}

void Replay::fire(const Record& r, std::unique_lock<std::mutex>& hold, std::uint64_t asOfUs) {
    if (r.kind == Record::Kind::Signal) {
        if (r.index < 4)
            kycap::platform::setEvent(events_.slots[r.index]);
        lastSignalRecordedUs_ = asOfUs > r.timeUs ? asOfUs : r.timeUs;
        lastSignalReplayUs_ = nowUs();
        return;
    }
    if (r.kind != Record::Kind::DisplayCallback || !linked_)
        return;
    const DisplayLink link = link_;
    void* context = linkContext_;
    hold.unlock();
    if (r.index == 0 && link.firstCallback)
        kycap::platform::callForeign(link.firstCallback);
    else if (r.index == 1 && link.bufferCallback)
        kycap::platform::callForeign(link.bufferCallback, nullptr, context);
    else if (r.index == 2 && link.thirdCallback)
        kycap::platform::callForeign(link.thirdCallback);
    hold.lock();
}

void Replay::fireUpTo(std::size_t index, std::unique_lock<std::mutex>& hold) {
    while (eventCursor_ < index && divergedAt_ == 0 && !stopping_) {
        const Record& r = window_[eventCursor_++];
        if (r.kind != Record::Kind::Call)
            fire(r, hold);
    }
}

bool Replay::tooSoonAfterSignal(const Record& r) const {
    // A presence test that came a wait's time-out (100 ms) or so after the last signal in the
    // recording, and comes in less than half that time in the replay, is not that one.
    // (Those that follow a status signal or the wake event at once are left alone.)
    constexpr std::uint64_t kTimeoutLikeUs = 50000;
    if (lastSignalReplayUs_ == 0 || r.timeUs < lastSignalRecordedUs_ + kTimeoutLikeUs)
        return false;
    return (nowUs() - lastSignalReplayUs_) * 2 < r.timeUs - lastSignalRecordedUs_;
}

bool Replay::overdueBefore(std::size_t index) const {
    RecordWindow& records = window_;
    for (std::size_t k = eventCursor_; k < index; ++k)
        if (records[k].kind != Record::Kind::Call && records[k].timeUs < records[index].timeUs)
            return true;
    return false;
}

void Replay::fireBefore(std::size_t index, std::unique_lock<std::mutex>& hold) {
    RecordWindow& records = window_;
    while (eventCursor_ < index && records[eventCursor_].timeUs < records[index].timeUs &&
           divergedAt_ == 0 && !stopping_) {
        const Record& r = records[eventCursor_++];
        if (r.kind != Record::Kind::Call)
            fire(r, hold);
    }
}

void Replay::schedulerLoop() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
        forgetPassed();
        if (divergedAt_ != 0 || eventCursor_ >= eventLimit_ || !window_.has(eventCursor_)) {
            changed_.wait(hold);
            continue;
        }
        const Record& r = window_[eventCursor_];
        if (r.kind == Record::Kind::Call) { // a presence test skipped over
            ++eventCursor_;
            continue;
        }
        // What decides when this record comes: itself, or the last image-ready signal of a
        // coalesced run it stands in.
        const std::size_t timing = coalescedUntil(eventCursor_);
        const Record& t = window_[timing];
        // The file's times are bounded (kMaxSessionUs) and ordered, but a replay must not
        // trust that for its arithmetic: the sums saturate.
        std::uint64_t due =
            later(anchorReplayUs_, t.timeUs > anchorRecordedUs_ ? t.timeUs - anchorRecordedUs_ : 0);
        // A signal delivered late (a loaded machine) must not bring the next one with it: at
        // least half the recorded gap between them is kept, so that the plugin can take one
        // before the next comes, as it did in the recording.
        if (r.kind == Record::Kind::Signal && lastSignalReplayUs_ != 0 &&
            t.timeUs > lastSignalRecordedUs_) {
            const std::uint64_t spaced =
                later(lastSignalReplayUs_, (t.timeUs - lastSignalRecordedUs_) / 2);
            if (spaced > due)
                due = spaced;
        }
        const std::uint64_t now = nowUs();
        if (now < due) {
            // In slices: a wait of any length keeps the lock free (wait_for releases it) and
            // never hands the clock a sum it cannot hold.
            const std::uint64_t slice = due - now < kWaitSliceUs ? due - now : kWaitSliceUs;
            changed_.wait_for(hold, std::chrono::microseconds(slice));
            continue;
        }
        // Of a coalesced run, each slot is set once, at its last place in it: setting an
        // event twice could wake the plugin twice, where the recorded one woke once.
        const std::size_t at = eventCursor_++;
        if (timing != at && slotRecurs(at, timing))
            continue;
        fire(r, hold, t.timeUs);
    }
}

std::size_t Replay::coalescedUntil(std::size_t index) const {
    RecordWindow& records = window_;
    const auto imageReady = [&](std::size_t k) {
        return records[k].kind == Record::Kind::Signal && records[k].index == kImageReadySlot;
    };
    // An image-ready signal at or before this record since the last call...
    bool readyBefore = false;
    for (std::size_t k = index + 1, seen = 0; k-- > records.first() && seen < kCoalesceScan;
         ++seen) {
        if (records[k].kind == Record::Kind::Call)
            break;
        if (imageReady(k)) {
            readyBefore = true;
            break;
        }
    }
    if (!readyBefore)
        return index;
    // ... and another one after it, before the next call: the plugin made no call between
    // them, so it saw them as one.
    std::size_t last = index;
    for (std::size_t k = index + 1; k < eventLimit_ && k < index + kCoalesceScan; ++k) {
        if (records[k].kind == Record::Kind::Call)
            break;
        if (imageReady(k))
            last = k;
    }
    return last;
}

bool Replay::slotRecurs(std::size_t index, std::size_t until) const {
    RecordWindow& records = window_;
    const Record& r = records[index];
    if (r.kind != Record::Kind::Signal)
        return false;
    for (std::size_t k = index + 1; k <= until; ++k)
        if (records[k].kind == Record::Kind::Signal && records[k].index == r.index)
            return true;
    return false;
}

Status Replay::answer(Function function, const std::uint64_t* values, void* const* addresses,
                      int count) {
    std::unique_lock<std::mutex> hold(lock_);
    forgetPassed();
    const std::uint64_t call = ++calls_;
    // After these the plugin closes its events: nothing may signal them afterwards. (What the
    // recording signalled before the call still comes, when the call matches.)
    const bool endsMonitoring = function == Function::FT_stopMonitoringDevice ||
                                function == Function::FT_disconnectDevice ||
                                function == Function::FT_closeContext ||
                                function == Function::FT_terminate;
    if (divergedAt_ != 0) {
        if (endsMonitoring)
            forgetEvents();
        return DPSIM_STATUS_REPLAY_DIVERGED;
    }

    RecordWindow& records = window_;
    const std::string callText =
        "call " + std::to_string(call) + " (" + functionName(function) + ")";
    const Record* answerWith = nullptr;
    std::size_t answerIndex = 0; // the record answered with
    for (;;) {
        const std::size_t j = nextCall(cursor_);
        std::string why;
        // A presence test that finds the reader changes nothing, and how many of them a
        // session makes depends on when its waits time out. So the plugin may make one more
        // or one fewer than the recording holds: an extra one is answered as the last one
        // was, a missing one is skipped.
        const Record* presence = nullptr;
        std::size_t presenceIndex = 0;
        if (function == Function::FT_getConnectedDeviceInfo) {
            // The last one matched, kept; else the first one ahead among the records held.
            if (lastPresence_ >= 0 && matches(lastPresenceRecord_, function, values, count, why)) {
                presence = &lastPresenceRecord_;
                presenceIndex = static_cast<std::size_t>(lastPresence_);
            }
            const std::size_t from =
                lastPresence_ >= 0 ? static_cast<std::size_t>(lastPresence_) : 0;
            for (std::size_t k = from > records.first() ? from : records.first();
                 k < records.end() && !presence; ++k)
                if (elastic(records[k]) && matches(records[k], function, values, count, why)) {
                    presenceAnswer_ = records[k];
                    presence = &presenceAnswer_;
                    presenceIndex = k;
                }
            // None recorded yet: the reader of the context the recording connected last was
            // there, or the session would show it gone.
            if (!presence && connected_ && count == 2 && values[0] == contextValue_ && values[1]) {
                anyPresence_ = Record{};
                anyPresence_.function = Function::FT_getConnectedDeviceInfo;
                anyPresence_.arguments = {values[0], values[1]};
                presence = &anyPresence_;
            }
        }
        if (j >= records.end()) {
            if (presence) {
                answerWith = presence;
                answerIndex = presenceIndex;
                break;
            }
            if (!records.problem().empty()) {
                diverge(records.end() + 1,
                        callText + " came where the replay stopped reading: " + records.problem());
                return DPSIM_STATUS_REPLAY_DIVERGED;
            }
            // Past the end: the record it met is the one after the last.
            diverge(records.end() + 1, callText + " came after the last call of the recording, " +
                                           "which ends with record " +
                                           std::to_string(records.end()));
            return DPSIM_STATUS_REPLAY_DIVERGED;
        }
        const Record& r = records[j];
        // A presence test that comes while signals recorded before the one it would match are
        // still to come, or that comes much sooner after the last signal than it did in the
        // recording, ended its wait as a signal came, before the plugin could take it: in the
        // recording the signal came first. Taking the recorded presence test now would bring
        // what follows it (the next finger, or the loss of the reader) too soon, ahead of
        // that signal. So it is answered as an extra one, and the signals come now.
        if (presence && r.function == Function::FT_getConnectedDeviceInfo &&
            (overdueBefore(j) || tooSoonAfterSignal(r))) {
            fireBefore(j, hold);
            if (divergedAt_ != 0 || stopping_)
                return DPSIM_STATUS_REPLAY_DIVERGED;
            answerWith = presence;
            answerIndex = presenceIndex;
            break;
        }
        if (matches(r, function, values, count, why)) {
            accept(r, addresses);
            if (!endsMonitoring && readyStillDue(j)) {
                // Made before the reader said the image it answers was ready (a plugin that
                // acquires twice for one signal): that signal comes at its recorded time, not
                // now, and what follows the call at the time the recorded call came at.
                cursor_ = j + 1;
                anchorAhead(j);
            } else {
                // Delivers what came before the call, and what came while it ran (a callback
                // of the display link that FT_setupUIlink makes, say), within it, as it came.
                fireUpTo(j, hold);
                if (divergedAt_ != 0 || stopping_)
                    return DPSIM_STATUS_REPLAY_DIVERGED;
                cursor_ = j + 1;
                anchorAt(j);
            }
            // The reader library may call the display link after the connection is closed
            // (and the replay does as the recording says), but not once the session's last
            // call has been made: the host may destroy the plugin object then.
            if (elastic(r)) {
                lastPresence_ = static_cast<std::int64_t>(j);
                lastPresenceRecord_ = r;
            }
            if (nextCall(j + 1) >= records.end())
                linked_ = false;
            if (endsMonitoring)
                forgetEvents();
            answerWith = &r;
            answerIndex = j;
            break;
        }
        if (presence && r.function != Function::FT_getConnectedDeviceInfo) {
            answerWith = presence;
            answerIndex = presenceIndex;
            break;
        }
        if (elastic(r) && function != Function::FT_getConnectedDeviceInfo) {
            cursor_ = j + 1;
            eventLimit_ = windowEnd(j + 1);
            changed_.notify_all();
            continue;
        }
        diverge(j + 1, callText + " diverged from record " + std::to_string(j + 1) + " (" +
                           functionName(r.function) + ")" + why);
        return DPSIM_STATUS_REPLAY_DIVERGED;
    }

    // An acquisition whose length reaches past the bytes recorded of it (recorded cut, or a
    // hostile file): what the plugin would read there was never written.
    if (answerWith->function == Function::FT_acquireImage && answerWith->status == 0) {
        const kycap::recording::Output* length =
            answerWith->output(kycap::recording::kAcquiredLengthArgument);
        const kycap::recording::Output* buffer =
            answerWith->output(kycap::recording::kBufferArgument);
        const std::uint64_t acquired = length ? littleU32(length->bytes) : 0;
        const std::uint64_t size = values[kycap::recording::kBufferSizeArgument];
        const std::uint64_t reaches = acquired < size ? acquired : size;
        const std::uint64_t held = buffer ? buffer->bytes.size() : 0;
        if (held < reaches) {
            diverge(answerIndex + 1, callText + " acquires " + std::to_string(acquired) +
                                         " bytes, the recording holds " + std::to_string(held) +
                                         " of them");
            return DPSIM_STATUS_REPLAY_DIVERGED;
        }
    }

    // The recorded outputs, where the plugin's pointers point; never more than it has room for.
    for (const kycap::recording::Output& o : answerWith->outputs) {
        void* target = o.argument < count ? addresses[o.argument] : nullptr;
        if (!target)
            continue;
        const int size = kycap::recording::outputSize(function, o.argument);
        const std::uint64_t room = size > 0 ? static_cast<std::uint64_t>(size)
                                            : values[kycap::recording::kBufferSizeArgument];
        if (o.bytes.size() > room) {
            diverge(answerIndex + 1, callText + " has room for " + std::to_string(room) +
                                         " bytes at argument " + std::to_string(o.argument) +
                                         ", the recording answers " +
                                         std::to_string(o.bytes.size()));
            return DPSIM_STATUS_REPLAY_DIVERGED;
        }
        std::memcpy(target, o.bytes.data(), o.bytes.size());
    }
    return answerWith->status;
}

void Replay::accept(const Record& r, void* const* addresses) {
    if (r.function == Function::FT_getConnectedDeviceInfo && r.status != 0)
        connected_ = false;
    if (r.status != 0)
        return;
    if (r.function == Function::FT_connectDevice && !r.arguments.empty()) {
        contextValue_ = r.arguments[0];
        connected_ = true;
    }
    if (r.function == Function::FT_disconnectDevice || r.function == Function::FT_closeContext)
        connected_ = false;
    // The plugin's events are signalled from now on, and its display link is called: also by
    // what the recording shows while the call ran, which fireUpTo delivers next.
    if (r.function == Function::FT_startMonitoringDevice && addresses[1])
        std::memcpy(&events_, addresses[1], sizeof events_);
    if (r.function == Function::FT_setupUIlink && addresses[1]) {
        std::memcpy(&link_, addresses[1], sizeof link_);
        linkContext_ = addresses[2];
        linked_ = true;
    }
}

template <typename... P> Status Replay::Caller::operator()(P... args) const {
    const std::uint64_t values[6] = {kycap::recording::argumentValue(args)...};
    void* const addresses[6] = {kycap::recording::argumentAddress(args)...};
    return replay.answer(function, values, addresses, static_cast<int>(sizeof...(P)));
}

// Status Replay::FT_init() { return Caller{*this, Function::FT_init}(); }, ...
#define DPSIM_REPLAY_DEFINITION(name, parameters, arguments)                                       \
    Status Replay::name parameters {                                                               \
        return Caller{*this, Function::name} arguments;                                            \
    }
KYCAP_READER_FUNCTIONS(DPSIM_REPLAY_DEFINITION)
#undef DPSIM_REPLAY_DEFINITION

} // namespace dpsim
