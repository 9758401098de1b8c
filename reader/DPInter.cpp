#include "reader/DPInter.h"

namespace kycap {

using namespace reader;

const char* const DPInter::kEntryNames[kEntryCount] = {
    "FT_init",
    "FT_terminate",
    "FT_getNumDevices",
    "FT_createContext",
    "FT_disconnectDevice",
    "FT_closeContext",
    "FT_stopMonitoringDevice",
    "FT_getDeviceList",
    "FT_startMonitoringDevice",
    "FT_getConnectedDeviceInfo",
    "FT_connectDevice",
    "FT_setupUIlink",
    "FT_acquireImage",
};

DPInter::DPInter() {
    // Unresolved: a stamp that differs from the binding stamp's low bits.
    const std::int16_t unresolved = static_cast<std::int16_t>(~stampBits());
    for (Binding& binding : bindings_)
        binding = Binding{nullptr, unresolved};
}

std::int16_t DPInter::stampBits() const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bindingStamp_ & 0xFFFFu));
}

bool DPInter::isResolved(Entry entry) const {
    return bindings_[entry].entryStamp == stampBits();
}

platform::Symbol DPInter::resolve(Entry entry) {
    Binding& binding = bindings_[entry];
    if (binding.entryStamp != stampBits()) {
        binding.entryPoint = nullptr;
        binding.entryPoint = platform::findSymbol(module_, kEntryNames[entry]);
        binding.entryStamp = stampBits();
        ++lookups_;
    }
    return binding.entryPoint;
}

template <typename Fn, typename... A> Status DPInter::forward(Entry entry, A... args) {
    // Without the function there is nothing to call, and answering 0 would report a step that
    // never happened as done: the caller gets a failure instead.
    if (!module_)
        return kStatusFunctionMissing;
    const platform::Symbol symbol = resolve(entry);
    if (!symbol)
        return kStatusFunctionMissing;
    return platform::callForeign(platform::symbolAs<Fn>(symbol), args...);
}

Status DPInter::FT_init() {
    return forward<FT_init_t>(kInit);
}
Status DPInter::FT_terminate() {
    return forward<FT_terminate_t>(kTerminate);
}
Status DPInter::FT_getNumDevices(std::uint32_t* count) {
    return forward<FT_getNumDevices_t>(kGetNumDevices, count);
}
Status DPInter::FT_createContext(ReaderContext* context) {
    return forward<FT_createContext_t>(kCreateContext, context);
}
Status DPInter::FT_disconnectDevice(ReaderContext context) {
    return forward<FT_disconnectDevice_t>(kDisconnectDevice, context);
}
Status DPInter::FT_closeContext(ReaderContext context) {
    return forward<FT_closeContext_t>(kCloseContext, context);
}
Status DPInter::FT_stopMonitoringDevice(ReaderContext context) {
    return forward<FT_stopMonitoringDevice_t>(kStopMonitoringDevice, context);
}
Status DPInter::FT_getDeviceList(std::uint32_t first, DeviceRecord* record) {
    return forward<FT_getDeviceList_t>(kGetDeviceList, first, record);
}
Status DPInter::FT_startMonitoringDevice(ReaderContext context, MonitoringEvents* events) {
    return forward<FT_startMonitoringDevice_t>(kStartMonitoringDevice, context, events);
}
Status DPInter::FT_getConnectedDeviceInfo(ReaderContext context, DeviceRecord* record) {
    return forward<FT_getConnectedDeviceInfo_t>(kGetConnectedDeviceInfo, context, record);
}
Status DPInter::FT_connectDevice(ReaderContext context, DeviceId device, std::uint32_t mode) {
    return forward<FT_connectDevice_t>(kConnectDevice, context, device, mode);
}
Status DPInter::FT_setupUIlink(ReaderContext context, DisplayLink* link, void* callbackContext) {
    return forward<FT_setupUIlink_t>(kSetupUIlink, context, link, callbackContext);
}
Status DPInter::FT_acquireImage(ReaderContext context, std::uint32_t mode, std::uint32_t bufferSize,
                                std::uint8_t* buffer, std::uint32_t* acquiredLength,
                                std::uint32_t* spare) {
    return forward<FT_acquireImage_t>(kAcquireImage, context, mode, bufferSize, buffer,
                                      acquiredLength, spare);
}

} // namespace kycap
