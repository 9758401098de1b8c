// The replacement operators behind AllocationHooks.h. Everything here must work before main
// and after static destruction, so the state is constant-initialised atomics and thread-local
// integers, and nothing in this file allocates through operator new itself.
#include "tests/support/AllocationHooks.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Each replaced operator new first takes a step of the countdown, then goes to malloc, and counts
// the block only if it got one. The throwing forms do this through allocateOrThrow, the nothrow
// forms through tryAllocate and tryAllocateAligned. The delete forms end in release or
// releaseAligned, and a block must go back through the same family it came from, because an
// aligned address is not the one malloc returned. The kycap::test functions read these shared
// counters, and the two classes compare them with values saved at construction.
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> deallocations{0};
std::atomic<std::uint64_t> injectedFailures{0};
// Allocations left until the one that fails; 0 when nothing is armed.
std::atomic<std::uint64_t> countdown{0};
thread_local std::uint64_t threadAllocations = 0;

// Takes one step of the countdown; true for the allocation that is to fail.
bool takeInjectedFailure() {
    std::uint64_t left = countdown.load(std::memory_order_relaxed);
    while (left != 0) {
        // A failed exchange reloads left, so a step or a disarm by another thread is seen before
        // the retry, and zero ends the loop before it can wrap. Armed with 2, the first call moves
        // 2 to 1 and returns false, the second moves 1 to 0 and returns true, and later calls find
        // 0.
        if (countdown.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel))
            return left == 1;
    }
    return false;
}

void counted(void* block) {
    if (block) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        ++threadAllocations;
    }
}

