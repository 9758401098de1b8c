#include "recording/proxy/session.h"

#include <cstdlib>
#include <cstring>

#include "kycap_version.h"
#include "os/machine.h"
#include "os/os.h"
#include "recording/file_names.h"
#include "recording/proxy/dprec.h"

namespace kycap::recording::proxy {

namespace {
// Display-link callbacks handed to the real library: each records its call and forwards to
// the plugin's callback (__cdecl: the caller cleans the stack, so whatever the real library
// passes is fine).
void recordCallback(std::uint8_t which) {
    Session::instance().addEvent(Record::Kind::DisplayCallback, which);
}

std::int32_t KYCAP_CDECL ownFirst() {
    recordCallback(0);
    const auto forward = Session::instance().pluginFirst.load();
    return forward ? platform::callForeign(forward) : 0;
}

void* KYCAP_CDECL ownBuffer(void* unused, void* context) {
    recordCallback(1);
    const auto forward = Session::instance().pluginBuffer.load();
    return forward ? platform::callForeign(forward, unused, context) : nullptr;
}

std::int32_t KYCAP_CDECL ownThird() {
    recordCallback(2);
    const auto forward = Session::instance().pluginThird.load();
    return forward ? platform::callForeign(forward) : 0;
}
} // namespace

Session& Session::instance() {
    // Never destroyed: the relay thread and the real library's callbacks may still run while
    // the process exits.
    static Session* session = new Session;
    return *session;
}

std::uint64_t Session::nowUs() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start_)
                                          .count());
}

bool Session::loadReal() {
    std::lock_guard<std::mutex> hold(loadLock_);
    if (loadTried_)
        return real_ != nullptr;
    loadTried_ = true;
    const std::string self = os::ownModulePath();
    std::vector<std::string> candidates;
    const std::string variable = os::environmentVariable(DPREC_REAL_READER_VARIABLE);
    const char* named = named_.empty() ? variable.c_str() : named_.c_str();
    if (named && *named) {
        candidates.push_back(named);
    } else {
        // The plugin's own search. The folders added with AddDllDirectory are left out: the
        // system lists them to no one, and a load by name from there would answer this proxy.
        const auto collect = [](const char* folder, void* context) {
            if (folder)
                static_cast<std::vector<std::string>*>(context)->push_back(
                    os::joinPath(os::searchFolderPath(folder), platform::kReaderLibraryName));
            return false;
        };
        platform::visitReaderSearch(collect, &candidates);
    }
    for (const std::string& path : candidates) {
        if (named && *named && !platform::isFullPath(path.c_str(), path.size())) {
            // Relative to whatever the current folder (or drive) is when the plugin loads:
            // never what was meant for certain.
            loadError_ = std::string(DPREC_REAL_READER_VARIABLE) + " is the relative path " + path +
                         "; give the reader library's full path";
            break;
        }
        if (named && *named && os::folderExists(path)) {
            loadError_ = std::string(DPREC_REAL_READER_VARIABLE) + " names the folder " + path +
                         "; give the full path of the reader library in it (" +
                         os::joinPath(path, platform::kReaderLibraryName) + ")";
            break;
        }
        if (!os::fileExists(path)) {
            if (named && *named)
                loadError_ = path + " does not exist";
            continue;
        }
        if (!self.empty() && os::sameFile(path, self)) {
            // Ourselves, found where the real one would be, under any spelling (a hard link,
            // a short name): forwarding to it would call this recorder again.
            if (named && *named) {
                loadError_ = path + " is this recorder itself; give the full path of the real " +
                             platform::kReaderLibraryName;
                break;
            }
            continue;
        }
        std::string why;
        real_ = os::loadBesideItsLibraries(path, why);
        if (real_) {
            realPath_ = path;
            for (int i = 0; i < kFunctionCount; ++i)
                symbols_[i] = platform::findSymbol(real_, functionName(static_cast<Function>(i)));
            loadError_.clear();
            return true;
        }
        loadError_ = "cannot load " + path + ": " + why;
        // The plugin's search ends at the first library it finds, whether it loads or not;
        // so does this one, so that what is recorded is what the plugin would have used.
        break;
    }
    if (loadError_.empty())
        loadError_ = std::string("no ") + platform::kReaderLibraryName +
                     " other than this recorder in the library search path (set " +
                     DPREC_REAL_READER_VARIABLE + " to its full path)";
    return false;
}

