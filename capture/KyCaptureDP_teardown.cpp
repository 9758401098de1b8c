// Every way the plugin object's work ends, in one place: the capture loop's end and the
// clean-up of a connection (worker thread), finalize's join (host thread), destruction, and
// destruction from inside a callback (worker thread).
//
// The order that holds in all of them: the reader connection is closed and the reader library
// shut down (FT_terminate) before the raw display buffer is released, because the reader
// library may draw into that buffer until then; the loop has ended before the reader library
// is unloaded; the worker is gone before the object's own buffers are released.
#include "capture/KyCaptureDP.h"

#include "imaging/FrameCorrector.h"
#include "reader/DPInter.h"
#include "thread/WorkerThread.h"
#include "trace/trace.h"

namespace kycap {

// Closes the connection if connect was entered, then shuts the reader library down if FT_init
// succeeded: the clean-up of a failed attempt, of a lost reader and of the loop's end.
void KyCaptureDP::closeReader() {
    if (connectionOpen_) {
        connection_.close(*readerLibrary_);
        connectionOpen_ = false;
    }
    if (libraryStarted_) {
        trace::call("FT_terminate", readerLibrary_->FT_terminate());
        libraryStarted_ = false;
    }
}

// The loop's end, on the worker thread.
void KyCaptureDP::endLoop() {
    closeReader();
    delete[] acquisitionBuffer_;
    acquisitionBuffer_ = nullptr;
    acquisitionBufferSize_ = 0;
    delete[] rawDisplayBuffer_.exchange(nullptr);
    connected_.store(false);
    capturing_.store(false);
}

// finalize's work once its checks have passed, and the first step of destroying an
// initialised plugin: on a host thread.
bool KyCaptureDP::finalizeOnHostThread() {
    finalizeOverlap_.store(Finalizing);
    if (capturing_.load())
        this->stopCapture(currentIdentifier());
    initialised_.store(false);
    platform::setEvent(control_); // ends the loop's pause at once
    // A callback may be waiting for this thread (a message sent to one of its windows): the
    // wait delivers such messages until the loop has ended, then the join is short.
    finalizeWaiting_.store(true);
    const std::uint32_t start = platform::tickCount();
    trace::line("finalize: waiting for the worker to end");
    platform::waitDeliveringSentMessages(workerDone_);
    finalizeWaiting_.store(false);
    int overlap = Finalizing;
    if (!finalizeOverlap_.compare_exchange_strong(overlap, NoFinalize)) {
        // A callback is destroying the object and has ended the loop; the rest is its own. The
        // object may be freed as soon as this store is seen.
        finalizeOverlap_.store(LetGo);
        return false;
    }
    worker_->join();
    trace::line("finalize: the worker ended after %u ms",
                static_cast<unsigned>(platform::tickCount() - start));
    delete worker_;
    worker_ = nullptr;
    closeControlEvent();
    releaseReaderLibrary();
    return true;
}

// In a destruction from a callback, once the loop's end is done: a host thread in finalize is
// waiting for that end, and still uses the object and its events. Its wait is ended here, and
// this returns once finalize has stopped touching the object, which takes it no longer than
// its wake (finalize skips the join: this thread cannot end while its caller runs).
void KyCaptureDP::letFinalizeGo() {
    int overlap = Finalizing;
    if (!finalizeOverlap_.compare_exchange_strong(overlap, DestroyingInFinalize))
        return;
    platform::setEvent(workerDone_);
    while (finalizeOverlap_.load() != LetGo)
        platform::sleepMs(1);
}

void KyCaptureDP::releaseReaderLibrary() {
    readerLibrary_->unload();
    delete readerLibrary_;
    readerLibrary_ = nullptr;
}

// Destruction from inside one of our own callbacks, on the worker thread: finalize cannot
// wait for the loop there, since the loop is this very call's caller. So the loop's end is
// run here instead (reader closed, library shut down and unloaded, buffers released), the
// worker thread is let go, and the loop is told that the object is gone: back from the
// callback it returns at once, without touching the object. The thread still gives its
// module reference back as it ends (run keeps a copy). A host thread in finalize meanwhile is
// let go before anything it may still touch is released.
void KyCaptureDP::destroyFromCallback() {
    initialised_.store(false);
    endLoop();
    letFinalizeGo();
    releaseReaderLibrary();
    worker_->detach();
    delete worker_;
    worker_ = nullptr;
    closeControlEvent(); // the loop makes no more pauses
    if (loopObjectGone_)
        *loopObjectGone_ = true;
}

KyCaptureDP::~KyCaptureDP() {
    if (worker_ && worker_->isCurrentThread())
        destroyFromCallback();
    else if (initialised_.load())
        finalizeOnHostThread();
    releaseBuffers();
    if (destroyedFlag_)
        *destroyedFlag_ = true;
}

void KyCaptureDP::releaseAtUnload() {
    if (!initialised_.load() && !worker_)
        releaseBuffers();
}

#if KYCAP_MSVC_SLOT0
void* KyCaptureDP::scalarDeletingDestructor(unsigned int flags) {
    // From a window procedure run by finalize's wait, or from a callback on the worker while
    // finalize waits for it: the object is still in use below that call, so the destruction is
    // left to finalize, once its wait is over (the worker's loop ends as after any finalize). A
    // second destruction from there, while this one waits, has nothing left to do.
    if (destroying_)
        return this;
    if (finalizeWaiting_.load()) {
        destroyFlags_.store(flags);
        destroyAfterFinalize_.store(true);
        return this;
    }
    destroying_ = true;
    if (flags & 1u)
        delete this;
    else
        this->~KyCaptureDP();
    return this;
}
#endif

void KyCaptureDP::releaseBuffers() {
    delete[] sensorIdentifier_;
    sensorIdentifier_ = nullptr;
    delete[] correctedImage_;
    correctedImage_ = nullptr;
    delete corrector_;
    corrector_ = nullptr;
}

void KyCaptureDP::closeControlEvent() {
    platform::closeEvent(control_);
    control_ = 0;
    platform::closeEvent(workerDone_);
    workerDone_ = 0;
}

} // namespace kycap
