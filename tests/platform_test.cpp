// The platform seam: events, waits, time and modules behave alike on every backend.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "tests/support/LocalLibrary.h"

namespace p = kycap::platform;

namespace {

struct Events {
    p::EventHandle h[4] = {};
    Events() {
        for (auto& e : h)
            e = p::createEvent();
    }
    ~Events() {
        for (auto e : h)
            p::closeEvent(e);
    }
};

TEST(PlatformEvents, CreatedDistinctUnsignalledAndCounted) {
    const int before = p::liveEventCount();
    {
        Events e;
        for (int i = 0; i < 4; ++i) {
            ASSERT_NE(e.h[i], 0u);
            for (int j = 0; j < i; ++j)
                EXPECT_NE(e.h[i], e.h[j]);
        }
        EXPECT_EQ(p::liveEventCount(), before + 4);
        EXPECT_EQ(p::waitAny(e.h, 4, 0), p::kWaitTimeout);
    }
    EXPECT_EQ(p::liveEventCount(), before);
}

TEST(PlatformEvents, WaitReportsFirstSignalledInListOrderAndResetsOnlyThatOne) {
    Events e;
    p::setEvent(e.h[2]);
    p::setEvent(e.h[1]);
    p::setEvent(e.h[1]); // auto-reset: two signals before a wait are one
    EXPECT_EQ(p::waitAny(e.h, 4, 100), 1);
    EXPECT_EQ(p::waitAny(e.h, 4, 100), 2);
    EXPECT_EQ(p::waitAny(e.h, 4, 0), p::kWaitTimeout);
}

TEST(PlatformEvents, SignalFromAnotherThreadEndsTheWait) {
    Events e;
    std::thread signaller([&] {
        p::sleepMs(20);
        p::setEvent(e.h[3]);
    });
    const std::uint32_t start = p::tickCount();
    EXPECT_EQ(p::waitAny(e.h, 4, 5000), 3);
    EXPECT_LT(p::tickCount() - start, 4000u);
    signaller.join();
}

TEST(PlatformEvents, TimeoutWaitsRoughlyAsLongAsAsked) {
    Events e;
    const std::uint32_t start = p::tickCount();
    EXPECT_EQ(p::waitAny(e.h, 4, 100), p::kWaitTimeout);
    const std::uint32_t waited = p::tickCount() - start;
    EXPECT_GE(waited, 70u);
    EXPECT_LT(waited, 5000u);
}

TEST(PlatformEvents, NullHandlesAreHarmless) {
    const int before = p::liveEventCount();
    p::setEvent(0);
    p::closeEvent(0);
    EXPECT_EQ(p::liveEventCount(), before);
    Events e;
    const p::EventHandle withNull[2] = {e.h[0], 0};
    EXPECT_EQ(p::waitAny(withNull, 2, 10), p::kWaitFailed);
}

TEST(PlatformTime, SleepAdvancesTheTickCount) {
    const std::uint32_t start = p::tickCount();
    p::sleepMs(100);
    // The Windows tick count moves in steps of about 16 ms.
    const std::uint32_t slept = p::tickCount() - start;
    EXPECT_GE(slept, 70u);
    EXPECT_LT(slept, 5000u);
}

TEST(PlatformModules, MissingModulesAndSymbolsAreNull) {
    EXPECT_EQ(p::loadLibrary("kycap-no-such-library-here"), nullptr);
    EXPECT_EQ(p::loadLibrary(nullptr), nullptr);
    EXPECT_EQ(p::findLoadedModule("kycap-no-such-library-here"), nullptr);
    EXPECT_EQ(p::findLoadedModule(p::kHostLibraryNames[0]), nullptr);
    EXPECT_EQ(p::findSymbol(nullptr, "getCapPlugins"), nullptr);
    p::freeLibrary(nullptr);
}

TEST(PlatformModules, FindsTheLoadedPluginWithoutLoadingItAgain) {
    // Loaded by its path in bin/test-only/host/ (the tests run in bin/), found by its name.
    const char* name = p::kHostLibraryNames[0];
    p::Module host = p::loadLibrary(kycap::test::testHostFile(name).c_str());
    ASSERT_NE(host, nullptr) << "the stand-in host library is built for the tests";
    EXPECT_EQ(p::findLoadedModule(name), host);
    const p::Symbol registration = p::findSymbol(host, p::kRegistrationSymbol);
    EXPECT_NE(registration, nullptr);
    using Count = int(KYCAP_CDECL*)();
    const Count count = p::symbolAs<Count>(p::findSymbol(host, "halvirnRegisteredCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), 0);
    p::freeLibrary(host);
}

} // namespace

// One answer for the reader search and the recorder: only a path that names the same place
// whatever the current folder is full. These cases read the same on every system.
TEST(PlatformPaths, OnlyAPathIndependentOfTheCurrentFolderIsFull) {
    const struct {
        const char* path;
        bool full;
    } cases[] = {
        {"", false},       {"bin", false},   {"./bin", false},
        {".\\bin", false}, {"../up", false}, {"/opt/dpFpFns.dll", true},
        {"C:foo", false},  {"C", false},     {"//server/share/dpFpFns.dll", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p::isFullPath(c.path, std::strlen(c.path)), c.full) << c.path;
    }
}
