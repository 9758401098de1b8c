// A host library by the native host's name whose registration export calls initialize on the
// plugin it is given, and finalize too when told so before the plugin loads; built into a
// folder of its own (bin/host-reentrant/) and loaded by path. The export runs inside the
// plugin module's attach (on Windows, under the loader lock), where a thread may be started but
// not joined.
#include <atomic>

#include "include/KyCaptureBase.h"
#include "platform/callconv.h"
#include "platform/platform.h"

#ifndef HOST_EXPORT
#define HOST_EXPORT KYCAP_EXPORT
#endif

namespace {
// Written by the thread loading the plugin, read by the probe after the load.
std::atomic<int> calls{0};
std::atomic<int> initializeAnswer{1};
std::atomic<int> finalizeAnswer{1};
std::atomic<bool> alsoFinalize{false};
std::atomic<StatusCallback> statusCallback{nullptr};
// Whether USER32 was loaded before and after initialize, inside the attach (never on Linux).
std::atomic<bool> user32Before{false};
std::atomic<bool> user32After{false};
} // namespace

// Exported as "_KyCapAddPlugin@4" on Windows (see host_reentrant.def) and "KyCapAddPlugin"
// elsewhere.
extern "C" HOST_EXPORT void KYCAP_STDCALL KyCapAddPlugin(KyCaptureBase* plugin) {
    calls.fetch_add(1);
    user32Before.store(kycap::platform::findLoadedModule("user32.dll") != nullptr);
    initializeAnswer.store(plugin->initialize(statusCallback.load()));
    user32After.store(kycap::platform::findLoadedModule("user32.dll") != nullptr);
    if (alsoFinalize.load())
        finalizeAnswer.store(plugin->finalize());
}

extern "C" HOST_EXPORT void hostReentrantSetUp(StatusCallback status, int finalizeToo) {
    statusCallback.store(status);
    alsoFinalize.store(finalizeToo != 0);
}

// Whether initialize, inside the attach, loaded USER32 (the system forbids loading a library
// under the loader lock).
extern "C" HOST_EXPORT int hostReentrantLoadedUser32() {
    return !user32Before.load() && user32After.load() ? 1 : 0;
}

extern "C" HOST_EXPORT void hostReentrantAnswers(int* callCount, int* initialize, int* finalize) {
    *callCount = calls.load();
    *initialize = initializeAnswer.load();
    *finalize = finalizeAnswer.load();
}
