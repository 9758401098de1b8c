#include "thread/WorkerThread.h"

#include <cstdint>

namespace kycap {

WorkerThread::WorkerThread(Runnable* runnable)
    : runnable_(runnable), exitValue_(nullptr), thread_(), joined_(true) {}

WorkerThread::~WorkerThread() {
    join();
}

bool WorkerThread::start() {
    joined_ = false;
    if (pthread_create(&thread_, nullptr, &WorkerThread::threadEntry, this) != 0) {
        joined_ = true;
        return false;
    }
    return true;
}

bool WorkerThread::join() {
    if (joined_)
        return true;
    if (!isOtherThread())
        return false;
    joined_ = true;
    pthread_join(thread_, &exitValue_);
    return true;
}

bool WorkerThread::isOtherThread() const {
    return !pthread_equal(pthread_self(), thread_);
}

bool WorkerThread::isCurrentThread() const {
    return pthread_equal(pthread_self(), thread_) != 0;
}

void WorkerThread::detach() {
    if (joined_)
        return;
    joined_ = true;
    pthread_detach(thread_);
}

void* WorkerThread::threadEntry(void* holder) {
    // The holder is not touched after run: run may end with the holder destroyed.
    Runnable* runnable = static_cast<WorkerThread*>(holder)->runnable_;
    const int answer = runnable->run();
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(answer));
}

} // namespace kycap
