// The trace of the worker's reader-library calls, connection attempts held until they end.
#include <cstdio>

#include "trace/trace.h"

namespace kycap::trace {

namespace {
struct Call {
    const char* function;
    std::uint32_t status;
    const char* detail;
    unsigned long value;
    platform::TimeOfDay time;
};
bool same(const Call& a, const Call& b) {
    return a.function == b.function && a.status == b.status && a.value == b.value;
}

// The worker's alone (one worker per process: the plugin has one object).
Call held[kAttemptCalls];
int heldCount = 0;
bool inAttempt = false;
Call last[kAttemptCalls]; // the calls of the attempt written last
int lastCount = -1;       // -1: none written yet
unsigned long alike = 0;  // attempts since then that went as it did

// Status 0 and small counts in decimal; the library's error codes (0xE...) as they are listed.
void writeCall(const Call& c) {
    char answer[16];
    std::snprintf(answer, sizeof answer, c.status < 0x10000u ? "%lu" : "0x%08lX",
                  static_cast<unsigned long>(c.status));
    char detail[64] = "";
    if (c.detail && c.status == 0)
        std::snprintf(detail, sizeof detail, c.detail, c.value);
    lineAt(c.time, "%s -> %s%s", c.function, answer, detail);
}

void sayAlike() {
    if (alike > 0)
        line("(%lu connection attempt%s went as the one above)", alike, alike == 1 ? "" : "s");
    alike = 0;
}
} // namespace

void beginAttempt() {
    if (!on())
        return;
    inAttempt = true;
    heldCount = 0;
}

void call(const char* function, std::uint32_t status, const char* detail, unsigned long value) {
    if (!on())
        return;
    const Call c{function, status, detail, value, platform::timeOfDay()};
    if (!inAttempt) {
        writeCall(c);
        return;
    }
    if (heldCount < kAttemptCalls)
        held[heldCount++] = c;
}

void endAttempt(bool connected) {
    if (!on() || !inAttempt)
        return;
    inAttempt = false;
    bool repeat = !connected && heldCount == lastCount;
    for (int i = 0; repeat && i < heldCount; ++i)
        repeat = same(held[i], last[i]);
    if (repeat) {
        // About once a minute at the pace of failed attempts, so the trace shows the loop alive.
        if (++alike % 600 == 0)
            line("(%lu connection attempts so far went as the one above)", alike);
        return;
    }
    sayAlike();
    if (heldCount > 0)
        lineAt(held[0].time, "connection attempt:");
    else
        line("connection attempt:");
    for (int i = 0; i < heldCount; ++i) {
        writeCall(held[i]);
        last[i] = held[i];
    }
    lastCount = heldCount;
    line("connection attempt %s",
         connected ? "connected the reader" : "failed; the next in 100 ms");
    if (connected)
        lastCount = -1; // after a connection, the next failure is news
}

} // namespace kycap::trace
