#ifndef KYCAP_WORKERTHREAD_H
#define KYCAP_WORKERTHREAD_H

#include <pthread.h>

#include "thread/Runnable.h"

namespace kycap {

// Holds one POSIX thread that runs a Runnable. Not copyable; no lock: construction, start,
// join and destruction are made by one controlling thread. The worker thread reads only
// runnable_, which is set before the thread exists.
//
// POSIX threads rather than std::thread: one thread interface on both builds (winpthreads is
// linked into the Windows module), and its failures are answers, not exceptions. A thread
// that cannot be created makes start answer false (initialize then fails with
// ThreadStartFailed, and no exception may cross the plugin interface), and a join asked for
// on the worker itself answers false instead of throwing or deadlocking.
//
// The thread is never cancelled: the capture loop ends only by returning from run, since a
// loop stopped between its calls would leave the reader connected and the reader library
// started. Whoever joins or destroys a running holder first makes run end (for the capture
// loop: clear the initialised flag).
class WorkerThread {
  public:
    explicit WorkerThread(Runnable* runnable);
    ~WorkerThread(); // joins a thread still running, unless called on it
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool start(); // true when the thread was created
    bool join();  // false only on the worker thread itself
    void* exitValue() const { return exitValue_; }
    bool isOtherThread() const;   // the caller is not the worker thread
    bool isCurrentThread() const; // the caller is the worker thread
    // Lets a started thread end without a join (for a thread that must outlive its holder's
    // owner, such as a plugin destroyed from inside its own callback). Afterwards the holder
    // is in the joined state. The new thread reads the holder once as it begins, so a holder
    // detached from another thread may only be destroyed once run has been entered.
    void detach();

  private:
    static void* threadEntry(void* holder);

    Runnable* runnable_; // not owned
    void* exitValue_;    // written by join (pthread_join), controlling thread
    pthread_t thread_;   // written by start before the thread runs
    bool joined_;        // controlling thread only: no started thread left to join
};

} // namespace kycap

#endif
