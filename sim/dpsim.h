// Control API of the simulated reader library, exported beside its FT_ functions. Tests and
// tools load the library, look these up by name (they are __cdecl in every build) and drive
// the simulated device with them. Every function is safe on any thread and deterministic:
// nothing happens on the device thread that a call did not ask for, unless the automatic
// demo cycle is switched on (DPSIM_AUTO_MS, see sim/README.md).
#ifndef KYCAP_DPSIM_H
#define KYCAP_DPSIM_H

#include <stdint.h>

#include "platform/callconv.h"

#ifdef __cplusplus
extern "C" {
#endif

// Back to the start state: one reader plugged, device count 1, no faults, no overrides, an
// empty call log, no finger. Contexts still open stay open.
typedef void(KYCAP_CDECL* dpsim_reset_t)(void);
// Plug (1) or pull (0) the reader. Pulled: FT_getNumDevices reports 0, FT_getConnectedDeviceInfo
// and FT_connectDevice fail, monitoring signals stop.
typedef void(KYCAP_CDECL* dpsim_setPlugged_t)(int plugged);
// What FT_getNumDevices reports while plugged (default 1).
typedef void(KYCAP_CDECL* dpsim_setDeviceCount_t)(uint32_t count);
// A finger on the reader with this raw 384 x 289 frame (null: a built-in test pattern).
// Signals slot 0 (finger placed), then slot 1 (image ready); FT_acquireImage delivers the frame.
typedef void(KYCAP_CDECL* dpsim_placeFinger_t)(const uint8_t* frame);
// Signals slot 2 (finger lifted).
typedef void(KYCAP_CDECL* dpsim_liftFinger_t)(void);
// Signals one monitoring slot (0 to 3) of the monitored context, if any. Answers 1 if signalled.
typedef int(KYCAP_CDECL* dpsim_signalSlot_t)(int slot);
// Makes function `name` (for example "FT_acquireImage") answer `status` for its next `count`
// calls; count -1: always; count 0: clears the fault.
typedef void(KYCAP_CDECL* dpsim_failFunction_t)(const char* name, uint32_t status, int32_t count);
// Overrides the length FT_acquireImage reports (-1: the natural one).
typedef void(KYCAP_CDECL* dpsim_setAcquiredLength_t)(int64_t length);
// Overrides the acquisition buffer size in the device record (-1: the natural one).
typedef void(KYCAP_CDECL* dpsim_setBufferSize_t)(int64_t size);
// The ordered log of FT_ calls received: count, the function name of entry i, and its argument
// k (0 to 5) as the integer or address value passed (0 past the last argument).
typedef int(KYCAP_CDECL* dpsim_logCount_t)(void);
typedef const char*(KYCAP_CDECL* dpsim_logName_t)(int index);
typedef uint64_t(KYCAP_CDECL* dpsim_logArg_t)(int index, int arg);
typedef void(KYCAP_CDECL* dpsim_clearLog_t)(void);
// The last display link FT_setupUIlink accepted: copies its seven geometry words (bytes 12 to 39
// on 32-bit Windows) and answers 1, or answers 0 when there is none.
typedef int(KYCAP_CDECL* dpsim_displayGeometry_t)(uint32_t words[7]);
// Calls the accepted link's bufferCallback with the context it was given and answers the result.
typedef const uint8_t*(KYCAP_CDECL* dpsim_fetchDisplayBuffer_t)(void);
// Counters: frames delivered by FT_acquireImage, contexts open, whether monitoring is running,
// and calls of FT_init not yet matched by FT_terminate.
typedef uint64_t(KYCAP_CDECL* dpsim_framesDelivered_t)(void);
typedef int(KYCAP_CDECL* dpsim_openContexts_t)(void);
typedef int(KYCAP_CDECL* dpsim_monitoring_t)(void);
typedef int(KYCAP_CDECL* dpsim_initDepth_t)(void);

#ifdef __cplusplus
}
#endif

#endif
