// callForeign gives the same answers for callees of either convention and leaves the caller's
// stack intact (a convention mismatch on 32-bit Windows would corrupt it and crash).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace p = kycap::platform;

namespace {

struct Pair {
    std::uint32_t lo, hi;
};

std::uint32_t KYCAP_CDECL cdeclSum(std::uint32_t a, Pair b, std::uint32_t c) {
    return a + b.lo * 10 + b.hi * 100 + c * 1000;
}
std::uint32_t KYCAP_STDCALL stdcallSum(std::uint32_t a, Pair b, std::uint32_t c) {
    return a + b.lo * 10 + b.hi * 100 + c * 1000;
}
int noArguments() {
    return 42;
}

const char* lastText = nullptr;
int lastEvent = 0;
void KYCAP_STDCALL stdcallStatus(const char* text, int event) {
    lastText = text;
    lastEvent = event;
}

using Sum = std::uint32_t(KYCAP_CDECL*)(std::uint32_t, Pair, std::uint32_t);
using Status = void(KYCAP_CDECL*)(const char*, int);

// Calls through the helper many times in one frame: a stack that drifted by even one word per
// call would have moved far by the end, and the locals below would be garbage.
template <typename Fn> void callMany(Fn fn) {
    volatile std::uint32_t guard = 0x5a5a5a5au;
    for (std::uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(p::callForeign(fn, i, Pair{1, 2}, 3u), i + 3210u);
    EXPECT_EQ(guard, 0x5a5a5a5au);
}

TEST(ForeignCall, CdeclCallee) {
    callMany(&cdeclSum);
}

TEST(ForeignCall, StdcallCalleeThroughACdeclType) {
    // A host or reader library that is __stdcall although declared __cdecl: the symbol is
    // looked up untyped and given the __cdecl type, exactly as the plugin does it.
    Sum sum;
    auto* address = &stdcallSum;
    static_assert(sizeof sum == sizeof address);
    std::memcpy(&sum, &address, sizeof sum);
    callMany(sum);

    Status status;
    auto* statusAddress = &stdcallStatus;
    std::memcpy(&status, &statusAddress, sizeof status);
    p::callForeign(status, "DPFP", 21);
    EXPECT_STREQ(lastText, "DPFP");
    EXPECT_EQ(lastEvent, 21);
}

TEST(ForeignCall, NoArguments) {
    EXPECT_EQ(p::callForeign(&noArguments), 42);
}

} // namespace
