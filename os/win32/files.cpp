// Files on Windows. Paths cross this file's boundary as UTF-8 and
// reach Windows as UTF-16 through the wide-character functions, so that a name outside the
// ANSI code page (Cyrillic on a Western system, say) works like any other.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "os/bounded_read.h"
#include "os/os.h"
#include "os/text.h"
#include "os/win32/text.h"

namespace kycap::os {

using win32::wide;

namespace {

// Names the temporary in path's own folder, so that the later rename stays on one volume. The
// process id keeps processes apart, the counter the calls within one: "C:\out\a.png" in process 42
// with counter 0 gives "C:\out\.a.png.kycap-42-0.tmp". A path without a separator gives a name
// relative to the current folder.
std::string temporaryBeside(const std::string& path, unsigned counter) {
    const std::size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".kycap-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter) + ".tmp";
}

// Hands back the open handle, which the caller must close, and in temporary the name it needs for
// the rename or delete. After INVALID_HANDLE_VALUE the callers read GetLastError, so no call that
// changes it may come in between.
HANDLE createTemporary(const std::string& path, std::wstring& temporary) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = wide(temporaryBeside(path, counter++));
        const HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a taken name is worth another number, for instance one left by an earlier process
        // with the same id. Other errors, such as a missing folder, would only repeat, so they go
        // back at once.
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return handle;
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

FileRead readRegularFile(const std::string& path, std::uint64_t limit) {
    FileRead result;
    const std::wstring file = wide(path);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    // A folder is caught before the open, because CreateFileW without backup semantics refuses it
    // with an access error that hides the real reason. A path without attributes goes on, so that
    // the failed open supplies the message.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        result.outcome = FileRead::Outcome::NotRegular;
        result.detail = "a folder";
        return result;
    }
    // Full sharing lets the read work while another program has the file open for writing, and
    // does not block a rename or delete meanwhile.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result.detail = systemMessage(GetLastError());
        return result;
    }
    const DWORD type = GetFileType(handle);
    LARGE_INTEGER size{};
    // Device names and pipes open like files but have no file size to hold against the limit, so
    // the type is settled first.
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
        // The limit goes along with the measured size, since a file shared for writing can grow
        // after GetFileSizeEx. A file of exactly limit bytes still gets here.
        readWithinLimit(
            result, static_cast<std::uint64_t>(size.QuadPart), limit,
            [handle](std::uint8_t* into, std::size_t want, std::size_t& got, std::string& error) {
                DWORD n = 0;
                // ReadFile counts in a DWORD; the cap of 1 GiB keeps the cast lossless. At the end
                // of the file the call succeeds with got at 0.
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

// Compares the volume's serial number and both halves of the file index, so different spellings of
// a path, or two hard links, match. A path that cannot be opened gives false, even when a and b
// are equal.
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
DWORD attributesOf(const std::string& path) {
    return GetFileAttributesW(wide(path).c_str());
}
} // namespace

bool fileExists(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too; without the first test a
    // missing path would count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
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
    // Size 0 skips the loop and leaves an empty file, which is a valid result.
    while (size > 0 && error == 0) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
        // A write that succeeds with no bytes would loop forever, so it counts as a failure.
        // ERROR_WRITE_FAULT stands in where the system gives no code, because 0 means success to
        // the callers.
        if (!WriteFile(handle, bytes, chunk, &wrote, nullptr) || wrote == 0)
            error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        bytes += wrote;
        size -= wrote;
    }
    // Flushed before the caller renames, so that the final name is not given to data that is still
    // only in the cache.
    if (error == 0 && !FlushFileBuffers(handle))
        error = GetLastError();
    if (!CloseHandle(handle) && error == 0)
        error = GetLastError();
    // Comes after CloseHandle: the file was opened without sharing, so a delete would fail while
    // the handle is open.
    if (error != 0)
        DeleteFileW(temporary.c_str());
    return error;
}
} // namespace

// Returns "" on success, else the reason. The old file keeps its content until the rename, so a
// failed or interrupted write does not damage it.
std::string replaceFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    std::wstring temporary;
    DWORD error = writeTemporary(path, bytes, size, temporary);
    if (error != 0)
        return systemMessage(error, path);
    if (MoveFileExW(temporary.c_str(), wide(path).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return "";
    // Saved before DeleteFileW, which can overwrite the last error.
    error = GetLastError();
    DeleteFileW(temporary.c_str());
    return systemMessage(error, path);
}

// Writes the content in full under a temporary name first, so path never shows a half-written
// file. The reason is filled only for errors other than a taken name.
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
    // Measures each piece between separators: "ab\cde" gives 2, then 3. At the last piece the
    // search finds nothing and min puts end at the size; start then passes the size and ends the
    // loop.
    for (std::size_t start = 0; start <= file.size();) {
        const std::size_t end = std::min(file.find_first_of(L"\\/", start), file.size());
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    if (longest > 255)
        return "one of its names has " + std::to_string(longest) +
               " characters, more than the 255 Windows takes in one name; choose a shorter one";
    // Without a buffer the call answers the length it needs, final NUL included. A relative path
    // is thus measured with the current folder in front.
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
    // The prefix fits only a drive path: "C:\x" becomes "\\?\C:\x". One that already begins with
    // two backslashes, a network path or a prefixed one, is given up. An answer that no longer
    // fits means the full path grew between the two calls.
    if (got == 0 || got >= length || full.rfind(L"\\\\", 0) == 0)
        return false;
    full.resize(got);
    return RemoveDirectoryW((L"\\\\?\\" + full).c_str()) != 0;
}

// Really creates a file, since attributes do not tell what the access rights allow. For "C:\out"
// the trial is "C:\out\.probe.kycap-42-0.tmp", deleted again at once; "" means writable.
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
    // Made directly under its final name: with no content to write, there is no half-finished
    // state to hide. CREATE_NEW makes the test for a taken name and the creation one step.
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

// Sets file only on success; the caller then owns the handle and ends it with closeStreamFile. On
// failure error begins with the path.
bool createStreamFile(const std::string& path, std::intptr_t& file, std::string& error) {
    // Others may read it while it grows; CREATE_NEW never replaces a file.
    const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = path + (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                            ? " already exists"
                            : ": " + systemMessage(code, path));
        return false;
    }
    file = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

bool writeStreamFile(std::intptr_t file, const std::uint8_t* data, std::size_t size,
                     std::string& error) {
    const HANDLE handle = reinterpret_cast<HANDLE>(file);
    // WriteFile may take less than asked, so data and size move on by what was written. After a
    // failure the bytes already written stay in the file.
    while (size > 0) {
        const DWORD chunk = size < (1u << 30) ? static_cast<DWORD>(size) : (1u << 30);
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) {
            error = "cannot write the recording: " + systemMessage(GetLastError(), "the recording");
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

void closeStreamFile(std::intptr_t file) {
    // -1 is INVALID_HANDLE_VALUE as an integer and is passed over. The caller's copy of any other
    // value is dead after this call and must not be used or closed again.
    if (file != -1)
        CloseHandle(reinterpret_cast<HANDLE>(file));
}

} // namespace kycap::os
