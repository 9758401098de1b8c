#include "recording/proxy/session.h"

#include <cstdlib>
#include <cstring>

#include "recording/proxy/dprec.h"
#include "recording/proxy/system.h"

namespace kycap::recording::proxy {

namespace {
// Display-link callbacks handed to the real library: each records its call and forwards to
// the plugin's callback (__cdecl: the caller cleans the stack, so whatever the real library
// passes is fine).
void recordCallback(std::uint8_t which) {
    Session& s = Session::instance();
    Record r;
    r.kind = Record::Kind::DisplayCallback;
    r.timeUs = s.nowUs();
    r.index = which;
    s.add(std::move(r));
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
    const std::string self = ownPath();
    std::vector<std::string> candidates;
    const char* named = named_.empty() ? std::getenv(DPREC_REAL_READER_VARIABLE) : named_.c_str();
    if (named && *named) {
        candidates.push_back(named);
    } else {
        // The plugin's own search. The folders added with AddDllDirectory are left out: the
        // system lists them to no one, and a load by name from there would answer this proxy.
        const auto collect = [](const char* folder, void* context) {
            if (folder)
                static_cast<std::vector<std::string>*>(context)->push_back(
                    joinPath(folder, platform::kReaderLibraryName));
            return false;
        };
        platform::visitReaderSearch(collect, &candidates);
    }
    std::string tried;
    for (const std::string& path : candidates) {
        if (!fileExists(path)) {
            if (named && *named)
                loadError_ = path + " does not exist";
            continue;
        }
        if (!self.empty() && sameFile(path, self))
            continue; // ourselves, found where the real one would be
        std::string why;
        real_ = loadByPath(path, why);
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
            return real_ != nullptr && sameFile(path, realPath_);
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

bool Session::begin(std::uint32_t flags, const std::string& tool, const std::string& plugin) {
    if (!loadReal())
        return false;
    std::lock_guard<std::mutex> hold(lock_);
    if (recording_)
        return false;
    recording_ = true;
    flags_ = flags;
    file_ = Recording{};
    Header& h = file_.header;
    h.tool = tool;
    h.plugin = plugin;
    h.library = realPath_;
    h.libraryVersion = fileVersion(realPath_);
    h.system = systemDescription();
    h.processor = processorDescription();
    start_ = std::chrono::steady_clock::now();
    return true;
}

std::int64_t Session::end() {
    Recording done;
    std::uint32_t flags = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!recording_)
            return -1;
        recording_ = false;
        done = std::move(file_);
        file_ = Recording{};
        flags = flags_;
    }
    // Real frames never leave the proxy when the user asked for none.
    if (flags & DPREC_NO_IMAGES)
        replaceImages(done);
    std::vector<std::uint8_t> bytes = encode(done);
    std::lock_guard<std::mutex> hold(lock_);
    made_ = std::move(bytes);
    return static_cast<std::int64_t>(made_.size());
}

std::int64_t Session::take(std::uint8_t* out, std::uint64_t size) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!out || size < made_.size())
        return -1;
    std::memcpy(out, made_.data(), made_.size());
    const auto taken = static_cast<std::int64_t>(made_.size());
    made_.clear();
    made_.shrink_to_fit();
    return taken;
}

void Session::add(Record&& record) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!recording_)
        return;
    try {
        file_.records.push_back(std::move(record));
    } catch (...) {
        recording_ = false;
        file_ = Recording{};
    }
}

void Session::abandon() {
    std::lock_guard<std::mutex> hold(lock_);
    recording_ = false;
    file_ = Recording{};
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
    platform::setEvent(stop_);
    relay_.join();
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
    for (;;) {
        const int index = platform::waitAny(handles, count, 1000);
        if (index == platform::kWaitTimeout || index == count)
            continue; // a time-out, or input in a message queue this thread does not have
        if (index < 0 || index >= count || slots[index] < 0)
            return;
        const int slot = slots[index];
        Record r;
        r.kind = Record::Kind::Signal;
        r.timeUs = nowUs();
        r.index = static_cast<std::uint8_t>(slot);
        add(std::move(r));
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
