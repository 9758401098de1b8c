// The stand-in host library: plays the fingerprint SDK's host library in tests. It exports
// the registration function and records every plugin registered with it.
#include <atomic>
#include <cstdint>

#include "include/KyCaptureBase.h"
#include "platform/callconv.h"

// The module-definition file names the exports on Windows.
#ifndef HALVIRN_EXPORT
#define HALVIRN_EXPORT KYCAP_EXPORT
#endif

namespace {
constexpr int kMaxRecords = 16;
// Written by the registering thread (the one loading a plugin), read by tests afterwards.
KyCaptureBase* records[kMaxRecords];
std::atomic<int> recordCount{0};
} // namespace

// Exported as "_KyCapAddPlugin@4" on Windows (see halvirn.def) and "KyCapAddPlugin" elsewhere.
extern "C" HALVIRN_EXPORT void KYCAP_STDCALL KyCapAddPlugin(KyCaptureBase* plugin) {
    const int index = recordCount.load();
    if (index < kMaxRecords) {
        records[index] = plugin;
        recordCount.store(index + 1);
    }
}

// For tests: how many plugins were registered, and the pointer of each.
extern "C" HALVIRN_EXPORT int halvirnRegisteredCount() {
    return recordCount.load();
}
extern "C" HALVIRN_EXPORT KyCaptureBase* halvirnRegistered(int index) {
    return index >= 0 && index < recordCount.load() ? records[index] : nullptr;
}
extern "C" HALVIRN_EXPORT void halvirnReset() {
    recordCount.store(0);
}