// Over-allocates so that an aligned block can be carved out; the block the system gave is kept
// in the word just below the aligned address.
void* alignedMalloc(std::size_t size, std::size_t alignment) {
    // The slot below the block holds a pointer, so the block must be at least pointer-aligned for
    // that slot to be aligned too.
    if (alignment < alignof(void*))
        alignment = alignof(void*);
    const std::size_t extra = alignment + sizeof(void*);
    // Without this check size + extra could wrap, and malloc would return a block far smaller than
    // requested.
    if (size > static_cast<std::size_t>(-1) - extra)
        return nullptr;
    void* raw = std::malloc(size + extra);
    if (!raw)
        return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    // Rounds up to a multiple of alignment, which must be a power of two for the mask to work.
    // With 8-byte pointers, raw 0x1010 and alignment 32, start is 0x1018, aligned is 0x1020 and
    // raw is stored at 0x1018.
    const std::uintptr_t aligned = (start + alignment - 1) & ~(std::uintptr_t(alignment) - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void alignedFree(void* block) {
    if (block)
        std::free(static_cast<void**>(block)[-1]);
}

// nothrow forms: null on failure, injected or real.
void* tryAllocate(std::size_t size) {
    if (takeInjectedFailure()) {
        injectedFailures.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    // malloc(0) may return null, which callers would take for a failure, so an empty request asks
    // for one byte.
    void* block = std::malloc(size ? size : 1);
    counted(block);
    return block;
}

void* tryAllocateAligned(std::size_t size, std::size_t alignment) {
    if (takeInjectedFailure()) {
        injectedFailures.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    void* block = alignedMalloc(size ? size : 1, alignment);
    counted(block);
    return block;
}

// Throwing forms: an injected failure throws at once; a real one gives the new-handler its
// chances first, as the standard operators do.
template <typename Attempt> void* allocateOrThrow(Attempt attempt) {
    // The step is taken once per operator call, outside the loop, so retries after the new-handler
    // do not use up the countdown.
    if (takeInjectedFailure()) {
        injectedFailures.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    for (;;) {
        if (void* block = attempt()) {
            counted(block);
            return block;
        }
        // Fetched again on each round, since a handler may install another one or remove itself;
        // with none left the loop ends in bad_alloc.
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void release(void* block) {
    if (!block)
        return;
    // Counted only after the null check, so deleting null does not upset the live count.
    deallocations.fetch_add(1, std::memory_order_relaxed);
    std::free(block);
}

void releaseAligned(void* block) {
    if (!block)
        return;
    deallocations.fetch_add(1, std::memory_order_relaxed);
    alignedFree(block);
}

void* allocatePlain(std::size_t size) {
    return allocateOrThrow([size] { return std::malloc(size ? size : 1); });
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(
        [size, alignment] { return alignedMalloc(size ? size : 1, std::size_t(alignment)); });
}

} // namespace

void* operator new(std::size_t size) {
    return allocatePlain(size);
}
void* operator new[](std::size_t size) {
    return allocatePlain(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return tryAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return tryAllocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return tryAllocateAligned(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return tryAllocateAligned(size, std::size_t(alignment));
}

void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block);
}
// The size is not needed, since free finds the block from its address alone.
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    releaseAligned(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    releaseAligned(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    releaseAligned(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    releaseAligned(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    releaseAligned(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    releaseAligned(block);
}

namespace kycap::test {

bool allocationHooksActive() {
    // Called through a volatile pointer so that the compiler cannot drop the pair.
    void* (*volatile allocate)(std::size_t) = &::operator new;
    void (*volatile deallocate)(void*) noexcept = &::operator delete;
    // The thread's own counter is compared, so allocations on other threads cannot give a false
    // yes. The probe is a real allocation: it adds to the totals and takes a step of an armed
    // countdown, so call this before arming a failure or starting a counter.
    const std::uint64_t before = threadAllocations;
    deallocate(allocate(1));
    return threadAllocations != before;
}

const char* allocationHooksInactiveReason() {
    return "this build's runtime keeps its own operator new (the allocation hooks are not in "
           "effect), so allocations cannot be counted or failed here";
}

std::uint64_t allocationCount() {
    return allocations.load(std::memory_order_relaxed);
}
std::uint64_t deallocationCount() {
    return deallocations.load(std::memory_order_relaxed);
}
std::int64_t liveAllocationCount() {
    // The two totals are loaded separately, so the result is exact only while no other thread
    // allocates or frees.
    return static_cast<std::int64_t>(allocationCount()) -
           static_cast<std::int64_t>(deallocationCount());
}
std::uint64_t failedAllocationCount() {
    return injectedFailures.load(std::memory_order_relaxed);
}
std::uint64_t threadAllocationCount() {
    return threadAllocations;
}

void failNthAllocationFromNow(std::uint64_t n) {
    countdown.store(n, std::memory_order_release);
}
bool allocationFailurePending() {
    // False both when disarmed and when the failure has already struck; failedAllocationCount
    // tells the two apart.
    return countdown.load(std::memory_order_acquire) != 0;
}

AllocationCounter::AllocationCounter()
    : allocations_(allocationCount()), deallocations_(deallocationCount()),
      threadAllocations_(threadAllocationCount()) {}

std::uint64_t AllocationCounter::allocations() const {
    return allocationCount() - allocations_;
}
std::uint64_t AllocationCounter::deallocations() const {
    return deallocationCount() - deallocations_;
}
std::int64_t AllocationCounter::live() const {
    // Signed because blocks older than the counter may be freed during its life: one such delete
    // and no new gives 0 - 1 = -1.
    return static_cast<std::int64_t>(allocations()) - static_cast<std::int64_t>(deallocations());
}
std::uint64_t AllocationCounter::allocationsOnThisThread() const {
    // On another thread the saved value belongs to a different count, and the unsigned subtraction
    // can wrap to a huge number.
    return threadAllocationCount() - threadAllocations_;
}

// The failure count is saved before arming, so a failure that strikes another thread at once is
// still noticed by happened().
FailAllocation::FailAllocation(std::uint64_t n) : failedBefore_(failedAllocationCount()) {
    failNthAllocationFromNow(n);
}
FailAllocation::~FailAllocation() {
    // There is a single countdown, so ending an inner scope also disarms an outer one.
    failNthAllocationFromNow(0);
}
bool FailAllocation::happened() const {
    return failedAllocationCount() != failedBefore_;
}

} // namespace kycap::test
