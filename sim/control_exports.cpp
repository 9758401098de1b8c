// The control API (sim/dpsim.h), __cdecl in every variant of the library.
#include <type_traits>

#include <cstring>
#include <string>

#include "os/text.h"
#include "sim/dpsim.h"
#include "sim/replay.h"
#include "sim/sim_device.h"

using dpsim::SimDevice;

namespace {
// No exception may cross into the caller (C, or C++ with a runtime of its own). Only a refused
// allocation can throw here (placing a generated finger, reset); the call then does nothing
// and answers 0 (or null).
template <typename Call> auto guarded(Call call) noexcept -> decltype(call()) {
    using Result = decltype(call());
    // guarded is noexcept, so an exception that got past this handler would end the whole process
    // through std::terminate instead of reaching the caller.
    try {
        return call();
    } catch (...) {
        // Result{} is 0 for the integer results and null for the pointer ones. A void call has no
        // value to build, so the branch is compiled out for it and control simply runs off the
        // end.
        if constexpr (!std::is_void_v<Result>)
            return Result{};
    }
}
} // namespace

extern "C" {

// The instance is fetched inside the lambda, here and in the functions below, so that an exception
// thrown by instance() itself is caught by guarded as well.
DPSIM_EXPORT void KYCAP_CDECL dpsim_reset(void) {
    guarded([&] { SimDevice::instance().reset(); });
}
// C callers pass an int, so any nonzero value plugs the reader: 1 and -1 both become true.
DPSIM_EXPORT void KYCAP_CDECL dpsim_setPlugged(int plugged) {
    guarded([&] { SimDevice::instance().setPlugged(plugged != 0); });
}
DPSIM_EXPORT void KYCAP_CDECL dpsim_setDeviceCount(uint32_t count) {
    guarded([&] { SimDevice::instance().setDeviceCount(count); });
}
// Null is passed on, not refused, because it is a valid request: it asks for a generated or
// replayed frame.
DPSIM_EXPORT void KYCAP_CDECL dpsim_placeFinger(const uint8_t* frame) {
    guarded([&] { SimDevice::instance().placeFinger(frame); });
}
DPSIM_EXPORT void KYCAP_CDECL dpsim_liftFinger(void) {
    guarded([&] { SimDevice::instance().liftFinger(); });
}
// The conditional makes the lambda's result an int, which is also what guarded then answers on
// failure: a call that threw reads as 0, the same as a signal that reached nobody.
DPSIM_EXPORT int KYCAP_CDECL dpsim_signalSlot(int slot) {
    return guarded([&] { return SimDevice::instance().signalSlot(slot) ? 1 : 0; });
}
DPSIM_EXPORT void KYCAP_CDECL dpsim_failFunction(const char* name, uint32_t status, int32_t count) {
    guarded([&] { SimDevice::instance().failFunction(name, status, count); });
}
// The length is signed and 64 bits wide so that -1 can mean "no override" beside the full range of
// 32-bit lengths. setBufferSize relies on the same.
DPSIM_EXPORT void KYCAP_CDECL dpsim_setAcquiredLength(int64_t length) {
    guarded([&] { SimDevice::instance().setAcquiredLength(length); });
}
DPSIM_EXPORT void KYCAP_CDECL dpsim_setBufferSize(int64_t size) {
    guarded([&] { SimDevice::instance().setBufferSize(size); });
}
DPSIM_EXPORT int KYCAP_CDECL dpsim_logCount(void) {
    return guarded([&] { return SimDevice::instance().logCount(); });
}
DPSIM_EXPORT const char* KYCAP_CDECL dpsim_logName(int index) {
    return guarded([&] { return SimDevice::instance().logName(index); });
}
DPSIM_EXPORT uint64_t KYCAP_CDECL dpsim_logArg(int index, int arg) {
    return guarded([&] { return SimDevice::instance().logArg(index, arg); });
}
DPSIM_EXPORT void KYCAP_CDECL dpsim_clearLog(void) {
    guarded([&] { SimDevice::instance().clearLog(); });
}
// An array parameter is really a plain pointer, so the 7 only tells callers how much room to
// provide; the compiler does not check it. The same holds for the 5 in dpsim_monitoredEvents.
DPSIM_EXPORT int KYCAP_CDECL dpsim_displayGeometry(uint32_t words[7]) {
    return guarded([&] { return SimDevice::instance().displayGeometry(words) ? 1 : 0; });
}
DPSIM_EXPORT const uint8_t* KYCAP_CDECL dpsim_fetchDisplayBuffer(void) {
    return guarded([&] { return SimDevice::instance().fetchDisplayBuffer(); });
}
DPSIM_EXPORT uint64_t KYCAP_CDECL dpsim_framesDelivered(void) {
    return guarded([&] { return SimDevice::instance().framesDelivered(); });
}
DPSIM_EXPORT int KYCAP_CDECL dpsim_openContexts(void) {
    return guarded([&] { return SimDevice::instance().openContexts(); });
}
// The device's value is passed on as it is, not reduced to 0 or 1 as in dpsim_signalSlot, so
// callers should test for nonzero.
DPSIM_EXPORT int KYCAP_CDECL dpsim_monitoring(void) {
    return guarded([&] { return SimDevice::instance().monitoringContexts(); });
}
DPSIM_EXPORT int KYCAP_CDECL dpsim_initDepth(void) {
    return guarded([&] { return SimDevice::instance().initDepth(); });
}
DPSIM_EXPORT uint32_t KYCAP_CDECL dpsim_logStatus(int index) {
    return guarded([&] { return SimDevice::instance().logStatus(index); });
}
DPSIM_EXPORT uint64_t KYCAP_CDECL dpsim_logDropped(void) {
    return guarded([&] { return SimDevice::instance().logDropped(); });
}
DPSIM_EXPORT int KYCAP_CDECL dpsim_monitoredEvents(uint32_t slots[5]) {
    return guarded([&] { return SimDevice::instance().monitoredEvents(slots) ? 1 : 0; });
}
DPSIM_EXPORT uint64_t KYCAP_CDECL dpsim_signalCount(int slot) {
    return guarded([&] { return SimDevice::instance().signalCount(slot); });
}
DPSIM_EXPORT void KYCAP_CDECL dpsim_setSeed(uint32_t seed) {
    guarded([&] { SimDevice::instance().setSeed(seed); });
}
DPSIM_EXPORT void KYCAP_CDECL dpsim_setAutoCycle(uint32_t periodMs) {
    guarded([&] { SimDevice::instance().setDemoCycle(periodMs); });
}
DPSIM_EXPORT void KYCAP_CDECL dpsim_setProfile(int profile) {
    guarded([&] {
        // Mapping the numbers by hand keeps the values C callers pass independent of the order of
        // the Profile enum. There is no final else: a call with 2 leaves the current profile in
        // force.
        if (profile == DPSIM_PROFILE_STANDARD)
            SimDevice::instance().setProfile(dpsim::Profile::standard);
        else if (profile == DPSIM_PROFILE_REALISTIC)
            SimDevice::instance().setProfile(dpsim::Profile::realistic);
    });
}
// This is the reverse of the mapping in dpsim_setProfile. Whatever is not realistic reads as
// standard, so a further profile needs a branch in both functions.
DPSIM_EXPORT int KYCAP_CDECL dpsim_profile(void) {
    return guarded([&] {
        return SimDevice::instance().profile() == dpsim::Profile::realistic
                   ? DPSIM_PROFILE_REALISTIC
                   : DPSIM_PROFILE_STANDARD;
    });
}
DPSIM_EXPORT int KYCAP_CDECL dpsim_setFrameFolder(const char* folder) {
    // The cast sits inside the lambda so that guarded deduces int, the declared result, whatever
    // integer type the setter answers.
    return guarded([&] { return static_cast<int>(SimDevice::instance().setFrameFolder(folder)); });
}
DPSIM_EXPORT uint64_t KYCAP_CDECL dpsim_displayFramesDrawn(void) {
    return guarded([&] { return SimDevice::instance().displayFramesDrawn(); });
}
DPSIM_EXPORT int KYCAP_CDECL dpsim_messageWindowOpen(void) {
    return guarded([&] { return SimDevice::instance().messageWindowOpen() ? 1 : 0; });
}
DPSIM_EXPORT uint64_t KYCAP_CDECL dpsim_windowMessages(void) {
    return guarded([&] { return SimDevice::instance().windowMessages(); });
}

DPSIM_EXPORT int KYCAP_CDECL dpsim_replayStart(const uint8_t* data, uint32_t size, char* error,
                                               uint32_t errorSize) {
    return guarded([&] {
        std::string why;
        if (data && dpsim::Replay::instance().start(data, size, why))
            return 1;
        kycap::os::copyText(data ? why : "no recording given", error, errorSize);
        return 0;
    });
}
DPSIM_EXPORT int KYCAP_CDECL dpsim_replayStartFile(const char* path, char* error,
                                                   uint32_t errorSize) {
    return guarded([&] {
        std::string why;
        if (path && dpsim::Replay::instance().startFile(path, why))
            return 1;
        kycap::os::copyText(path ? why : "no recording given", error, errorSize);
        return 0;
    });
}
DPSIM_EXPORT void KYCAP_CDECL dpsim_replayStop(void) {
    guarded([&] { dpsim::Replay::instance().stop(); });
}
DPSIM_EXPORT int32_t KYCAP_CDECL dpsim_replayDivergence(char* text, uint32_t size) {
    return guarded([&] {
        std::string line;
        const int32_t record = dpsim::Replay::instance().divergence(line);
        kycap::os::copyText(line, text, size);
        return record;
    });
}
DPSIM_EXPORT int32_t KYCAP_CDECL dpsim_replayPosition(void) {
    return guarded([&] { return dpsim::Replay::instance().position(); });
}

} // extern "C"

// Each function of the list is exported here, with exactly the type its typedef gives callers.
#define DPSIM_CHECK_TYPE(result, name, parameters)                                                 \
    static_assert(std::is_same_v<decltype(&dpsim_##name), dpsim_##name##_t>,                       \
                  "dpsim_" #name " differs from its entry in DPSIM_CONTROL_FUNCTIONS");
// This expands to one static_assert per list entry and has to follow the definitions, since
// decltype needs each name declared. An entry without a function above, or with another result or
// parameter type, therefore stops the build.
DPSIM_CONTROL_FUNCTIONS(DPSIM_CHECK_TYPE)
#undef DPSIM_CHECK_TYPE
