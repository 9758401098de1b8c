// Linux side of kycap's system services.
#include "host/kycap_os.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace kycap::tool::os {

namespace {
// Set inside a signal handler and read by ordinary code, so it has to be atomic. It is not set
// back to false here: once a stop is requested, it stays requested.
std::atomic<bool> stopFlag{false};
void onSignal(int) {
    stopFlag.store(true);
}
} // namespace

std::string executableFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminating zero, so the string below is built from the returned length. On
    // failure the current folder stands in.
    if (length <= 0)
        return ".";
    const std::string file(path, static_cast<std::size_t>(length));
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

void installStopHandler() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND; // the second signal takes the default way out
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() {
    return stopFlag.load();
}

bool setEnvironmentIfUnset(const char* name, const char* value) {
    // A variable that is set but empty also counts as set and is left alone.
    if (std::getenv(name))
        return false;
    return setenv(name, value, 0) == 0;
}

std::string lastLoadError() {
    // dlerror forgets its message once it has been asked, so a second call for the same failure
    // gives the fallback text.
    const char* text = dlerror();
    return text ? text : "no reason given";
}

std::string modulePath(void* module) {
    link_map* map = nullptr;
    // The module is a handle from the dynamic loader, whose link map holds the path the object was
    // loaded from. The null test comes first so that dlinfo gets a real handle.
    if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return "";
    return map->l_name;
}

// Shared objects carry no version record of their own.
std::string moduleFileVersion(const std::string&) {
    return "";
}

ReaderChoice defaultReader() {
    return ReaderChoice::Simulated;
}

} // namespace kycap::tool::os