bool Session::useLibrary(const std::string& path) {
    {
        std::lock_guard<std::mutex> hold(loadLock_);
        if (loadTried_)
            return real_ != nullptr && os::sameFile(path, realPath_);
        named_ = path;
    }
    return loadReal();
}

platform::Symbol Session::realSymbol(Function function) {
    if (!loadReal())
        return nullptr;
    return symbols_[static_cast<int>(function)];
}

std::string Session::libraryText(bool& loaded) {
    loaded = loadReal();
    std::lock_guard<std::mutex> hold(loadLock_);
    return loaded ? realPath_ : loadError_;
}

void Session::startLocked(std::uint32_t flags, const std::string& tool, const std::string& plugin) {
    recording_ = running_ = true;
    stopped_.clear();
    queue_.clear();
    flags_ = flags;
    count_ = 0;
    lastCallUs_ = 0;
    serial_ = 0;
    Header h;
    h.flags = flags & DPREC_NO_IMAGES ? kFlagSyntheticImages : 0;
    h.tool = tool;
    h.plugin = plugin;
    h.library = realPath_;
    h.libraryVersion = realPath_.empty() ? "" : os::moduleFileVersion(realPath_);
    h.system = os::systemDescription();
    h.processor = os::processorDescription();
    start_ = std::chrono::steady_clock::now();
    writeLocked(encodeStart(h));
}

bool Session::begin(std::uint32_t flags, const std::string& tool, const std::string& plugin) {
    if (!loadReal())
        return false;
    std::lock_guard<std::mutex> hold(lock_);
    if (running_)
        return false;
    toFile_ = false;
    memory_.clear();
    startLocked(flags, tool, plugin);
    return recording_;
}

bool Session::open(const std::string& path, std::uint32_t flags, const std::string& tool,
                   const std::string& plugin, std::string& error) {
    loadReal(); // a session without it is recorded too: every call answers that it is missing
    std::lock_guard<std::mutex> hold(lock_);
    if (running_) {
        error = "a recording is running already";
        return false;
    }
    std::intptr_t file = -1;
    if (!os::createStreamFile(path, file, error))
        return false;
    toFile_ = true;
    file_ = file;
    startLocked(flags, tool, plugin);
    if (!recording_) {
        error = stopped_;
        os::closeStreamFile(file_);
        file_ = -1;
        running_ = false;
    }
    return recording_;
}

std::int64_t Session::end() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!running_ || toFile_)
        return -1;
    flushLocked();
    queue_.clear(); // a call still being compressed on another thread comes too late
    const bool whole = recording_ && writeLocked(encodeEnd(count_));
    recording_ = running_ = false;
    if (!whole) {
        memory_.clear();
        memory_.shrink_to_fit();
        return -1;
    }
    return static_cast<std::int64_t>(memory_.size());
}

std::int64_t Session::take(std::uint8_t* out, std::uint64_t size) {
    std::lock_guard<std::mutex> hold(lock_);
    if (running_ || toFile_ || !out || size < memory_.size())
        return -1;
    std::memcpy(out, memory_.data(), memory_.size());
    const auto taken = static_cast<std::int64_t>(memory_.size());
    memory_.clear();
    memory_.shrink_to_fit();
    return taken;
}

std::int64_t Session::close(std::string& error) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!running_ || !toFile_)
        return -1;
    flushLocked();
    queue_.clear(); // a call still being compressed on another thread comes too late
    const bool whole = recording_ && writeLocked(encodeEnd(count_));
    recording_ = running_ = fromEnvironment_ = false;
    os::closeStreamFile(file_);
    file_ = -1;
    if (!whole) {
        error = stopped_;
        return -2;
    }
    return count_;
}

