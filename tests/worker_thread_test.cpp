// WorkerThread: one started thread is joined exactly once, never by itself; destruction
// cancels and waits for a thread that is still running; a failed start leaves nothing behind.
#include "thread/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "tests/support/ThreadStartBlocker.h"

namespace {

using kycap::Runnable;
using kycap::WorkerThread;
using namespace std::chrono_literals;

// Runs the body it was given; counts its runs.
class BodyRunnable : public Runnable {
  public:
    explicit BodyRunnable(std::function<int()> body) : body_(std::move(body)) {}
    int run() override {
        runs.fetch_add(1);
        return body_();
    }
    std::atomic<int> runs{0};

  private:
    std::function<int()> body_;
};

void* exitValueOf(int answer) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(answer));
}

// Waits (generously) until the flag is set; false if it never was.
bool waitFor(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(WorkerThreadStart, FailedStartAnswersFalseAndLeavesNothingToJoinOrCancel) {
    BodyRunnable runnable([] { return 42; });
    bool started = true;
    bool joinAnswer = false;
    bool cancelAnswer = false;
    void* exitValue = exitValueOf(1);
    {
        kycap::test::ThreadStartBlocker blocker;
        if (!blocker.active())
            GTEST_SKIP() << "thread creation cannot be made to fail here: " << blocker.reason();
        // Results go to locals until the blocker is released (see ThreadStartBlocker.h).
        WorkerThread holder(&runnable);
        started = holder.start();
        joinAnswer = holder.join();
        cancelAnswer = holder.cancel(exitValueOf(5));
        exitValue = holder.exitValue();
        blocker.release();
        // Still in the state Not started: a second start works and runs the runnable once.
        EXPECT_TRUE(holder.start());
        EXPECT_TRUE(holder.join());
        EXPECT_EQ(holder.exitValue(), exitValueOf(42));
    }
    EXPECT_FALSE(started);
    EXPECT_TRUE(joinAnswer);   // nothing to join
    EXPECT_TRUE(cancelAnswer); // nothing to cancel: the value is not stored
    EXPECT_EQ(exitValue, nullptr);
    EXPECT_EQ(runnable.runs.load(), 1);
}

TEST(WorkerThreadStart, DestructionAfterFailedStartNeitherCancelsNorJoins) {
    BodyRunnable runnable([] { return 0; });
    bool started = true;
    {
        kycap::test::ThreadStartBlocker blocker;
        if (!blocker.active())
            GTEST_SKIP() << "thread creation cannot be made to fail here: " << blocker.reason();
        {
            WorkerThread holder(&runnable);
            started = holder.start();
        } // would crash or hang here on a cancel or join of a thread that does not exist
    }
    EXPECT_FALSE(started);
    EXPECT_EQ(runnable.runs.load(), 0);
}

TEST(WorkerThreadJoin, HandsOverRunsAnswerAsTheExitValue) {
    for (const int answer : {0, 42, -7, INT32_MAX}) {
        BodyRunnable runnable([answer] { return answer; });
        WorkerThread holder(&runnable);
        ASSERT_TRUE(holder.start());
        EXPECT_TRUE(holder.join());
        EXPECT_EQ(holder.exitValue(), exitValueOf(answer)) << "run answered " << answer;
        EXPECT_EQ(runnable.runs.load(), 1);
    }
}

TEST(WorkerThreadJoin, SecondJoinAnswersTrueAtOnceAndKeepsTheExitValue) {
    BodyRunnable runnable([] { return 3; });
    WorkerThread holder(&runnable);
    EXPECT_TRUE(holder.join()); // before start: nothing to join
    ASSERT_TRUE(holder.start());
    EXPECT_TRUE(holder.join());
    EXPECT_TRUE(holder.join()); // a second pthread_join of the same thread would be undefined
    EXPECT_EQ(holder.exitValue(), exitValueOf(3));
    EXPECT_TRUE(holder.cancel(exitValueOf(9))); // after the join: nothing to cancel
    EXPECT_EQ(holder.exitValue(), exitValueOf(3));
}

// Inside run, the thread's own holder refuses to join or cancel it, and tells the thread apart.
TEST(WorkerThreadOwnThread, JoinAndCancelFromTheWorkerAnswerFalseAndChangeNothing) {
    WorkerThread* holder = nullptr;
    std::atomic<bool> go{false}, checked{false};
    bool joinAnswer = true, cancelAnswer = true, other = true, current = false;
    BodyRunnable runnable([&] {
        waitFor(go); // start() has returned and the holder knows its thread
        joinAnswer = holder->join();
        cancelAnswer = holder->cancel(exitValueOf(5));
        WorkerThread::testCancel(); // would end the thread here had the cancel gone through
        other = holder->isOtherThread();
        current = holder->isCurrentThread();
        checked.store(true);
        return 7;
    });
    WorkerThread worker(&runnable);
    holder = &worker;
    ASSERT_TRUE(worker.start());
    go.store(true);
    ASSERT_TRUE(waitFor(checked)); // the controlling thread's join must not come first
    EXPECT_TRUE(worker.join());    // the worker's own join did not take the join away
    EXPECT_FALSE(joinAnswer);
    EXPECT_FALSE(cancelAnswer);
    EXPECT_FALSE(other);
    EXPECT_TRUE(current);
    EXPECT_EQ(worker.exitValue(), exitValueOf(7)); // neither cancelled nor the stored value
}

TEST(WorkerThreadOwnThread, IsOtherThreadIsTrueEverywhereButOnTheWorker) {
    std::atomic<bool> go{false}, finish{false}, inside{true};
    WorkerThread* holder = nullptr;
    BodyRunnable runnable([&] {
        waitFor(go);
        inside.store(holder->isOtherThread());
        waitFor(finish);
        return 0;
    });
    WorkerThread worker(&runnable);
    holder = &worker;
    EXPECT_TRUE(worker.isOtherThread()); // not started yet
    EXPECT_FALSE(worker.isCurrentThread());
    ASSERT_TRUE(worker.start());
    go.store(true);
    EXPECT_TRUE(worker.isOtherThread()); // the controlling thread, while the worker runs
    bool third = false;
    std::thread([&] { third = worker.isOtherThread(); }).join();
    EXPECT_TRUE(third);
    finish.store(true);
    EXPECT_TRUE(worker.join());
    EXPECT_FALSE(inside.load());
    EXPECT_TRUE(worker.isOtherThread()); // after the join
}

// Deletes its own holder on the worker thread. It touches nothing of its own after setting
// done, so the test may end as soon as it sees done.
struct SelfDestroying : Runnable {
    WorkerThread* holder = nullptr;
    std::atomic<bool> go{false}, done{false};
    int run() override {
        waitFor(go);
        delete holder; // must neither cancel nor join this very thread
        // Nobody joins this thread any more; let it go so that it is not reported as leaked.
        pthread_detach(pthread_self());
        done.store(true);
        return 0;
    }
};

TEST(WorkerThreadOwnThread, DestructionOnTheWorkerDoesNothing) {
    SelfDestroying runnable;
    runnable.holder = new WorkerThread(&runnable);
    ASSERT_TRUE(runnable.holder->start());
    runnable.go.store(true);
    EXPECT_TRUE(waitFor(runnable.done));
}

// A runnable that only ends by cancellation (or after a long time, which fails the test).
// The cleanup handler runs as the thread unwinds from the cancellation point.
struct CancellableLoop : Runnable {
    std::atomic<bool> running{false};
    std::atomic<bool> cleanedUp{false};
    std::atomic<bool> endedByItself{false};
    static void cleanup(void* self) { static_cast<CancellableLoop*>(self)->cleanedUp.store(true); }
    int run() override {
        pthread_cleanup_push(&CancellableLoop::cleanup, this);
        running.store(true);
        // Only testCancel is a cancellation point here (a sleep would be one too, but the
        // sanitizers cannot follow a cancellation out of it).
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            WorkerThread::testCancel();
            std::this_thread::yield();
        }
        endedByItself.store(true);
        pthread_cleanup_pop(0);
        return 0;
    }
};

