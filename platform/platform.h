// The platform seam: the only interface through which the rest of the plugin reaches the OS.
// One backend per OS implements it (platform/win32 with the real API, platform/posix for
// Linux); the build picks the backend.
#ifndef KYCAP_PLATFORM_H
#define KYCAP_PLATFORM_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/callconv.h"

namespace kycap::platform {

// ---- Events -------------------------------------------------------------------------------
// An event is a 32-bit handle value; 0 is "none". Events are unnamed, auto-reset and start
// not signalled. On Windows the value is the event HANDLE; on Linux it is an eventfd, so any
// module of the process can signal it with write().
using EventHandle = std::uint32_t;

EventHandle createEvent();          // 0 when the system refuses
void setEvent(EventHandle event);   // no effect on 0
void closeEvent(EventHandle event); // no effect on 0
int liveEventCount();               // events created and not yet closed, for leak tests

// Answers of waitAny besides a handle index.
constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;

// Waits until one of count handles is signalled or timeoutMs passes. Answers the index of the
// first signalled handle in list order (resetting only that one), count when input arrived in
// the calling thread's message queue (Windows only), kWaitTimeout or kWaitFailed. A list with
// a null handle fails, as it does on Windows.
int waitAny(const EventHandle* handles, int count, std::uint32_t timeoutMs);

// Makes ready what waitAny, pumpMessages and waitDeliveringSentMessages need of the system's
// message functions (Windows: looks them up in USER32, the first time). False when they cannot
// be had. mayLoad false (inside a module's attach, under the loader lock): only from a USER32
// already loaded, loading nothing. Called by initialize on a host thread, and by the worker
// before its first wait; until they are had, waitAny waits for the handles only and
// pumpMessages does nothing (right for a thread without USER32, which has no queue).
bool prepareMessageFunctions(bool mayLoad);

// Waits until event is signalled. Meanwhile a thread with a message queue (Windows) lets the
// system deliver the messages other threads send to its windows, so that a thread blocked in
// such a send can finish; posted messages stay queued for the caller's own loop. A thread
// without a message queue (any thread on Linux) just waits. Returns at once for 0.
void waitDeliveringSentMessages(EventHandle event);

// Removes and dispatches every message queued for the calling thread (Windows: PeekMessage,
// TranslateMessage, DispatchMessage), so that after waitAny answered "input" the next wait
// blocks again and the windows of that thread get their messages. No effect on Linux, which
// has no message queue.
void pumpMessages();

// ---- Time ---------------------------------------------------------------------------------
void sleepMs(std::uint32_t ms);
std::uint32_t tickCount(); // milliseconds, wrapping at 2^32

// ---- Modules ------------------------------------------------------------------------------
using Module = void*;
using Symbol = void (*)(); // an untyped code address; symbolAs gives it its type

Module loadLibrary(const char* fileName);           // null on failure
void freeLibrary(Module module);                    // no effect on null
Module findLoadedModule(const char* fileName);      // an already loaded module, never loads one
Symbol findSymbol(Module module, const char* name); // null when missing or module is null

// The reader library search: the places, in order, in which a library named by its base name
// is looked for. Windows: the application's folder, the folder the host named with
// SetDllDirectory, the folders it added with AddDllDirectory, the system folders (System32, the
// 16-bit system folder, the Windows folder), then the full paths on PATH; never the current
// directory, nor a relative PATH entry, unless one of the others names it. Linux: the folders on
// LD_LIBRARY_PATH, then the system's library folders (what dlopen searches, less the loader's
// cache and the caller's run paths). visit is called for each place until it answers true, with
// the folder's full path, or with null for the folders added with AddDllDirectory, which the
// system searches but does not list (loadFromAddedFolders searches them). Answers whether a
// visit answered true.
// applicationFolder (a full path) stands in for the application's folder when given, so that
// kycap can show the search of an application installed elsewhere; Linux has no such place.
using SearchVisitor = bool (*)(const char* folder, void* context);
bool visitReaderSearch(SearchVisitor visit, void* context, const char* applicationFolder = nullptr);
// Whether path[0, length) is a full path, one that names the same place whatever the current
// folder: Windows: a drive letter with its separator, or a path from the root of a drive or a
// server ("\\foo", "\\\\server\\share"), not "C:foo" nor "bin"; Linux: it begins with "/". The
// search skips every other entry, and the recorder refuses such a path for the real library.
bool isFullPath(const char* path, std::size_t length);
// Loads fileName from the folders added with AddDllDirectory (Windows); null when none has it,
// and always on Linux.
Module loadFromAddedFolders(const char* fileName);

// What loadReaderLibrary did at each place it looked, for the plugin's trace: the place (a
// folder, a module's path or what the step was) and the verdict, both texts that last for the
// call only. Called on the loading thread; the system's last error is kept for the caller.
using SearchReport = void (*)(void* context, const char* place, const char* verdict);
struct ReaderSearchOptions {
    const char* applicationFolder = nullptr; // as for visitReaderSearch
    SearchReport report = nullptr;           // null: nothing reported, nothing extra done
    void* reportContext = nullptr;
};

// Loads the reader library by file name: a module of that name already loaded in the process
// is used as it is, a name with a folder in it is loaded as it stands, and any other name is
// looked for as visitReaderSearch says, up to the first place that holds the file (whether it
// then loads or not). On Linux this is dlopen's own search (see docs/integration.md), which
// a report describes by the folders listed and dlopen's answer. Null on failure.
Module loadReaderLibrary(const char* fileName, const ReaderSearchOptions& options = {});

// The full path of a loaded module, and its file version ("1.2.3.4", from its version
// resource on Windows; Linux libraries have none), each into text (cut to size - 1 bytes,
// NUL-terminated). False, with text "", when it cannot be told.
bool modulePath(Module module, char* text, std::size_t size);
bool moduleFileVersion(Module module, char* text, std::size_t size);

// A reference to the module that holds the plugin's code, so that it stays mapped while a
// thread of ours runs in it although the host unloads it; null when none can be had (the code
// is part of the executable, which is never unloaded).
Module holdOwnModule();
// The last step of a thread that holds a reference from holdOwnModule: gives it back without
// running any more code of the module, since this may be what unmaps it. On Windows the
// thread ends here (FreeLibraryAndExitThread, exit code 0). On Linux the reference is given
// back by the C library once the thread function has returned (a thread-specific value whose
// destructor is dlclose itself), and the call returns. With null: returns, nothing to do.
void releaseOwnModuleAsThreadEnds(Module module);

// The one place where a looked-up symbol becomes a typed function pointer. Copying the bits
// is well defined for function pointers of equal size and needs no cast.
template <typename Fn> Fn symbolAs(Symbol symbol) {
    static_assert(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>,
                  "symbolAs gives function pointer types only");
    static_assert(sizeof(Fn) == sizeof(Symbol), "function pointers of one size");
    Fn fn;
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

// File names of the modules the plugin deals with, in this platform's convention.
extern const char* const kHostLibraryNames[2]; // looked up in this order
extern const char* const kRegistrationSymbol;  // the host's registration export
extern const char* const kReaderLibraryName;   // the reader maker's library

// ---- Trace output ------------------------------------------------------------------------
// What the plugin's opt-in trace needs of the system; nothing of it runs while the trace is off.
// An environment variable's value into value (cut to size - 1 bytes, NUL-terminated); false
// when it is unset or empty.
bool environmentValue(const char* name, char* value, std::size_t size);
// A file opened for appending, created when missing, never truncated; each appendToFile is one
// write at the file's end, so that the lines of threads and processes do not interleave.
// kNoFile when it cannot be opened.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;
FileHandle openFileForAppending(const char* path);
void appendToFile(FileHandle file, const char* text, std::size_t length);
void closeFile(FileHandle file); // no effect on kNoFile
// The system's debugger output (OutputDebugStringA; standard error on Linux), one text a call.
void writeDebuggerOutput(const char* text, std::size_t length);
std::uint32_t currentThreadId();
struct TimeOfDay {
    int hour, minute, second, millisecond; // local time
};
TimeOfDay timeOfDay();

// ---- Faults on demand, for tests ---------------------------------------------------------
// A system short of handles, on demand: failEventCreation(n) makes the nth call of createEvent
// from now answer 0 (once); failWaits(n) makes the next n calls of waitAny answer kWaitFailed
// at once. 0 switches either off. Any thread. Both backends consult them.
namespace faults {
void failEventCreation(int nth);
void failWaits(int count);
int pendingWaitFailures();       // how many of the armed wait failures have not happened yet
bool takeEventCreationFailure(); // for the backends: true when this creation is to fail
bool takeWaitFailure();          // for the backends: true when this wait is to fail
} // namespace faults

// ---- Module attach ------------------------------------------------------------------------
// Implemented by the module that links the attach hook (the plugin): called once when the
// module is attached to a process, after its static objects have been constructed.
void onModuleAttach();
// Likewise, called when the module is unloaded while the process goes on (Windows: a detach
// by FreeLibrary, not at the process's exit). Never called on Linux, where the unload of a
// library and the process's exit run the same hooks and cannot be told apart.
void onModuleUnload();

} // namespace kycap::platform

#include "platform/foreign_call.h"

#endif
