// Control API of the recording proxy, exported beside its FT_ functions (__cdecl in every
// build). kycap record and the tests load the proxy by full path before the plugin loads the
// reader library by its base name, so that the plugin gets the proxy; they then start a
// recording (dprec_open: streamed to a file as it happens; dprec_begin: kept in memory), run
// the plugin, and end the recording (dprec_close; dprec_end and dprec_take).
#ifndef KYCAP_DPREC_H
#define KYCAP_DPREC_H

#include <stdint.h>

#include "platform/callconv.h"

#ifdef __cplusplus
extern "C" {
#endif

// Variable naming the real reader library by full path (a folder or a relative path is
// refused, and dprec_library says so); when unset the proxy searches for it as the system
// would for the plugin, skipping itself.
#define DPREC_REAL_READER_VARIABLE "KYCAP_REAL_READER"

// Recording inside any application: with this variable set to a file name (or a folder, which
// gets a recording.kycaprec inside) when the plugin first calls the proxy, the proxy records
// the application's session itself, as dprec_open would, to that name or the next free one
// of its series; the recording ends when the proxy is unloaded (the plugin's finalize) or the
// process ends. Unset, the proxy only forwards. A recording started through dprec_open or
// dprec_begin comes first: the variable is then not looked at.
#define DPREC_RECORD_VARIABLE "KYCAP_RECORD"
// "1" with DPREC_RECORD_VARIABLE: synthetic frames in place of the acquired ones
// (DPREC_NO_IMAGES).
#define DPREC_RECORD_NO_IMAGES_VARIABLE "KYCAP_RECORD_NO_IMAGES"

// Names the real reader library by full path, in place of the variable and the search, and
// loads it. Only before the first FT_ call and dprec_begin; answers 1 when it loaded.
typedef int(KYCAP_CDECL* dprec_useLibrary_t)(const char* path);

// What every FT_ function answers while the proxy has no real library to forward to.
#define DPREC_STATUS_NO_REAL_LIBRARY 0xE0000F00u
// What an FT_ function answers when the proxy could not make the call at all (no memory for
// its record); the real library was not called.
#define DPREC_STATUS_PROXY_FAILED 0xE0000F01u

// dprec_begin flags.
#define DPREC_NO_IMAGES 1u /* the file gets synthetic frames in place of the acquired ones */

// Loads the real reader library (if not yet loaded) and starts a recording kept in memory. `tool`
// and `plugin` name the recording tool and the plugin with their versions, for the file's header.
// Answers 1, or 0 when the real library cannot be loaded (dprec_library says why) or a
// recording is already running.
typedef int(KYCAP_CDECL* dprec_begin_t)(uint32_t flags, const char* tool, const char* plugin);
// Ends dprec_begin's recording and completes the file's bytes (docs/recording-format.md),
// kept until dprec_take; answers how many there are, or -1 when no such recording runs. The
// caller writes the file. The whole file stays in memory until then (frames compressed), and
// nothing of it survives the process: dprec_open is the way for sessions of any length. A
// recording that ran out of memory for a record is abandoned, and this answers -1 for it too.
typedef int64_t(KYCAP_CDECL* dprec_end_t)(void);
// Copies the bytes dprec_end made into `out` when `size` is at least their number, forgets
// them, and answers that number; answers -1 (and keeps them) when they do not fit.
typedef int64_t(KYCAP_CDECL* dprec_take_t)(uint8_t* out, uint64_t size);
// The real library's full path (answers 1), or why it could not be loaded (answers 0).
typedef int(KYCAP_CDECL* dprec_library_t)(char* text, uint32_t size);

// Starts a recording streamed to a new file at `path` (UTF-8): each record's block is written
// to the file as it comes, so that a process killed at any moment leaves a file that reads up
// to its last whole block (as cut short), and the proxy holds one record at a time whatever
// the session's length. The file must not exist: it is created new, never overwritten (an
// existing one is refused, "already exists"), and the prologue and header are written at
// once. It is started whether or not the real library loads: a session without it is
// recorded too, every call answering DPREC_STATUS_NO_REAL_LIBRARY (dprec_library says why).
// Answers 1, or 0 with the reason in `error` (a recording runs, the file cannot be made).
typedef int(KYCAP_CDECL* dprec_open_t)(const char* path, uint32_t flags, const char* tool,
                                       const char* plugin, char* error, uint32_t errorSize);
// Ends dprec_open's recording: writes the end block, closes the file and answers the number
// of records written (what the end block counts). -1 when no such recording runs; -2 when it
// stopped early (a write failed, no memory for a record), with the reason and the record it
// stopped after in `error`: the file is then closed without its end block and reads as cut
// short after that record.
typedef int64_t(KYCAP_CDECL* dprec_close_t)(char* error, uint32_t errorSize);
// Records written so far by the running recording (either kind), -1 when none runs.
typedef int64_t(KYCAP_CDECL* dprec_records_t)(void);

#ifdef __cplusplus
}
#endif

#endif
