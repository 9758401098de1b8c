// Windows backend of the platform seam.
#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#include <windows.h>

namespace kycap::platform {

const char* const kHostLibraryNames[2] = {"halvirn.dll", "halvirnjava.dll"};
const char* const kRegistrationSymbol = "_KyCapAddPlugin@4";
const char* const kReaderLibraryName = "dpFpFns.dll";

namespace {
// Written by every thread that creates or closes an event; read by tests (Wine answers 0 to
// GetProcessHandleCount, so handles are counted here).
std::atomic<int> liveEvents{0};

// HANDLE values are 32 bits wide in a 32-bit process; keep the conversion in one place.
HANDLE toHandle(std::uint32_t value) {
    return reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(value));
}
std::uint32_t fromHandle(HANDLE handle) {
    return static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(handle));
}
static_assert(sizeof(HANDLE) == sizeof(std::uint32_t), "the plugin is a 32-bit module");

// Every kind of queued input and message except raw input: QS_KEY through QS_HOTKEY.
constexpr DWORD kWakeMask = 0xFF;

// The message functions of USER32 that the plugin uses, each looked up once by name: the
// module imports nothing from USER32, so that loading it costs a host no window station and no
// USER32 start-up. X(name): the function is declared by windows.h; decltype takes its type
// without importing it.
#define KYCAP_MESSAGE_FUNCTIONS(X)                                                                 \
    X(MsgWaitForMultipleObjects)                                                                   \
    X(PeekMessageA)                                                                                \
    X(TranslateMessage)                                                                            \
    X(DispatchMessageA)                                                                            \
    X(IsGUIThread)

struct MessageFunctions {
#define KYCAP_MESSAGE_FIELD(name) decltype(&::name) name = nullptr;
    KYCAP_MESSAGE_FUNCTIONS(KYCAP_MESSAGE_FIELD)
#undef KYCAP_MESSAGE_FIELD
    bool complete = false;
};

template <typename Fn> Fn lookUp(HMODULE module, const char* name) {
    const FARPROC address = GetProcAddress(module, name);
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof address, "one size of code address");
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

// USER32 from the system folder, never from anywhere a file could be planted; the reference is
// kept for the life of the process. One already loaded is taken as it is (no load at all, so
// this is allowed inside a module's attach); null when mayLoad is false and it is not loaded.
HMODULE user32Module(bool mayLoad) {
    if (const HMODULE loaded = GetModuleHandleW(L"user32.dll"))
        return loaded;
    if (!mayLoad)
        return nullptr;
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, sizeof path);
    constexpr char kFile[] = "\\user32.dll";
    if (length == 0 || length + sizeof kFile > sizeof path)
        return nullptr;
    std::memcpy(path + length, kFile, sizeof kFile);
    return LoadLibraryA(path);
}

MessageFunctions lookUpMessageFunctions(HMODULE user32) {
    MessageFunctions functions;
    if (!user32)
        return functions;
    bool all = true;
#define KYCAP_MESSAGE_LOOKUP(name)                                                                 \
    functions.name = lookUp<decltype(&::name)>(user32, #name);                                     \
    all = all && functions.name;
    KYCAP_MESSAGE_FUNCTIONS(KYCAP_MESSAGE_LOOKUP)
#undef KYCAP_MESSAGE_LOOKUP
    functions.complete = all;
    return functions;
}

// Resolved once, by the first thread that may: initialize's on a host thread, or, when that ran
// inside the module's attach before USER32 was loaded, the worker before its first wait. Every
// later call only reads it; until then the waits see no functions.
MessageFunctions resolvedFunctions;
std::atomic<bool> resolving{false};
std::atomic<bool> resolved{false};
const MessageFunctions kNoFunctions;

const MessageFunctions& messageFunctions() {
    return resolved.load(std::memory_order_acquire) ? resolvedFunctions : kNoFunctions;
}
} // namespace

bool prepareMessageFunctions(bool mayLoad) {
    if (resolved.load(std::memory_order_acquire))
        return resolvedFunctions.complete;
    const HMODULE user32 = user32Module(mayLoad);
    if (!user32)
        return false;
    // Two threads at once (two plugin objects): the second waits for the first, which only
    // looks names up by now. Never inside an attach: no worker of this module runs then.
    if (resolving.exchange(true)) {
        while (!resolved.load(std::memory_order_acquire))
            Sleep(0);
        return resolvedFunctions.complete;
    }
    resolvedFunctions = lookUpMessageFunctions(user32);
    resolved.store(true, std::memory_order_release);
    return resolvedFunctions.complete;
}

