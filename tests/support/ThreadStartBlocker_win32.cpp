// Windows: winpthreads takes the thread's control block from the heap and its stack from the
// free address space, so reserving every free region of the (32-bit) address space makes
// pthread_create fail. Everything else that needs memory fails too while the block lasts.
#include "tests/support/ThreadStartBlocker.h"

#include <windows.h>

namespace kycap::test {

namespace {
DWORD WINAPI endAtOnce(void*) {
    return 0;
}

// Wine ends a thread through the C library of the system below it, whose pthread_exit loads
// libgcc_s the first time; with the address space reserved that load fails and aborts the
// process. A thread that has started and ended before the first block has it loaded already.
// Its handle is signalled before that thread's last steps below Windows are done, so the block
// waits a little longer before it takes the address space.
void endOneThread() {
    static bool ended = false; // the test's main thread only
    if (ended)
        return;
    ended = true;
    if (HANDLE thread = CreateThread(nullptr, 0, endAtOnce, nullptr, 0, nullptr)) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        Sleep(200);
    }
}

// Not on the heap: the heap cannot grow while the block lasts.
constexpr int kMaxRegions = 8192;
void* regions[kMaxRegions];
int regionCount = 0;
} // namespace

ThreadStartBlocker::ThreadStartBlocker() {
    blocksAllocations_ = true;
    endOneThread();
    // Largest regions first; what is left below the allocation granularity is of no use to
    // anyone.
    for (SIZE_T size = SIZE_T(1) << 30; size >= 64 * 1024 && regionCount < kMaxRegions; size /= 2) {
        while (regionCount < kMaxRegions) {
            void* region = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
            if (!region)
                break;
            regions[regionCount++] = region;
        }
    }
    if (regionCount == kMaxRegions) {
        release();
        reason_ = "the free address space is too fragmented to be reserved";
        return;
    }
    active_ = true;
}

void ThreadStartBlocker::release() {
    while (regionCount > 0)
        VirtualFree(regions[--regionCount], 0, MEM_RELEASE);
    active_ = false;
}

ThreadStartBlocker::~ThreadStartBlocker() {
    release();
}

} // namespace kycap::test
