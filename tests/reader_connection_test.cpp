// ReaderConnection against the simulated reader library: connect in each of its partial states
// and close from every one of them.
#include "capture/ReaderConnection.h"
#include "reader/DPInter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/support/SimReaderTest.h"
#include "tests/support/Wait.h"

namespace kycap::test {
namespace {

using Names = std::vector<std::string>;

class ReaderConnectionTest : public SimReaderTest {
  protected:
    void SetUp() override {
        SimReaderTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(library.setLibraryName(platform::kReaderLibraryName));
        ASSERT_TRUE(library.load(0));
        ASSERT_EQ(library.FT_init(), 0u);
        reader::DeviceRecord record{};
        ASSERT_EQ(library.FT_getDeviceList(reader::kDeviceListFirst, &record), 0u);
        device = record.deviceId;
        sim().clearLog();
        eventsBefore = platform::liveEventCount();
    }

    void TearDown() override {
        connection.close(library);
        library.FT_terminate();
        library.unload();
        EXPECT_TRUE(sim().idle());
        SimReaderTest::TearDown();
    }

    reader::Status connect() {
        return connection.connect(library, device, reader::kConnectionMode);
    }

    // The six handle values, slots 0 to 4 and the wake event.
    std::vector<platform::EventHandle> handles() const {
        std::vector<platform::EventHandle> all(connection.events().slots,
                                               connection.events().slots + 5);
        all.push_back(connection.wakeEvent());
        return all;
    }

