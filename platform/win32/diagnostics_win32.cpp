// Windows backend of what the plugin's trace needs: the environment, an appended file, the
// debugger's output, the thread, the time of day, and a loaded module's path and version. All
// from KERNEL32, so that the plugin imports nothing more for a trace that is usually off.
#include "platform/platform.h"

#include <cstdio>
#include <windows.h>

namespace kycap::platform {

namespace {
void copyText(const char* from, std::size_t length, char* text, std::size_t size) {
    if (!text || size == 0)
        return;
    const std::size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(text, from, n);
    text[n] = '\0';
}
} // namespace

bool environmentValue(const char* name, char* value, std::size_t size) {
    if (!value || size == 0)
        return false;
    value[0] = '\0';
    char buffer[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer)
        return false;
    copyText(buffer, length, value, size);
    return true;
}

FileHandle openFileForAppending(const char* path) {
    // FILE_APPEND_DATA alone: every write goes to the end, whoever else appends meanwhile.
    const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(file);
}

void appendToFile(FileHandle file, const char* text, std::size_t length) {
    if (file == kNoFile)
        return;
    DWORD written = 0;
    WriteFile(reinterpret_cast<HANDLE>(file), text, static_cast<DWORD>(length), &written, nullptr);
}

void closeFile(FileHandle file) {
    if (file != kNoFile)
        CloseHandle(reinterpret_cast<HANDLE>(file));
}

void writeDebuggerOutput(const char* text, std::size_t) {
    OutputDebugStringA(text);
}

std::uint32_t currentThreadId() {
    return GetCurrentThreadId();
}

TimeOfDay timeOfDay() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return TimeOfDay{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

bool modulePath(Module module, char* text, std::size_t size) {
    char path[MAX_PATH];
    const DWORD length =
        module ? GetModuleFileNameA(static_cast<HMODULE>(module), path, MAX_PATH) : 0;
    copyText(path, length > 0 && length < MAX_PATH ? length : 0, text, size);
    return length > 0 && length < MAX_PATH;
}

// The version resource read in place (VS_VERSIONINFO: a header and the key "VS_VERSION_INFO",
// then VS_FIXEDFILEINFO on a 32-bit boundary), so that VERSION.dll is not needed.
bool moduleFileVersion(Module module, char* text, std::size_t size) {
    copyText("", 0, text, size);
    const HMODULE handle = static_cast<HMODULE>(module);
    const HRSRC resource =
        handle ? FindResourceA(handle, MAKEINTRESOURCEA(1), RT_VERSION) : nullptr;
    const HGLOBAL loaded = resource ? LoadResource(handle, resource) : nullptr;
    const auto* bytes = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
    const DWORD length = resource ? SizeofResource(handle, resource) : 0;
    constexpr DWORD kFixedAt = 40; // 6 bytes of header, 32 of key, 2 of padding
    if (!bytes || length < kFixedAt + sizeof(VS_FIXEDFILEINFO))
        return false;
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, bytes + kFixedAt, sizeof fixed);
    if (fixed.dwSignature != 0xFEEF04BDu)
        return false;
    char version[48];
    const int n = std::snprintf(
        version, sizeof version, "%u.%u.%u.%u", unsigned{HIWORD(fixed.dwFileVersionMS)},
        unsigned{LOWORD(fixed.dwFileVersionMS)}, unsigned{HIWORD(fixed.dwFileVersionLS)},
        unsigned{LOWORD(fixed.dwFileVersionLS)});
    copyText(version, n > 0 ? static_cast<std::size_t>(n) : 0, text, size);
    return n > 0;
}

} // namespace kycap::platform
