// KyCaptureDP: the plugin object, the one implementation of KyCaptureBase, for the reader
// family. It is also the Runnable whose run is the capture loop on the worker thread.
//
// Its code is spread by job: the host-facing operations (KyCaptureDP.cpp), initialize and
// finalize (KyCaptureDP_lifecycle.cpp), the capture loop (CaptureLoop.cpp), and every way of
// ending (KyCaptureDP_teardown.cpp: the loop's end, finalize's join, destruction).
#ifndef KYCAP_KYCAPTUREDP_H
#define KYCAP_KYCAPTUREDP_H

#include <atomic>
#include <cstdint>

#include "capture/ReaderConnection.h"
#include "include/KyCaptureBase.h"
#include "platform/platform.h"
#include "reader/reader_api.h"
#include "thread/Runnable.h"

namespace kycap {

class DPInter;
class WorkerThread;
namespace imaging {
class FrameCorrector;
}

class KyCaptureDP final : public Runnable, public KyCaptureBase {
  public:
    static constexpr std::size_t kTextBytes = 50; // sensor identifier and information text
    static const char* const kName;               // "DPFP"

    // The one way to make a plugin object: null when memory is short (nothing is left behind,
    // nothing throws).
    static KyCaptureDP* create() noexcept;
    ~KyCaptureDP() override;

    KyCaptureBase* interfaceView() { return this; }

    // Set by the module entry while its attach runs (on Windows, under the loader lock, where
    // no other thread of the process can start running or end): finalize then answers
    // WrongThread instead of joining a thread that cannot end.
    static void setModuleAttachRunning(bool running);

    // The module's table object: *flag is set when the object is destroyed, so that the module
    // knows it at unload.
    void reportDestructionTo(bool* flag) { destroyedFlag_ = flag; }
    // At the module's unload (its code is going): releases the buffers and the plan of an
    // object that is not initialised; an initialised one keeps the module mapped through its
    // worker, so no unload reaches it.
    void releaseAtUnload();

