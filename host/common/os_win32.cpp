// Windows side of kycap's system services. Paths cross this file's boundary as UTF-8 and
// reach Windows as UTF-16 through the wide-character functions, so that a name outside the
// ANSI code page (Cyrillic on a Western system, say) works like any other.
#include "host/common/os_win32.h"

#include "host/common/bounded_read.h"
#include "host/common/os.h"
#include "host/common/pe.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <windows.h>

#include <shellapi.h>

#include "win32_helpers/win32_helpers.h"

namespace kycap::tool::os {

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

// The system's text, with its placeholders filled with the subject (or dropped).
std::string systemMessage(unsigned long code, const std::string& subject) {
    return win32::systemMessage(code, subject);
}

namespace {

BOOL WINAPI onConsoleControl(DWORD type) {
    return onConsoleEvent(type) ? TRUE : FALSE;
}

// The file of a failed load by name: the first folder of the plugin's own reader library
// search (platform::visitReaderSearch) that holds it.
std::wstring findOnSearchPath(const std::wstring& name) {
    if (name.find_first_of(L"\\/") != std::wstring::npos)
        return name;
    std::vector<std::wstring> folders;
    const auto add = [](const char* folder, void* list) {
        // The search's folders come from the system's ANSI functions. The folders added with
        // AddDllDirectory are not listed by the system.
        if (folder)
            static_cast<std::vector<std::wstring>*>(list)->push_back(win32::wideFromAnsi(folder));
        return false;
    };
    platform::visitReaderSearch(add, &folders);
    for (const std::wstring& folder : folders) {
        const std::wstring file = folder + L"\\" + name;
        const DWORD attributes = GetFileAttributesW(file.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return file;
    }
    return std::wstring();
}

// The machine a PE file is built for, from its COFF header; 0 when it is no PE file.
WORD fileMachine(const std::wstring& file) {
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    unsigned char header[4096];
    DWORD got = 0;
    const BOOL read = ReadFile(handle, header, sizeof header, &got, nullptr);
    CloseHandle(handle);
    return read ? tool::peMachine(header, got) : 0;
}

// The machine of the library that a load by name finds in the folders the host added with
// AddDllDirectory, which the system lists to no one; 0 when none is there. Mapped as data (no
// code runs, any machine loads so); the mapping begins with the file's first page.
WORD addedFolderMachine(const std::wstring& name) {
    const HMODULE data = LoadLibraryExW(name.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_SEARCH_USER_DIRS);
    if (!data)
        return 0;
    const auto* base = reinterpret_cast<const std::uint8_t*>(
        reinterpret_cast<std::uintptr_t>(data) & ~static_cast<std::uintptr_t>(3));
    const WORD machine = tool::peMachine(base, 4096);
    FreeLibrary(data);
    return machine;
}

std::string machineName(WORD machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64:
        return "a 64-bit (x64) library";
    case 0xAA64: // IMAGE_FILE_MACHINE_ARM64
        return "a 64-bit ARM library";
    case IMAGE_FILE_MACHINE_I386:
        return "a 32-bit library that Windows cannot load";
    default:
        return "not a library for this system";
    }
}

// What a file that is no Windows library is instead, from its size and first bytes.
std::string notALibrary(const std::wstring& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data) &&
        data.nFileSizeHigh == 0 && data.nFileSizeLow == 0)
        return "is empty (0 bytes), not a library";
    return "is not a Windows library";
}

std::string temporaryBeside(const std::string& path, unsigned counter) {
    const std::size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".kycap-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter) + ".tmp";
}

HANDLE createTemporary(const std::string& path, std::wstring& temporary) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = wide(temporaryBeside(path, counter++));
        const HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return handle;
    }
    return INVALID_HANDLE_VALUE;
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

