// The reader library's functions and records, as the plugin uses them. Written by us from what
// the plugin passes and relies on; the reader library itself documents none of it.
//
// Calling conventions. The reader library's convention is not documented. The types below are
// declared __cdecl, but on 32-bit Windows the plugin never calls them directly: every call
// goes through platform::callForeign, which restores the stack pointer after the callee
// returns, so a __cdecl and a __stdcall reader library both work.
// The display-link callbacks that the plugin hands to the reader library are __cdecl: the
// caller cleans the stack, so they accept whatever the reader library passes.
#ifndef KYCAP_READER_API_H
#define KYCAP_READER_API_H

#include <cstddef>
#include <cstdint>

#include "platform/callconv.h"

namespace kycap::reader {

using Status = std::uint32_t;        // 0 is success wherever the plugin looks
using ReaderContext = std::uint32_t; // opaque; 0 when there is none
using EventHandle = std::uint32_t;   // the platform seam's 32-bit event values

// Statuses of our own, answered where the plugin could not make a reader call at all. Like the
// reader library's own failures they are nonzero, so the step that needed the call fails; the
// plugin passes no status to the host, so their values matter only to tests and debuggers.
constexpr Status kStatusFunctionMissing = 0xD1500001u;   // the loaded library lacks the function
constexpr Status kStatusEventsUnavailable = 0xD1500002u; // a monitoring or wake event was refused

// Raw frame geometry as the reader delivers it.
constexpr std::uint32_t kFrameWidth = 384;
constexpr std::uint32_t kFrameHeight = 289;
constexpr std::uint32_t kFrameBytes = kFrameWidth * kFrameHeight; // 110976

// Arguments with a fixed value whose meaning belongs to the reader library.
constexpr std::uint32_t kDeviceListFirst = 1; // FT_getDeviceList, first argument
constexpr std::uint32_t kConnectionMode = 2;  // FT_connectDevice, connection mode
constexpr std::uint32_t kAcquireMode = 2;     // FT_acquireImage, second argument

// 8-byte device identifier, passed to FT_connectDevice by value (two stack words on x86).
struct DeviceId {
    std::uint8_t bytes[8];
};
static_assert(sizeof(DeviceId) == 8);

// The 176-byte device record written by FT_getDeviceList and FT_getConnectedDeviceInfo.
struct DeviceRecord {
    std::uint8_t leading[8];
    DeviceId deviceId; // bytes 8 to 15
    std::uint8_t middle[156];
    std::uint32_t acquisitionBufferSize; // bytes 172 to 175: unsigned, the reader's to set
};
static_assert(sizeof(DeviceRecord) == 176);
static_assert(offsetof(DeviceRecord, deviceId) == 8);
static_assert(offsetof(DeviceRecord, acquisitionBufferSize) == 172);

// Handed to FT_startMonitoringDevice by the address of slot 0: five 32-bit handles, no header.
// Slot 0 finger placed, 1 image ready, 2 finger lifted, 3 status only, 4 always null.
struct MonitoringEvents {
    EventHandle slots[5];
};
static_assert(sizeof(MonitoringEvents) == 20);
constexpr int kSlotFingerDown = 0;
constexpr int kSlotImageReady = 1;
constexpr int kSlotFingerUp = 2;
constexpr int kSlotStatus = 3;

// Display-link callbacks (see the note on conventions above).
using DisplayFirstCallback = std::int32_t(KYCAP_CDECL*)();
using DisplayBufferCallback = void*(KYCAP_CDECL*)(void* unused, void* context);
using DisplayThirdCallback = std::int32_t(KYCAP_CDECL*)();

// Handed to FT_setupUIlink. On 32-bit Windows this is exactly ten little-endian 32-bit words
// (40 bytes). On 64-bit Linux the three code addresses are 64 bits wide; the geometry words
// keep their order.
struct DisplayLink {
    DisplayFirstCallback firstCallback;   // always answers 1
    DisplayBufferCallback bufferCallback; // answers the raw display buffer of its context
    DisplayThirdCallback thirdCallback;   // always answers 0
    std::uint32_t frameWidth;             // 384
    std::uint32_t frameHeight;            // 289
    std::uint32_t word20;                 // 0
    std::uint32_t word24;                 // 32
    std::uint32_t word28;                 // 200
    std::uint32_t word32;                 // 0
    std::uint32_t frameBytes;             // 110976
};
static_assert(sizeof(void*) != 4 || sizeof(DisplayLink) == 40);
static_assert(sizeof(void*) != 4 || offsetof(DisplayLink, bufferCallback) == 4);
static_assert(sizeof(void*) != 4 || offsetof(DisplayLink, thirdCallback) == 8);
static_assert(sizeof(void*) != 4 || offsetof(DisplayLink, frameWidth) == 12);
static_assert(sizeof(void*) != 4 || offsetof(DisplayLink, frameHeight) == 16);
static_assert(sizeof(void*) != 4 || offsetof(DisplayLink, word20) == 20);
static_assert(sizeof(void*) != 4 || offsetof(DisplayLink, frameBytes) == 36);
static_assert(offsetof(DisplayLink, frameBytes) == offsetof(DisplayLink, frameWidth) + 24);

// The thirteen functions, in the order DPInter binds them.
using FT_init_t = Status(KYCAP_CDECL*)();
using FT_terminate_t = Status(KYCAP_CDECL*)();
using FT_getNumDevices_t = Status(KYCAP_CDECL*)(std::uint32_t* count);
using FT_createContext_t = Status(KYCAP_CDECL*)(ReaderContext* context);
using FT_disconnectDevice_t = Status(KYCAP_CDECL*)(ReaderContext context);
using FT_closeContext_t = Status(KYCAP_CDECL*)(ReaderContext context);
using FT_stopMonitoringDevice_t = Status(KYCAP_CDECL*)(ReaderContext context);
using FT_getDeviceList_t = Status(KYCAP_CDECL*)(std::uint32_t first, DeviceRecord* record);
using FT_startMonitoringDevice_t = Status(KYCAP_CDECL*)(ReaderContext context,
                                                        MonitoringEvents* events);
using FT_getConnectedDeviceInfo_t = Status(KYCAP_CDECL*)(ReaderContext context,
                                                         DeviceRecord* record);
using FT_connectDevice_t = Status(KYCAP_CDECL*)(ReaderContext context, DeviceId device,
                                                std::uint32_t mode);
using FT_setupUIlink_t = Status(KYCAP_CDECL*)(ReaderContext context, DisplayLink* link,
                                              void* callbackContext);
using FT_acquireImage_t = Status(KYCAP_CDECL*)(ReaderContext context, std::uint32_t mode,
                                               std::uint32_t bufferSize, std::uint8_t* buffer,
                                               std::uint32_t* acquiredLength, std::uint32_t* spare);

} // namespace kycap::reader

#endif