    // KyCaptureBase.
#if KYCAP_MSVC_SLOT0
    void* KYCAP_THISCALL scalarDeletingDestructor(unsigned int flags) override;
#endif
    CaptureResult KYCAP_THISCALL startCapture(const char* sensor, StatusCallback finger,
                                              ImageCallback image, uintptr_t context) override;
    CaptureResult KYCAP_THISCALL stopCapture(const char* sensor) override;
    CaptureResult KYCAP_THISCALL initialize(StatusCallback status) override;
    CaptureResult KYCAP_THISCALL finalize() override;
    const char* KYCAP_THISCALL getName() override;
    CaptureResult KYCAP_THISCALL getSensorInfo(const char* sensor, const char** info) override;
    CaptureResult KYCAP_THISCALL reservedOp7(uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp8(uintptr_t, uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp9(uintptr_t, uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp10(uintptr_t, uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp11(uintptr_t, uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp12(uintptr_t, uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp13(uintptr_t, uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp14(uintptr_t, uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp15(uintptr_t, uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp16(uintptr_t, uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp17(uintptr_t, uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp18(uintptr_t, uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp19(uintptr_t, uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp20(uintptr_t, uintptr_t, uintptr_t) override;
    CaptureResult KYCAP_THISCALL reservedOp21(uintptr_t, uintptr_t, uintptr_t) override;

    // Runnable: the capture loop.
    int run() override;

    // Turns the raw frame in place and resamples it into the corrected image buffer.
    void correctImage(std::uint8_t* frame);

    // The buffer the image callback receives; for tests and the capture tool's checks.
    const std::uint8_t* correctedImage() const {
        return correctedImage_;
    }

    // Display-link callbacks. displayBuffer answers the raw display buffer of the plugin
    // object given as context; the other two answer 1 and 0 and read nothing.
    static std::int32_t KYCAP_CDECL displayFirst();
    static void* KYCAP_CDECL displayBuffer(void* unused, void* context);
    static std::int32_t KYCAP_CDECL displayThird();

  private:
    // What getSensorInfo would hand out. Nothing ever gives this reader family's plugin a text
    // to show, so it is the empty text for good and getSensorInfo answers NotSupported.
    static constexpr const char* kInformationText = "";

    KyCaptureDP() noexcept;
    bool complete() const {
        return sensorIdentifier_ && correctedImage_;
    }
    static bool moduleAttachRunning();

    bool matchesSensor(const char* sensor) const;
    const char* currentIdentifier() const;
    void publishIdentifier();
    // False when a callback destroyed the object meanwhile: the caller then returns without
    // touching it.
    bool finalizeOnHostThread();
    void destroyFromCallback();
    void letFinalizeGo();
    void releaseReaderLibrary();
    void releaseBuffers();
    void closeControlEvent();
    void prepareWorker(); // the control event and the worker's module reference
    void buildPlan();
    // The opt-in trace (trace/trace.h): initialize's answer and the library it loaded.
    static CaptureResult traced(CaptureResult result, const char* name, const char* why);
    static void traceLoadedLibrary(platform::Module module);
    // A host callback, timed for the trace when it is on: one that held the worker longer than
    // kSlowCallbackMs is said, with which it was ("image", "status", "finger").
    static void traceCallbackTime(std::uint32_t startMs, const char* which);

    // The capture loop's steps.
    enum class Attempt { Connected, Failed };
    void runLoop();
    Attempt connectionAttempt(); // attemptConnection, traced, and SensorPlugged when connected
    Attempt attemptConnection();
    void connectedPass();
    bool idlePoll(); // false when the initialised flag was found clear
    // Pauses kStepMs, on the control event, so that finalize (and, for the idle poll,
    // startCapture) ends the pause at once: it ends early only when the loop is to end, or
    // when `orCapturing` and capture has started.
    void pause(bool orCapturing);
    // Dispatches the thread's queued messages; false when a window procedure destroyed the
    // object meanwhile (the caller then returns without touching it).
    bool pumpMessagesKeepsObject();
    void acquire();
    void presenceTest();
    void closeReader();
    void endLoop();
    void notifyStatus(CaptureEvent event);
    void notifyFinger(CaptureEvent event);
    // One event to one host callback; which ("status", "finger") names it in the trace.
    void notify(StatusCallback callback, CaptureEvent event, const char* which);

    // ---- Fields. Ownership and threads are noted on each. ----
    // Host thread (initialize/finalize) only; the worker uses it between them.
    DPInter* readerLibrary_ = nullptr;
    // Host thread (initialize/finalize) only.
    WorkerThread* worker_ = nullptr;
    // Written by initialize before the worker starts; read by the worker.
    StatusCallback statusCallback_ = nullptr;
    // Written by startCapture before it sets capturing_ (release); read by the worker after it
    // sees capturing_ set. Atomic because a late read on the worker may overlap a new start.
    std::atomic<StatusCallback> fingerCallback_{nullptr};
    std::atomic<ImageCallback> imageCallback_{nullptr};
    std::atomic<uintptr_t> captureContext_{0};
    // Owned buffer of kTextBytes. Written by the worker at a connection while identifierPublished_
    // is clear, then never again with other text; host threads read it only once
    // identifierPublished_ is set (acquire), and compare against "" before that.
    char* sensorIdentifier_ = nullptr;
    const char* const name_ = kName;
    std::atomic<bool> identifierPublished_{false};
    // The three state flags, shared by host threads and the worker.
    std::atomic<bool> initialised_{false};
    std::atomic<bool> capturing_{false};
    std::atomic<bool> connected_{false}; // the worker's own
    // The worker's: the open reader and its events; host threads only signal its wake event
    // (ReaderConnection::signalWake, which is safe against a concurrent close).
    ReaderConnection connection_;
    // Owned for the object's life; written by the worker, read by the image callback.
    std::uint8_t* correctedImage_ = nullptr;
    // Signalled by finalize and startCapture (host threads), waited on by the worker's pauses.
    // Made by initialize before the worker starts and closed by finalize after the join (or by
    // a destruction from a callback, once the loop makes no more pauses). The host calls the
    // operations one at a time, so startCapture's signal never meets initialize or finalize
    // changing it. 0 outside that time, or when the system refused it: the pauses then sleep.
    platform::EventHandle control_ = 0;
    // Signalled by the worker once the loop has ended and the reader is closed; waited on by
    // finalize (host thread) before its join, delivering the messages sent to that thread.
    // Made and closed with control_.
    platform::EventHandle workerDone_ = 0;
    // Set by the host thread while finalize waits for the worker. A window procedure that the
    // wait runs may call any operation: initialize then answers WrongThread, and a destruction
    // is recorded here and done by finalize once its wait is over. A callback that destroys
    // the object during that wait reads and writes them on the worker, hence atomics.
    bool* destroyedFlag_ = nullptr;
    std::atomic<bool> finalizeWaiting_{false};
    bool destroying_ = false;
    std::atomic<bool> destroyAfterFinalize_{false};
    std::atomic<unsigned int> destroyFlags_{0};
    // A callback that destroys the object while a host thread is in finalize: the destructor
    // runs on the worker and must return with the object gone, while finalize still uses the
    // object and its events. The two hand over here. finalize sets Finalizing as it begins;
    // the destructor, finding it, claims the rest (DestroyingInFinalize), ends the loop and
    // finalize's wait, and waits for LetGo, which finalize sets as its last touch of the object
    // instead of joining the worker. Any other destruction finds NoFinalize.
    enum FinalizeOverlap : int { NoFinalize, Finalizing, DestroyingInFinalize, LetGo };
    std::atomic<int> finalizeOverlap_{NoFinalize};
    // A reference to this module for the worker thread: taken by initialize (host thread)
    // before the thread starts, handed over as run begins, given back as the thread's last step.
    platform::Module workerModule_ = nullptr;
    // One buffer for the whole run of the loop: allocated by the worker before its first
    // connection that gets that far, zero-filled before every FT_setupUIlink, released by
    // endLoop once the reader library has been shut down. Read by the reader library, on any
    // of its threads, through displayBuffer, for as long as it holds the link.
    std::atomic<std::uint8_t*> rawDisplayBuffer_{nullptr};
    // The worker's, per connection.
    std::uint8_t* acquisitionBuffer_ = nullptr;
    std::uint32_t acquisitionBufferSize_ = 0;
    // Loop-local state of one run (the worker's).
    bool libraryStarted_ = false;
    bool connectionOpen_ = false;
    reader::DisplayLink displayLink_{};
    reader::DeviceRecord deviceRecord_{};
    reader::DeviceRecord connectedDeviceRecord_{};
    // The worker's: points at a flag on the capture loop's own stack while the loop runs. A
    // destruction from inside a callback (on the worker) sets it, and the loop, back from the
    // callback, ends without touching the object again.
    bool* loopObjectGone_ = nullptr;

    // The correction plan (about 3.3 MB): built by the worker before its first connection
    // attempt and kept until destruction; the worker's alone while it runs. Null when its memory
    // could not be had: frames are then corrected by the literal form, with the same bytes.
    imaging::FrameCorrector* corrector_ = nullptr;
};

} // namespace kycap

#endif