    DPInter library;
    ReaderConnection connection;
    reader::DeviceId device{};
    int eventsBefore = 0;
};

TEST_F(ReaderConnectionTest, ConnectMonitorsWithFiveDistinctEventsAndCloseReleasesThemAll) {
    ASSERT_TRUE(connection.isClosed());
    ASSERT_EQ(connect(), 0u);
    EXPECT_FALSE(connection.isClosed());
    EXPECT_NE(connection.context(), 0u);

    const std::vector<platform::EventHandle> h = handles();
    EXPECT_EQ(h[4], 0u) << "slot 4 is always null";
    const std::set<platform::EventHandle> distinct = {h[0], h[1], h[2], h[3], h[5]};
    EXPECT_EQ(distinct.size(), 5u);
    EXPECT_EQ(distinct.count(0u), 0u);
    EXPECT_EQ(platform::liveEventCount(), eventsBefore + 5);

    // The reader library got the record itself, by the address of slot 0, with those handles.
    EXPECT_EQ(sim().callNames(),
              (Names{"FT_createContext", "FT_connectDevice", "FT_startMonitoringDevice"}));
    const std::vector<SimCall> log = sim().calls();
    EXPECT_EQ(log[1].args[0], connection.context());
    EXPECT_EQ(log[2].args[0], connection.context());
    EXPECT_EQ(log[2].args[1], reinterpret_cast<std::uintptr_t>(&connection.events().slots[0]));
    EXPECT_TRUE(sim().monitoring());

    // Each reader slot reaches its own event; the wake event is the plugin's alone.
    const platform::EventHandle waitList[5] = {h[0], h[1], h[2], h[3], h[5]};
    for (int slot = 3; slot >= 0; --slot) {
        ASSERT_TRUE(sim().signalSlot(slot));
        EXPECT_EQ(platform::waitAny(waitList, 5, 2000), slot);
    }
    connection.signalWake();
    EXPECT_EQ(platform::waitAny(waitList, 5, 2000), 4);
    EXPECT_EQ(platform::waitAny(waitList, 5, 0), platform::kWaitTimeout);

    const std::uint32_t context = connection.context();
    sim().clearLog();
    connection.close(library);
    EXPECT_TRUE(connection.isClosed());
    EXPECT_EQ(connection.context(), 0u);
    EXPECT_EQ(platform::liveEventCount(), eventsBefore);
    EXPECT_EQ(sim().callNames(),
              (Names{"FT_stopMonitoringDevice", "FT_disconnectDevice", "FT_closeContext"}));
    for (const SimCall& call : sim().calls())
        EXPECT_EQ(call.args[0], context) << call.name;
    EXPECT_EQ(sim().openContexts(), 0);
    EXPECT_FALSE(sim().monitoring());
}

// connect stopping at each reader call: what it leaves, and what close then does.
struct PartialState {
    const char* failing;
    bool contextOpen;
    int eventsCreated;
    Names closeCalls;
};

class ReaderConnectionPartial : public ReaderConnectionTest,
                                public ::testing::WithParamInterface<PartialState> {};

TEST_P(ReaderConnectionPartial, ConnectStopsAtTheFailingCallAndCloseUndoesWhatWasOpened) {
    const PartialState& state = GetParam();
    sim().failNext(state.failing, 0x77, 1);
    EXPECT_EQ(connect(), 0x77u) << "the failing call's own status";
    EXPECT_EQ(connection.context() != 0, state.contextOpen);
    EXPECT_EQ(platform::liveEventCount(), eventsBefore + state.eventsCreated);
    if (state.eventsCreated) {
        const std::vector<platform::EventHandle> h = handles();
        EXPECT_EQ(std::set<platform::EventHandle>({h[0], h[1], h[2], h[3], h[5]}).size(), 5u);
        EXPECT_EQ(h[4], 0u);
    }

    sim().clearLog();
    connection.close(library);
    EXPECT_EQ(sim().callNames(), state.closeCalls);
    EXPECT_TRUE(connection.isClosed());
    EXPECT_EQ(platform::liveEventCount(), eventsBefore);
    EXPECT_EQ(sim().openContexts(), 0);

    // Closed again is closed: no call, no change.
    sim().clearLog();
    connection.close(library);
    EXPECT_EQ(sim().logCount(), 0);
    EXPECT_TRUE(connection.isClosed());

    // And the connection can be made afresh afterwards.
    ASSERT_EQ(connect(), 0u);
    EXPECT_EQ(platform::liveEventCount(), eventsBefore + 5);
}

const Names kUndoOpenContext = {"FT_stopMonitoringDevice", "FT_disconnectDevice",
                                "FT_closeContext"};

INSTANTIATE_TEST_SUITE_P(
    EachCall, ReaderConnectionPartial,
    ::testing::Values(PartialState{"FT_createContext", false, 0, {}},
                      PartialState{"FT_connectDevice", true, 0, kUndoOpenContext},
                      PartialState{"FT_startMonitoringDevice", true, 5, kUndoOpenContext}),
    [](const ::testing::TestParamInfo<PartialState>& info) {
        return std::string(info.param.failing);
    });

TEST_F(ReaderConnectionTest, CloseOnANeverOpenedConnectionCallsNothingAndWakeSignalsNothing) {
    connection.signalWake(); // no event yet: nothing to signal, nothing to crash on
    connection.close(library);
    connection.close(library);
    EXPECT_EQ(sim().logCount(), 0);
    EXPECT_TRUE(connection.isClosed());
    EXPECT_EQ(platform::liveEventCount(), eventsBefore);

    ASSERT_EQ(connect(), 0u);
    connection.close(library);
    connection.signalWake(); // after close: the handle is gone, the signal goes nowhere
    EXPECT_TRUE(connection.isClosed());
}

TEST_F(ReaderConnectionTest, RepeatedConnectionsLeakNoEventAndNoContext) {
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(connect(), 0u) << "round " << round;
        connection.close(library);
    }
    EXPECT_EQ(platform::liveEventCount(), eventsBefore);
    EXPECT_EQ(sim().openContexts(), 0);
}

TEST_F(ReaderConnectionTest, WakeSignalsFromAnotherThreadNeverMeetAClosedHandle) {
    // A host thread stopping capture while the worker reconnects over and over: each signal
    // lands on the live wake event or on none.
    std::atomic<bool> running{true};
    std::thread host([&] {
        while (running.load())
            connection.signalWake();
    });
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(connect(), 0u);
        const platform::EventHandle wake = connection.wakeEvent();
        // Input in this thread's queue (Windows: the system's first messages once USER32 is
        // loaded, which the first wait does) is no answer about the wake event: dispatched, and
        // waited again.
        int answer;
        while ((answer = platform::waitAny(&wake, 1, kTimeoutMs)) == 1)
            platform::pumpMessages();
        EXPECT_EQ(answer, 0) << "the host's signal reaches it";
        connection.close(library);
    }
    running.store(false);
    host.join();
    EXPECT_EQ(platform::liveEventCount(), eventsBefore);
}

} // namespace
} // namespace kycap::test
