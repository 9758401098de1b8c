// KyCaptureBase: the capture plugin interface between a host library and a capture plugin.
//
// The host holds one KyCaptureBase pointer per registered plugin and calls its operations by
// their slot in the table of virtual operations, so the slot order and the argument count of
// every operation are fixed. This header is shipped to integrators and builds with MSVC,
// clang-cl, MinGW GCC and plain GCC/Clang, as C++11 or later. It is C++ only: the interface is
// a class of virtual operations, which C cannot declare; a host written in C needs a small C++
// file of its own between it and the plugin.
//
// Threads, in short: the host calls the operations on its own threads, one operation at a time
// per plugin (the plugin takes no lock), and every callback arrives on the plugin's one worker
// thread. Each operation below says which threads may call it and what it answers; no
// operation throws, and one that fails changes nothing. docs/integration.md has the rest: the
// usual sequence, the threading rules for callbacks, the calling conventions, troubleshooting.
#ifndef KYCAP_KYCAPTUREBASE_H
#define KYCAP_KYCAPTUREBASE_H

#include <stdint.h>

// Host callbacks are declared __cdecl. The plugin calls them through a helper that restores
// the stack pointer after the callee returns, so a host that declares them __stdcall by
// mistake is not harmed either.
#if defined(_WIN32) && !defined(_WIN64)
#define KYCAP_CALLBACK __cdecl
#else
#define KYCAP_CALLBACK
#endif

// Result of every interface operation: 0 for success, a negative code for failure.
typedef int32_t CaptureResult;
// -2, -3 and -5 belong to the host contract but no operation of this plugin answers them.
enum : int32_t {
    Ok = 0,
    LibraryLoadFailed = -1,  // initialize: the reader library could not be loaded
    UnknownSensor = -4,      // the sensor identifier is null or not the current one
    NotSupported = -6,       // getSensorInfo without information text; the reserved slots
    AlreadyInitialized = -7, // initialize
    ThreadStartFailed = -8,  // initialize: the worker thread could not be started
    NotInitialized = -9,     // startCapture, stopCapture, finalize
    WrongThread = -10,       // finalize from inside a callback or inside the DLL's attach
    AlreadyCapturing = -11,  // startCapture
    NotCapturing = -12,      // stopCapture
};

// Second argument of a StatusCallback.
typedef int32_t CaptureEvent;
enum : int32_t {
    FingerUp = 10,        // finger callback: the finger was lifted
    FingerDown = 11,      // finger callback: a finger was placed
    SensorUnplugged = 20, // status callback: the reader stopped answering (seen while capturing)
    SensorPlugged = 21,   // status callback: a reader is connected; capture is not running
};

// Both callbacks run on the plugin's worker thread and must not throw: an exception that
// leaves a callback ends the process.
//
// (sensor identifier, event). The identifier is the plugin's own text and stays valid for the
// life of the plugin object.
typedef void(KYCAP_CALLBACK* StatusCallback)(const char* sensor, CaptureEvent event);

// What every image is: ImageWidth x ImageHeight bytes of 8-bit grey, row by row from the top,
// at ImageDpi in both directions.
enum : int32_t { ImageWidth = 355, ImageHeight = 390, ImageDpi = 500 };

// (sensor identifier, width, height, pixels, horizontal dpi, vertical dpi). The pixels belong
// to the plugin and are overwritten by the next image: copy what you keep before returning.
typedef void(KYCAP_CALLBACK* ImageCallback)(const char* sensor, int32_t width, int32_t height,
                                            const uint8_t* pixels, int32_t xDpi, int32_t yDpi);

// Slot 0 of the table is the destructor, and it must be what Microsoft's compiler puts there:
// one "scalar deleting destructor", a thiscall function taking one unsigned flags argument
// (bit 0: free the memory afterwards) and returning this. GCC's C++ ABI would put two
// destructor entries there instead (complete and deleting) and shift every operation by one,
// so that a host built with MSVC calling startCapture (slot 1) would destroy the object.
// A 32-bit MinGW build therefore declares slot 0 explicitly with MSVC's signature and keeps the
// real destructor out of the table; every other compiler sees a plain virtual destructor, the
// platform's own ABI. All operations are thiscall on 32-bit Windows, as MSVC calls them.
#if defined(__MINGW32__) && defined(__i386__)
#define KYCAP_MSVC_SLOT0 1
#define KYCAP_THISCALL __thiscall
#else
#define KYCAP_MSVC_SLOT0 0
#define KYCAP_THISCALL
#endif

