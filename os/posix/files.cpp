// Files on Linux.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/bounded_read.h"
#include "os/os.h"
#include "os/text.h"

namespace kycap::os {

namespace {

std::string reason(int error) {
    return systemMessage(static_cast<unsigned long>(error));
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Writes all of bytes, however the system splits the writes.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            return false;
        }
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// A new file beside path, named so that it is hidden and cannot clash with another kycap's.
int createTemporary(const std::string& path, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder + "." + name + ".kycap-" + std::to_string(getpid()) + "-" +
                    std::to_string(counter++) + ".tmp";
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

std::string systemMessage(unsigned long code, const std::string&) {
    return std::strerror(static_cast<int>(code));
}

FileRead readRegularFile(const std::string& path, std::uint64_t limit) {
    FileRead result;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.detail = reason(errno);
        return result;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        result.outcome = FileRead::Outcome::ReadFailed;
        result.detail = reason(errno);
    } else if (!S_ISREG(status.st_mode)) {
        result.outcome = FileRead::Outcome::NotRegular;
        result.detail = kindOf(status.st_mode);
    } else if (static_cast<std::uint64_t>(status.st_size) > limit) {
        result.outcome = FileRead::Outcome::TooLarge;
        result.size = static_cast<std::uint64_t>(status.st_size);
    } else {
        readWithinLimit(
            result, static_cast<std::uint64_t>(status.st_size), limit,
            [fd](std::uint8_t* into, std::size_t want, std::size_t& got, std::string& error) {
                ssize_t n;
                do
                    n = read(fd, into, want);
                while (n < 0 && errno == EINTR);
                if (n < 0) {
                    error = reason(errno);
                    return false;
                }
                got = static_cast<std::size_t>(n);
                return true;
            });
    }
    close(fd);
    return result;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool fileExists(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

bool folderExists(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

namespace {
// A temporary file beside path that holds all of bytes on the disk; "" and its name, or the
// reason it could not be made (and nothing left behind).
std::string writeTemporary(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                           std::string& temporary) {
    const int fd = createTemporary(path, temporary);
    if (fd < 0)
        return reason(errno);
    bool ok = writeAll(fd, bytes, size) && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok)
        return "";
    unlink(temporary.c_str());
    return reason(error);
}
} // namespace

std::string replaceFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    std::string temporary;
    const std::string problem = writeTemporary(path, bytes, size, temporary);
    if (!problem.empty())
        return problem;
    if (rename(temporary.c_str(), path.c_str()) == 0)
        return "";
    const int error = errno;
    unlink(temporary.c_str());
    return reason(error);
}

NewFile createNewFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    NewFile result;
    std::string temporary;
    result.reason = writeTemporary(path, bytes, size, temporary);
    if (!result.reason.empty())
        return result;
    // link() refuses an existing target, so of several writers exactly one gets the name.
    int error = link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK) {
        // A file system without hard links (FAT, some network shares): the name is claimed by
        // an exclusive create, and the complete file renamed over that claim.
        const int claim = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = claim < 0 ? errno : 0;
        if (claim >= 0) {
            close(claim);
            if (rename(temporary.c_str(), path.c_str()) != 0) {
                error = errno;
                unlink(path.c_str());
            }
        }
    }
    unlink(temporary.c_str()); // after a link, path keeps the data
    if (error == 0)
        result.outcome = NewFile::Outcome::Created;
    else if (error == EEXIST)
        result.outcome = NewFile::Outcome::Exists;
    else
        result.reason = reason(error);
    return result;
}

std::string pathLengthProblem(const std::string& path) {
    // The longest name in path, and its length in all as the system sees it (from the root).
    std::size_t longest = 0;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    std::size_t total = path.size();
    if (path.empty() || path[0] != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here))
            total += std::strlen(here) + 1;
    }
    if (longest > NAME_MAX)
        return "one of its names has " + std::to_string(longest) + " bytes, more than the " +
               std::to_string(NAME_MAX) + " this system takes in one name; choose a shorter one";
    if (total >= PATH_MAX)
        return "the path is " + std::to_string(total) +
               " bytes long from the root, more than the " + std::to_string(PATH_MAX - 1) +
               " this system takes; choose a shorter one";
    return "";
}

bool removeEmptyFolder(const std::string& folder) {
    return rmdir(folder.c_str()) == 0;
}

std::string probeFolderWritable(const std::string& folder) {
    std::string temporary;
    const int fd = createTemporary(folder + "/probe", temporary);
    if (fd < 0)
        return reason(errno);
    close(fd);
    unlink(temporary.c_str());
    return "";
}

NewFile createEmptyFile(const std::string& path) {
    NewFile result;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        close(fd);
        result.outcome = NewFile::Outcome::Created;
    } else if (errno == EEXIST) {
        result.outcome = NewFile::Outcome::Exists;
    } else {
        result.reason = reason(errno);
    }
    return result;
}

bool createStreamFile(const std::string& path, std::intptr_t& file, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + (errno == EEXIST ? " already exists" : ": " + reason(errno));
        return false;
    }
    file = fd;
    return true;
}

bool writeStreamFile(std::intptr_t file, const std::uint8_t* data, std::size_t size,
                     std::string& error) {
    if (writeAll(static_cast<int>(file), data, size))
        return true;
    error = "cannot write the recording: " + reason(errno);
    return false;
}

void closeStreamFile(std::intptr_t file) {
    if (file >= 0)
        ::close(static_cast<int>(file));
}

} // namespace kycap::os
