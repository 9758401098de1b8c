// A host library by the native host's name whose registration export calls initialize on the
// plugin it is given, and finalize too when told so before the plugin loads; built into a
// folder of its own (bin/host-reentrant/) and loaded by path. The export runs inside the
// plugin module's attach (on Windows, under the loader lock), where a thread may be started but
// not joined.
#include <atomic>

#include "include/KyCaptureBase.h"
#include "platform/callconv.h"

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
} // namespace

// Exported as "_KyCapAddPlugin@4" on Windows (see host_reentrant.def) and "KyCapAddPlugin"
// elsewhere.
extern "C" HOST_EXPORT void KYCAP_STDCALL KyCapAddPlugin(KyCaptureBase* plugin) {
    calls.fetch_add(1);
    initializeAnswer.store(plugin->initialize(statusCallback.load()));
    if (alsoFinalize.load())
        finalizeAnswer.store(plugin->finalize());
}

extern "C" HOST_EXPORT void hostReentrantSetUp(StatusCallback status, int finalizeToo) {
    statusCallback.store(status);
    alsoFinalize.store(finalizeToo != 0);
}

extern "C" HOST_EXPORT void hostReentrantAnswers(int* callCount, int* initialize, int* finalize) {
    *callCount = calls.load();
    *initialize = initializeAnswer.load();
    *finalize = finalizeAnswer.load();
}
