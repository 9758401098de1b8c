// A recording read from its file, in order (POSIX).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recording/stream.h"

namespace kycap::recording {

FileSource::~FileSource() {
    close();
}

void FileSource::close() {
    if (file_ >= 0)
        ::close(static_cast<int>(file_));
    file_ = -1;
}

bool FileSource::open(const std::string& path, std::string& error) {
    close();
    // Not blocking at the open: a FIFO would wait there for a writer. Only a regular file is
    // read, so that a device or a pipe never feeds a reader bytes without end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    file_ = fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "it is not a regular file";
        close();
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

std::size_t FileSource::read(std::uint8_t* to, std::size_t size) {
    std::size_t got = 0;
    while (file_ >= 0 && got < size) {
        const ssize_t n = ::read(static_cast<int>(file_), to + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the end, or a read that failed: either way no more bytes
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace kycap::recording
