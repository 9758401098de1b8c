// WorkerThread: one started thread is joined exactly once, never by itself; destruction
// waits for a thread that is still running, never cancelling it; a failed start leaves
// nothing behind.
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

TEST(WorkerThreadStart, FailedStartAnswersFalseAndLeavesNothingToJoin) {
    BodyRunnable runnable([] { return 42; });
    bool started = true;
    bool joinAnswer = false;
    void* exitValue = exitValueOf(1);
    {
        kycap::test::ThreadStartBlocker blocker;
        if (!blocker.active())
            GTEST_SKIP() << "thread creation cannot be made to fail here: " << blocker.reason();
        // Results go to locals until the blocker is released (see ThreadStartBlocker.h).
        WorkerThread holder(&runnable);
        started = holder.start();
        joinAnswer = holder.join();
        exitValue = holder.exitValue();
        blocker.release();
        // Still in the state Not started: a second start works and runs the runnable once.
        EXPECT_TRUE(holder.start());
        EXPECT_TRUE(holder.join());
        EXPECT_EQ(holder.exitValue(), exitValueOf(42));
    }
    EXPECT_FALSE(started);
    EXPECT_TRUE(joinAnswer); // nothing to join
    EXPECT_EQ(exitValue, nullptr);
    EXPECT_EQ(runnable.runs.load(), 1);
}

TEST(WorkerThreadStart, DestructionAfterFailedStartDoesNotJoin) {
    BodyRunnable runnable([] { return 0; });
    bool started = true;
    {
        kycap::test::ThreadStartBlocker blocker;
        if (!blocker.active())
            GTEST_SKIP() << "thread creation cannot be made to fail here: " << blocker.reason();
        {
            WorkerThread holder(&runnable);
            started = holder.start();
        } // would crash or hang here on a join of a thread that does not exist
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
}

// Inside run, the thread's own holder refuses to join it, and tells the thread apart.
TEST(WorkerThreadOwnThread, JoinFromTheWorkerAnswersFalseAndChangesNothing) {
    WorkerThread* holder = nullptr;
    std::atomic<bool> go{false}, checked{false};
    bool joinAnswer = true, other = true, current = false;
    BodyRunnable runnable([&] {
        waitFor(go); // start() has returned and the holder knows its thread
        joinAnswer = holder->join();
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
    EXPECT_FALSE(other);
    EXPECT_TRUE(current);
    EXPECT_EQ(worker.exitValue(), exitValueOf(7));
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
        delete holder; // must not join this very thread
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

// Destroying a holder whose run has not ended waits for run to answer: the thread is never
// cut off between two steps of its work.
TEST(WorkerThreadDestruction, DestroyingARunningHolderWaitsUntilRunHasAnswered) {
    Finishing runnable;
    std::thread finisher;
    {
        WorkerThread holder(&runnable);
        ASSERT_TRUE(holder.start());
        ASSERT_TRUE(waitFor(runnable.running));
        finisher = std::thread([&] {
            std::this_thread::sleep_for(100ms); // the destruction below has begun by now
            runnable.finish.store(true);
        });
    }
    EXPECT_TRUE(runnable.finished.load()); // run went to its end before the destructor returned
    finisher.join();
}

TEST(WorkerThreadDetach, ADetachedThreadRunsOnWithoutAJoin) {
    Finishing runnable;
    {
        WorkerThread holder(&runnable);
        ASSERT_TRUE(holder.start());
        // The new thread reads its holder once as it begins; only then may the holder go.
        ASSERT_TRUE(waitFor(runnable.running));
        holder.detach();
        EXPECT_TRUE(holder.join()); // joined state: nothing left to join
    }                               // destruction must not wait for the detached thread
    runnable.finish.store(true);
    EXPECT_TRUE(waitFor(runnable.finished));
}

} // namespace
