// Windows side of kycap's system services.
#include "host/kycap_os.h"

#include <atomic>
#include <cstdlib>
#include <vector>
#include <windows.h>

namespace kycap::tool::os {

namespace {
// Windows runs the console handler on a thread of its own, so the flag is shared between threads.
std::atomic<bool> stopFlag{false};

// exchange returns the earlier value: the first press finds false and is reported as handled, the
// second finds true and is passed on. Other events, such as closing the console, are passed on
// without setting the flag.
BOOL WINAPI onConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    // The second press falls through to the default handler, which ends the process.
    return stopFlag.exchange(true) ? FALSE : TRUE;
}
} // namespace

std::string executableFolder() {
    char path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that does not fit is cut and the buffer size is returned, so a length equal to the
    // size means a truncated path, not a full one.
    if (length == 0 || length >= sizeof path)
        return ".";
    const std::string file(path, length);
    const std::size_t slash = file.find_last_of("\\/");
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

void installStopHandler() {
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool stopRequested() {
    return stopFlag.load();
}

bool setEnvironmentIfUnset(const char* name, const char* value) {
    // Without a buffer the call returns the size needed, including the terminating zero. An empty
    // value therefore gives 1 and counts as set; only a variable that does not exist gives 0.
    if (GetEnvironmentVariableA(name, nullptr, 0) != 0)
        return false;
    // Both the C runtime's copy (getenv) and the process block (GetEnvironmentVariable), so a
    // library sees it whichever way it asks.
    const std::string assignment = std::string(name) + "=" + value;
    return _putenv(assignment.c_str()) == 0 && SetEnvironmentVariableA(name, value) != 0;
}

std::string lastLoadError() {
    // Must stay the first call, since the calls below can overwrite the thread's last error.
    const DWORD code = GetLastError();
    char* text = nullptr;
    // The system allocates the text itself, hence the cast pointer to a pointer and the LocalFree
    // afterwards. Inserts such as %1 are left as they are because no arguments are supplied for
    // them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length && text ? std::string(text, length) : std::string();
    if (text)
        LocalFree(text);
    // System messages end in a full stop and a line break. Trimming them lets the text sit inside
    // a longer sentence, and lets the hint below follow on the same line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (code == ERROR_BAD_EXE_FORMAT)
        message += " (is it a 64-bit library? the plugin is 32-bit and needs the 32-bit one)";
    return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

std::string modulePath(void* module) {
    char path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module), path, sizeof path);
    // For a null module the system would name the running executable, so the module itself is
    // tested too.
    return module && length > 0 && length < sizeof path ? std::string(path, length) : "";
}

std::string moduleFileVersion(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0)
        return "";
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data()))
        return "";
    // Will point into block rather than to a copy, so block has to outlive its use.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
        length < sizeof *fixed)
        return "";
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
}

ReaderChoice defaultReader() {
    return ReaderChoice::System;
}

} // namespace kycap::tool::os
