// The recording proxy's system services on Windows.
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "recording/proxy/system.h"
#include "win32_helpers/win32_helpers.h"

namespace kycap::recording::proxy {

namespace {
std::string lastError() {
    return win32::systemMessage(GetLastError());
}

std::string fullPath(const std::string& path) {
    char buffer[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : path;
}
} // namespace

std::string ownPath() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ownPath), &self))
        return "";
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(self, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : "";
}

bool sameFile(const std::string& a, const std::string& b) {
    return lstrcmpiA(fullPath(a).c_str(), fullPath(b).c_str()) == 0;
}

bool fileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder + name;
    return folder + "\\" + name;
}

platform::Module loadByPath(const std::string& path, std::string& error) {
    // The altered search order is defined for backslashes only.
    std::string native = path;
    for (char& c : native)
        c = c == '/' ? '\\' : c;
    HMODULE module = LoadLibraryExA(native.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        error = lastError();
    return module;
}

std::string fileVersion(const std::string& path) {
    return win32::fileVersion(win32::wideFromAnsi(path));
}

std::string systemDescription() {
    // GetVersionEx answers what the manifest allows; ntdll's RtlGetVersion tells the truth.
    using RtlGetVersion_t = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const auto rtlGetVersion = platform::symbolAs<RtlGetVersion_t>(
        platform::findSymbol(GetModuleHandleA("ntdll.dll"), "RtlGetVersion"));
    std::string text = "Windows";
    if (rtlGetVersion && rtlGetVersion(&info) == 0)
        text += " " + std::to_string(info.dwMajorVersion) + "." +
                std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    text += system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? " (x64, 32-bit process)"
                                                                          : " (x86)";
    if (platform::findSymbol(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        text += ", under Wine";
    return text;
}

std::string processorDescription() {
    char name[256] = {};
    DWORD size = sizeof name - 1;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                     "ProcessorNameString", RRF_RT_REG_SZ, nullptr, name, &size) == ERROR_SUCCESS)
        return name;
    return "unknown processor";
}

} // namespace kycap::recording::proxy