EventHandle createEvent() {
    if (faults::takeEventCreationFailure())
        return 0;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        return 0;
    liveEvents.fetch_add(1, std::memory_order_relaxed);
    return fromHandle(event);
}

void setEvent(EventHandle event) {
    if (event != 0)
        SetEvent(toHandle(event));
}

void closeEvent(EventHandle event) {
    if (event != 0 && CloseHandle(toHandle(event)))
        liveEvents.fetch_sub(1, std::memory_order_relaxed);
}

int liveEventCount() {
    return liveEvents.load(std::memory_order_relaxed);
}

int waitAny(const EventHandle* handles, int count, std::uint32_t timeoutMs) {
    if (count <= 0 || count > MAXIMUM_WAIT_OBJECTS - 1 || faults::takeWaitFailure())
        return kWaitFailed;
    HANDLE list[MAXIMUM_WAIT_OBJECTS];
    for (int i = 0; i < count; ++i)
        list[i] = toHandle(handles[i]);
    const MessageFunctions& user32 = messageFunctions();
    // Without the message functions (USER32 could not be had, so this thread has no queue) no
    // input is waited for.
    const DWORD answer =
        user32.complete ? user32.MsgWaitForMultipleObjects(static_cast<DWORD>(count), list, FALSE,
                                                           timeoutMs, kWakeMask)
                        : WaitForMultipleObjects(static_cast<DWORD>(count), list, FALSE, timeoutMs);
    if (answer <= WAIT_OBJECT_0 + static_cast<DWORD>(count))
        return static_cast<int>(answer - WAIT_OBJECT_0);
    return answer == WAIT_TIMEOUT ? kWaitTimeout : kWaitFailed;
}

void pumpMessages() {
    // Bounded, so that a window procedure that posts a message for every one it gets costs one
    // pass of the caller per batch instead of holding it here.
    constexpr int kMaxMessages = 64;
    const MessageFunctions& user32 = messageFunctions();
    if (!user32.complete)
        return;
    MSG message;
    for (int i = 0; i < kMaxMessages && user32.PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
         ++i) {
        user32.TranslateMessage(&message);
        user32.DispatchMessageA(&message);
    }
}

void waitDeliveringSentMessages(EventHandle event) {
    if (event == 0)
        return;
    const HANDLE handle = toHandle(event);
    prepareMessageFunctions(true); // finalize's, on a host thread outside any attach
    const MessageFunctions& user32 = messageFunctions();
    // IsGUIThread(FALSE) tells without giving the thread a queue: one without waits plainly.
    if (!user32.complete || !user32.IsGUIThread(FALSE)) {
        WaitForSingleObject(handle, INFINITE);
        return;
    }
    for (;;) {
        // Delivers what was sent before the wait began (the wait wakes only for what arrives
        // later); with this filter PeekMessage calls the window procedures for sent messages
        // and neither removes nor answers a posted one.
        MSG message;
        user32.PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        const DWORD answer =
            user32.MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE);
        if (answer == WAIT_OBJECT_0)
            return;
        if (answer != WAIT_OBJECT_0 + 1) {
            WaitForSingleObject(handle, INFINITE);
            return;
        }
    }
}

void sleepMs(std::uint32_t ms) {
    Sleep(ms);
}

std::uint32_t tickCount() {
    return GetTickCount();
}

Module loadLibrary(const char* fileName) {
    return fileName ? reinterpret_cast<Module>(LoadLibraryA(fileName)) : nullptr;
}

void freeLibrary(Module module) {
    if (module)
        FreeLibrary(static_cast<HMODULE>(module));
}

Module findLoadedModule(const char* fileName) {
    return fileName ? reinterpret_cast<Module>(GetModuleHandleA(fileName)) : nullptr;
}

