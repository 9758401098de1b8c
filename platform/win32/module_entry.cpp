// Module attach hook for Windows. The C runtime's DLL entry constructs the module's static
// objects before it calls DllMain, so the plugin table exists when onModuleAttach runs.
#include "platform/platform.h"

#include <windows.h>

// A detach with a null reserved argument comes from FreeLibrary; at the process's exit it is
// non-null, and other threads may have been ended anywhere, so nothing is released then.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH)
        kycap::platform::onModuleAttach();
    else if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        kycap::platform::onModuleUnload();
    return TRUE;
}
