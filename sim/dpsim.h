// Control API of the simulated reader library, exported beside its FT_ functions. Tests and
// tools load the library, look these up by name (they are __cdecl in every build) and drive
// the simulated device with them. Every function is safe on any thread and deterministic:
// nothing happens on the device thread that a call did not ask for, unless the automatic
// demo cycle is switched on (DPSIM_AUTO_MS). The realistic profile adds threads of its own (a
// live view, a poster of window messages), as a real driver has. The simulator's README,
// sim/README.md (in the release archive simulator/dpsim.md, beside this header), has the rest.
#ifndef KYCAP_DPSIM_H
#define KYCAP_DPSIM_H

#include <stdint.h>

#include "platform/callconv.h"

#ifdef __cplusplus
extern "C" {
#endif

// The control functions, each written once with what it does: X(result, name, parameters)
// stands for `result dpsim_<name> parameters`, exported by that name, and gives callers the type
// dpsim_<name>_t (below). Adding a function here adds its typedef, its type check in the
// library and the tests' binding; only its body in sim/control_exports.cpp is left to write.
#define DPSIM_CONTROL_FUNCTIONS(X)                                                                 \
    /* Back to the start state: one reader plugged, device count 1, no faults, no overrides, an    \
       empty call log, no finger (a blank frame), counters at 0, no display link, seed and demo    \
       cycle as the environment says. Contexts still open stay open, and so do FT_init calls not   \
       yet matched and the monitoring of the contexts that monitor. */                             \
    X(void, reset, (void))                                                                         \
    /* Plug (1) or pull (0) the reader. Pulled: FT_getNumDevices reports 0,                        \
       FT_getConnectedDeviceInfo and FT_connectDevice fail, monitoring signals stop. A connection  \
       made before a pull stays dead after the reader is plugged again, as a real reader's would:  \
       the context must reconnect. */                                                              \
    X(void, setPlugged, (int plugged))                                                             \
    /* What FT_getNumDevices reports while plugged (default 1). */                                 \
    X(void, setDeviceCount, (uint32_t count))                                                      \
    /* A finger on the reader with this raw 384 x 289 frame (null: a generated fingerprint, the    \
       n-th null placement since reset drawn from the seed and n). Signals slot 0 (finger placed), \
       then slot 1 (image ready); FT_acquireImage delivers the frame. Signals reach the events     \
       before the call returns; without a monitored context they are dropped. */                   \
    X(void, placeFinger, (const uint8_t* frame))                                                   \
    /* Signals slot 2 (finger lifted). */                                                          \
    X(void, liftFinger, (void))                                                                    \
    /* Signals one monitoring slot (0 to 3) of the monitored context, if any. Answers 1 if         \
       signalled. */                                                                               \
    X(int, signalSlot, (int slot))                                                                 \
    /* Makes function `name` (for example "FT_acquireImage") answer `status` for its next `count`  \
       calls; count -1: always; count 0: clears the fault. */                                      \
    X(void, failFunction, (const char* name, uint32_t status, int32_t count))                      \
    /* Overrides the length FT_acquireImage reports (-1: the natural one). */                      \
    X(void, setAcquiredLength, (int64_t length))                                                   \
    /* Overrides the acquisition buffer size in the device record (-1: the natural one). */        \
    X(void, setBufferSize, (int64_t size))                                                         \
    /* The ordered log of FT_ calls received: count, the function name of entry i, and its         \
       argument k (0 to 5) as the integer or address value passed (0 past the last argument). */   \
    X(int, logCount, (void))                                                                       \
    X(const char*, logName, (int index))                                                           \
    X(uint64_t, logArg, (int index, int arg))                                                      \
    X(void, clearLog, (void))                                                                      \
    /* The last display link FT_setupUIlink accepted: copies its seven geometry words (bytes 12    \
       to 39 on 32-bit Windows) and answers 1, or answers 0 when there is none. */                 \
    X(int, displayGeometry, (uint32_t words[7]))                                                   \
    /* Calls the accepted link's bufferCallback with the context it was given and answers the      \
       result. */                                                                                  \
    X(const uint8_t*, fetchDisplayBuffer, (void))                                                  \
    /* Counters: frames delivered by FT_acquireImage, contexts open, whether monitoring is         \
       running, and calls of FT_init not yet matched by FT_terminate. */                           \
    X(uint64_t, framesDelivered, (void))                                                           \
    X(int, openContexts, (void))                                                                   \
    X(int, monitoring, (void))                                                                     \
    X(int, initDepth, (void))                                                                      \
    /* ---- Additions for tests ---- */                                                            \
    /* The status that the call of log entry i answered. */                                        \
    X(uint32_t, logStatus, (int index))                                                            \
    /* Entries dropped from the front of the call log since it was last cleared (the log keeps     \
       the newest DPSIM_LOG_CAPACITY entries; index 0 is the oldest one kept). */                  \
    X(uint64_t, logDropped, (void))                                                                \
    /* Copies the five handle values that the monitored context was given at                       \
       FT_startMonitoringDevice and answers 1, or answers 0 when no context is monitored. */       \
    X(int, monitoredEvents, (uint32_t slots[5]))                                                   \
    /* Signals that reached at least one event on slot 0 to 3 since reset. */                      \
    X(uint64_t, signalCount, (int slot))                                                           \
    /* Seed of the generated frames (default: DPSIM_SEED, else 1). Restarts the placement          \
       count. */                                                                                   \
    X(void, setSeed, (uint32_t seed))                                                              \
    /* Period of the automatic demo cycle in ms, 0 to stop it (default: DPSIM_AUTO_MS, else 0). */ \
    X(void, setAutoCycle, (uint32_t periodMs))                                                     \
    /* ---- The realistic profile and frames from files (the README) ---- */                       \
    /* The profile: DPSIM_PROFILE_STANDARD (the default) or DPSIM_PROFILE_REALISTIC, which         \
       behaves more like the family's real driver: 290 sensor rows per acquisition (a leading      \
       row, then the frame; DPSIM_SENSOR_ROW_BYTES reported and asked for as the acquisition       \
       buffer size), a live view thread drawing every frame into the display buffer it fetched     \
       through the link, a device-change window on the thread that connects (Windows) with         \
       messages posted to it, and slot 3 signalled when the reader is pulled. Other values are     \
       ignored. Default: DPSIM_PROFILE ("realistic" or "standard"); reset goes back to it. */      \
    X(void, setProfile, (int profile))                                                             \
    X(int, profile, (void))                                                                        \
    /* Frames replayed from the *.png and *.raw files of a folder (a UTF-8 path, as the            \
       variable's value is), in name order, for the fingers that dpsim_placeFinger(null) and the   \
       demo cycle place (384 wide, 290 or 289 rows, grey; a 290-row file carries its leading       \
       row). Answers how many files were found; null, "" or a folder without frame files:          \
       generated frames again. Default: DPSIM_FRAMES; reset goes back to it. */                    \
    X(int, setFrameFolder, (const char* folder))                                                   \
    /* Pictures the live view has drawn into display buffers since the library was loaded. */      \
    X(uint64_t, displayFramesDrawn, (void))                                                        \
    /* Whether the device-change window is open (always 0 off Windows), and how many of the        \
       messages posted to it its thread has dispatched since the library was loaded. */            \
    X(int, messageWindowOpen, (void))                                                              \
    X(uint64_t, windowMessages, (void))                                                            \
    /* ---- Replay of a recording (docs/recording-format.md) ---- */                               \
    /* Starts replay mode with a recording (the file's bytes): from now on the FT_ functions       \
       answer as the recording says, and the monitoring events and display-link callbacks come     \
       at the recorded times, until replayStop. Answers 1, or 0 with the reason (which names the   \
       byte offset) in `error` when the recording does not parse. The simulated device is left     \
       alone meanwhile; dpsim_reset does not end a replay. */                                      \
    X(int, replayStart, (const uint8_t* data, uint32_t size, char* error, uint32_t errorSize))     \
    /* The same from the recording's file (`path` in UTF-8), which is checked                      \
       whole first and then read as the replay goes: a replay of any length holds a few records    \
       and frames ahead, not the file. */                                                          \
    X(int, replayStartFile, (const char* path, char* error, uint32_t errorSize))                   \
    X(void, replayStop, (void))                                                                    \
    /* 0 while every call has followed the recording. After the first call that did not, the       \
       number (from 1) of the record it met, and in `text` a line saying which call diverged from  \
       which record; every FT_ call answers DPSIM_STATUS_REPLAY_DIVERGED from then on. */          \
    X(int32_t, replayDivergence, (char* text, uint32_t size))                                      \
    /* Records before the next one a call will be matched against (all of them once the session    \
       has been replayed to its end), or -1 when no replay runs. */                                \
    X(int32_t, replayPosition, (void))

// dpsim_reset_t, ...: the type of each control function.
#define DPSIM_CONTROL_TYPE(result, name, parameters)                                               \
    typedef result(KYCAP_CDECL* dpsim_##name##_t) parameters;
DPSIM_CONTROL_FUNCTIONS(DPSIM_CONTROL_TYPE)
#undef DPSIM_CONTROL_TYPE

// The profiles of dpsim_setProfile.
#define DPSIM_PROFILE_STANDARD 0
#define DPSIM_PROFILE_REALISTIC 1
// The realistic profile's acquired length and acquisition buffer size: 290 rows of 384 bytes.
#define DPSIM_SENSOR_ROW_BYTES 111360u

// Call log capacity in entries.
#define DPSIM_LOG_CAPACITY 100000

// Statuses the simulated FT_ functions answer besides 0 and injected ones. A failing call
// writes nothing through the pointers it was given.
#define DPSIM_STATUS_INVALID_ARGUMENT 0xE0000001u /* null pointer, wrong mode or count */
#define DPSIM_STATUS_NOT_INITIALISED 0xE0000002u  /* no FT_init in force */
#define DPSIM_STATUS_BAD_CONTEXT 0xE0000003u      /* not a context this library handed out */
#define DPSIM_STATUS_NOT_CONNECTED 0xE0000004u    /* context without a device connection */
#define DPSIM_STATUS_NO_DEVICE 0xE0000005u        /* unplugged, replugged since, or unknown id */
#define DPSIM_STATUS_BUFFER_TOO_SMALL 0xE0000006u /* acquisition buffer below the frame length */
#define DPSIM_STATUS_WRONG_GEOMETRY 0xE0000007u   /* display link with other geometry words */
#define DPSIM_STATUS_NO_RESOURCES 0xE0000008u     /* 64 contexts open, or no memory or thread */
#define DPSIM_STATUS_REPLAY_DIVERGED 0xE0000009u  /* replay: the calls left the recording */

#ifdef __cplusplus
}
#endif

#endif
