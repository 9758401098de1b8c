// The process on Windows: its command line and console, its folder, the console's stop
// requests, a word to the user, the environment.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include <shellapi.h>

#include "os/os.h"
#include "os/win32.h"
#include "os/win32/text.h"

namespace kycap::os {

using win32::utf8;
using win32::wide;

namespace {

// Written by the console control handler's thread, read by the main thread's capture loop.
std::atomic<StopReason> stopReason{StopReason::None};

// How long the handler holds up the end Windows imposes after a close, logoff or shutdown
// event, so that the main thread can stop the capture and finalise the plugin; Windows gives
// a console close about five seconds in all.
constexpr DWORD kCloseGraceMs = 4000;

} // namespace

namespace {

BOOL WINAPI onConsoleControl(DWORD type) {
    return onConsoleEvent(type) ? TRUE : FALSE;
}

} // namespace

std::vector<std::string> arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wideArgs = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wideArgs)
        return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(utf8(wideArgs[i], wcslen(wideArgs[i])));
    LocalFree(wideArgs);
    return args;
}

// The console's code page outlives the process, so the one it had is put back at exit.
void useUtf8Console() {
    static UINT previous = 0;
    previous = GetConsoleOutputCP();
    if (previous == 0 || previous == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
        return;
    std::atexit([] { SetConsoleOutputCP(previous); });
}

std::string executableFolder() {
    const std::string file =
        win32::filledText([](wchar_t* b, DWORD n) { return GetModuleFileNameW(nullptr, b, n); });
    const std::size_t slash = file.find_last_of("\\/");
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

namespace {
bool writeLine(HANDLE handle, const std::string& text) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    const std::string line = text + "\r\n";
    DWORD wrote = 0;
    return WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr) &&
           wrote == line.size();
}
} // namespace

void tellUser(const std::string& title, const std::string& text) {
    if (writeLine(GetStdHandle(STD_ERROR_HANDLE), title + ": " + text))
        return;
    if (MessageBoxW(nullptr, wide(text).c_str(), wide(title).c_str(), MB_OK | MB_ICONERROR) != 0)
        return;
    // No desktop to show a box on (a service, a session without a display).
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    writeLine(console, title + ": " + text);
    if (console != INVALID_HANDLE_VALUE)
        CloseHandle(console);
}

bool onConsoleEvent(unsigned long type) {
    StopReason reason = StopReason::Interrupt;
    if (type == CTRL_CLOSE_EVENT)
        reason = StopReason::ConsoleClosed;
    else if (type == CTRL_LOGOFF_EVENT)
        reason = StopReason::Logoff;
    else if (type == CTRL_SHUTDOWN_EVENT)
        reason = StopReason::Shutdown;
    else if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return false;
    StopReason none = StopReason::None;
    const bool first = stopReason.compare_exchange_strong(none, reason);
    if (reason == StopReason::Interrupt && !first) {
        // A second Ctrl-C ends the process here. Left to the default handler it ends with
        // Windows' own code (and under Wine with 0, as if the capture had succeeded), and
        // without a word.
        static const char said[] = "kycap: stopped at once by a second Ctrl-C; the plugin was "
                                   "not finalised, the images saved so far stay\r\n";
        DWORD wrote = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), said, sizeof said - 1, &wrote, nullptr);
        TerminateProcess(GetCurrentProcess(), none == StopReason::Interrupt ? 130 : 143);
    }
    if (reason == StopReason::Interrupt)
        return true;
    // Windows ends the process once this returns. The main thread, which sees the reason
    // within one poll, ends it sooner by returning from main.
    Sleep(kCloseGraceMs);
    return true;
}

void installStopHandler() {
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopReason stopRequested() {
    return stopReason.load();
}

bool systemHasReaders() {
    return true;
}

} // namespace kycap::os
