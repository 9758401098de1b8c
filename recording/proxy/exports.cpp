// The recording proxy's exports: the thirteen FT_ functions, each forwarded to the real
// reader library and recorded, and the control API (dprec.h). Every export is __cdecl; the
// real library is called through platform::callForeign, so either convention of its own
// works. A function the real library lacks answers kStatusFunctionMissing and writes nothing,
// as the plugin's binding does without the proxy: a 0 there would report a step that never
// happened as done.
#include <cstring>
#include <string>
#include <type_traits>

#include "os/text.h"
#include "reader/reader_api.h"
#include "recording/arguments.h"
#include "recording/proxy/dprec.h"
#include "recording/proxy/session.h"

using kycap::reader::DeviceId;
using kycap::reader::DeviceRecord;
using kycap::reader::DisplayLink;
using kycap::reader::MonitoringEvents;
using kycap::reader::ReaderContext;
using kycap::reader::Status;
using kycap::recording::Function;
using kycap::recording::Output;
using kycap::recording::Record;
using kycap::recording::proxy::Session;

namespace {

// One call being recorded: begun before the real library is called, finished after.
class Call {
  public:
    Call(Function function, std::initializer_list<std::uint64_t> arguments)
        : session_(Session::instance()) {
        session_.startFromEnvironment(); // before the call's time, which counts from the start
        record_.kind = Record::Kind::Call;
        record_.function = function;
        record_.arguments = arguments;
        record_.timeUs = session_.nowUs();
        if (!session_.loadReal())
            record_.status = DPREC_STATUS_NO_REAL_LIBRARY;
    }
    // Whether there is a real library to call; without one every call answers
    // DPREC_STATUS_NO_REAL_LIBRARY, so that the plugin never takes the proxy's silence for a
    // reader.
    bool forwarding() const { return record_.status != DPREC_STATUS_NO_REAL_LIBRARY; }
    // What the call left at `p`: recorded for calls that answered 0 only, since a failing
    // call promises nothing about its outputs.
    // Never throws, since the real call has been made by then: without the memory for an
    // output the record would be wrong, so the recording is abandoned instead (finish).
    void output(int argument, const void* p, std::size_t size) {
        if (!p || record_.status != 0)
            return;
        try {
            Output o;
            o.argument = static_cast<std::uint8_t>(argument);
            const auto* bytes = static_cast<const std::uint8_t*>(p);
            o.bytes.assign(bytes, bytes + size);
            record_.outputs.push_back(std::move(o));
        } catch (...) {
            lost_ = true;
        }
    }
    void status(Status status) { record_.status = status; }
    Status finish() {
        record_.durationUs = static_cast<std::uint32_t>(session_.nowUs() - record_.timeUs);
        const Status status = record_.status;
        if (lost_)
            session_.abandon("out of memory for an output");
        else
            session_.add(std::move(record_));
        return status;
    }

  private:
    Session& session_;
    Record record_;
    bool lost_ = false;
};

// What the real library is given in place of an argument: our own monitoring events and
// display link (so that we see every signal and callback, and pass it on), everything else
// as the plugin passed it.
MonitoringEvents* passOn(MonitoringEvents* events) {
    if (!events)
        return nullptr;
    // Without a relay the real library signals the plugin's events itself.
    MonitoringEvents* relayed = Session::instance().startRelay(events);
    return relayed ? relayed : events;
}
DisplayLink* passOn(DisplayLink* link) {
    return link ? Session::instance().ownLink(link) : nullptr;
}
template <typename T> T passOn(T value) {
    return value;
}

// Forwards one call of `function` (whose type is Fn) to the real library and records it.
template <typename Fn> struct Forward {
    Function function;

    template <typename... P> Status operator()(P... args) const {
        Call call(function, {kycap::recording::argumentValue(args)...});
        if (!call.forwarding())
            return call.finish();
        const Fn real = Session::instance().real<Fn>(function);
        if (!real) {
            call.status(kycap::reader::kStatusFunctionMissing); // nothing written
            return call.finish();
        }
        call.status(kycap::platform::callForeign(real, passOn(args)...));
        const void* addresses[6] = {kycap::recording::argumentAddress(args)...};
        const std::uint64_t values[6] = {kycap::recording::argumentValue(args)...};
        for (int i = 0; i < static_cast<int>(sizeof...(P)); ++i) {
            const int size = kycap::recording::outputSize(function, i);
            if (size > 0) {
                call.output(i, addresses[i], static_cast<std::size_t>(size));
            } else if (size == 0 && addresses[kycap::recording::kAcquiredLengthArgument]) {
                // The buffer as far as the acquired length reaches, never past its end.
                std::uint32_t length = 0;
                std::memcpy(&length, addresses[kycap::recording::kAcquiredLengthArgument],
                            sizeof length);
                const std::uint64_t capacity = values[kycap::recording::kBufferSizeArgument];
                call.output(i, addresses[i], length < capacity ? length : capacity);
            }
        }
        // The real library signals nothing from now on; the relay's events can go.
        if (function == Function::FT_stopMonitoringDevice || function == Function::FT_terminate)
            Session::instance().stopRelay();
        return call.finish();
    }
};

// The recording an application's environment asked for ends with the proxy: its static
// objects are destroyed when it is unloaded and when the process ends.
struct EndsAtUnload {
    EndsAtUnload() = default;
    EndsAtUnload(const EndsAtUnload&) = delete;
    EndsAtUnload& operator=(const EndsAtUnload&) = delete;
    ~EndsAtUnload() { Session::instance().endAtUnload(); }
} endsAtUnload;

} // namespace

