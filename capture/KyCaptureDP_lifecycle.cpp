// initialize and finalize: their checks and what initialize builds. What finalize tears down
// is in KyCaptureDP_teardown.cpp.
#include "capture/KyCaptureDP.h"

#include <new>

#include "reader/DPInter.h"
#include "thread/WorkerThread.h"
#include "trace/trace.h"

namespace kycap {

CaptureResult KyCaptureDP::initialize(StatusCallback status) {
    if (initialised_.load())
        return AlreadyInitialized;
    // From a window procedure that finalize's wait delivers a message to: the old worker is
    // still ending, and its holders are not yet released.
    if (finalizeWaiting_.load())
        return WrongThread;
    // Read here, on every initialize, so that a host that sets the variable before it
    // initialises is traced; the worker is not running.
    trace::start();
    trace::line("initialize: the trace is on (%s); looking for %s", trace::kVariable,
                platform::kReaderLibraryName);
    // The worker's waits need the system's message functions. Inside the module's attach no
    // library may be loaded: they are taken there only if already loaded, otherwise the worker
    // takes them before its first wait (see run).
    if (moduleAttachRunning())
        platform::prepareMessageFunctions(false);
    else if (!platform::prepareMessageFunctions(true))
        return ThreadStartFailed;
    // Inside the module's attach (the host's registration export) this works as anywhere: the
    // new thread starts running once the module load has returned.
    // No memory for the holder: the reader library cannot be had either.
    DPInter* library = new (std::nothrow) DPInter;
    if (!library)
        return traced(LibraryLoadFailed, "LibraryLoadFailed",
                      "no memory for the reader library's holder");
    library->setLibraryName(platform::kReaderLibraryName);
    if (trace::on())
        library->reportSearchTo(&trace::searchStep, nullptr);
    if (!library->load(0)) {
        delete library;
        return traced(LibraryLoadFailed, "LibraryLoadFailed", "no reader library could be loaded");
    }
    if (trace::on())
        traceLoadedLibrary(library->moduleHandle());
    readerLibrary_ = library;
    statusCallback_ = status;
    initialised_.store(true);
    // No memory for the holder: the worker thread cannot be started.
    worker_ = new (std::nothrow) WorkerThread(this);
    if (worker_) {
        prepareWorker();
        if (worker_->start())
            return traced(Ok, "Ok", "the worker looks for the reader");
    }
    // Nothing of the attempt stays: not the module reference.
    platform::freeLibrary(workerModule_);
    workerModule_ = nullptr;
    closeControlEvent();
    delete worker_;
    worker_ = nullptr;
    releaseReaderLibrary();
    initialised_.store(false);
    return traced(ThreadStartFailed, "ThreadStartFailed", "the worker thread could not be started");
}

// initialize's answer, said in the trace with why.
CaptureResult KyCaptureDP::traced(CaptureResult result, const char* name, const char* why) {
    trace::line("initialize -> %s (%d): %s", name, static_cast<int>(result), why);
    return result;
}

void KyCaptureDP::traceLoadedLibrary(platform::Module module) {
    char path[600];
    char version[48];
    platform::modulePath(module, path, sizeof path);
    const bool versioned = platform::moduleFileVersion(module, version, sizeof version);
    trace::line("loaded %s, %s%s", path[0] ? path : "a module whose path the system does not tell",
                versioned ? "file version " : "no version resource", versioned ? version : "");
}

// What the worker needs besides its holder, made here on the host thread before it starts.
// The correction plan is not among them: the worker builds it (buildPlan), off the host's time.
void KyCaptureDP::prepareWorker() {
    // Without the control event the pauses are plain sleeps; without the done event finalize
    // waits in the join alone.
    control_ = platform::createEvent();
    workerDone_ = platform::createEvent();
    // Taken before the thread exists, so that no unload can come between its start and its
    // reference. Null where the code is part of the executable.
    workerModule_ = platform::holdOwnModule();
}

CaptureResult KyCaptureDP::finalize() {
    if (!initialised_.load())
        return NotInitialized;
    // Inside the module's attach the worker cannot end (on Windows it waits for the loader
    // lock), so the join would never return: the host finalizes later, from a normal thread.
    if (moduleAttachRunning() || !worker_->isOtherThread())
        return WrongThread;
    // A callback destroyed the object meanwhile: it is gone.
    if (!finalizeOnHostThread())
        return Ok;
#if KYCAP_MSVC_SLOT0
    // A window procedure destroyed the object while finalize waited: done now, after which
    // nothing here touches the object.
    if (destroyAfterFinalize_.exchange(false)) {
        scalarDeletingDestructor(destroyFlags_.load());
    }
#endif
    return Ok;
}

} // namespace kycap
