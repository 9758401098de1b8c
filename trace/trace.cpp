#include "trace/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace kycap::trace {

namespace detail {
std::atomic<bool> active{false};
} // namespace detail

namespace {
// Where the lines go: written by start (host thread, no worker running), read by line.
bool toDebugger = false;
platform::FileHandle file = platform::kNoFile;
char target[520]; // the variable's value the output was opened for

constexpr std::size_t kLineBytes = 512;
} // namespace

void start() {
    char value[sizeof target];
    if (!platform::environmentValue(kVariable, value, sizeof value)) {
        detail::active.store(false);
        platform::closeFile(file); // a host that unset it between two sessions
        file = platform::kNoFile;
        target[0] = '\0';
        return;
    }
    if (detail::active.load() && std::strcmp(value, target) == 0)
        return; // as the last initialize left it: the same file goes on
    detail::active.store(false);
    platform::closeFile(file);
    file = platform::kNoFile;
    std::memcpy(target, value, sizeof target);
    toDebugger = std::strcmp(value, kDebuggerValue) == 0;
    if (!toDebugger) {
        file = platform::openFileForAppending(value);
        if (file == platform::kNoFile)
            return;
    }
    detail::active.store(true);
}

namespace {
void write(const platform::TimeOfDay& t, const char* format, std::va_list arguments) {
    char text[kLineBytes];
    int at = std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d kycapdp thread %u: ", t.hour,
                           t.minute, t.second, t.millisecond,
                           static_cast<unsigned>(platform::currentThreadId()));
    if (at < 0)
        return;
    constexpr int kRoom = static_cast<int>(kLineBytes) - 2; // the line's end and the NUL
    const int n =
        std::vsnprintf(text + at, static_cast<std::size_t>(kRoom - at), format, arguments);
    at = n < 0 ? at : (at + n < kRoom ? at + n : kRoom - 1);
    text[at++] = '\n';
    text[at] = '\0';
    if (toDebugger)
        platform::writeDebuggerOutput(text, static_cast<std::size_t>(at));
    else
        platform::appendToFile(file, text, static_cast<std::size_t>(at));
}
} // namespace

void line(const char* format, ...) {
    if (!on())
        return;
    std::va_list arguments;
    va_start(arguments, format);
    write(platform::timeOfDay(), format, arguments);
    va_end(arguments);
}

void lineAt(const platform::TimeOfDay& time, const char* format, ...) {
    if (!on())
        return;
    std::va_list arguments;
    va_start(arguments, format);
    write(time, format, arguments);
    va_end(arguments);
}

void searchStep(void*, const char* place, const char* verdict) {
    line("reader library search: %s: %s", place, verdict);
}

} // namespace kycap::trace