extern "C" {

// KYCAP_EXPORT Status KYCAP_CDECL FT_init() { return Forward<FT_init_t>{...}(); }, ...
// Nothing may throw into the plugin: what can throw (the memory for the record, the first
// load of the real library) comes before the real call, so the call did not happen.
#define KYCAP_PROXY_EXPORT(name, parameters, arguments)                                            \
    KYCAP_EXPORT Status KYCAP_CDECL name parameters {                                              \
        try {                                                                                      \
            return Forward<kycap::reader::name##_t>{Function::name} arguments;                     \
        } catch (...) {                                                                            \
            return DPREC_STATUS_PROXY_FAILED;                                                      \
        }                                                                                          \
    }
KYCAP_READER_FUNCTIONS(KYCAP_PROXY_EXPORT)
#undef KYCAP_PROXY_EXPORT

KYCAP_EXPORT int KYCAP_CDECL dprec_useLibrary(const char* path) {
    try {
        return path && Session::instance().useLibrary(path) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

KYCAP_EXPORT int KYCAP_CDECL dprec_begin(std::uint32_t flags, const char* tool,
                                         const char* plugin) {
    try {
        return Session::instance().begin(flags, tool ? tool : "", plugin ? plugin : "") ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

KYCAP_EXPORT std::int64_t KYCAP_CDECL dprec_end(void) {
    try {
        return Session::instance().end();
    } catch (...) {
        return -1; // out of memory while making the file
    }
}

KYCAP_EXPORT std::int64_t KYCAP_CDECL dprec_take(std::uint8_t* out, std::uint64_t size) {
    return Session::instance().take(out, size);
}

KYCAP_EXPORT int KYCAP_CDECL dprec_open(const char* path, std::uint32_t flags, const char* tool,
                                        const char* plugin, char* error, std::uint32_t size) {
    try {
        std::string why = "no path given";
        const bool opened = path && Session::instance().open(path, flags, tool ? tool : "",
                                                             plugin ? plugin : "", why);
        if (!opened)
            kycap::os::copyText(why, error, size);
        return opened ? 1 : 0;
    } catch (...) {
        kycap::os::copyText("out of memory", error, size);
        return 0;
    }
}

KYCAP_EXPORT std::int64_t KYCAP_CDECL dprec_close(char* error, std::uint32_t size) {
    try {
        std::string why;
        const std::int64_t records = Session::instance().close(why);
        if (records == -2)
            kycap::os::copyText(why, error, size);
        return records;
    } catch (...) {
        return -2; // the end block was written or not; the file reads either way
    }
}

KYCAP_EXPORT std::int64_t KYCAP_CDECL dprec_records(void) {
    try {
        return Session::instance().records();
    } catch (...) {
        return -1;
    }
}

KYCAP_EXPORT int KYCAP_CDECL dprec_library(char* text, std::uint32_t size) {
    try {
        bool loaded = false;
        kycap::os::copyText(Session::instance().libraryText(loaded), text, size);
        return loaded ? 1 : 0;
    } catch (...) {
        kycap::os::copyText("out of memory", text, size);
        return 0;
    }
}

} // extern "C"

// Each control export has exactly the type its typedef in dprec.h gives callers.
static_assert(std::is_same_v<decltype(&dprec_useLibrary), dprec_useLibrary_t>);
static_assert(std::is_same_v<decltype(&dprec_begin), dprec_begin_t>);
static_assert(std::is_same_v<decltype(&dprec_end), dprec_end_t>);
static_assert(std::is_same_v<decltype(&dprec_take), dprec_take_t>);
static_assert(std::is_same_v<decltype(&dprec_library), dprec_library_t>);
static_assert(std::is_same_v<decltype(&dprec_open), dprec_open_t>);
static_assert(std::is_same_v<decltype(&dprec_close), dprec_close_t>);
static_assert(std::is_same_v<decltype(&dprec_records), dprec_records_t>);
