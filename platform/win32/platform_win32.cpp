// Windows backend of the platform seam.
#include "platform/platform.h"

#include <atomic>
#include <windows.h>

namespace kycap::platform {

const char* const kHostLibraryNames[2] = {"halvirn.dll", "halvirnjava.dll"};
const char* const kRegistrationSymbol = "_KyCapAddPlugin@4";
const char* const kReaderLibraryName = "dpFpFns.dll";

namespace {
// Written by every thread that creates or closes an event; read by tests (Wine answers 0 to
// GetProcessHandleCount, so handles are counted here).
std::atomic<int> liveEvents{0};

// HANDLE values are 32 bits wide in a 32-bit process; keep the conversion in one place.
HANDLE toHandle(std::uint32_t value) {
    return reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(value));
}
std::uint32_t fromHandle(HANDLE handle) {
    return static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(handle));
}
static_assert(sizeof(HANDLE) == sizeof(std::uint32_t), "the plugin is a 32-bit module");

// Every kind of queued input and message except raw input: QS_KEY through QS_HOTKEY.
constexpr DWORD kWakeMask = 0xFF;
} // namespace

EventHandle createEvent() {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        return 0;
    liveEvents.fetch_add(1, std::memory_order_relaxed);
    return fromHandle(event);
}

void setEvent(EventHandle event) {
    if (event != 0)
        SetEvent(toHandle(event));
}

void closeEvent(EventHandle event) {
    if (event != 0 && CloseHandle(toHandle(event)))
        liveEvents.fetch_sub(1, std::memory_order_relaxed);
}

int liveEventCount() {
    return liveEvents.load(std::memory_order_relaxed);
}

int waitAny(const EventHandle* handles, int count, std::uint32_t timeoutMs) {
    if (count <= 0 || count > MAXIMUM_WAIT_OBJECTS - 1)
        return kWaitFailed;
    HANDLE list[MAXIMUM_WAIT_OBJECTS];
    for (int i = 0; i < count; ++i)
        list[i] = toHandle(handles[i]);
    const DWORD answer =
        MsgWaitForMultipleObjects(static_cast<DWORD>(count), list, FALSE, timeoutMs, kWakeMask);
    if (answer <= WAIT_OBJECT_0 + static_cast<DWORD>(count))
        return static_cast<int>(answer - WAIT_OBJECT_0);
    return answer == WAIT_TIMEOUT ? kWaitTimeout : kWaitFailed;
}

void sleepMs(std::uint32_t ms) {
    Sleep(ms);
}

std::uint32_t tickCount() {
    return GetTickCount();
}

Module loadLibrary(const char* fileName) {
    return fileName ? reinterpret_cast<Module>(LoadLibraryA(fileName)) : nullptr;
}

void freeLibrary(Module module) {
    if (module)
        FreeLibrary(static_cast<HMODULE>(module));
}

Module findLoadedModule(const char* fileName) {
    return fileName ? reinterpret_cast<Module>(GetModuleHandleA(fileName)) : nullptr;
}

Symbol findSymbol(Module module, const char* name) {
    if (!module || !name)
        return nullptr;
    FARPROC address = GetProcAddress(static_cast<HMODULE>(module), name);
    Symbol symbol;
    static_assert(sizeof symbol == sizeof address, "one size of code address");
    std::memcpy(&symbol, &address, sizeof symbol);
    return symbol;
}

} // namespace kycap::platform
