// A recording read from its file, in order (Windows: a UTF-8 path, any length of file).
#include <windows.h>

#include "os/text.h"
#include "os/win32/text.h"
#include "recording/stream.h"

namespace kycap::recording {

FileSource::~FileSource() {
    close();
}

void FileSource::close() {
    if (file_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(file_));
    file_ = -1;
}

bool FileSource::open(const std::string& path, std::string& error) {
    close();
    // Others may go on writing it (a recording that grows is read as far as it is whole).
    const HANDLE handle =
        CreateFileW(os::win32::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = os::systemMessage(GetLastError(), path);
        return false;
    }
    file_ = reinterpret_cast<std::intptr_t>(handle);
    // Only a file on a disk: a pipe or a device could feed a reader bytes without end.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        error = "it is not a regular file";
        close();
        return false;
    }
    return true;
}

std::size_t FileSource::read(std::uint8_t* to, std::size_t size) {
    std::size_t got = 0;
    while (file_ != -1 && got < size) {
        const std::size_t left = size - got;
        const DWORD ask = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(file_), to + got, ask, &n, nullptr) || n == 0)
            break; // the end, or a read that failed: either way no more bytes
        got += n;
    }
    return got;
}

} // namespace kycap::recording
