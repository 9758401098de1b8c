// The plugin's opt-in trace: what it decides, one line each, with the time of day to the
// millisecond and the thread, for a diagnosis inside an integrator's own application. Off
// unless KYCAP_TRACE is set when initialize runs; off, it costs a flag test where a line would
// be written, and opens, writes and allocates nothing. It never holds image bytes, nor
// anything else of the person at the reader.
#ifndef KYCAP_TRACE_H
#define KYCAP_TRACE_H

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace kycap::trace {

// The variable, and the value that sends the lines to the system's debugger output
// (OutputDebugStringA; standard error on Linux). Any other value is a file, appended to.
constexpr const char* kVariable = "KYCAP_TRACE";
constexpr const char* kDebuggerValue = "debug";

// Reads the variable and starts or stops the trace to match: initialize calls it on the host
// thread, while no worker of the plugin runs, so no line is being written meanwhile. A file
// that cannot be opened leaves the trace off; nothing here fails initialize.
void start();

namespace detail {
extern std::atomic<bool> active;
} // namespace detail

inline bool on() {
    return detail::active.load(std::memory_order_relaxed);
}

// One line, printf's way, with its time and thread; cut to 512 bytes in all. Any thread.
void line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One line as line() writes it, stamped with a time taken earlier.
void lineAt(const platform::TimeOfDay& time, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The reader-library calls of the worker, each with its answer. Those of a connection attempt
// (between beginAttempt and endAttempt) are held, at most kAttemptCalls of them, and written
// when it ends, unless it went exactly as the one before: a reader that is not plugged in fails
// ten times a second, and the trace says how many attempts went alike instead. Worker thread
// only; off, each is a flag test.
constexpr int kAttemptCalls = 16;
void beginAttempt();
// detail: a printf format with one unsigned long, for what the call wrote (", %lu devices"),
// or null.
void call(const char* function, std::uint32_t status, const char* detail = nullptr,
          unsigned long value = 0);
void endAttempt(bool connected);

// A step of the reader library search, for platform::ReaderSearchOptions::report.
void searchStep(void* context, const char* place, const char* verdict);

} // namespace kycap::trace

#endif