namespace {
// Loads fileName from folder (a full path with or without its trailing separator), if the
// file is there; the library's own dependencies are then searched from its folder first.
// present tells whether the file is there: the search ends at the first folder that has it,
// whether it loads or not, as the system's own search does, so that the error of a library
// that cannot be loaded (one built for 64-bit Windows, say) is what the caller sees.
Module loadFrom(const char* folder, std::size_t folderLength, const char* fileName, bool& present) {
    present = false;
    char path[MAX_PATH];
    const std::size_t nameLength = std::strlen(fileName);
    if (folderLength == 0 || folderLength + 1 + nameLength + 1 > sizeof path)
        return nullptr;
    std::memcpy(path, folder, folderLength);
    std::size_t at = folderLength;
    if (path[at - 1] != '\\' && path[at - 1] != '/')
        path[at++] = '\\';
    std::memcpy(path + at, fileName, nameLength + 1);
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    present = true;
    return reinterpret_cast<Module>(LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

Module loadFromFolder(const char* folder, const char* fileName, bool& present) {
    return loadFrom(folder, std::strlen(folder), fileName, present);
}

// The search's places with what is passed over among them: skipped sees an entry that is no
// full path (a relative PATH entry), so that a trace can say why it was not looked in.
struct Places {
    SearchVisitor visit;
    void* context;
    void (*skipped)(const char* entry, std::size_t length, void* context);
};

// Visits folder[0, length) as a place of the search when it is a full path.
bool visitFolder(const char* folder, std::size_t length, const Places& places) {
    char copy[MAX_PATH];
    if (length == 0)
        return false;
    if (length >= sizeof copy || !isFullPath(folder, length)) {
        if (places.skipped)
            places.skipped(folder, length, places.context);
        return false;
    }
    std::memcpy(copy, folder, length);
    copy[length] = '\0';
    return places.visit(copy, places.context);
}

bool visitPlaces(const char* applicationFolder, const Places& places) {
    char folder[MAX_PATH];
    // The application's folder: that of the process's executable, or the one given.
    if (applicationFolder) {
        if (visitFolder(applicationFolder, std::strlen(applicationFolder), places))
            return true;
    } else {
        DWORD length = GetModuleFileNameA(nullptr, folder, sizeof folder);
        if (length > 0 && length < sizeof folder) {
            while (length > 0 && folder[length - 1] != '\\' && folder[length - 1] != '/')
                --length;
            if (visitFolder(folder, length, places))
                return true;
        }
    }
    // The folder the host named with SetDllDirectory ("" when it removed the current
    // directory from the search without naming one).
    DWORD length = GetDllDirectoryA(sizeof folder, folder);
    if (length > 0 && length < sizeof folder && visitFolder(folder, length, places))
        return true;
    // The folders the host added with AddDllDirectory.
    if (places.visit(nullptr, places.context))
        return true;
    // The system folders: System32 (SysWOW64 for a 32-bit process on 64-bit Windows), the
    // 16-bit system folder, the Windows folder.
    length = GetSystemDirectoryA(folder, sizeof folder);
    if (length > 0 && length < sizeof folder && visitFolder(folder, length, places))
        return true;
    length = GetWindowsDirectoryA(folder, sizeof folder);
    if (length > 0 && length + 7 < sizeof folder) {
        std::memcpy(folder + length, "\\System", 8);
        if (visitFolder(folder, length + 7, places))
            return true;
        if (visitFolder(folder, length, places))
            return true;
    }
    // The folders on PATH, in order; quotes around an entry are allowed.
    static char path[32768]; // one search at a time (initialize's, on a host thread)
    length = GetEnvironmentVariableA("PATH", path, sizeof path);
    if (length == 0 || length >= sizeof path)
        path[0] = '\0';
    for (const char* entry = path; *entry;) {
        const char* end = std::strchr(entry, ';');
        std::size_t entryLength = end ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        const char* start = entry;
        if (entryLength >= 2 && start[0] == '"' && start[entryLength - 1] == '"') {
            ++start;
            entryLength -= 2;
        }
        if (visitFolder(start, entryLength, places))
            return true;
        if (!end)
            break;
        entry = end + 1;
    }
    return false;
}

// Reports one step of the search, keeping the system's last error for the caller.
void report(const ReaderSearchOptions& options, const char* place, const char* verdict) {
    if (!options.report)
        return;
    const DWORD error = GetLastError();
    options.report(options.reportContext, place, verdict);
    SetLastError(error);
}
} // namespace

bool visitReaderSearch(SearchVisitor visit, void* context, const char* applicationFolder) {
    return visitPlaces(applicationFolder, Places{visit, context, nullptr});
}

// A relative entry of PATH ("." or "bin") names a folder below the current directory, so the
// search skips it.
bool isFullPath(const char* path, std::size_t length) {
    if (length >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/'))
        return true;
    return length >= 1 && (path[0] == '\\' || path[0] == '/');
}

Module loadFromAddedFolders(const char* fileName) {
    // The system searches them, but lists them to no one. Without them (before Windows 8 without
    // its update) the flags are refused, and nothing is loaded. The search flags of a load by
    // name also govern the library's own dependencies: USER_DIRS alone would find one beside it
    // (its folder is an added one) but not one in System32 that is not a known DLL, so System32
    // is searched too (for the library itself it is the next place of the search anyway).
    // DLL_LOAD_DIR would add the library's own folder, but is documented for loads by full path
    // only.
    return reinterpret_cast<Module>(LoadLibraryExA(
        fileName, nullptr, LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32));
}

Module loadReaderLibrary(const char* fileName, const ReaderSearchOptions& options) {
    if (!fileName || !*fileName)
        return nullptr;
    // A path chosen by the caller (tests do that) is taken as it stands.
    if (std::strpbrk(fileName, "\\/:")) {
        const HMODULE module = LoadLibraryExA(fileName, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        report(options, fileName, module ? "a path: loaded as it stands" : "a path: does not load");
        return reinterpret_cast<Module>(module);
    }
    // A module of this name already loaded: a new reference to it, as LoadLibrary would give.
    HMODULE loaded = nullptr;
    if (GetModuleHandleExA(0, fileName, &loaded) && loaded) {
        report(options, fileName, "loaded in the process already: taken as it is");
        return reinterpret_cast<Module>(loaded);
    }

    struct Search {
        const char* fileName;
        const ReaderSearchOptions& options;
        Module module;
    } search{fileName, options, nullptr};
    const auto visit = [](const char* folder, void* context) {
        Search& s = *static_cast<Search*>(context);
        if (!folder) {
            s.module = loadFromAddedFolders(s.fileName);
            report(s.options, "the folders added with AddDllDirectory",
                   s.module ? "one holds it: loaded" : "none holds it (or none were added)");
            return s.module != nullptr;
        }
        // The search ends at the first folder that holds the file, whether it loads or not.
        bool present = false;
        s.module = loadFromFolder(folder, s.fileName, present);
        if (s.options.report) {
            char verdict[96];
            if (!present)
                std::snprintf(verdict, sizeof verdict, "not here: passed over");
            else if (s.module)
                std::snprintf(verdict, sizeof verdict, "here: loaded");
            else
                std::snprintf(verdict, sizeof verdict,
                              "here, but it does not load (system error %lu): the search ends",
                              static_cast<unsigned long>(GetLastError()));
            report(s.options, folder, verdict);
        }
        return s.module != nullptr || present;
    };
    const auto skipped = [](const char* entry, std::size_t length, void* context) {
        Search& s = *static_cast<Search*>(context);
        if (!s.options.report)
            return;
        char place[MAX_PATH];
        std::snprintf(place, sizeof place, "%.*s", static_cast<int>(length < 200 ? length : 200),
                      entry);
        report(s.options, place, "not a full path: passed over");
    };
    if (!visitPlaces(options.applicationFolder, Places{visit, &search, skipped})) {
        report(options, fileName, "found nowhere");
        SetLastError(ERROR_MOD_NOT_FOUND); // found nowhere: the error the system's search gives
    }
    return search.module;
}

namespace {
// Any object of this module: GetModuleHandleEx finds the module by one of its addresses.
const char moduleAnchor = 0;
} // namespace

Module holdOwnModule() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, &moduleAnchor, &module))
        return nullptr;
    return reinterpret_cast<Module>(module);
}

void releaseOwnModuleAsThreadEnds(Module module) {
    if (module)
        FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

Symbol findSymbol(Module module, const char* name) {
    if (!module || !name)
        return nullptr;
    FARPROC address = GetProcAddress(static_cast<HMODULE>(module), name);
    Symbol symbol;
    static_assert(sizeof symbol == sizeof address, "one size of code address");
    std::memcpy(&symbol, &address, sizeof symbol);
    return symbol;
}

} // namespace kycap::platform