void Session::startFromEnvironment() {
    // Every call comes here: after the first, one load.
    if (environmentChecked_.load(std::memory_order_relaxed) || environmentChecked_.exchange(true))
        return;
    try {
        const std::string target = os::environmentVariable(DPREC_RECORD_VARIABLE);
        if (target.empty())
            return;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (running_)
                return; // kycap record's own, or a test's
        }
        const char last = target.back();
        const std::string wanted = os::folderExists(target) || last == '/' || last == '\\'
                                       ? os::joinPath(target, kRecordingFileName)
                                       : target;
        const std::uint32_t flags =
            os::environmentVariable(DPREC_RECORD_NO_IMAGES_VARIABLE) == "1" ? DPREC_NO_IMAGES : 0;
        const std::string host = os::executableFileName();
        const platform::Module loadedPlugin = platform::findLoadedModule(KYCAP_PLUGIN_FILE);
        const std::string pluginVersion =
            loadedPlugin ? os::moduleFileVersion(os::modulePath(loadedPlugin)) : "";
        const std::string plugin = std::string("kycapdp ") +
                                   (pluginVersion.empty() ? KYCAP_VERSION_STRING : pluginVersion);
        // The next free name of the series: the file is created new, so a name taken meanwhile
        // by another process is passed over too.
        constexpr int kSeriesLength = 9999;
        for (int number = 1; number <= kSeriesLength; ++number) {
            const std::string candidate = seriesName(wanted, number);
            if (os::fileExists(candidate) || os::folderExists(candidate))
                continue;
            std::string error;
            if (open(candidate, flags, host.empty() ? "unknown process" : host, plugin, error)) {
                std::lock_guard<std::mutex> hold(lock_);
                fromEnvironment_ = true;
                return;
            }
            if (!os::fileExists(candidate))
                return; // not a name taken: the folder cannot be written, say
        }
    } catch (...) {
        // No memory for a name: no recording, and the application runs on.
    }
}

void Session::endAtUnload() {
    std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
    if (!hold.owns_lock() || !running_ || !toFile_ || !fromEnvironment_)
        return;
    try {
        flushLocked();
        queue_.clear();
        if (recording_)
            writeLocked(encodeEnd(count_));
    } catch (...) {
        // The file reads to its last whole block.
    }
    recording_ = running_ = fromEnvironment_ = false;
    os::closeStreamFile(file_);
    file_ = -1;
}

std::int64_t Session::records() {
    std::lock_guard<std::mutex> hold(lock_);
    return running_ ? static_cast<std::int64_t>(count_) : -1;
}

bool Session::writeLocked(const std::vector<std::uint8_t>& bytes) {
    if (!recording_)
        return false;
    std::string why;
    if (toFile_) {
        if (os::writeStreamFile(file_, bytes.data(), bytes.size(), why))
            return true;
    } else {
        try {
            memory_.insert(memory_.end(), bytes.begin(), bytes.end());
            return true;
        } catch (...) {
            why = "out of memory for the recording";
        }
    }
    stopLocked(why);
    return false;
}

void Session::stopLocked(const std::string& why) {
    if (!recording_)
        return;
    recording_ = false;
    queue_.clear();
    try {
        stopped_ = why + ", after record " + std::to_string(count_);
    } catch (...) {
        stopped_.clear();
    }
}

void Session::add(Record&& record) {
    try {
        std::uint64_t id = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!recording_)
                return;
            if (count_ + queue_.size() >= kMaxRecords)
                return stopLocked("more than " + std::to_string(kMaxRecords) + " records");
            // Calls from two threads at once may end in either order; a file's calls do not
            // go back in time.
            if (record.timeUs < lastCallUs_)
                record.timeUs = lastCallUs_;
            lastCallUs_ = record.timeUs;
            id = nextId_++;
            queue_.push_back({id, {}, false});
        }
        // Real frames never leave the proxy when the user asked for none.
        if ((flags_ & DPREC_NO_IMAGES) && record.function == Function::FT_acquireImage)
            for (Output& o : record.outputs)
                if (o.argument == kBufferArgument)
                    o.bytes = syntheticFrame(o.bytes.size(), ++serial_);
        std::vector<std::uint8_t> bytes;
        encodeRecord(record, bytes);
        std::lock_guard<std::mutex> hold(lock_);
        // Gone when the recording stopped or ended meanwhile.
        if (queue_.empty() || id < queue_.front().id || id - queue_.front().id >= queue_.size())
            return;
        Pending& place = queue_[static_cast<std::size_t>(id - queue_.front().id)];
        place.bytes = std::move(bytes);
        place.ready = true;
        flushLocked();
    } catch (...) {
        abandon("out of memory for a record");
    }
}

