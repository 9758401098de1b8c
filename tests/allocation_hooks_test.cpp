// AllocationHooks: every form of operator new is counted, and the failure armed for the Nth
// allocation hits exactly that one, once, on whichever thread makes it.
#include "tests/support/AllocationHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

namespace h = kycap::test;

namespace {

// Opaque to the optimiser, so that no new/delete pair below can be elided.
void* volatile sink;

// An alignment of 64 is above what plain operator new guarantees on common platforms, so new
// expressions for this type pick the aligned overloads.
struct alignas(64) OverAligned {
    char bytes[64];
};

// A skip in SetUp() keeps the test body from running, so no test counts allocations with inactive
// hooks.
class AllocationHooks : public testing::Test {
  protected:
    void SetUp() override {
        if (!h::allocationHooksActive())
            GTEST_SKIP() << h::allocationHooksInactiveReason();
    }
};

TEST_F(AllocationHooks, CountsEveryFormOfNewAndDelete) {
    struct Form {
        const char* name;
        void (*allocateAndFree)();
    };
    // The lambdas capture nothing and so convert to plain function pointers, with no allocation of
    // their own to disturb the counts.
    const Form forms[] = {
        {"new", [] { delete static_cast<int*>(sink = new int(1)); }},
        {"new[]", [] { delete[] static_cast<int*>(sink = new int[3]); }},
        {"nothrow new", [] { delete static_cast<int*>(sink = new (std::nothrow) int(1)); }},
        {"nothrow new[]", [] { delete[] static_cast<int*>(sink = new (std::nothrow) int[3]); }},
        {"aligned new", [] { delete static_cast<OverAligned*>(sink = new OverAligned); }},
        {"aligned new[]", [] { delete[] static_cast<OverAligned*>(sink = new OverAligned[2]); }},
        {"aligned nothrow new",
         [] { delete static_cast<OverAligned*>(sink = new (std::nothrow) OverAligned); }},
        {"operator new(0)", [] { ::operator delete(sink = ::operator new(0)); }},
    };
    for (const Form& form : forms) {
        // A fresh counter for each form makes the expected numbers 1, 1, 1 and 0 every time.
        const h::AllocationCounter counter;
        form.allocateAndFree();
        EXPECT_EQ(counter.allocations(), 1u) << form.name;
        EXPECT_EQ(counter.allocationsOnThisThread(), 1u) << form.name;
        EXPECT_EQ(counter.deallocations(), 1u) << form.name;
        EXPECT_EQ(counter.live(), 0) << form.name;
    }
}

TEST_F(AllocationHooks, AlignedBlocksAreAligned) {
    auto* one = new OverAligned;
    auto* many = new OverAligned[3];
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(one) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(many) % 64, 0u);
    delete one;
    delete[] many;
}

TEST_F(AllocationHooks, LiveCountsBlocksNotYetFreed) {
    const h::AllocationCounter counter;
    std::vector<int*> blocks;
    // Reserving 8 keeps the five push_back calls from growing the vector, so live blocks are 1 + 5
    // = 6.
    blocks.reserve(8); // one allocation
    for (int i = 0; i < 5; ++i)
        blocks.push_back(new int(i));
    EXPECT_EQ(counter.live(), 6);
    for (int* block : blocks)
        delete block;
    // The vector's own storage is still held.
    EXPECT_EQ(counter.live(), 1);
}

TEST_F(AllocationHooks, TheNthAllocationFailsOnceThrowingOrNull) {
    {
        // Armed for the third allocation: the first two succeed, the third throws and the fourth
        // succeeds again. The nothrow form counts towards the three like any other.
        h::FailAllocation fail(3);
        int* first = new int(1);
        int* second = new (std::nothrow) int(2);
        EXPECT_NE(first, nullptr);
        EXPECT_NE(second, nullptr);
        EXPECT_TRUE(h::allocationFailurePending());
        EXPECT_FALSE(fail.happened());
        EXPECT_THROW(sink = new int(3), std::bad_alloc);
        EXPECT_TRUE(fail.happened());
        EXPECT_FALSE(h::allocationFailurePending());
        int* fourth = new int(4); // one-shot: the next one succeeds
        delete first;
        delete second;
        delete fourth;
    }
    {
        h::FailAllocation fail(1);
        EXPECT_EQ(sink = new (std::nothrow) int[4], nullptr);
        EXPECT_TRUE(fail.happened());
    }
}

TEST_F(AllocationHooks, LeavingTheScopeDisarmsAFailureThatDidNotHappen) {
    {
        // Far more allocations than this scope makes, so the failure is still pending when the
        // scope ends.
        h::FailAllocation fail(1000000);
        EXPECT_TRUE(h::allocationFailurePending());
    }
    EXPECT_FALSE(h::allocationFailurePending());
}

TEST_F(AllocationHooks, ExactlyOneAllocationFailsAmongManyThreads) {
    constexpr int kThreads = 8, kEach = 2000;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    const h::AllocationCounter counter;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // The threads wait here until the failure is armed, so none of their loop allocations
            // comes before it.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                int* block = new (std::nothrow) int(i);
                if (!block)
                    failed.fetch_add(1);
                delete block;
            }
        });
    // Armed after the threads are created, so that creating them cannot use up the count. The
    // loops make 8 * 2000 = 16000 allocations, so the 8000th is sure to come.
    h::failNthAllocationFromNow(kThreads * kEach / 2);
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    // Disarms before the checks, so a failure that never came cannot hit a later allocation.
    h::failNthAllocationFromNow(0);
    EXPECT_EQ(failed.load(), 1);
    // The bound of 15999 leaves out the failed allocation, and starting the threads may add some,
    // hence at least and not equal.
    EXPECT_GE(counter.allocations(), std::uint64_t(kThreads * kEach - 1));
}

} // namespace
