// Linux backend of the platform seam.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kycap::platform {

const char* const kHostLibraryNames[2] = {"libhalvirn.so", "libhalvirnjava.so"};
const char* const kRegistrationSymbol = "KyCapAddPlugin";
const char* const kReaderLibraryName = "libdpFpFns.so";

namespace {
// Written by every thread that creates or closes an event; read by tests.
std::atomic<int> liveEvents{0};

std::uint64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// Takes the signal of one eventfd if it is set; false when another waiter got it first.
bool consume(int fd) {
    std::uint64_t value = 0;
    return read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

// What dlsym found, as the untyped code address that symbolAs takes.
Symbol symbolFrom(void* address) {
    Symbol symbol;
    static_assert(sizeof symbol == sizeof address, "code and data addresses of one size");
    std::memcpy(&symbol, &address, sizeof symbol);
    return symbol;
}
} // namespace

EventHandle createEvent() {
    if (faults::takeEventCreationFailure())
        return 0;
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd == 0) {
        // 0 means "no event" to every caller; move it off fd 0 (which a closed stdin frees).
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        close(fd);
        fd = moved;
    }
    if (fd < 0)
        return 0;
    liveEvents.fetch_add(1, std::memory_order_relaxed);
    return static_cast<EventHandle>(fd);
}

void setEvent(EventHandle event) {
    if (event == 0)
        return;
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) is still a signalled event.
    (void)!write(static_cast<int>(event), &one, sizeof one);
}

void closeEvent(EventHandle event) {
    if (event == 0)
        return;
    if (close(static_cast<int>(event)) == 0)
        liveEvents.fetch_sub(1, std::memory_order_relaxed);
}

int liveEventCount() {
    return liveEvents.load(std::memory_order_relaxed);
}

int waitAny(const EventHandle* handles, int count, std::uint32_t timeoutMs) {
    constexpr int kMaxHandles = 64;
    if (count <= 0 || count > kMaxHandles || faults::takeWaitFailure())
        return kWaitFailed;
    pollfd fds[kMaxHandles];
    for (int i = 0; i < count; ++i) {
        if (handles[i] == 0)
            return kWaitFailed;
        fds[i] = pollfd{static_cast<int>(handles[i]), POLLIN, 0};
    }
    const std::uint64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        const std::uint64_t now = monotonicMs();
        const int remaining = now >= deadline ? 0 : static_cast<int>(deadline - now);
        const int ready = poll(fds, static_cast<nfds_t>(count), remaining);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return kWaitFailed;
        }
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents & (POLLERR | POLLNVAL))
                return kWaitFailed;
            if ((fds[i].revents & POLLIN) && consume(fds[i].fd))
                return i;
        }
        if (ready == 0 && remaining == 0)
            return kWaitTimeout;
    }
}

void pumpMessages() {}

bool prepareMessageFunctions(bool) {
    return true; // no message queue, nothing to look up
}

void waitDeliveringSentMessages(EventHandle event) {
    if (event == 0)
        return;
    for (;;) {
        const int answer = waitAny(&event, 1, 1000);
        if (answer == 0 || answer == kWaitFailed)
            return;
    }
}

