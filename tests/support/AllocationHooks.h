// AllocationHooks: replaces the global operator new and delete of a test executable with
// malloc-based versions that count allocations and can make one of them fail on purpose.
//
// Link the static library kycap_alloc_hooks into a test to get them (kycap_add_test(... LIBS
// kycap_alloc_hooks)); the replacement takes effect for all code of that executable, including
// the shared libraries it loads on Linux (they bind to the executable's operators). A DLL on
// Windows keeps its own statically linked operators and is not seen.
//
// Every form is replaced: plain, array, nothrow, sized and aligned new and delete. Counters are
// process-wide and safe to read and change from any thread.
//
// Typical use:
//
//     if (!kycap::test::allocationHooksActive())
//         GTEST_SKIP() << kycap::test::allocationHooksInactiveReason();
//
//     kycap::test::AllocationCounter counter;     // counts from here on
//     deliverOneFrame();
//     EXPECT_EQ(counter.allocations(), 0u);       // nothing allocated per frame
//
//     {
//         kycap::test::FailAllocation fail(2);     // the 2nd allocation from now fails
//         EXPECT_EQ(plugin->initialize(nullptr), ThreadStartFailed);
//     }                                            // disarmed again here
//
// A failing throwing new throws std::bad_alloc; a failing nothrow new answers null. Either way
// the failure is one-shot: later allocations succeed again.
#ifndef KYCAP_TEST_ALLOCATIONHOOKS_H
#define KYCAP_TEST_ALLOCATIONHOOKS_H

#include <cstdint>

namespace kycap::test {

// Whether this executable's operator new is the counting one. False when the build's runtime
// (a sanitizer that insists on its own allocator) did not take the replacement; tests that
// depend on the hooks should then skip with allocationHooksInactiveReason().
bool allocationHooksActive();
const char* allocationHooksInactiveReason();

// Totals since the process started.
std::uint64_t allocationCount();       // successful operator new calls of every form
std::uint64_t deallocationCount();     // operator delete calls with a non-null pointer
std::int64_t liveAllocationCount();    // allocationCount() - deallocationCount()
std::uint64_t failedAllocationCount(); // allocations failed on purpose

// Successful allocations made by the calling thread since it started.
std::uint64_t threadAllocationCount();

// Makes the nth allocation from now fail, counted over all threads (1: the very next one).
// 0 disarms. A new call replaces the previous one.
void failNthAllocationFromNow(std::uint64_t n);
// Whether an armed failure is still waiting for its allocation.
bool allocationFailurePending();

// Counts from its construction: allocations, deallocations and live blocks made since then by
// any thread, and by the constructing thread alone.
class AllocationCounter {
  public:
    AllocationCounter();
    std::uint64_t allocations() const;
    std::uint64_t deallocations() const;
    std::int64_t live() const; // net blocks still allocated since construction (may be < 0)
    std::uint64_t allocationsOnThisThread() const; // the calling thread's, if it constructed it

  private:
    std::uint64_t allocations_;
    std::uint64_t deallocations_;
    std::uint64_t threadAllocations_;
};

// Arms failNthAllocationFromNow(n) for its scope and disarms it at the end, whether or not the
// failure happened. happened() tells whether it did.
class FailAllocation {
  public:
    explicit FailAllocation(std::uint64_t n);
    ~FailAllocation();
    FailAllocation(const FailAllocation&) = delete;
    FailAllocation& operator=(const FailAllocation&) = delete;
    bool happened() const;

  private:
    std::uint64_t failedBefore_;
};

} // namespace kycap::test

#endif
