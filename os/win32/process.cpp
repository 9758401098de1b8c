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

std::string executableFileName() {
    const std::string file =
        win32::filledText([](wchar_t* b, DWORD n) { return GetModuleFileNameW(nullptr, b, n); });
    return file.substr(file.find_last_of("\\/") + 1);
}

namespace {
bool writeText(HANDLE handle, const std::string& text) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    // Lines end as the console and Windows' editors expect them.
    std::string lines;
    for (const char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    if (lines.empty() || lines.back() != '\n')
        lines += "\r\n";
    DWORD wrote = 0;
    return WriteFile(handle, lines.data(), static_cast<DWORD>(lines.size()), &wrote, nullptr) &&
           wrote == lines.size();
}

bool writeToParentConsole(const std::string& text) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    const bool wrote = writeText(console, text);
    if (console != INVALID_HANDLE_VALUE)
        CloseHandle(console);
    FreeConsole();
    return wrote;
}
// Text laid out for an 80-column console, for a message box, which wraps lines itself: each
// paragraph, and each "  --option" item with its indented continuation lines, on one line,
// and the gap before an item's text a colon.
std::string forMessageBox(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    bool joinable = false; // the last line written may take the next one
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const bool item = line.rfind("  -", 0) == 0;
        if (line.empty()) {
            if (!out.empty() && out.back() != '\n')
                out += '\n';
            out += '\n';
            joinable = false;
            continue;
        }
        if (item) {
            // "  --zoom 1|2           screen pixels ...": the column's gap as a colon.
            line.erase(0, 2);
            const std::size_t gap = line.find("  ");
            if (gap != std::string::npos)
                line.replace(gap, line.find_first_not_of(' ', gap) - gap, ": ");
        }
        if (joinable && !item) {
            out += ' ';
            out += line.substr(line.find_first_not_of(' '));
        } else {
            if (!out.empty() && out.back() != '\n')
                out += '\n';
            out += line;
        }
        joinable = true;
    }
    return out;
}
} // namespace

void tellUser(const std::string& title, const std::string& text, Telling kind) {
    // Help is the answer asked for, so it goes where a program's output goes; a complaint
    // goes where errors go, with the program's name in front as kycap's have.
    const bool help = kind == Telling::Help;
    const std::string line = help ? text : title + ": " + text;
    if (writeText(GetStdHandle(help ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), line))
        return;
    // Started from a console without redirection: a windowed program has no standard
    // handles then, but the console that started it is where the user is looking.
    if (writeToParentConsole(line))
        return;
    MessageBoxW(nullptr, wide(forMessageBox(text)).c_str(), wide(title).c_str(),
                MB_OK | (help ? MB_ICONINFORMATION : MB_ICONERROR));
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
