// The recording proxy's exports: the thirteen FT_ functions, each forwarded to the real
// reader library and recorded, and the control API (dprec.h). Every export is __cdecl; the
// real library is called through platform::callForeign, so either convention of its own
// works. A function the real library lacks answers 0 and writes nothing, as the plugin's
// binding would have done without the proxy.
#include <cstring>
#include <string>
#include <type_traits>

#include "reader/reader_api.h"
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

template <typename T> std::uint64_t pointer(T* p) {
    return p ? 1 : 0;
}

std::uint64_t deviceValue(const DeviceId& id) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(id.bytes[i]) << (8 * i);
    return value;
}

// One call being recorded: begun before the real library is called, finished after.
class Call {
  public:
    Call(Function function, std::initializer_list<std::uint64_t> arguments)
        : session_(Session::instance()) {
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
    void output(std::uint8_t argument, const void* p, std::size_t size) {
        if (!p || record_.status != 0)
            return;
        Output o;
        o.argument = argument;
        const auto* bytes = static_cast<const std::uint8_t*>(p);
        o.bytes.assign(bytes, bytes + size);
        record_.outputs.push_back(std::move(o));
    }
    Status status(Status status) {
        record_.status = status;
        return status;
    }
    Status finish() {
        record_.durationUs = static_cast<std::uint32_t>(session_.nowUs() - record_.timeUs);
        const Status status = record_.status;
        session_.add(std::move(record_));
        return status;
    }

  private:
    Session& session_;
    Record record_;
};

template <typename Fn> Fn real(Function function) {
    return Session::instance().real<Fn>(function);
}

void copyText(const std::string& text, char* out, std::uint32_t size) {
    if (!out || size == 0)
        return;
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace

extern "C" {

KYCAP_EXPORT Status KYCAP_CDECL FT_init() {
    Call call(Function::init, {});
    if (!call.forwarding())
        return call.finish();
    const auto fn = real<kycap::reader::FT_init_t>(Function::init);
    call.status(fn ? kycap::platform::callForeign(fn) : 0);
    return call.finish();
}

KYCAP_EXPORT Status KYCAP_CDECL FT_terminate() {
    Call call(Function::terminate, {});
    if (!call.forwarding())
        return call.finish();
    const auto fn = real<kycap::reader::FT_terminate_t>(Function::terminate);
    call.status(fn ? kycap::platform::callForeign(fn) : 0);
    Session::instance().stopRelay();
    return call.finish();
}

KYCAP_EXPORT Status KYCAP_CDECL FT_getNumDevices(std::uint32_t* count) {
    Call call(Function::getNumDevices, {pointer(count)});
    if (!call.forwarding())
        return call.finish();
    const auto fn = real<kycap::reader::FT_getNumDevices_t>(Function::getNumDevices);
    call.status(fn ? kycap::platform::callForeign(fn, count) : 0);
    if (fn)
        call.output(0, count, sizeof *count);
    return call.finish();
}

KYCAP_EXPORT Status KYCAP_CDECL FT_createContext(ReaderContext* context) {
    Call call(Function::createContext, {pointer(context)});
    if (!call.forwarding())
        return call.finish();
    const auto fn = real<kycap::reader::FT_createContext_t>(Function::createContext);
    call.status(fn ? kycap::platform::callForeign(fn, context) : 0);
    if (fn)
        call.output(0, context, sizeof *context);
    return call.finish();
}

KYCAP_EXPORT Status KYCAP_CDECL FT_disconnectDevice(ReaderContext context) {
    Call call(Function::disconnectDevice, {context});
    if (!call.forwarding())
        return call.finish();
    const auto fn = real<kycap::reader::FT_disconnectDevice_t>(Function::disconnectDevice);
    call.status(fn ? kycap::platform::callForeign(fn, context) : 0);
    return call.finish();
}

KYCAP_EXPORT Status KYCAP_CDECL FT_closeContext(ReaderContext context) {
    Call call(Function::closeContext, {context});
    if (!call.forwarding())
        return call.finish();
    const auto fn = real<kycap::reader::FT_closeContext_t>(Function::closeContext);
    call.status(fn ? kycap::platform::callForeign(fn, context) : 0);
    return call.finish();
}

KYCAP_EXPORT Status KYCAP_CDECL FT_stopMonitoringDevice(ReaderContext context) {
    Call call(Function::stopMonitoringDevice, {context});
    if (!call.forwarding())
        return call.finish();
    const auto fn = real<kycap::reader::FT_stopMonitoringDevice_t>(Function::stopMonitoringDevice);
    call.status(fn ? kycap::platform::callForeign(fn, context) : 0);
    // The real library signals nothing from now on; the relay's events can go.
    Session::instance().stopRelay();
    return call.finish();
}

KYCAP_EXPORT Status KYCAP_CDECL FT_getDeviceList(std::uint32_t first, DeviceRecord* record) {
    Call call(Function::getDeviceList, {first, pointer(record)});
    if (!call.forwarding())
        return call.finish();
    const auto fn = real<kycap::reader::FT_getDeviceList_t>(Function::getDeviceList);
    call.status(fn ? kycap::platform::callForeign(fn, first, record) : 0);
    if (fn)
        call.output(1, record, sizeof *record);
    return call.finish();
}

KYCAP_EXPORT Status KYCAP_CDECL FT_startMonitoringDevice(ReaderContext context,
                                                         MonitoringEvents* events) {
    Call call(Function::startMonitoringDevice, {context, pointer(events)});
    if (!call.forwarding())
        return call.finish();
    const auto fn =
        real<kycap::reader::FT_startMonitoringDevice_t>(Function::startMonitoringDevice);
    if (fn) {
        MonitoringEvents* own = events ? Session::instance().startRelay(events) : nullptr;
        call.status(kycap::platform::callForeign(fn, context, own));
    }
    return call.finish();
}

KYCAP_EXPORT Status KYCAP_CDECL FT_getConnectedDeviceInfo(ReaderContext context,
                                                          DeviceRecord* record) {
    Call call(Function::getConnectedDeviceInfo, {context, pointer(record)});
    if (!call.forwarding())
        return call.finish();
    const auto fn =
        real<kycap::reader::FT_getConnectedDeviceInfo_t>(Function::getConnectedDeviceInfo);
    call.status(fn ? kycap::platform::callForeign(fn, context, record) : 0);
    if (fn)
        call.output(1, record, sizeof *record);
    return call.finish();
}

KYCAP_EXPORT Status KYCAP_CDECL FT_connectDevice(ReaderContext context, DeviceId device,
                                                 std::uint32_t mode) {
    Call call(Function::connectDevice, {context, deviceValue(device), mode});
    if (!call.forwarding())
        return call.finish();
    const auto fn = real<kycap::reader::FT_connectDevice_t>(Function::connectDevice);
    call.status(fn ? kycap::platform::callForeign(fn, context, device, mode) : 0);
    return call.finish();
}

KYCAP_EXPORT Status KYCAP_CDECL FT_setupUIlink(ReaderContext context, DisplayLink* link,
                                               void* callbackContext) {
    Call call(Function::setupUIlink, {context, pointer(link), pointer(callbackContext)});
    if (!call.forwarding())
        return call.finish();
    const auto fn = real<kycap::reader::FT_setupUIlink_t>(Function::setupUIlink);
    if (fn) {
        DisplayLink* own = link ? Session::instance().ownLink(link) : nullptr;
        call.status(kycap::platform::callForeign(fn, context, own, callbackContext));
    }
    return call.finish();
}

KYCAP_EXPORT Status KYCAP_CDECL FT_acquireImage(ReaderContext context, std::uint32_t mode,
                                                std::uint32_t bufferSize, std::uint8_t* buffer,
                                                std::uint32_t* acquiredLength,
                                                std::uint32_t* spare) {
    Call call(Function::acquireImage, {context, mode, bufferSize, pointer(buffer),
                                       pointer(acquiredLength), pointer(spare)});
    if (!call.forwarding())
        return call.finish();
    const auto fn = real<kycap::reader::FT_acquireImage_t>(Function::acquireImage);
    if (!fn)
        return call.finish();
    call.status(
        kycap::platform::callForeign(fn, context, mode, bufferSize, buffer, acquiredLength, spare));
    // The buffer as far as the acquired length reaches, never past its end.
    if (acquiredLength)
        call.output(3, buffer, *acquiredLength < bufferSize ? *acquiredLength : bufferSize);
    call.output(4, acquiredLength, sizeof *acquiredLength);
    call.output(5, spare, sizeof *spare);
    return call.finish();
}

KYCAP_EXPORT int KYCAP_CDECL dprec_useLibrary(const char* path) {
    try {
        return path && Session::instance().useLibrary(path) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

KYCAP_EXPORT int KYCAP_CDECL dprec_begin(const char* path, std::uint32_t flags, const char* tool,
                                         const char* plugin) {
    try {
        return path && Session::instance().begin(path, flags, tool ? tool : "",
                                                 plugin ? plugin : "")
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

KYCAP_EXPORT std::int32_t KYCAP_CDECL dprec_end(char* message, std::uint32_t size) {
    try {
        std::string text;
        const std::int32_t written = Session::instance().end(text);
        copyText(text, message, size);
        return written;
    } catch (...) {
        copyText("out of memory while writing the recording", message, size);
        return -1;
    }
}

KYCAP_EXPORT int KYCAP_CDECL dprec_library(char* text, std::uint32_t size) {
    try {
        bool loaded = false;
        copyText(Session::instance().libraryText(loaded), text, size);
        return loaded ? 1 : 0;
    } catch (...) {
        copyText("out of memory", text, size);
        return 0;
    }
}

} // extern "C"

// Each control export has exactly the type its typedef in dprec.h gives callers.
static_assert(std::is_same_v<decltype(&dprec_useLibrary), dprec_useLibrary_t>);
static_assert(std::is_same_v<decltype(&dprec_begin), dprec_begin_t>);
static_assert(std::is_same_v<decltype(&dprec_end), dprec_end_t>);
static_assert(std::is_same_v<decltype(&dprec_library), dprec_library_t>);