TEST(WorkerThreadCancel, DestroyingARunningHolderCancelsTheThreadAndWaitsForItsEnd) {
    CancellableLoop loop;
    {
        WorkerThread holder(&loop);
        ASSERT_TRUE(holder.start());
        ASSERT_TRUE(waitFor(loop.running));
    }
    // The cleanup ran before the destructor returned: the thread was cancelled and joined.
    EXPECT_TRUE(loop.cleanedUp.load());
    EXPECT_FALSE(loop.endedByItself.load());
}

TEST(WorkerThreadCancel, CancelStoresItsValueUntilTheJoinReportsTheCancellation) {
    CancellableLoop loop;
    WorkerThread holder(&loop);
    ASSERT_TRUE(holder.start());
    ASSERT_TRUE(waitFor(loop.running));
    EXPECT_TRUE(holder.cancel(exitValueOf(5)));
    EXPECT_EQ(holder.exitValue(), exitValueOf(5));
    EXPECT_TRUE(holder.join());
    EXPECT_EQ(holder.exitValue(), PTHREAD_CANCELED);
    EXPECT_TRUE(loop.cleanedUp.load());
}

TEST(WorkerThreadCancel, DisabledCancellationWaitsUntilItIsEnabledAgain) {
    std::atomic<bool> disabled{false}, cancelled{false}, survived{false};
    BodyRunnable runnable([&] {
        WorkerThread::setCancelEnabled(false);
        disabled.store(true);
        waitFor(cancelled);
        WorkerThread::testCancel(); // pending, but disabled: no effect
        survived.store(true);
        WorkerThread::setCancelEnabled(true);
        WorkerThread::testCancel(); // ends the thread here
        return 1;
    });
    WorkerThread holder(&runnable);
    ASSERT_TRUE(holder.start());
    ASSERT_TRUE(waitFor(disabled));
    EXPECT_TRUE(holder.cancel(nullptr));
    cancelled.store(true);
    EXPECT_TRUE(holder.join());
    EXPECT_TRUE(survived.load());
    EXPECT_EQ(holder.exitValue(), PTHREAD_CANCELED);
}

// Ends when told to; touches nothing of its own after setting finished.
struct Finishing : Runnable {
    std::atomic<bool> running{false}, finish{false}, finished{false};
    int run() override {
        running.store(true);
        waitFor(finish);
        finished.store(true);
        return 0;
    }
};

TEST(WorkerThreadDetach, ADetachedThreadRunsOnWithoutCancelOrJoin) {
    Finishing runnable;
    {
        WorkerThread holder(&runnable);
        ASSERT_TRUE(holder.start());
        // The new thread reads its holder once as it begins; only then may the holder go.
        ASSERT_TRUE(waitFor(runnable.running));
        holder.detach();
        EXPECT_TRUE(holder.join()); // joined state: nothing left to join
    }                               // destruction must not cancel the detached thread
    runnable.finish.store(true);
    EXPECT_TRUE(waitFor(runnable.finished));
}

} // namespace
