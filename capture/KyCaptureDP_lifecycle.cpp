// initialize, finalize, and destruction from inside a callback.
#include "capture/KyCaptureDP.h"

#include <new>

namespace kycap {

CaptureResult KyCaptureDP::initialize(StatusCallback status) {
    if (initialised_.load())
        return AlreadyInitialized;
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
    if (worker_ && worker_->start())
        return Ok;
    delete worker_;
    worker_ = nullptr;
    readerLibrary_->unload();
    delete readerLibrary_;
    readerLibrary_ = nullptr;
    initialised_.store(false);
    return ThreadStartFailed;
}

CaptureResult KyCaptureDP::finalize() {
    if (!initialised_.load())
        return NotInitialized;
    if (!worker_->isOtherThread())
        return WrongThread;
    int none = kNoTeardown;
    if (!teardown_.compare_exchange_strong(none, kFinalizeTearsDown))
        return NotInitialized; // destroyed from a callback a moment ago; the worker ends it
    return finalizeOnHostThread();
}

CaptureResult KyCaptureDP::finalizeOnHostThread() {
    teardown_.store(kFinalizeTearsDown);
    if (capturing_.load())
        this->stopCapture(currentIdentifier());
    initialised_.store(false);
    worker_->join();
    delete worker_;
    worker_ = nullptr;
    readerLibrary_->unload();
    delete readerLibrary_;
    readerLibrary_ = nullptr;
    teardown_.store(kNoTeardown);
    // A callback destroyed the object while this finalize was waiting for the loop to end.
    if (orphan_.load() != kNotOrphaned)
        destroyOrphan();
    return Ok;
}

bool KyCaptureDP::orphanOnWorker(bool destructorRunning) {
    if (!worker_ || !worker_->isCurrentThread())
        return false;
    // Inside one of our own callbacks: the loop still uses this object, so it is only told to
    // end, and it is freed when the loop has closed the reader and shut the library down.
    orphan_.store(destructorRunning ? kOrphanedDestructorRan : kOrphaned);
    int none = kNoTeardown;
    if (teardown_.compare_exchange_strong(none, kWorkerTearsDown)) {
        capturing_.store(false);
        initialised_.store(false);
    }
    return true;
}

void KyCaptureDP::destroyOrphan() {
    if (readerLibrary_) {
        readerLibrary_->unload();
        delete readerLibrary_;
        readerLibrary_ = nullptr;
    }
    if (worker_) {
        worker_->detach();
        delete worker_;
        worker_ = nullptr;
    }
    if (orphan_.load() == kOrphanedDestructorRan) {
        releaseBuffers();
        ::operator delete(this);
        return;
    }
    orphan_.store(kNotOrphaned);
    delete this;
}

} // namespace kycap
