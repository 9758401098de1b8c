// Module attach hook for Windows. The C runtime's DLL entry constructs the module's static
// objects before it calls DllMain, so the plugin table exists when onModuleAttach runs.
#include "platform/platform.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        kycap::platform::onModuleAttach();
    return TRUE;
}