bool setEnvironmentIfUnset(const char* name, const char* value) {
    if (GetEnvironmentVariableA(name, nullptr, 0) != 0)
        return false;
    // Both the C runtime's copy (getenv) and the process block (GetEnvironmentVariable), so a
    // library sees it whichever way it asks.
    const std::string assignment = std::string(name) + "=" + value;
    return _putenv(assignment.c_str()) == 0 && SetEnvironmentVariableA(name, value) != 0;
}

platform::Module loadModule(const std::string& path) {
    return LoadLibraryW(wide(path).c_str());
}

std::string lastLoadError(const std::string& name) {
    const DWORD code = GetLastError();
    std::string message = systemMessage(code, name);
    if (code != ERROR_BAD_EXE_FORMAT)
        return message;
    const std::wstring file = findOnSearchPath(wide(name));
    const std::size_t slash = name.find_last_of("\\/");
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (file.empty()) {
        const WORD added = slash == std::string::npos ? addedFolderMachine(wide(name)) : 0;
        if (added != 0)
            return message + "; the " + base +
                   " found first, in a folder the host added with AddDllDirectory (Windows "
                   "does not say which), is " +
                   machineName(added) + ": the plugin is 32-bit and needs the 32-bit " + base;
        return message + " (is it a 64-bit library? the plugin is 32-bit and needs the 32-bit one)";
    }
    const WORD machine = fileMachine(file);
    if (machine == 0)
        return message + "; " + utf8(file) + ", found first, " + notALibrary(file) +
               ": a damaged or unfinished copy? install the reader maker's runtime again";
    return message + "; " + utf8(file) + ", found first, is " + machineName(machine) +
           ": the plugin is 32-bit and needs the 32-bit " + base;
}

std::string modulePath(platform::Module module) {
    if (!module)
        return "";
    return win32::filledText([module](wchar_t* b, DWORD n) {
        return GetModuleFileNameW(static_cast<HMODULE>(module), b, n);
    });
}

std::string moduleFileVersion(const std::string& path) {
    return win32::fileVersion(wide(path));
}

FileRead readRegularFile(const std::string& path, std::uint64_t limit) {
    FileRead result;
    const std::wstring file = wide(path);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        result.outcome = FileRead::Outcome::NotRegular;
        result.detail = "a folder";
        return result;
    }
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result.detail = systemMessage(GetLastError());
        return result;
    }
    const DWORD type = GetFileType(handle);
    LARGE_INTEGER size{};
    if (type != FILE_TYPE_DISK) {
        result.outcome = FileRead::Outcome::NotRegular;
        result.detail = type == FILE_TYPE_PIPE ? "a pipe" : "a device";
    } else if (!GetFileSizeEx(handle, &size)) {
        result.outcome = FileRead::Outcome::ReadFailed;
        result.detail = systemMessage(GetLastError());
    } else if (static_cast<std::uint64_t>(size.QuadPart) > limit) {
        result.outcome = FileRead::Outcome::TooLarge;
        result.size = static_cast<std::uint64_t>(size.QuadPart);
    } else {
        readWithinLimit(
            result, static_cast<std::uint64_t>(size.QuadPart), limit,
            [handle](std::uint8_t* into, std::size_t want, std::size_t& got, std::string& error) {
                DWORD n = 0;
                const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(want, 1u << 30));
                if (!ReadFile(handle, into, asked, &n, nullptr)) {
                    error = systemMessage(GetLastError());
                    return false;
                }
                got = n;
                return true;
            });
    }
    CloseHandle(handle);
    return result;
}

