// ThreadStartBlocker: makes the creation of new POSIX threads fail for as long as it lives, so
// that a test can reach the code paths behind a failed pthread_create.
//
// How it blocks is the platform's business (see the two sources beside this header). Where no
// way is known, active() is false and reason() says why; a test should then skip. On some
// platforms the blocker takes the whole free address space: while blocksAllocations() is true,
// small allocations usually still succeed from the heap's free space but any that needs fresh
// memory fails (a failing test assertion among them, and gtest's own threads), so record
// results in locals and check them after release().
#ifndef KYCAP_TEST_THREADSTARTBLOCKER_H
#define KYCAP_TEST_THREADSTARTBLOCKER_H

namespace kycap::test {

class ThreadStartBlocker {
  public:
    ThreadStartBlocker();
    ~ThreadStartBlocker();
    ThreadStartBlocker(const ThreadStartBlocker&) = delete;
    ThreadStartBlocker& operator=(const ThreadStartBlocker&) = delete;

    bool active() const { return active_; }
    bool blocksAllocations() const { return blocksAllocations_; }
    const char* reason() const { return reason_; }
    // Lifts the block before destruction (idempotent).
    void release();

  private:
    bool active_ = false;
    bool blocksAllocations_ = false;
    const char* reason_ = "";
};

} // namespace kycap::test

#endif
