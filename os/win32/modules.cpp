// Modules on Windows: loading by a UTF-8 path, why a load failed (a library of the wrong
// machine found first on the search path, named with where it is), a module's file and version.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "os/os.h"
#include "os/pe.h"
#include "os/text.h"
#include "os/win32/text.h"

namespace kycap::os {

using win32::utf8;
using win32::wide;

namespace {

// "1.2.3.4" from the file's version resource; "" when it has none.
std::string fileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return "";
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        return "";
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
        length < sizeof *fixed)
        return "";
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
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
    return read ? peMachine(header, got) : 0;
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
    const WORD machine = peMachine(base, 4096);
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

} // namespace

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

platform::Module loadBesideItsLibraries(const std::string& path, std::string& error) {
    // The altered search order is defined for backslashes only.
    std::string native = path;
    for (char& c : native)
        c = c == '/' ? '\\' : c;
    HMODULE module = LoadLibraryExW(wide(native).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        error = systemMessage(GetLastError(), native);
    return module;
}

std::string ownModulePath() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ownModulePath), &self))
        return "";
    return win32::filledText([&](wchar_t* b, DWORD n) { return GetModuleFileNameW(self, b, n); });
}

std::string searchFolderPath(const char* folder) {
    return utf8(win32::wideFromAnsi(folder));
}

std::string moduleFileVersion(const std::string& path) {
    return fileVersion(wide(path));
}

} // namespace kycap::os