void sleepMs(std::uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::uint32_t tickCount() {
    return static_cast<std::uint32_t>(monotonicMs());
}

Module loadLibrary(const char* fileName) {
    return fileName ? dlopen(fileName, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void freeLibrary(Module module) {
    if (module)
        dlclose(module);
}

Module findLoadedModule(const char* fileName) {
    if (!fileName)
        return nullptr;
    // RTLD_NOLOAD takes a reference like any dlopen; give it back at once so that, as on
    // Windows, finding a module does not keep it loaded.
    Module module = dlopen(fileName, RTLD_NOW | RTLD_NOLOAD);
    if (module)
        dlclose(module);
    return module;
}

namespace {
// The listed folders, with what is passed over among them (a relative LD_LIBRARY_PATH entry),
// for the plugin's trace.
bool visitPlaces(SearchVisitor visit, void* context,
                 void (*skipped)(const char* entry, std::size_t length, void* context)) {
    char folder[4096];
    if (const char* list = std::getenv("LD_LIBRARY_PATH")) {
        for (const char* entry = list; *entry;) {
            const char* end = std::strchr(entry, ':');
            const std::size_t length =
                end ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
            // A relative entry (or an empty one, which the loader takes as the current
            // directory) names a folder below wherever the process runs: skipped, as a relative
            // PATH entry is on Windows.
            if (length < sizeof folder && isFullPath(entry, length)) {
                std::memcpy(folder, entry, length);
                folder[length] = '\0';
                if (visit(folder, context))
                    return true;
            } else if (skipped) {
                skipped(entry, length, context);
            }
            if (!end)
                break;
            entry = end + 1;
        }
    }
    for (const char* system : {"/usr/local/lib", "/usr/lib/x86_64-linux-gnu", "/usr/lib", "/lib"})
        if (visit(system, context))
            return true;
    return false;
}
} // namespace

// Linux searches no application folder: the executable's own run paths are left out of the
// search here, as they are the caller's, not the host's.
bool visitReaderSearch(SearchVisitor visit, void* context, const char*) {
    return visitPlaces(visit, context, nullptr);
}

bool isFullPath(const char* path, std::size_t length) {
    return length > 0 && path[0] == '/';
}

Module loadFromAddedFolders(const char*) {
    return nullptr;
}

Module loadReaderLibrary(const char* fileName, const ReaderSearchOptions& options) {
    // dlopen's own search: the caller's DT_RPATH, LD_LIBRARY_PATH, DT_RUNPATH, the loader's
    // cache, then the system folders. The current directory is in it only where one of those
    // names it. A report can only describe it: the folders listed, each with whether it holds
    // the file, then dlopen's answer.
    if (!options.report || !fileName)
        return loadLibrary(fileName);
    const SearchReport report = options.report;
    void* const context = options.reportContext;
    const bool loaded = findLoadedModule(fileName) != nullptr;
    if (loaded)
        report(context, fileName, "loaded in the process already: taken as it is");
    if (!loaded && !std::strchr(fileName, '/')) {
        struct Look {
            const char* fileName;
            SearchReport report;
            void* context;
        } look{fileName, report, context};
        const auto visit = [](const char* folder, void* c) {
            const Look& l = *static_cast<Look*>(c);
            char path[4200];
            std::snprintf(path, sizeof path, "%s/%s", folder, l.fileName);
            l.report(l.context, folder,
                     access(path, F_OK) == 0 ? "here (dlopen takes the first it finds)"
                                             : "not here: passed over");
            return false;
        };
        const auto skipped = [](const char* entry, std::size_t length, void* c) {
            const Look& l = *static_cast<Look*>(c);
            char place[256];
            std::snprintf(place, sizeof place, "%.*s",
                          static_cast<int>(length < 200 ? length : 200), entry);
            l.report(l.context, place, "not a full path: passed over");
        };
        visitPlaces(visit, &look, skipped);
    }
    const Module module = loadLibrary(fileName);
    const char* why = module ? nullptr : dlerror();
    char verdict[512];
    std::snprintf(verdict, sizeof verdict, "%s%s", module ? "loaded" : "does not load: ",
                  why ? why : (module ? "" : "found nowhere"));
    report(context, fileName, verdict);
    return module;
}

namespace {
// Any object of this module: dladdr finds the module by one of its addresses.
const char moduleAnchor = 0;

// The thread-specific value that gives a thread's module reference back once the thread
// function has returned: its destructor is dlclose itself, called by the C library, so no code
// of this module runs after the reference is gone. Made once per mapping of the module (first
// by holdOwnModule, on a host thread) and deleted when the module is unmapped.
pthread_once_t releaseKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t releaseKey;
bool releaseKeyMade = false;

void makeReleaseKey() {
    const Symbol symbol = symbolFrom(dlsym(RTLD_DEFAULT, "dlclose"));
    // dlclose answers an int that nobody reads; on every ABI we build for, a function called
    // as returning void simply leaves its answer in the register.
    const auto destructor = symbolAs<void (*)(void*)>(symbol);
    releaseKeyMade = destructor && pthread_key_create(&releaseKey, destructor) == 0;
}

__attribute__((destructor)) void deleteReleaseKey() {
    // Runs as the module is unmapped, possibly inside the key's own destructor call on the
    // thread that gave the last reference back; the C library has read the destructor by then.
    if (releaseKeyMade)
        pthread_key_delete(releaseKey);
}
} // namespace

Module holdOwnModule() {
    Dl_info info{};
    if (dladdr(&moduleAnchor, &info) == 0 || !info.dli_fname)
        return nullptr;
    pthread_once(&releaseKeyOnce, &makeReleaseKey);
    if (!releaseKeyMade)
        return nullptr;
    // Null for the executable itself, which is never unloaded.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

void releaseOwnModuleAsThreadEnds(Module module) {
    if (!module)
        return;
    // Should the value be refused, the reference is kept: a module that stays loaded is better
    // than a thread that returns into unmapped code.
    (void)pthread_setspecific(releaseKey, module);
}

Symbol findSymbol(Module module, const char* name) {
    if (!module || !name)
        return nullptr;
    return symbolFrom(dlsym(module, name));
}

} // namespace kycap::platform
