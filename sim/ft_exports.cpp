// The thirteen FT_ functions the plugin binds by name. DPSIM_CALL, set by the build, is the
// calling convention of this variant of the library (__cdecl or __stdcall on 32-bit Windows,
// nothing elsewhere); DPSIM_EXPORT exports a function where no .def file does.
#include "reader/reader_api.h"
#include "sim/dpsim.h"
#include "sim/sim_device.h"

using dpsim::SimDevice;
using kycap::reader::DeviceId;
using kycap::reader::DeviceRecord;
using kycap::reader::DisplayLink;
using kycap::reader::MonitoringEvents;
using kycap::reader::ReaderContext;
using kycap::reader::Status;

namespace {
// A reader library answers with a status; no exception may reach the caller, which is not
// even C++. Only a refused allocation or thread can throw in the simulator.
template <typename Call> Status guarded(Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return DPSIM_STATUS_NO_RESOURCES;
    }
}
} // namespace

extern "C" {

DPSIM_EXPORT Status DPSIM_CALL FT_init() {
    return guarded([&] { return SimDevice::instance().init(); });
}

DPSIM_EXPORT Status DPSIM_CALL FT_terminate() {
    return guarded([&] { return SimDevice::instance().terminate(); });
}

DPSIM_EXPORT Status DPSIM_CALL FT_getNumDevices(std::uint32_t* count) {
    return guarded([&] { return SimDevice::instance().getNumDevices(count); });
}

DPSIM_EXPORT Status DPSIM_CALL FT_getDeviceList(std::uint32_t capacity, DeviceRecord* records) {
    return guarded([&] { return SimDevice::instance().getDeviceList(capacity, records); });
}

DPSIM_EXPORT Status DPSIM_CALL FT_createContext(ReaderContext* context) {
    return guarded([&] { return SimDevice::instance().createContext(context); });
}

DPSIM_EXPORT Status DPSIM_CALL FT_connectDevice(ReaderContext context, DeviceId device,
                                                std::uint32_t mode) {
    return guarded([&] { return SimDevice::instance().connectDevice(context, device, mode); });
}

DPSIM_EXPORT Status DPSIM_CALL FT_startMonitoringDevice(ReaderContext context,
                                                        MonitoringEvents* events) {
    return guarded([&] { return SimDevice::instance().startMonitoringDevice(context, events); });
}

DPSIM_EXPORT Status DPSIM_CALL FT_setupUIlink(ReaderContext context, DisplayLink* link,
                                              void* callbackContext) {
    return guarded(
        [&] { return SimDevice::instance().setupUIlink(context, link, callbackContext); });
}

DPSIM_EXPORT Status DPSIM_CALL FT_acquireImage(ReaderContext context, std::uint32_t mode,
                                               std::uint32_t bufferSize, std::uint8_t* buffer,
                                               std::uint32_t* acquiredLength,
                                               std::uint32_t* spare) {
    return guarded([&] {
        return SimDevice::instance().acquireImage(context, mode, bufferSize, buffer, acquiredLength,
                                                  spare);
    });
}

DPSIM_EXPORT Status DPSIM_CALL FT_getConnectedDeviceInfo(ReaderContext context,
                                                         DeviceRecord* record) {
    return guarded([&] { return SimDevice::instance().getConnectedDeviceInfo(context, record); });
}

DPSIM_EXPORT Status DPSIM_CALL FT_stopMonitoringDevice(ReaderContext context) {
    return guarded([&] { return SimDevice::instance().stopMonitoringDevice(context); });
}

DPSIM_EXPORT Status DPSIM_CALL FT_disconnectDevice(ReaderContext context) {
    return guarded([&] { return SimDevice::instance().disconnectDevice(context); });
}

DPSIM_EXPORT Status DPSIM_CALL FT_closeContext(ReaderContext context) {
    return guarded([&] { return SimDevice::instance().closeContext(context); });
}

} // extern "C"
