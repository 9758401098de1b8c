// The thirteen FT_ functions the plugin binds by name. DPSIM_CALL, set by the build, is the
// calling convention of this variant of the library (__cdecl or __stdcall on 32-bit Windows,
// nothing elsewhere); DPSIM_EXPORT exports a function where no .def file does.
#include "reader/reader_api.h"
#include "sim/dpsim.h"
#include "sim/replay.h"
#include "sim/sim_device.h"

using dpsim::Replay;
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
// The call goes to the replay while one runs, else to the simulated device.
template <typename... P, typename... A>
Status dispatch(Status (SimDevice::*device)(P...), Status (Replay::*replay)(P...),
                A... args) noexcept {
    return guarded([&] {
        Replay& r = Replay::instance();
        return r.active() ? (r.*replay)(args...) : (SimDevice::instance().*device)(args...);
    });
}
} // namespace

extern "C" {

DPSIM_EXPORT Status DPSIM_CALL FT_init() {
    return dispatch(&SimDevice::init, &Replay::init);
}

DPSIM_EXPORT Status DPSIM_CALL FT_terminate() {
    return dispatch(&SimDevice::terminate, &Replay::terminate);
}

DPSIM_EXPORT Status DPSIM_CALL FT_getNumDevices(std::uint32_t* count) {
    return dispatch(&SimDevice::getNumDevices, &Replay::getNumDevices, count);
}

DPSIM_EXPORT Status DPSIM_CALL FT_getDeviceList(std::uint32_t capacity, DeviceRecord* records) {
    return dispatch(&SimDevice::getDeviceList, &Replay::getDeviceList, capacity, records);
}

DPSIM_EXPORT Status DPSIM_CALL FT_createContext(ReaderContext* context) {
    return dispatch(&SimDevice::createContext, &Replay::createContext, context);
}

DPSIM_EXPORT Status DPSIM_CALL FT_connectDevice(ReaderContext context, DeviceId device,
                                                std::uint32_t mode) {
    return dispatch(&SimDevice::connectDevice, &Replay::connectDevice, context, device, mode);
}

DPSIM_EXPORT Status DPSIM_CALL FT_startMonitoringDevice(ReaderContext context,
                                                        MonitoringEvents* events) {
    return dispatch(&SimDevice::startMonitoringDevice, &Replay::startMonitoringDevice, context,
                    events);
}

DPSIM_EXPORT Status DPSIM_CALL FT_setupUIlink(ReaderContext context, DisplayLink* link,
                                              void* callbackContext) {
    return dispatch(&SimDevice::setupUIlink, &Replay::setupUIlink, context, link, callbackContext);
}

DPSIM_EXPORT Status DPSIM_CALL FT_acquireImage(ReaderContext context, std::uint32_t mode,
                                               std::uint32_t bufferSize, std::uint8_t* buffer,
                                               std::uint32_t* acquiredLength,
                                               std::uint32_t* spare) {
    return dispatch(&SimDevice::acquireImage, &Replay::acquireImage, context, mode, bufferSize,
                    buffer, acquiredLength, spare);
}

DPSIM_EXPORT Status DPSIM_CALL FT_getConnectedDeviceInfo(ReaderContext context,
                                                         DeviceRecord* record) {
    return dispatch(&SimDevice::getConnectedDeviceInfo, &Replay::getConnectedDeviceInfo, context,
                    record);
}

DPSIM_EXPORT Status DPSIM_CALL FT_stopMonitoringDevice(ReaderContext context) {
    return dispatch(&SimDevice::stopMonitoringDevice, &Replay::stopMonitoringDevice, context);
}

DPSIM_EXPORT Status DPSIM_CALL FT_disconnectDevice(ReaderContext context) {
    return dispatch(&SimDevice::disconnectDevice, &Replay::disconnectDevice, context);
}

DPSIM_EXPORT Status DPSIM_CALL FT_closeContext(ReaderContext context) {
    return dispatch(&SimDevice::closeContext, &Replay::closeContext, context);
}

} // extern "C"
