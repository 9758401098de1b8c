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
    releaseReaderLibrary();
    initialised_.store(false);
    return ThreadStartFailed;
}

void KyCaptureDP::releaseReaderLibrary() {
    readerLibrary_->unload();
    delete readerLibrary_;
    readerLibrary_ = nullptr;
}

CaptureResult KyCaptureDP::finalize() {
    if (!initialised_.load())
        return NotInitialized;
    if (!worker_->isOtherThread())
        return WrongThread;
    return finalizeOnHostThread();
}

CaptureResult KyCaptureDP::finalizeOnHostThread() {
    if (capturing_.load())
        this->stopCapture(currentIdentifier());
    initialised_.store(false);
    worker_->join();
    delete worker_;
    worker_ = nullptr;
    releaseReaderLibrary();
    return Ok;
}

// Destruction from inside one of our own callbacks, on the worker thread: finalize cannot
// wait for the loop there, since the loop is this very call's caller. So the loop's end is
// run here instead (reader closed, library shut down and unloaded, buffers released), the
// worker thread is let go, and the loop is told that the object is gone: back from the
// callback it returns at once, without touching the object.
void KyCaptureDP::destroyFromCallback() {
    initialised_.store(false);
    endLoop();
    releaseReaderLibrary();
    worker_->detach();
    delete worker_;
    worker_ = nullptr;
    if (loopObjectGone_)
        *loopObjectGone_ = true;
}

} // namespace kycap
