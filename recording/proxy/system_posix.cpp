// The recording proxy's system services on Linux.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "recording/proxy/system.h"

namespace kycap::recording::proxy {

// getenv answers null for an unset variable, and a std::string must not be built from null; an
// unset variable and an empty one therefore look alike to the caller.
std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string ownPath() {
    // dladdr finds the loaded object that contains this function's address, so the answer is the
    // proxy's own library and not the program that loaded it.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ownPath), &info) || !info.dli_fname)
        return "";
    return info.dli_fname;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    // Device and inode together identify a file, so symbolic and hard links to it match however
    // the paths are spelled. If either path cannot be read, the answer is false.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool fileExists(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

bool folderExists(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

bool createFile(const std::string& path, std::intptr_t& file, std::string& error) {
    // O_EXCL makes the existence check and the creation one step, so an earlier recording is never
    // overwritten. O_CLOEXEC keeps the descriptor out of programs the host process starts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + (errno == EEXIST ? " already exists" : ": " + std::string(strerror(errno)));
        return false;
    }
    file = fd;
    return true;
}

bool writeFile(std::intptr_t file, const std::uint8_t* data, std::size_t size, std::string& error) {
    // write may take less than it was given: of 10000 bytes it may take 4096, and the next turn
    // offers the remaining 5904. An interrupted call is simply repeated, and a result of 0 ends
    // the loop as a failure, so it cannot spin.
    while (size > 0) {
        const ssize_t n = ::write(static_cast<int>(file), data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = std::string("cannot write the recording: ") + strerror(errno);
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void closeFile(std::intptr_t file) {
    if (file >= 0)
        ::close(static_cast<int>(file));
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // An empty folder gives the bare name; adding a slash would turn it into a path from the root.
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string searchFolderPath(const char* folder) {
    return folder;
}

platform::Module loadByPath(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, instead of at a
    // later call. RTLD_LOCAL keeps the library's symbols from resolving references in libraries
    // loaded afterwards.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        error = why ? why : "dlopen failed";
    }
    return module;
}

std::string fileVersion(const std::string&) {
    return ""; // ELF libraries carry no version resource
}

std::string processFileName() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    const std::string full(path, static_cast<std::size_t>(length));
    return full.substr(full.find_last_of('/') + 1);
}

std::string loadedModuleVersion(const char*) {
    return ""; // ELF libraries carry no version resource
}

std::string systemDescription() {
    utsname u{};
    if (uname(&u) != 0)
        return "Linux";
    return std::string(u.sysname) + " " + u.release + " (" + u.machine + ")";
}

std::string processorDescription() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // The first matching line is enough: the file repeats its block for each logical
        // processor.
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos)
                return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    return "unknown processor";
}

} // namespace kycap::recording::proxy
