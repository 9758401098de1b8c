// initialize and finalize: their checks and what initialize builds. What finalize tears down
// is in KyCaptureDP_teardown.cpp.
#include "capture/KyCaptureDP.h"

#include <new>

#include "reader/DPInter.h"
#include "thread/WorkerThread.h"

namespace kycap {

CaptureResult KyCaptureDP::initialize(StatusCallback status) {
    if (initialised_.load())
        return AlreadyInitialized;
    // Under the loader lock the new thread could not run, nor a later finalize join it.
    if (moduleAttachRunning())
        return WrongThread;
    // No memory for the holder: the reader library cannot be had either.
    DPInter* library = new (std::nothrow) DPInter;
    if (!library)
        return LibraryLoadFailed;
    library->setLibraryName(platform::kReaderLibraryName);
    if (!library->load(0)) {
        delete library;
        return LibraryLoadFailed;
    }
    readerLibrary_ = library;
    statusCallback_ = status;
    initialised_.store(true);
    // No memory for the holder: the worker thread cannot be started.
    worker_ = new (std::nothrow) WorkerThread(this);
    if (worker_) {
        prepareWorker();
        if (worker_->start())
            return Ok;
    }
    // Nothing of the attempt stays: not the module reference.
    platform::freeLibrary(workerModule_);
    workerModule_ = nullptr;
    platform::closeEvent(control_);
    control_ = 0;
    delete worker_;
    worker_ = nullptr;
    releaseReaderLibrary();
    initialised_.store(false);
    return ThreadStartFailed;
}

// What the worker needs besides its holder, made here on the host thread before it starts.
// The correction plan is not among them: the worker builds it (buildPlan), off the host's time.
void KyCaptureDP::prepareWorker() {
    // Without the control event the pauses are plain sleeps.
    control_ = platform::createEvent();
    // Taken before the thread exists, so that no unload can come between its start and its
    // reference. Null where the code is part of the executable.
    workerModule_ = platform::holdOwnModule();
}

CaptureResult KyCaptureDP::finalize() {
    if (!initialised_.load())
        return NotInitialized;
    if (moduleAttachRunning() || !worker_->isOtherThread())
        return WrongThread;
    return finalizeOnHostThread();
}

} // namespace kycap