void Session::addEvent(Record::Kind kind, std::uint8_t index) {
    try {
        Record r;
        r.kind = kind;
        r.index = index;
        std::lock_guard<std::mutex> hold(lock_);
        if (!recording_)
            return;
        if (count_ + queue_.size() >= kMaxRecords)
            return stopLocked("more than " + std::to_string(kMaxRecords) + " records");
        const std::uint64_t now = nowUs();
        r.timeUs = now > lastCallUs_ ? now : lastCallUs_;
        std::vector<std::uint8_t> bytes;
        encodeRecord(r, bytes);
        queue_.push_back({nextId_++, std::move(bytes), true});
        flushLocked();
    } catch (...) {
        abandon("out of memory for a record");
    }
}

void Session::flushLocked() {
    while (!queue_.empty() && queue_.front().ready) {
        // A write that fails stops the recording, which empties the queue.
        if (!writeLocked(queue_.front().bytes))
            return;
        ++count_;
        queue_.pop_front();
    }
}

void Session::abandon(const char* why) {
    std::lock_guard<std::mutex> hold(lock_);
    stopLocked(why);
}

reader::MonitoringEvents* Session::startRelay(const reader::MonitoringEvents* plugin) {
    stopRelay();
    plugin_ = *plugin;
    // Our events in the places where the plugin has one; a null stays null, as the real
    // library would have seen it.
    bool made = true;
    for (int slot = 0; slot < 5; ++slot) {
        own_.slots[slot] = plugin_.slots[slot] ? platform::createEvent() : 0;
        made = made && (own_.slots[slot] != 0) == (plugin_.slots[slot] != 0);
    }
    stop_ = platform::createEvent();
    if (made && stop_ != 0) {
        try {
            relay_ = std::thread([this] { relayLoop(); });
            return &own_;
        } catch (...) {
        }
    }
    closeRelayEvents();
    return nullptr;
}

void Session::stopRelay() {
    if (!relay_.joinable())
        return;
    relayStop_.store(true);
    platform::setEvent(stop_);
    relay_.join();
    relayStop_.store(false);
    closeRelayEvents();
}

void Session::closeRelayEvents() {
    platform::closeEvent(stop_);
    stop_ = 0;
    for (reader::EventHandle& event : own_.slots) {
        platform::closeEvent(event);
        event = 0;
    }
}

void Session::relayLoop() {
    platform::EventHandle handles[5];
    int slots[5];
    int count = 0;
    for (int slot = 0; slot < 4; ++slot) {
        if (own_.slots[slot]) {
            handles[count] = own_.slots[slot];
            slots[count++] = slot;
        }
    }
    handles[count] = stop_;
    slots[count++] = -1;
    while (!relayStop_.load()) {
        const int index = platform::waitAny(handles, count, 1000);
        if (index == platform::kWaitTimeout || index == count)
            continue; // a time-out, or input in a message queue this thread does not have
        if (index < 0 || index > count) {
            // A failed wait (the system short of something for a moment): the plugin's
            // signals must still come, so the relay waits a little and tries again. Only
            // stopRelay ends it.
            platform::sleepMs(10);
            continue;
        }
        const int slot = slots[index];
        if (slot < 0)
            continue; // the stop event: relayStop_ says whether it is meant
        addEvent(Record::Kind::Signal, static_cast<std::uint8_t>(slot));
        platform::setEvent(plugin_.slots[slot]);
    }
}

reader::DisplayLink* Session::ownLink(const reader::DisplayLink* plugin) {
    pluginFirst.store(plugin->firstCallback);
    pluginBuffer.store(plugin->bufferCallback);
    pluginThird.store(plugin->thirdCallback);
    link_ = *plugin;
    link_.firstCallback = ownFirst;
    link_.bufferCallback = ownBuffer;
    link_.thirdCallback = ownThird;
    return &link_;
}

} // namespace kycap::recording::proxy
