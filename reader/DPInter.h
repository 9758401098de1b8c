#ifndef KYCAP_DPINTER_H
#define KYCAP_DPINTER_H

#include <cstdint>

#include "reader/PDLL.h"
#include "reader/reader_api.h"

namespace kycap {

// The reader library with one forwarding operation per function. Each function is looked up
// by name on its first call, once in the life of the object; a function the library lacks
// makes its operation answer reader::kStatusFunctionMissing without a call. No lock: only the
// worker thread forwards.
class DPInter : public PDLL {
  public:
    // The entries, in binding order.
    enum Entry : int {
        kInit,
        kTerminate,
        kGetNumDevices,
        kCreateContext,
        kDisconnectDevice,
        kCloseContext,
        kStopMonitoringDevice,
        kGetDeviceList,
        kStartMonitoringDevice,
        kGetConnectedDeviceInfo,
        kConnectDevice,
        kSetupUIlink,
        kAcquireImage,
        kEntryCount
    };
    static const char* const kEntryNames[kEntryCount];

    DPInter();

    reader::Status FT_init();
    reader::Status FT_terminate();
    reader::Status FT_getNumDevices(std::uint32_t* count);
    reader::Status FT_createContext(reader::ReaderContext* context);
    reader::Status FT_disconnectDevice(reader::ReaderContext context);
    reader::Status FT_closeContext(reader::ReaderContext context);
    reader::Status FT_stopMonitoringDevice(reader::ReaderContext context);
    reader::Status FT_getDeviceList(std::uint32_t first, reader::DeviceRecord* record);
    reader::Status FT_startMonitoringDevice(reader::ReaderContext context,
                                            reader::MonitoringEvents* events);
    reader::Status FT_getConnectedDeviceInfo(reader::ReaderContext context,
                                             reader::DeviceRecord* record);
    reader::Status FT_connectDevice(reader::ReaderContext context, reader::DeviceId device,
                                    std::uint32_t mode);
    reader::Status FT_setupUIlink(reader::ReaderContext context, reader::DisplayLink* link,
                                  void* callbackContext);
    reader::Status FT_acquireImage(reader::ReaderContext context, std::uint32_t mode,
                                   std::uint32_t bufferSize, std::uint8_t* buffer,
                                   std::uint32_t* acquiredLength, std::uint32_t* spare);

    // For tests: how many name lookups this object has made, and whether an entry is resolved.
    int lookupCount() const { return lookups_; }
    bool isResolved(Entry entry) const;

  private:
    struct Binding {
        platform::Symbol entryPoint; // null while unresolved, and when the library lacks it
        std::int16_t entryStamp;     // low 16 bits of the binding stamp once resolved
    };

    std::int16_t stampBits() const;
    platform::Symbol resolve(Entry entry);
    template <typename Fn, typename... A> reader::Status forward(Entry entry, A... args);

    Binding bindings_[kEntryCount];
    int lookups_ = 0;
};

} // namespace kycap

#endif
