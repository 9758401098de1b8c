// Linux backend of what the plugin's trace needs: the environment, an appended file, standard
// error in place of a debugger's output, the thread, the time of day, and a loaded module's
// path.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kycap::platform {

namespace {
void copyText(const char* from, std::size_t length, char* text, std::size_t size) {
    if (!text || size == 0)
        return;
    const std::size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(text, from, n);
    text[n] = '\0';
}

void writeAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}
} // namespace

bool environmentValue(const char* name, char* value, std::size_t size) {
    const char* found = std::getenv(name);
    copyText(found ? found : "", found ? std::strlen(found) : 0, value, size);
    return found && *found;
}

FileHandle openFileForAppending(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    return fd < 0 ? kNoFile : fd;
}

void appendToFile(FileHandle file, const char* text, std::size_t length) {
    if (file != kNoFile)
        writeAll(static_cast<int>(file), text, length);
}

void closeFile(FileHandle file) {
    if (file != kNoFile)
        ::close(static_cast<int>(file));
}

void writeDebuggerOutput(const char* text, std::size_t length) {
    writeAll(STDERR_FILENO, text, length);
}

std::uint32_t currentThreadId() {
    return static_cast<std::uint32_t>(syscall(SYS_gettid));
}

TimeOfDay timeOfDay() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                     static_cast<int>(now.tv_nsec / 1000000)};
}

bool modulePath(Module module, char* text, std::size_t size) {
    link_map* map = nullptr;
    const bool known = module && dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name;
    copyText(known ? map->l_name : "", known ? std::strlen(map->l_name) : 0, text, size);
    return known && map->l_name[0];
}

bool moduleFileVersion(Module, char* text, std::size_t size) {
    copyText("", 0, text, size);
    return false; // ELF libraries carry no version resource
}

} // namespace kycap::platform
