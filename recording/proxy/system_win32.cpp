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

// A drive letter with its separator, or a UNC or root-relative path, as the plugin's search
// takes them.
bool isFullPath(const std::string& folder) {
    if (folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/'))
        return true;
    return folder.size() >= 2 && (folder[0] == '\\' || folder[0] == '/') &&
           (folder[1] == '\\' || folder[1] == '/');
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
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

// The plugin's search for the reader library (platform::loadReaderLibrary): the application's
// folder, the system folder, the Windows folder, then the full paths on PATH. Never the
// current folder, nor a relative PATH entry (a folder below it), unless one of the others
// names it: a dpFpFns.dll planted wherever the tool happens to run is not recorded from.
std::vector<std::string> librarySearchFolders() {
    std::vector<std::string> folders;
    char buffer[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (n > 0 && n < sizeof buffer)
        folders.push_back(folderOf(std::string(buffer, n)));
    n = GetSystemDirectoryA(buffer, sizeof buffer);
    if (n > 0 && n < sizeof buffer)
        folders.emplace_back(buffer, n);
    n = GetWindowsDirectoryA(buffer, sizeof buffer);
    if (n > 0 && n < sizeof buffer)
        folders.emplace_back(buffer, n);
    if (const char* path = std::getenv("PATH")) {
        std::string list = path;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = list.find(';', start);
            std::string folder =
                list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
                folder = folder.substr(1, folder.size() - 2);
            if (isFullPath(folder))
                folders.push_back(folder);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return folders;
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
