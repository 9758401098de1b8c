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
#include <string_view>

#include "geometry/frame_geometry.h"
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

// Raw frame geometry as the reader delivers it, in the reader's unsigned words.
constexpr std::uint32_t kFrameWidth = geometry::kRawWidth;
constexpr std::uint32_t kFrameHeight = geometry::kRawHeight;
constexpr std::uint32_t kFrameBytes = geometry::kRawBytes;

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

// The four fixed words at bytes 20 to 35 of the display link. The reader library gives them
// their meaning; the plugin passes exactly these values at every connection.
constexpr std::uint32_t kDisplayWord20 = 0;
constexpr std::uint32_t kDisplayWord24 = 32;
constexpr std::uint32_t kDisplayWord28 = 200;
constexpr std::uint32_t kDisplayWord32 = 0;

// Handed to FT_setupUIlink. On 32-bit Windows this is exactly ten little-endian 32-bit words
// (40 bytes). On 64-bit Linux the three code addresses are 64 bits wide; the geometry words
// keep their order.
struct DisplayLink {
    DisplayFirstCallback firstCallback;   // always answers 1
    DisplayBufferCallback bufferCallback; // answers the raw display buffer of its context
    DisplayThirdCallback thirdCallback;   // always answers 0
    std::uint32_t frameWidth;             // kFrameWidth
    std::uint32_t frameHeight;            // kFrameHeight
    std::uint32_t word20;                 // kDisplayWord20
    std::uint32_t word24;                 // kDisplayWord24
    std::uint32_t word28;                 // kDisplayWord28
    std::uint32_t word32;                 // kDisplayWord32
    std::uint32_t frameBytes;             // kFrameBytes
};
static_assert(sizeof(void*) != 4 || sizeof(DisplayLink) == 40);
static_assert(sizeof(void*) != 4 || offsetof(DisplayLink, bufferCallback) == 4);
static_assert(sizeof(void*) != 4 || offsetof(DisplayLink, thirdCallback) == 8);
static_assert(sizeof(void*) != 4 || offsetof(DisplayLink, frameWidth) == 12);
static_assert(sizeof(void*) != 4 || offsetof(DisplayLink, frameHeight) == 16);
static_assert(sizeof(void*) != 4 || offsetof(DisplayLink, word20) == 20);
static_assert(sizeof(void*) != 4 || offsetof(DisplayLink, frameBytes) == 36);
static_assert(offsetof(DisplayLink, frameBytes) == offsetof(DisplayLink, frameWidth) + 24);

// The thirteen functions, in the order DPInter binds them, each written once:
// X(name, parameters, arguments). Every one answers a Status. The types are spelt in full so
// that the list expands in any namespace; the arguments name the parameters in order, for the
// expansions that pass them on. Expansions: the _t types below, DPInter's entries, names and
// forwarding operations, the simulator's exports and its function names.
#define KYCAP_READER_FUNCTIONS(X)                                                                  \
    X(FT_init, (), ())                                                                             \
    X(FT_terminate, (), ())                                                                        \
    X(FT_getNumDevices, (std::uint32_t * count), (count))                                          \
    X(FT_createContext, (kycap::reader::ReaderContext * context), (context))                       \
    X(FT_disconnectDevice, (kycap::reader::ReaderContext context), (context))                      \
    X(FT_closeContext, (kycap::reader::ReaderContext context), (context))                          \
    X(FT_stopMonitoringDevice, (kycap::reader::ReaderContext context), (context))                  \
    X(FT_getDeviceList, (std::uint32_t first, kycap::reader::DeviceRecord * record),               \
      (first, record))                                                                             \
    X(FT_startMonitoringDevice,                                                                    \
      (kycap::reader::ReaderContext context, kycap::reader::MonitoringEvents * events),            \
      (context, events))                                                                           \
    X(FT_getConnectedDeviceInfo,                                                                   \
      (kycap::reader::ReaderContext context, kycap::reader::DeviceRecord * record),                \
      (context, record))                                                                           \
    X(FT_connectDevice,                                                                            \
      (kycap::reader::ReaderContext context, kycap::reader::DeviceId device, std::uint32_t mode),  \
      (context, device, mode))                                                                     \
    X(FT_setupUIlink,                                                                              \
      (kycap::reader::ReaderContext context, kycap::reader::DisplayLink * link,                    \
       void* callbackContext),                                                                     \
      (context, link, callbackContext))                                                            \
    X(FT_acquireImage,                                                                             \
      (kycap::reader::ReaderContext context, std::uint32_t mode, std::uint32_t bufferSize,         \
       std::uint8_t * buffer, std::uint32_t * acquiredLength, std::uint32_t * spare),              \
      (context, mode, bufferSize, buffer, acquiredLength, spare))

// FT_init_t, ...: the functions' types.
#define KYCAP_READER_FUNCTION_TYPE(name, parameters, arguments)                                    \
    using name##_t = Status(KYCAP_CDECL*) parameters;
KYCAP_READER_FUNCTIONS(KYCAP_READER_FUNCTION_TYPE)
#undef KYCAP_READER_FUNCTION_TYPE

// The functions a reader library may lack and still be used: without FT_setupUIlink the
// plugin connects with no display link, and without FT_getConnectedDeviceInfo it counts the
// reader as present. Without any other function no connection can be made. The capture loop
// takes their kStatusFunctionMissing as done, at their two call sites.
inline constexpr std::string_view kFunctionsAReaderMayLack[] = {"FT_setupUIlink",
                                                                "FT_getConnectedDeviceInfo"};
constexpr bool readerCanDoWithout(std::string_view function) {
    for (const std::string_view optional : kFunctionsAReaderMayLack)
        if (function == optional)
            return true;
    return false;
}

#define KYCAP_READER_FUNCTION_ONE(name, parameters, arguments) +1
constexpr int kFunctionCount = 0 KYCAP_READER_FUNCTIONS(KYCAP_READER_FUNCTION_ONE);
#undef KYCAP_READER_FUNCTION_ONE

} // namespace kycap::reader

#endif