bool sameFile(const std::string& a, const std::string& b) {
    const auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        // No access asked for: only the file's identity is read. Backup semantics let
        // folders be opened too.
        const HANDLE handle = CreateFileW(
            wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        const BOOL ok = GetFileInformationByHandle(handle, &info);
        CloseHandle(handle);
        return ok != FALSE;
    };
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    return identify(a, first) && identify(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

namespace {
// A temporary file beside path that holds all of bytes on the disk: 0 and its name, or the
// error that stopped it (and nothing left behind).
DWORD writeTemporary(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                     std::wstring& temporary) {
    const HANDLE handle = createTemporary(path, temporary);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    DWORD error = 0;
    while (size > 0 && error == 0) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
        if (!WriteFile(handle, bytes, chunk, &wrote, nullptr) || wrote == 0)
            error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        bytes += wrote;
        size -= wrote;
    }
    if (error == 0 && !FlushFileBuffers(handle))
        error = GetLastError();
    if (!CloseHandle(handle) && error == 0)
        error = GetLastError();
    if (error != 0)
        DeleteFileW(temporary.c_str());
    return error;
}
} // namespace

std::string replaceFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    std::wstring temporary;
    DWORD error = writeTemporary(path, bytes, size, temporary);
    if (error != 0)
        return systemMessage(error, path);
    if (MoveFileExW(temporary.c_str(), wide(path).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return "";
    error = GetLastError();
    DeleteFileW(temporary.c_str());
    return systemMessage(error, path);
}

NewFile createNewFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    NewFile result;
    std::wstring temporary;
    DWORD error = writeTemporary(path, bytes, size, temporary);
    // Without MOVEFILE_REPLACE_EXISTING the rename refuses a name that is taken, in one step.
    if (error == 0 && !MoveFileExW(temporary.c_str(), wide(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        DeleteFileW(temporary.c_str());
    }
    if (error == 0)
        result.outcome = NewFile::Outcome::Created;
    else if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        result.outcome = NewFile::Outcome::Exists;
    else
        result.reason = systemMessage(error, path);
    return result;
}

std::string pathLengthProblem(const std::string& path) {
    const std::wstring file = wide(path);
    std::size_t longest = 0;
    for (std::size_t start = 0; start <= file.size();) {
        const std::size_t end = std::min(file.find_first_of(L"\\/", start), file.size());
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    if (longest > 255)
        return "one of its names has " + std::to_string(longest) +
               " characters, more than the 255 Windows takes in one name; choose a shorter one";
    const DWORD full = GetFullPathNameW(file.c_str(), 0, nullptr, nullptr);
    // Without long paths switched on, Windows takes MAX_PATH characters with the final NUL;
    // a folder must leave room for an 8.3 name within that.
    if (full >= MAX_PATH - 12)
        return "the path is " + std::to_string(full > 0 ? full - 1 : file.size()) +
               " characters long in full, more than Windows takes where long paths are not "
               "switched on (" +
               std::to_string(MAX_PATH - 13) + " for a folder, " + std::to_string(MAX_PATH - 1) +
               " for a file); choose a shorter one";
    return "";
}

bool removeEmptyFolder(const std::string& folder) {
    const std::wstring path = wide(folder);
    if (RemoveDirectoryW(path.c_str())) // removes only an empty folder
        return true;
    // Past MAX_PATH only the \\?\ form of the full path reaches the folder.
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return false;
    std::wstring full(length, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (got == 0 || got >= length || full.rfind(L"\\\\", 0) == 0)
        return false;
    full.resize(got);
    return RemoveDirectoryW((L"\\\\?\\" + full).c_str()) != 0;
}

std::string probeFolderWritable(const std::string& folder) {
    std::wstring temporary;
    const HANDLE handle = createTemporary(folder + "\\probe", temporary);
    if (handle == INVALID_HANDLE_VALUE)
        return systemMessage(GetLastError());
    CloseHandle(handle);
    DeleteFileW(temporary.c_str());
    return "";
}

NewFile createEmptyFile(const std::string& path) {
    NewFile result;
    const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        result.outcome = NewFile::Outcome::Created;
    } else if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) {
        result.outcome = NewFile::Outcome::Exists;
    } else {
        result.reason = systemMessage(GetLastError());
    }
    return result;
}

ReaderChoice defaultReader() {
    return ReaderChoice::System;
}

} // namespace kycap::tool::os