// One operation at a time per plugin: calls from several host threads at once are outside this
// contract (the plugin takes no lock to order them).
class KyCaptureBase {
  public:
    // Slot 0, the destructor: finalises the plugin if still initialised and frees what it holds.
    // Host thread, through kyCaptureDestroy (below); from a callback see docs/integration.md.
#if KYCAP_MSVC_SLOT0
    // Destroys the object; with bit 0 of flags set, also frees its memory.
    virtual void* KYCAP_THISCALL scalarDeletingDestructor(unsigned int flags) = 0;
#else
    virtual ~KyCaptureBase() {}
#endif

    // Slot 1. Starts capture: `finger` gets FingerDown and FingerUp, `image` every image (either
    // may be null; `context` is kept, never passed back). Host thread or callback (straight from
    // SensorPlugged it takes effect). Answers Ok, UnknownSensor (null or not the current
    // identifier, which is empty until the first SensorPlugged), NotInitialized, AlreadyCapturing.
    virtual CaptureResult KYCAP_THISCALL startCapture(const char* sensor, StatusCallback finger,
                                                      ImageCallback image, uintptr_t context) = 0;

    // Slot 2. Ends capture; what was already under way may still arrive, then nothing until the
    // next startCapture. Host thread or callback. Answers Ok, UnknownSensor, NotInitialized,
    // NotCapturing.
    virtual CaptureResult KYCAP_THISCALL stopCapture(const char* sensor) = 0;

    // Slot 3. Loads the reader library and starts the worker thread, which looks for a reader and
    // reports SensorPlugged and SensorUnplugged to `status` (may be null). Host thread, also
    // inside the host's registration export (the thread then starts running once the DLL's load
    // has returned). Answers Ok, AlreadyInitialized (also from any callback), LibraryLoadFailed,
    // ThreadStartFailed (also when the system's message functions cannot be had), or
    // WrongThread from a window procedure run while finalize waits (see finalize).
    virtual CaptureResult KYCAP_THISCALL initialize(StatusCallback status) = 0;

    // Slot 4. Stops capture, lets the worker thread finish its current step (an attempt or a
    // callback; waits and pauses end at once) and unloads the reader library; no callback comes
    // after it. Host thread only. While it waits, messages that callbacks send to the calling
    // thread's windows are delivered (posted ones stay queued); such a window procedure may
    // call any operation and may destroy the plugin. Answers Ok, NotInitialized, or WrongThread
    // from a callback or inside the DLL's attach (where it changes nothing).
    virtual CaptureResult KYCAP_THISCALL finalize() = 0;

    // Slot 5. The plugin's name, "DPFP": the plugin's text, valid for its life. Host thread or
    // callback, in any state.
    virtual const char* KYCAP_THISCALL getName() = 0;

    // Slot 6. Stores the plugin's sensor information text in *info and answers Ok, or answers
    // NotSupported and leaves *info alone when there is none (always, in this plugin). Host
    // thread or callback. Answers UnknownSensor first for a sensor that is not the current one.
    virtual CaptureResult KYCAP_THISCALL getSensorInfo(const char* sensor, const char** info) = 0;

    // Slots 7 to 21 have no meaning: each answers NotSupported, whatever its arguments and the
    // plugin's state. Host thread or callback.
    virtual CaptureResult KYCAP_THISCALL reservedOp7(uintptr_t a) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp8(uintptr_t a, uintptr_t b) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp9(uintptr_t a, uintptr_t b) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp10(uintptr_t a, uintptr_t b) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp11(uintptr_t a, uintptr_t b) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp12(uintptr_t a, uintptr_t b) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp13(uintptr_t a, uintptr_t b) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp14(uintptr_t a, uintptr_t b) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp15(uintptr_t a, uintptr_t b) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp16(uintptr_t a, uintptr_t b) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp17(uintptr_t a, uintptr_t b) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp18(uintptr_t a, uintptr_t b) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp19(uintptr_t a, uintptr_t b) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp20(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
    virtual CaptureResult KYCAP_THISCALL reservedOp21(uintptr_t a, uintptr_t b, uintptr_t c) = 0;

  protected:
#if KYCAP_MSVC_SLOT0
    ~KyCaptureBase() {}
#endif
};

// Destroys a plugin object through its table, whichever form slot 0 has for this compiler.
inline void kyCaptureDestroy(KyCaptureBase* plugin) {
#if KYCAP_MSVC_SLOT0
    if (plugin)
        plugin->scalarDeletingDestructor(1u);
#else
    delete plugin;
#endif
}

// The plugin module's one export: the null-terminated table of its plugin objects.
typedef KyCaptureBase** (*GetCapPluginsFn)(void);

#endif
