// The recording proxy's system services on Windows.
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "recording/proxy/system.h"
#include "win32_helpers/win32_helpers.h"

namespace kycap::recording::proxy {

namespace {
// Paths are UTF-8 in the proxy and UTF-16 for the system: the ANSI functions would lose
// every character outside the user's code page.
using win32::wide;

// The system's words for the last error; a placeholder in them names subject.
std::string lastError(const std::string& subject) {
    // Call this directly after the failed call, since another system call may replace the thread's
    // error code.
    return win32::systemMessage(GetLastError(), subject);
}

// Makes a path absolute against the current directory, for sameFile. The work is on the text
// alone, without looking for the file, and a path that cannot be expanded comes back as given.
std::string fullPath(const std::string& path) {
    const std::wstring w = wide(path);
    const std::string full = win32::filledText(
        [&](wchar_t* b, DWORD n) { return GetFullPathNameW(w.c_str(), n, b, nullptr); });
    return full.empty() ? path : full;
}

DWORD attributesOf(const std::string& path) {
    return GetFileAttributesW(wide(path).c_str());
}

} // namespace

std::string environmentVariable(const char* name) {
    const std::wstring w = wide(name);
    return win32::filledText(
        [&](wchar_t* b, DWORD n) { return GetEnvironmentVariableW(w.c_str(), b, n); });
}

std::string ownPath() {
    HMODULE self = nullptr;
    // With FROM_ADDRESS the second argument is an address inside the wanted module, not a name.
    // UNCHANGED_REFCOUNT takes no reference, so no FreeLibrary is owed. A failure must return
    // here, because a null module would make GetModuleFileNameW name the host program.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ownPath), &self))
        return "";
    return win32::filledText([&](wchar_t* b, DWORD n) { return GetModuleFileNameW(self, b, n); });
}

bool sameFile(const std::string& a, const std::string& b) {
    // Both paths are made absolute first and compared without regard to case, so a relative
    // spelling matches the full one.
    return lstrcmpiW(wide(fullPath(a)).c_str(), wide(fullPath(b)).c_str()) == 0;
}

bool fileExists(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    // The failure value has all bits set, the directory bit included, so it must be ruled out
    // before any flag is tested; folderExists depends on the same order.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // Both separators count as an ending, so "C:/a/" and "b" give "C:/a/b", while "C:\a" and "b"
    // give "C:\a\b". Testing the last byte is sound in UTF-8, where no byte of a multibyte
    // character equals a slash.
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder + name;
    return folder + "\\" + name;
}

std::string searchFolderPath(const char* folder) {
    // The conversion goes through UTF-16; the other functions here would misread ANSI bytes
    // outside ASCII as UTF-8.
    return win32::utf8(win32::wideFromAnsi(folder));
}

platform::Module loadByPath(const std::string& path, std::string& error) {
    // The altered search order is defined for backslashes only.
    std::string native = path;
    for (char& c : native)
        c = c == '/' ? '\\' : c;
    // The altered order searches the library's own folder in place of the program's for its
    // dependencies. It requires an absolute path.
    HMODULE module = LoadLibraryExW(wide(native).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        error = lastError(native);
    return module;
}

bool createFile(const std::string& path, std::intptr_t& file, std::string& error) {
    // Others may read it while it grows; CREATE_NEW never replaces a file.
    const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, which is -1, so a test for null would
    // miss it. On failure `file` keeps its former value.
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = path + (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                            ? " already exists"
                            : ": " + lastError(path));
        return false;
    }
    file = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

bool writeFile(std::intptr_t file, const std::uint8_t* data, std::size_t size, std::string& error) {
    const HANDLE handle = reinterpret_cast<HANDLE>(file);
    while (size > 0) {
        // WriteFile counts in 32 bits, so larger sizes go in pieces of at most 1 GiB: 2.5 GiB
        // becomes 1, 1 and 0.5. The loop advances by what was really written, and a write of
        // nothing counts as failure so that it ends.
        const DWORD chunk = size < (1u << 30) ? static_cast<DWORD>(size) : (1u << 30);
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) {
            error = "cannot write the recording: " + lastError("the recording");
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

void closeFile(std::intptr_t file) {
    // -1 is INVALID_HANDLE_VALUE, the mark of a file that was never opened.
    if (file != -1)
        CloseHandle(reinterpret_cast<HANDLE>(file));
}

std::string fileVersion(const std::string& path) {
    return win32::fileVersion(wide(path));
}

std::string processFileName() {
    const std::string full =
        win32::filledText([](wchar_t* b, DWORD n) { return GetModuleFileNameW(nullptr, b, n); });
    return full.substr(full.find_last_of("\\/") + 1);
}

std::string loadedModuleVersion(const char* fileName) {
    const HMODULE module = GetModuleHandleW(wide(fileName).c_str());
    if (!module)
        return "";
    const std::string path =
        win32::filledText([&](wchar_t* b, DWORD n) { return GetModuleFileNameW(module, b, n); });
    return path.empty() ? "" : fileVersion(path);
}

std::string systemDescription() {
    // GetVersionEx answers what the manifest allows; ntdll's RtlGetVersion tells the truth.
    using RtlGetVersion_t = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    // The structure's size must be set before the call, which uses it to tell which form of the
    // structure it was given.
    info.dwOSVersionInfoSize = sizeof info;
    // ntdll is mapped into every Windows process, so its handle can be looked up without loading
    // it or releasing it afterwards.
    const auto rtlGetVersion = platform::symbolAs<RtlGetVersion_t>(
        platform::findSymbol(GetModuleHandleA("ntdll.dll"), "RtlGetVersion"));
    std::string text = "Windows";
    // RtlGetVersion answers an NTSTATUS, where 0 is success. Otherwise the text stays "Windows"
    // with no number.
    if (rtlGetVersion && rtlGetVersion(&info) == 0)
        text += " " + std::to_string(info.dwMajorVersion) + "." +
                std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
    SYSTEM_INFO system{};
    // The native variant reports the machine's processor even to a 32-bit process on 64-bit
    // Windows, where GetSystemInfo would answer x86.
    GetNativeSystemInfo(&system);
    text += system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? " (x64, 32-bit process)"
                                                                          : " (x86)";
    // Wine's ntdll exports this name and that of Windows does not, so its presence alone decides.
    if (platform::findSymbol(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        text += ", under Wine";
    return text;
}

std::string processorDescription() {
    char name[256] = {};
    // The size is in bytes and leaves out the last one, which stays zero and ends the string.
    DWORD size = sizeof name - 1;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                     "ProcessorNameString", RRF_RT_REG_SZ, nullptr, name, &size) == ERROR_SUCCESS)
        return name;
    return "unknown processor";
}

} // namespace kycap::recording::proxy
