// The simulated reader library, driven the way the plugin drives a reader library: looked-up
// FT_ functions called through platform::callForeign (so that the __stdcall variant works),
// with the control API of tests/support/SimReader.h on the side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "os/message_window.h"
#include "platform/platform.h"
#include "reader/reader_api.h"
#include "sim/dpsim.h"
#include "sim/frame_folder.h"
#include "sim/generator/frame_source.h"
#include "sim/live_view.h"
#include "tests/support/AllocationHooks.h"
#include "tests/support/SimReaderTest.h"
#include "tests/support/Wait.h"

namespace kycap::test {
namespace {

using namespace kycap::reader;
using platform::callForeign;

// With frames of 110976 bytes this is 128 + 110976 = 111104. The frame comes last, so in a buffer
// of this length it starts at offset 128.
constexpr std::uint32_t kNaturalLength = 128 + kFrameBytes; // header and frame

// The thirteen functions as the plugin would bind them, one member and one call per entry of
// the reader function list.
class Ft {
  public:
    // Each entry of the list expands to one member initialiser with a comma after it. The closing
    // bound_(true) is there to follow the last comma, so the list can grow without a change here.
    explicit Ft(const SimReader& sim)
        :
#define KYCAP_FT_BIND(name, parameters, arguments) name##_(sim.function<name##_t>(#name)),
          KYCAP_READER_FUNCTIONS(KYCAP_FT_BIND) bound_(true) {
    }
#undef KYCAP_FT_BIND

    // Joins one null check per list entry. The fixture asks this before any test runs, because the
    // calls below go through the looked-up pointers without checking them.
    bool complete() const {
        bool all = bound_;
#define KYCAP_FT_PRESENT(name, parameters, arguments) all = all && name##_ != nullptr;
        KYCAP_READER_FUNCTIONS(KYCAP_FT_PRESENT)
#undef KYCAP_FT_PRESENT
        return all;
    }

// Both parameters and arguments bring their own parentheses, so an entry becomes a method that
// makes a Caller around the pointer and calls it at once. The method has the exported function's
// name, and a test reads like a direct call.
#define KYCAP_FT_CALL(name, parameters, arguments)                                                 \
    Status name parameters const {                                                                 \
        return Caller<name##_t>{name##_} arguments;                                                \
    }
    KYCAP_READER_FUNCTIONS(KYCAP_FT_CALL)
#undef KYCAP_FT_CALL

  private:
    // Calls a looked-up function with the arguments that follow it in parentheses.
    template <typename Fn> struct Caller {
        Fn fn;
        // Takes the arguments by value, with the types the generated method declares for them, and
        // hands them on unchanged. Pointers to results therefore still point at the test's own
        // variables.
        template <typename... A> Status operator()(A... args) const {
            return callForeign(fn, args...);
        }
    };

#define KYCAP_FT_MEMBER(name, parameters, arguments) name##_t name##_;
    KYCAP_READER_FUNCTIONS(KYCAP_FT_MEMBER)
#undef KYCAP_FT_MEMBER
    bool bound_;
};

// Four monitoring events and the record that carries them, as the plugin makes them.
struct Events {
    // The library is given the address of this record, so it must stay where it is while
    // monitoring runs. That is why Events cannot be copied and why the fixture holds each one
    // through a pointer.
    MonitoringEvents record{};
    Events() {
        for (int slot = 0; slot < 4; ++slot)
            record.slots[slot] = platform::createEvent();
    }
    // Closes the handles without stopping anything, so monitoring with this record has to be
    // stopped before the object goes.
    ~Events() {
        for (EventHandle handle : record.slots)
            platform::closeEvent(handle);
    }
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;
    // The slot signalled next, or a wait answer (timeout) when none is within timeoutMs.
    int next(std::uint32_t timeoutMs) const {
        // A signal is used up by the wait that answers it, so successive calls walk through the
        // signals one by one. Slots are 0 to 3 and a timeout is negative, which lets callers test
        // for >= 0.
        return platform::waitAny(record.slots, 4, timeoutMs);
    }
};

// The display link as the plugin fills it, with callbacks that count what the library asks.
struct DisplayProbe {
    std::uint8_t buffer[kFrameBytes] = {};
    // Atomic because the library decides which thread calls the callback, while the test reads the
    // count from its own.
    std::atomic<int> fetches{0};
    std::atomic<void*> lastContext{nullptr};
};
std::int32_t KYCAP_CDECL answerOne() {
    return 1;
}
std::int32_t KYCAP_CDECL answerZero() {
    return 0;
}
// The context is the last argument the test gave to FT_setupUIlink. Storing it lets a test check
// that the library passes it back unchanged.
void* KYCAP_CDECL displayBuffer(void*, void* context) {
    auto* probe = static_cast<DisplayProbe*>(context);
    probe->fetches++;
    probe->lastContext = context;
    return probe->buffer;
}
// The geometry has to agree with itself and with what the library accepts: 384 x 289 = 110976, the
// frame's size. A change to any of the seven words makes FT_setupUIlink refuse the link.
DisplayLink pluginLink() {
    return DisplayLink{answerOne, displayBuffer, answerZero, 384, 289, 0, 32, 200, 0, kFrameBytes};
}

// A frame whose bytes depend on their position, so a displaced copy does not compare equal. i * 7
// alone repeats every 256 bytes; the term i >> 9 changes every 512 and reaches 216 at the end of
// the frame, so it does not wrap. Two different salts differ in every byte. With salt 1, byte 0 is
// 1 and byte 512 is (3585 ^ 1) cut to 8 bits, which is 0.
std::vector<std::uint8_t> patternFrame(std::uint8_t salt) {
    std::vector<std::uint8_t> frame(kFrameBytes);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>((i * 7 + salt) ^ (i >> 9));
    return frame;
}

class SimLibraryTest : public SimReaderTest {
  protected:
    // A skip or a fatal failure in the base SetUp returns from that function alone, so it has to
    // be asked for here before the simulator is used.
    void SetUp() override {
        SimReaderTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ft_ = std::make_unique<Ft>(sim());
        ASSERT_TRUE(ft_->complete()) << "an FT_ function is missing";
    }
    // Undoes the calls in reverse: monitoring, connection, context, then FT_init. The answers are
    // ignored, since a test may have done part of this itself and closing a context twice is an
    // error. The base TearDown comes last because sim() is needed until then.
    void TearDown() override {
        // Leave no monitoring or context behind for the next test.
        for (ReaderContext context : opened_) {
            ft_->FT_stopMonitoringDevice(context);
            ft_->FT_disconnectDevice(context);
            ft_->FT_closeContext(context);
        }
        // FT_init counts its calls, and a test may have made several, for example its own and the
        // one in connectReader. The check of ft_ covers a SetUp that ended early.
        while (ft_ && sim().initDepth() > 0)
            ft_->FT_terminate();
        SimReaderTest::TearDown();
    }
    const Ft& ft() const { return *ft_; }

    // Monitoring of context with events that the fixture owns, so that they are closed only
    // after TearDown has stopped the monitoring, as the plugin does it.
    const Events& monitor(ReaderContext context) {
        // A growing vector moves the pointers and not the Events, so the record addresses given to
        // the library for earlier contexts stay valid.
        events_.push_back(std::make_unique<Events>());
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // only noted here. Callers ask HasFailure() before they rely on the events.
        EXPECT_EQ(ft().FT_startMonitoringDevice(context, &events_.back()->record), 0u);
        return *events_.back();
    }

    // FT_init, the device list and a connected context, as the plugin gets there.
    ReaderContext connectReader() {
        // Each call adds one level of FT_init, which is not taken back here. A test that needs the
        // library shut down has to call FT_terminate as often, or leave it to TearDown.
        EXPECT_EQ(ft().FT_init(), 0u);
        DeviceRecord record{};
        EXPECT_EQ(ft().FT_getDeviceList(kDeviceListFirst, &record), 0u);
        ReaderContext context = 0;
        EXPECT_EQ(ft().FT_createContext(&context), 0u);
        // Noted before the connection is tried, so that TearDown closes the context even if
        // connecting fails.
        opened_.push_back(context);
        EXPECT_EQ(ft().FT_connectDevice(context, record.deviceId, kConnectionMode), 0u);
        return context;
    }

  private:
    std::vector<std::unique_ptr<Events>> events_; // destroyed after TearDown
    std::unique_ptr<Ft> ft_;
    // Contexts stay in this list when a test closes them itself; the calls TearDown then makes on
    // them fail without harm to the test.
    std::vector<ReaderContext> opened_;
};

// Follows the list from one reader to three, then to a changed buffer size and to none. The count
// starts at 99 so that a call which wrote nothing could not pass for an answer of 1.
TEST_F(SimLibraryTest, DeviceListDescribesEachPluggedReader) {
    ASSERT_EQ(ft().FT_init(), 0u);
    std::uint32_t count = 99;
    ASSERT_EQ(ft().FT_getNumDevices(&count), 0u);
    EXPECT_EQ(count, 1u);

    DeviceRecord record{};
    ASSERT_EQ(ft().FT_getDeviceList(kDeviceListFirst, &record), 0u);
    std::uint64_t id = 0;
    // The id is an array of bytes in the record, so it is copied out and not read through a cast
    // pointer, which alignment and aliasing rules would forbid.
    std::memcpy(&id, record.deviceId.bytes, sizeof id);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(record.acquisitionBufferSize, kNaturalLength);

    // More readers: the count says so, but only as many records as there is room for.
    sim().setDeviceCount(3);
    ASSERT_EQ(ft().FT_getNumDevices(&count), 0u);
    EXPECT_EQ(count, 3u);
    DeviceRecord records[2] = {};
    // Three readers are plugged but the call below gives room for one record. The second is filled
    // with 0xA5 first, so a write past that room changes its bytes.
    std::memset(&records[1], 0xA5, sizeof records[1]);
    ASSERT_EQ(ft().FT_getDeviceList(1, &records[0]), 0u);
    for (std::uint8_t byte : records[1].middle)
        ASSERT_EQ(byte, 0xA5) << "a record written past the room given";

    sim().setBufferSize(200000);
    ASSERT_EQ(ft().FT_getDeviceList(kDeviceListFirst, &record), 0u);
    EXPECT_EQ(record.acquisitionBufferSize, 200000u);

    sim().setPlugged(false);
    ASSERT_EQ(ft().FT_getNumDevices(&count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ft().FT_getDeviceList(kDeviceListFirst, &record), DPSIM_STATUS_NO_DEVICE);
}

TEST_F(SimLibraryTest, ContextsNeedInitAndAreDistinctAndNonzero) {
    ReaderContext context = 0;
    // Without FT_init the call fails and must leave the caller's variable at the 0 it had, which
    // is no valid context.
    EXPECT_EQ(ft().FT_createContext(&context), DPSIM_STATUS_NOT_INITIALISED);
    EXPECT_EQ(context, 0u);

    ASSERT_EQ(ft().FT_init(), 0u);
    ReaderContext first = 0, second = 0;
    ASSERT_EQ(ft().FT_createContext(&first), 0u);
    ASSERT_EQ(ft().FT_createContext(&second), 0u);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(sim().openContexts(), 2);
    EXPECT_EQ(ft().FT_closeContext(first), 0u);
    EXPECT_EQ(ft().FT_closeContext(second), 0u);
    // A closed handle is no longer known, so the second close is refused and the count of open
    // contexts does not fall below zero.
    EXPECT_EQ(ft().FT_closeContext(second), DPSIM_STATUS_BAD_CONTEXT);
    EXPECT_EQ(sim().openContexts(), 0);
}

// Each case changes one condition of a connection that otherwise succeeds. The record is listed
// once before the loop, while the reader is plugged, so the unplugged case still offers the right
// id.
TEST_F(SimLibraryTest, ConnectNeedsThePluggedReaderItsIdAndModeTwo) {
    struct Case {
        const char* what;
        bool plugged;
        bool rightId;
        std::uint32_t mode;
        Status expected;
    };
    const Case cases[] = {
        {"plugged, listed id, mode 2", true, true, kConnectionMode, 0},
        {"unplugged", false, true, kConnectionMode, DPSIM_STATUS_NO_DEVICE},
        {"an id nobody listed", true, false, kConnectionMode, DPSIM_STATUS_NO_DEVICE},
        {"another mode", true, true, 1, DPSIM_STATUS_INVALID_ARGUMENT},
    };
    ASSERT_EQ(ft().FT_init(), 0u);
    DeviceRecord record{};
    ASSERT_EQ(ft().FT_getDeviceList(kDeviceListFirst, &record), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim().setPlugged(c.plugged);
        ReaderContext context = 0;
        ASSERT_EQ(ft().FT_createContext(&context), 0u);
        DeviceId id = record.deviceId;
        // Exclusive or with a nonzero value changes the byte whatever it was, so the result cannot
        // equal the listed id.
        if (!c.rightId)
            id.bytes[7] ^= 0x5A;
        EXPECT_EQ(ft().FT_connectDevice(context, id, c.mode), c.expected);
        // These contexts are not in the fixture's list, so each is closed here, whether or not it
        // was connected.
        ft().FT_closeContext(context);
    }
}

// Pulling the reader kills the connection and not the context: after the reader is back, the same
// context works again once it has been connected anew.
TEST_F(SimLibraryTest, PresenceFailsOncePulledAndStaysDeadUntilReconnected) {
    const ReaderContext context = connectReader();
    DeviceRecord info{};
    EXPECT_EQ(ft().FT_getConnectedDeviceInfo(context, &info), 0u);
    sim().setPlugged(false);
    EXPECT_EQ(ft().FT_getConnectedDeviceInfo(context, &info), DPSIM_STATUS_NO_DEVICE);
    // A real reader plugged back in is a new device connection: the old one stays dead.
    sim().setPlugged(true);
    EXPECT_EQ(ft().FT_getConnectedDeviceInfo(context, &info), DPSIM_STATUS_NO_DEVICE);
    DeviceRecord record{};
    ASSERT_EQ(ft().FT_getDeviceList(kDeviceListFirst, &record), 0u);
    ASSERT_EQ(ft().FT_connectDevice(context, record.deviceId, kConnectionMode), 0u);
    EXPECT_EQ(ft().FT_getConnectedDeviceInfo(context, &info), 0u);
}

TEST_F(SimLibraryTest, MonitoringSignalsTheGivenEvents) {
    const ReaderContext context = connectReader();
    const Events& events = monitor(context);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(sim().monitoring(), 1);
    std::array<std::uint32_t, 5> handles{};
    ASSERT_TRUE(sim().monitoredEvents(handles));
    // All the words the simulator reports are compared with the record's slots, which shows that
    // it took the handles from the record and in the same order.
    EXPECT_TRUE(std::equal(handles.begin(), handles.end(), events.record.slots));

    sim().placeFinger(patternFrame(1));
    // One placement gives two signals, the finger first and the image second. The plugin depends
    // on that order, so each wait names the slot it expects.
    EXPECT_EQ(events.next(kTimeoutMs), kSlotFingerDown);
    EXPECT_EQ(events.next(kTimeoutMs), kSlotImageReady);
    sim().liftFinger();
    EXPECT_EQ(events.next(kTimeoutMs), kSlotFingerUp);
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_TRUE(sim().signalSlot(slot));
        EXPECT_EQ(events.next(kTimeoutMs), slot);
    }
    // Slots run from 0 to 3, so 4 is refused, and the short wait shows that no event was set for
    // it.
    EXPECT_FALSE(sim().signalSlot(4));
    EXPECT_EQ(events.next(20), platform::kWaitTimeout);
    // One from placeFinger and one from signalSlot(0) in the loop, which makes 2.
    EXPECT_EQ(sim().signalCount(kSlotFingerDown), 2u);

    // A pulled reader signals nothing.
    sim().setPlugged(false);
    EXPECT_FALSE(sim().signalSlot(kSlotStatus));
    EXPECT_EQ(events.next(20), platform::kWaitTimeout);
}

// The guarantee tested here is what allows events to be closed after a stop: once
// FT_stopMonitoringDevice has returned, no thread of the library touches them any more.
TEST_F(SimLibraryTest, NoSignalReachesTheEventsOnceStopReturns) {
    const ReaderContext context = connectReader();
    const Events& events = monitor(context);
    ASSERT_FALSE(HasFailure());

    // Signals race the stop from another thread, as a reader's own events would.
    std::atomic<bool> stop{false};
    // Signals without pause until told to end, so that the stop is likely to fall in the middle of
    // a signal.
    std::thread signaller([&] {
        while (!stop)
            sim().signalSlot(kSlotStatus);
    });
    // Gives the thread time to start; otherwise the stop could come before the first signal and
    // there would be no race to test.
    platform::sleepMs(20);
    ASSERT_EQ(ft().FT_stopMonitoringDevice(context), 0u);
    // Whatever was signalled before the stop is taken here; nothing may follow.
    while (events.next(0) >= 0) {
    }
    // The other thread is still signalling during this pause and the wait after it. Setting the
    // flag any earlier would leave nothing that could reach the events.
    platform::sleepMs(50);
    EXPECT_EQ(events.next(50), platform::kWaitTimeout);
    stop = true;
    signaller.join();
    EXPECT_EQ(sim().monitoring(), 0);
    EXPECT_FALSE(sim().signalSlot(kSlotStatus));
}

TEST_F(SimLibraryTest, AcquireWritesTheFrameAtTheEndOfTheReportedLength) {
    const ReaderContext context = connectReader();
    const std::vector<std::uint8_t> frame = patternFrame(7);
    sim().placeFinger(frame);

    constexpr std::uint8_t kGuard = 0xC3;
    // 64 bytes longer than the size the library is told. The guard value in them shows a write
    // past that size: 111104 bytes may change, the 64 after them may not.
    std::vector<std::uint8_t> buffer(kNaturalLength + 64, kGuard);
    std::uint32_t length = 0, spare = 0;
    ASSERT_EQ(
        ft().FT_acquireImage(context, kAcquireMode, kNaturalLength, buffer.data(), &length, &spare),
        0u);
    EXPECT_EQ(length, kNaturalLength);
    // The frame is found from the reported length, 111104 - 110976 = 128, and not from a fixed
    // header size. The plugin's side can rely on the end of the data alone.
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin() + (length - kFrameBytes)));
    EXPECT_TRUE(std::all_of(buffer.begin() + kNaturalLength, buffer.end(),
                            [](std::uint8_t b) { return b == kGuard; }));
    EXPECT_EQ(sim().framesDelivered(), 1u);

    // Too small a buffer: a failure, and nothing written.
    std::fill(buffer.begin(), buffer.end(), kGuard);
    // A value the library would not answer, so that an untouched variable can be told from one
    // that was written.
    length = 12345;
    EXPECT_EQ(ft().FT_acquireImage(context, kAcquireMode, kNaturalLength - 1, buffer.data(),
                                   &length, &spare),
              DPSIM_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 12345u);
    EXPECT_TRUE(
        std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == kGuard; }));
    EXPECT_EQ(sim().framesDelivered(), 1u);
}

// The library reports the length it was told to, true or not, and still succeeds. The frame's
// place is the reported length less 110976: for 110976 it is 0; for 112104 it is 1128, and the
// frame would end past the 111104 bytes given; for 100 it is before the buffer. In the last two
// cases only the bytes after the buffer are checked.
TEST_F(SimLibraryTest, AnOverriddenLengthIsReportedAndWrittenOnlyWithinTheBuffer) {
    struct Case {
        std::int64_t reported;
        std::uint32_t bufferSize;
        std::ptrdiff_t frameAt; // where the frame starts in the buffer, if it lies inside
    };
    const Case cases[] = {
        {kFrameBytes, kNaturalLength, 0},            // no header at all
        {kNaturalLength + 1000, kNaturalLength, -1}, // more than the buffer holds
        {100, kNaturalLength, -1},                   // less than one frame
    };
    const ReaderContext context = connectReader();
    const std::vector<std::uint8_t> frame = patternFrame(3);
    sim().placeFinger(frame);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        sim().setAcquiredLength(c.reported);
        std::vector<std::uint8_t> buffer(c.bufferSize + 64, 0xC3);
        std::uint32_t length = 0, spare = 0;
        ASSERT_EQ(ft().FT_acquireImage(context, kAcquireMode, c.bufferSize, buffer.data(), &length,
                                       &spare),
                  0u);
        EXPECT_EQ(length, static_cast<std::uint32_t>(c.reported));
        EXPECT_TRUE(std::all_of(buffer.begin() + c.bufferSize, buffer.end(),
                                [](std::uint8_t b) { return b == 0xC3; }));
        if (c.frameAt >= 0) {
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin() + c.frameAt));
        }
    }
}

// Everything that may allocate, such as the frame, the buffer and the start of monitoring, is done
// before the counter is made. What is counted is twenty rounds of the calls alone.
TEST_F(SimLibraryTest, ReaderCallsAllocateNothingOnceMonitoring) {
    // Tests elsewhere fail the plugin's allocations on purpose; the simulator's own must not
    // be the ones that trip. (On Windows the library's allocator is its own and not counted.)
    if (!allocationHooksActive())
        GTEST_SKIP() << allocationHooksInactiveReason();
    const ReaderContext context = connectReader();
    monitor(context);
    ASSERT_FALSE(HasFailure());
    sim().placeFinger(patternFrame(2));
    std::vector<std::uint8_t> buffer(kNaturalLength);
    DeviceRecord record{};
    DisplayProbe probe;
    DisplayLink link = pluginLink();

    AllocationCounter counter;
    for (int round = 0; round < 20; ++round) {
        std::uint32_t count = 0, length = 0, spare = 0;
        // Monitoring is running, so this is a nested FT_init. The FT_terminate at the end of the
        // round takes it back, and the library stays started throughout.
        EXPECT_EQ(ft().FT_init(), 0u);
        EXPECT_EQ(ft().FT_getNumDevices(&count), 0u);
        EXPECT_EQ(ft().FT_getDeviceList(kDeviceListFirst, &record), 0u);
        EXPECT_EQ(ft().FT_setupUIlink(context, &link, &probe), 0u);
        EXPECT_EQ(ft().FT_acquireImage(context, kAcquireMode, kNaturalLength, buffer.data(),
                                       &length, &spare),
                  0u);
        EXPECT_EQ(ft().FT_getConnectedDeviceInfo(context, &record), 0u);
        // A second connection that never monitors: no device thread to start.
        ReaderContext second = 0;
        EXPECT_EQ(ft().FT_createContext(&second), 0u);
        EXPECT_EQ(ft().FT_connectDevice(second, record.deviceId, kConnectionMode), 0u);
        // Stopping a context that was never monitored succeeds, so a caller need not remember
        // whether monitoring had started.
        EXPECT_EQ(ft().FT_stopMonitoringDevice(second), 0u);
        EXPECT_EQ(ft().FT_disconnectDevice(second), 0u);
        EXPECT_EQ(ft().FT_closeContext(second), 0u);
        EXPECT_EQ(ft().FT_terminate(), 0u);
    }
    // Counts this thread's allocations alone, so other threads of the simulator do not disturb the
    // result.
    EXPECT_EQ(counter.allocationsOnThisThread(), 0u);
}

TEST_F(SimLibraryTest, DisplayLinkFetchesTheBufferThroughTheCallback) {
    const ReaderContext context = connectReader();
    DisplayProbe probe;
    DisplayLink link = pluginLink();
    ASSERT_EQ(ft().FT_setupUIlink(context, &link, &probe), 0u);
    // Setting up the link asks for the buffer once by itself, before any drawing is requested. The
    // explicit fetch further down makes it 2.
    EXPECT_EQ(probe.fetches.load(), 1);
    EXPECT_EQ(probe.lastContext.load(), &probe);

    std::array<std::uint32_t, 7> words{};
    ASSERT_TRUE(sim().displayGeometry(words));
    // The words come back in the order in which the link declares them, after its three callbacks.
    EXPECT_EQ(words, (std::array<std::uint32_t, 7>{384, 289, 0, 32, 200, 0, 110976}));
    // The address comes from the callback at the time of the request, so the library follows a
    // plugin that changes its buffer.
    EXPECT_EQ(sim().fetchDisplayBuffer(), probe.buffer);
    EXPECT_EQ(probe.fetches.load(), 2);
}

TEST_F(SimLibraryTest, DisplayLinkWithOtherGeometryIsRefused) {
    const ReaderContext context = connectReader();
    // Each geometry word changed in turn.
    for (int word = 0; word < 7; ++word) {
        SCOPED_TRACE(word);
        DisplayProbe probe;
        DisplayLink link = pluginLink();
        // Pointers to the link's fields, so that one loop can change each in turn. In the first
        // round the width becomes 385 and the other six words stay right.
        std::uint32_t* geometry[7] = {&link.frameWidth, &link.frameHeight, &link.word20,
                                      &link.word24,     &link.word28,      &link.word32,
                                      &link.frameBytes};
        *geometry[word] += 1;
        EXPECT_EQ(ft().FT_setupUIlink(context, &link, &probe), DPSIM_STATUS_WRONG_GEOMETRY);
        // The geometry is checked before the buffer is asked for, so a refused link costs no
        // callback.
        EXPECT_EQ(probe.fetches.load(), 0);
    }
    // No refused link was kept: there is no geometry to report and no callback to ask for a
    // buffer.
    std::array<std::uint32_t, 7> words{};
    EXPECT_FALSE(sim().displayGeometry(words));
    EXPECT_EQ(sim().fetchDisplayBuffer(), nullptr);
}

// A count of n makes the next n calls fail and -1 makes all of them fail until the fault is
// cleared. With 3, the first three of the five calls answer 0x1234 and the last two succeed.
TEST_F(SimLibraryTest, InjectedFailuresLastTheirCountThenClear) {
    struct Case {
        const char* what;
        std::int32_t count;
        int failingCalls; // of the 5 made
    };
    const Case cases[] = {{"next call", 1, 1}, {"next three", 3, 3}, {"always", -1, 5}};
    ASSERT_EQ(ft().FT_init(), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim().failNext("FT_getNumDevices", 0x1234, c.count);
        int failed = 0;
        for (int call = 0; call < 5; ++call) {
            // Set anew for every call, so a failing call that still wrote a result is noticed.
            std::uint32_t count = 77;
            const Status status = ft().FT_getNumDevices(&count);
            if (status != 0) {
                EXPECT_EQ(status, 0x1234u);
                EXPECT_EQ(count, 77u) << "a failed call wrote its result";
                ++failed;
            }
        }
        EXPECT_EQ(failed, c.failingCalls);
        // Needed for the -1 case, which does not end by itself. In the other cases the fault is
        // already used up and clearing it changes nothing.
        sim().clearFault("FT_getNumDevices");
        std::uint32_t count = 0;
        EXPECT_EQ(ft().FT_getNumDevices(&count), 0u);
    }
}

TEST_F(SimLibraryTest, LogRecordsCallsInOrderWithArgumentsAndAnswers) {
    const ReaderContext context = connectReader();
    const Events& events = monitor(context);
    ASSERT_FALSE(HasFailure());
    // Given without a count, so it relies on the default. The failed call must be logged too, with
    // the injected status as its answer.
    sim().failNext("FT_setupUIlink", 0x77);
    DisplayLink link = pluginLink();
    DisplayProbe probe;
    EXPECT_EQ(ft().FT_setupUIlink(context, &link, &probe), 0x77u);

    // A copy taken before the test makes its own FT_getDeviceList call below, so the positions
    // used in the checks stay those of the six calls expected.
    const std::vector<SimCall> calls = sim().calls();
    const std::vector<std::string> expected = {
        "FT_init",          "FT_getDeviceList",         "FT_createContext",
        "FT_connectDevice", "FT_startMonitoringDevice", "FT_setupUIlink"};
    ASSERT_EQ(sim().callNames(), expected);
    EXPECT_EQ(calls[1].args[0], kDeviceListFirst);
    const SimCall& connect = calls[3];
    EXPECT_EQ(connect.args[0], context);
    DeviceRecord record{};
    ASSERT_EQ(ft().FT_getDeviceList(kDeviceListFirst, &record), 0u);
    std::uint64_t id = 0;
    std::memcpy(&id, record.deviceId.bytes, sizeof id);
    // The id is passed by value as eight bytes, and the log keeps it as one 64-bit number. Copying
    // the listed bytes the same way gives the same number on any byte order.
    EXPECT_EQ(connect.args[1], id);
    EXPECT_EQ(connect.args[2], kConnectionMode);
    EXPECT_EQ(calls[4].args[1], reinterpret_cast<std::uintptr_t>(&events.record));
    EXPECT_EQ(calls[5].args[2], reinterpret_cast<std::uintptr_t>(&probe));
    EXPECT_EQ(calls[4].status, 0u);
    EXPECT_EQ(calls[5].status, 0x77u);
}

// The calls come to the log's capacity plus 27: 25 extra, FT_init and FT_terminate. The 27 oldest
// are dropped, FT_init among them, so the log now starts with FT_getNumDevices and ends with
// FT_terminate.
TEST_F(SimLibraryTest, LogKeepsTheNewestEntriesOnly) {
    ASSERT_EQ(ft().FT_init(), 0u);
    std::uint32_t count = 0;
    constexpr int kExtra = 25;
    for (int i = 0; i < DPSIM_LOG_CAPACITY + kExtra; ++i)
        ft().FT_getNumDevices(&count);
    ft().FT_terminate();
    EXPECT_EQ(sim().logCount(), DPSIM_LOG_CAPACITY);
    EXPECT_EQ(sim().logDropped(), static_cast<std::uint64_t>(kExtra + 2)); // and init, terminate
    const std::vector<std::string> names = sim().callNames();
    EXPECT_EQ(names.back(), "FT_terminate");
    EXPECT_EQ(names.front(), "FT_getNumDevices");
}

// Changes the plug state, the reader count, both lengths, a fault and the log, then looks at each
// after one reset.
TEST_F(SimLibraryTest, ResetRestoresTheStartState) {
    ASSERT_EQ(ft().FT_init(), 0u);
    sim().setPlugged(false);
    sim().setDeviceCount(4);
    sim().setBufferSize(10);
    sim().setAcquiredLength(10);
    sim().failAlways("FT_getDeviceList", 5);
    std::uint32_t count = 0;
    ft().FT_getNumDevices(&count);
    ASSERT_GT(sim().logCount(), 0);

    sim().reset();
    EXPECT_EQ(sim().logCount(), 0);
    EXPECT_EQ(sim().initDepth(), 1) << "FT_init in force is not the simulator's to undo";
    // Answering 1 shows two things at once: the reader is plugged again and the count of 4 is
    // gone.
    ASSERT_EQ(ft().FT_getNumDevices(&count), 0u);
    EXPECT_EQ(count, 1u);
    DeviceRecord record{};
    // Succeeds only because the reset removed the standing fault, and reports the natural size in
    // place of 10.
    ASSERT_EQ(ft().FT_getDeviceList(kDeviceListFirst, &record), 0u);
    EXPECT_EQ(record.acquisitionBufferSize, kNaturalLength);
    const ReaderContext context = connectReader();
    std::vector<std::uint8_t> buffer(kNaturalLength);
    std::uint32_t length = 0, spare = 0;
    // No finger has been placed since the reset, yet an acquisition is answered. Its length shows
    // that the override of 10 no longer applies.
    ASSERT_EQ(
        ft().FT_acquireImage(context, kAcquireMode, kNaturalLength, buffer.data(), &length, &spare),
        0u);
    EXPECT_EQ(length, kNaturalLength);
}

TEST_F(SimLibraryTest, GeneratedFingersFollowTheSeed) {
    const ReaderContext context = connectReader();
    std::vector<std::uint8_t> buffer(kNaturalLength);
    auto acquire = [&] {
        std::uint32_t length = 0, spare = 0;
        EXPECT_EQ(ft().FT_acquireImage(context, kAcquireMode, kNaturalLength, buffer.data(),
                                       &length, &spare),
                  0u);
        // Cuts off the 128 bytes in front, because the generator makes the frame and not the
        // header.
        return std::vector<std::uint8_t>(buffer.end() - kFrameBytes, buffer.end());
    };
    // The n-th placement without a frame is touch n of the seed.
    dpsim::FrameSource source;
    std::vector<std::uint8_t> expected(kFrameBytes);
    sim().setSeed(11);
    for (std::uint64_t touch = 0; touch < 2; ++touch) {
        sim().placeFinger();
        // The same generator is asked directly for seed 11 and this touch. Equal bytes show that a
        // finger depends on the seed and the touch number and on nothing else, which makes
        // failures repeatable.
        source.render(11, touch, expected.data());
        EXPECT_EQ(acquire(), expected) << "touch " << touch;
    }
    sim().setSeed(12);
    sim().placeFinger();
    // The expected frame is still touch 1 of seed 11, so the first finger of seed 12 has to differ
    // from it.
    EXPECT_NE(acquire(), expected);
}

TEST_F(SimLibraryTest, DemoCycleSignalsFingerImageLiftAndNowAndThenStatus) {
    const ReaderContext context = connectReader();
    const Events& events = monitor(context);
    ASSERT_FALSE(HasFailure());
    sim().setAutoCycle(40);
    std::vector<int> seen;
    // The loop compares the difference of two unsigned tick counts, so it stays right when the
    // counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ticks.
    const std::uint32_t start = platform::tickCount();
    while (std::count(seen.begin(), seen.end(), kSlotStatus) == 0 &&
           platform::tickCount() - start < 30000) {
        const int slot = events.next(kTimeoutMs);
        ASSERT_GE(slot, 0) << "the demo cycle stalled";
        seen.push_back(slot);
    }
    // Ends the cycle before the comparison, so that a failure there does not leave the simulator
    // placing fingers.
    sim().setAutoCycle(0);
    // Three touches, each placed, imaged and lifted, then the status signal.
    const std::vector<int> expected = {0, 1, 2, 0, 1, 2, 0, 1, 2, 3};
    EXPECT_EQ(seen, expected);
}

// Loads a second library that exports the start and stop functions but not the rest, as a case of
// a library that loads but cannot serve. It does without the fixture, whose SetUp demands every
// function.
TEST(SimPartialLibrary, HasInitAndTerminateButNoAcquisition) {
    KYCAP_SKIP_WITHOUT_SIM();
    const std::string path = std::string("test-only/sim-partial/") + platform::kReaderLibraryName;
    platform::Module partial = SimReader::loadLibraryAt(path);
    ASSERT_NE(partial, nullptr) << path;
    const auto init = platform::symbolAs<FT_init_t>(platform::findSymbol(partial, "FT_init"));
    const auto terminate =
        platform::symbolAs<FT_terminate_t>(platform::findSymbol(partial, "FT_terminate"));
    const auto depth =
        platform::symbolAs<dpsim_initDepth_t>(platform::findSymbol(partial, "dpsim_initDepth"));
    ASSERT_TRUE(init && terminate && depth);
    EXPECT_EQ(platform::findSymbol(partial, "FT_acquireImage"), nullptr);
    EXPECT_EQ(platform::findSymbol(partial, "FT_getNumDevices"), nullptr);
    EXPECT_EQ(callForeign(init), 0u);
    // FT_init raises the depth to 1 and FT_terminate brings it back to 0, so the library is idle
    // when it is unloaded.
    EXPECT_EQ(depth(), 1);
    EXPECT_EQ(callForeign(terminate), 0u);
    EXPECT_EQ(depth(), 0);
    platform::freeLibrary(partial);
}

TEST_F(SimLibraryTest, DemoCycleFollowsTheEnvironment) {
    // Registered a second time as sim_device_test.environment with DPSIM_AUTO_MS and DPSIM_SEED
    // set.
    const char* period = std::getenv("DPSIM_AUTO_MS");
    // Both variables are needed: the period starts the demo cycle without any call from the test,
    // and the seed tells which finger to expect.
    const char* seedText = std::getenv("DPSIM_SEED");
    if (!period || !*period || !seedText || !*seedText)
        GTEST_SKIP() << "runs with DPSIM_AUTO_MS and DPSIM_SEED set (sim_device_test.environment)";
    // Nothing here places a finger. The signals waited for below come from the cycle that the
    // environment started.
    const ReaderContext context = connectReader();
    const Events& events = monitor(context);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(events.next(kTimeoutMs), kSlotFingerDown);
    EXPECT_EQ(events.next(kTimeoutMs), kSlotImageReady);
    std::vector<std::uint8_t> buffer(kNaturalLength);
    std::uint32_t length = 0, serial = 0;
    ASSERT_EQ(ft().FT_acquireImage(context, kAcquireMode, kNaturalLength, buffer.data(), &length,
                                   &serial),
              0u);
    EXPECT_EQ(events.next(kTimeoutMs), kSlotFingerUp);
    // The spare value is the frame's serial: touch serial - 1 of the seed, however late the
    // acquisition came.
    ASSERT_GE(serial, 1u);
    dpsim::FrameSource source;
    std::vector<std::uint8_t> expected(kFrameBytes);
    // Serials start at 1 and touches at 0, so serial 1 is touch 0. The check above keeps a serial
    // of 0 from wrapping round to a huge touch number.
    source.render(static_cast<std::uint32_t>(std::strtoul(seedText, nullptr, 10)), serial - 1,
                  expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.end() - kFrameBytes));
}

// ---- The realistic profile ----

constexpr std::uint32_t kSensorRowBytes = DPSIM_SENSOR_ROW_BYTES; // 290 rows of 384

// Runs every test of this class in the realistic profile. The switch comes after the base SetUp
// and before any connection, so the tests' first calls already see the longer acquisitions.
class SimRealisticTest : public SimLibraryTest {
  protected:
    void SetUp() override {
        SimLibraryTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        sim().setRealistic(true);
        ASSERT_TRUE(sim().realistic());
    }
};

// A display link whose callback answers whichever buffer the test chose, and says from which
// threads it was asked.
struct SwitchingDisplay {
    // Sized through a constructor call because a member initialiser cannot use parentheses, and
    // braces would make a list of byte values out of the size.
    std::vector<std::uint8_t> a = std::vector<std::uint8_t>(kFrameBytes);
    std::vector<std::uint8_t> b = std::vector<std::uint8_t>(kFrameBytes);
    // Atomic because the test changes it while the view's thread may be asking. A null answer
    // withdraws the buffer.
    std::atomic<std::uint8_t*> answer{nullptr};
    std::atomic<int> fetchesOffTheCaller{0};
    // The thread that creates the object, which in these tests is the one that makes the FT_
    // calls. A fetch from another thread is counted as the library's own.
    std::thread::id caller = std::this_thread::get_id();
};
void* KYCAP_CDECL switchingBuffer(void*, void* context) {
    auto* display = static_cast<SwitchingDisplay*>(context);
    if (std::this_thread::get_id() != display->caller)
        display->fetchesOffTheCaller++;
    return display->answer.load();
}
DisplayLink switchingLink() {
    return DisplayLink{answerOne, switchingBuffer, answerZero, 384, 289, 0, 32, 200,
                       0,         kFrameBytes};
}
bool zeroed(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// 290 rows of 384 are 111360 bytes, so the frame starts at 111360 - 110976 = 384, after one row.
// The standard profile has 128 bytes there, so code that assumed a fixed header would misplace the
// frame.
TEST_F(SimRealisticTest, AcquisitionsCarry290SensorRowsWithTheFrameLast) {
    const ReaderContext context = connectReader();
    DeviceRecord record{};
    ASSERT_EQ(ft().FT_getConnectedDeviceInfo(context, &record), 0u);
    EXPECT_EQ(record.acquisitionBufferSize, kSensorRowBytes);

    const std::vector<std::uint8_t> frame = patternFrame(3);
    sim().placeFinger(frame);
    std::vector<std::uint8_t> buffer(kSensorRowBytes);
    std::uint32_t length = 0, spare = 0;
    ASSERT_EQ(ft().FT_acquireImage(context, kAcquireMode, kSensorRowBytes, buffer.data(), &length,
                                   &spare),
              0u);
    EXPECT_EQ(length, kSensorRowBytes);
    // The leading row is the sensor's own; the frame is the last 110976 bytes.
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + kFrameWidth,
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin() + kFrameWidth));
    // One byte less than the full size is refused, although the frame alone would fit.
    EXPECT_EQ(ft().FT_acquireImage(context, kAcquireMode, kSensorRowBytes - 1, buffer.data(),
                                   &length, &spare),
              DPSIM_STATUS_BUFFER_TOO_SMALL);
}

TEST_F(SimRealisticTest, APullSignalsTheStatusSlotOnlyInThisProfile) {
    for (const int profile : {DPSIM_PROFILE_STANDARD, DPSIM_PROFILE_REALISTIC}) {
        SCOPED_TRACE(profile == DPSIM_PROFILE_REALISTIC ? "realistic" : "standard");
        sim().setRealistic(profile == DPSIM_PROFILE_REALISTIC);
        const ReaderContext context = connectReader();
        const Events& events = monitor(context);
        // In both profiles the connection is dead after this. What differs is whether the
        // monitoring events say so or the caller has to ask for the device information.
        sim().setPlugged(false);
        EXPECT_EQ(events.next(200), profile == DPSIM_PROFILE_REALISTIC ? kSlotStatus : -1);
        DeviceRecord record{};
        EXPECT_EQ(ft().FT_getConnectedDeviceInfo(context, &record), DPSIM_STATUS_NO_DEVICE);
        // Plugged in again before the next round, which needs a reader to connect to.
        sim().setPlugged(true);
        ft().FT_stopMonitoringDevice(context);
        ft().FT_disconnectDevice(context);
    }
}

TEST_F(SimRealisticTest, TheLiveViewDrawsFromItsOwnThreadAcrossDisconnectionsUntilShutDown) {
    const ReaderContext context = connectReader();
    const std::vector<std::uint8_t> frame = patternFrame(5);
    sim().placeFinger(frame);
    SwitchingDisplay display;
    display.answer = display.a.data();
    DisplayLink link = switchingLink();
    ASSERT_EQ(ft().FT_setupUIlink(context, &link, &display), 0u);
    // The first fetch from the view's own thread has already happened when FT_setupUIlink returns,
    // so no wait is needed before this check.
    EXPECT_GE(display.fetchesOffTheCaller.load(), 1);

    // A new frame, and drawing goes on once the connection is gone. The buffers are read only
    // once FT_terminate has stopped the view: reading them while it draws would be a race.
    const std::vector<std::uint8_t> next = patternFrame(6);
    sim().placeFinger(next);
    ft().FT_stopMonitoringDevice(context);
    ft().FT_disconnectDevice(context);
    ft().FT_closeContext(context);
    const std::uint64_t drawn = sim().displayFramesDrawn();
    // Asks for at least three more pictures after the connection was closed. A single one could
    // have been under way at that moment.
    EXPECT_TRUE(waitUntil([&] { return sim().displayFramesDrawn() > drawn + 2; }));
    while (sim().initDepth() > 0)
        ft().FT_terminate();
    EXPECT_EQ(display.a, next) << "the link's buffer shows the current frame";

    // After FT_terminate nothing more is drawn.
    std::fill(display.a.begin(), display.a.end(), 0);
    // Read after the library has stopped and the buffer has been cleared, so both the count and
    // the bytes would show a late picture. The pause covers ten periods of the view.
    const std::uint64_t stopped = sim().displayFramesDrawn();
    platform::sleepMs(10 * dpsim::LiveView::kPeriodMs);
    EXPECT_EQ(sim().displayFramesDrawn(), stopped);
    EXPECT_TRUE(zeroed(display.a));
}

// The view keeps the buffer its link answers at FT_init until the next link has been set up:
// a plugin that replaces the buffer in between (freeing the old one) is caught writing after
// free under AddressSanitizer. Here the old buffer stays alive and shows the last picture.
TEST_F(SimRealisticTest, TheBufferAnsweredAtInitGetsOnePictureBeforeTheNewLinksBuffer) {
    struct Case {
        const char* what;
        bool answersAtInit; // the link still answers a buffer when the library starts again
    };
    for (const Case& c : {Case{"buffer kept", true}, Case{"buffer withdrawn", false}}) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> frame = patternFrame(9);
        sim().placeFinger(frame);
        SwitchingDisplay display;
        display.answer = display.a.data();
        DisplayLink link = switchingLink();
        ReaderContext context = connectReader();
        ASSERT_EQ(ft().FT_setupUIlink(context, &link, &display), 0u);
        ft().FT_stopMonitoringDevice(context);
        ft().FT_disconnectDevice(context);
        ft().FT_closeContext(context);
        // Matches the single FT_init in connectReader, so the library really stops here and the
        // next connectReader starts it again.
        ft().FT_terminate();

        // Reconnection: the library starts again, then the link's buffer changes.
        display.answer = c.answersAtInit ? display.a.data() : nullptr;
        // The link is asked for its buffer during FT_init in this call, so the answer has to be
        // set before it and may be changed after it.
        context = connectReader();
        // Cleared after the library has started, so a picture found here later was drawn while the
        // new link was being set up.
        std::fill(display.a.begin(), display.a.end(), 0);
        // The link itself is the same; its callback now answers the second buffer, as when a
        // plugin has replaced its display buffer.
        display.answer = display.b.data();
        ASSERT_EQ(ft().FT_setupUIlink(context, &link, &display), 0u);
        if (c.answersAtInit)
            EXPECT_EQ(display.a, frame) << "the buffer held since FT_init gets the last picture";
        else
            EXPECT_TRUE(zeroed(display.a)) << "a withdrawn buffer is not touched";
        ft().FT_stopMonitoringDevice(context);
        ft().FT_disconnectDevice(context);
        ft().FT_closeContext(context);
        ft().FT_terminate();
        // Read after FT_terminate, when the view no longer writes to the buffer.
        EXPECT_EQ(display.b, frame) << "the new link's buffer is drawn into";
    }
}

TEST_F(SimRealisticTest, TheDeviceChangeWindowLivesOnTheConnectingThreadUntilDisconnection) {
    // Windows only; elsewhere there are no window messages and no window.
    const bool windows = std::string(platform::kReaderLibraryName) == "dpFpFns.dll";
    const ReaderContext context = connectReader();
    EXPECT_EQ(sim().messageWindowOpen(), windows);
    // Posted messages reach this thread's queue: a wait for input ends for them (once the
    // message functions are had, as initialize has them for the plugin's worker).
    ASSERT_TRUE(platform::prepareMessageFunctions(true));
    const EventHandle never = platform::createEvent();
    const std::uint32_t waitMs = windows ? 4 * kycap::os::MessageWindow::kPeriodMs : 50;
    EXPECT_EQ(platform::waitAny(&never, 1, waitMs), windows ? 1 : platform::kWaitTimeout);
    ft().FT_disconnectDevice(context);
    EXPECT_EQ(sim().messageWindowOpen(), false);
    platform::closeEvent(never);
}

// Writes `bytes` to folder/name; folder is UTF-8.
void writeFile(const std::string& folder, const char* name,
               const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(std::filesystem::u8path(folder) / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << folder << "/" << name;
}

TEST_F(SimRealisticTest, FramesReplayFromAFolderInNameOrder) {
    // A folder of this run's own: the suite runs once per simulator build, side by side. Its
    // name is UTF-8 and outside the ANSI code pages of Western Windows systems.
    const std::string folder = testing::TempDir() + "dpsim-frames-\u043a\u0430\u0434\u0440\u044b-" +
                               std::to_string(std::random_device{}());
    std::filesystem::remove_all(std::filesystem::u8path(folder));
    std::filesystem::create_directories(std::filesystem::u8path(folder));
    std::vector<std::uint8_t> withLead(kSensorRowBytes);
    for (std::size_t i = 0; i < withLead.size(); ++i)
        withLead[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
    const std::vector<std::uint8_t> bare = patternFrame(11);
    writeFile(folder, "b-290.raw", withLead);
    writeFile(folder, "a-289.raw", bare);
    writeFile(folder, "c-notes.txt", {1, 2, 3});
    ASSERT_EQ(sim().setFrameFolder(folder.c_str()), 2);

    const ReaderContext context = connectReader();
    std::vector<std::uint8_t> buffer(kSensorRowBytes);
    std::uint32_t length = 0, spare = 0;
    const std::vector<std::uint8_t> unlitRow(kFrameWidth, 0xFF);
    // Twice round: a-289 (the unlit leading row of ours), then b-290 as it is.
    for (int touch = 0; touch < 4; ++touch) {
        SCOPED_TRACE(touch);
        sim().placeFinger();
        ASSERT_EQ(ft().FT_acquireImage(context, kAcquireMode, kSensorRowBytes, buffer.data(),
                                       &length, &spare),
                  0u);
        if (touch % 2 == 0) {
            EXPECT_TRUE(std::equal(unlitRow.begin(), unlitRow.end(), buffer.begin()));
            EXPECT_TRUE(std::equal(bare.begin(), bare.end(), buffer.begin() + kFrameWidth));
        } else {
            EXPECT_EQ(buffer, withLead);
        }
    }
    EXPECT_EQ(sim().setFrameFolder(nullptr), 0);
    std::filesystem::remove_all(std::filesystem::u8path(folder));
}

TEST_F(SimRealisticTest, TheFamilysRealCapturesReplayRowForRow) {
    const std::string fixtures = KYCAP_FIXTURES_DIR;
    if (!std::filesystem::exists(fixtures + "/family-skin-a.png"))
        GTEST_SKIP() << "no real captures in " << fixtures;
    // Every file of the folder counts; the ones that are no frame give generated fingers.
    ASSERT_GE(sim().setFrameFolder(fixtures.c_str()), 2);
    const ReaderContext context = connectReader();
    std::vector<std::uint8_t> buffer(kSensorRowBytes), rows(kSensorRowBytes);
    std::uint32_t length = 0, spare = 0;
    // Each placement takes the next file, so the names must be in sorted order and come before the
    // folder's other files.
    for (const char* name : {"family-skin-a.png", "family-skin-b.png"}) {
        SCOPED_TRACE(name);
        std::ifstream in(fixtures + "/" + name, std::ios::binary);
        // The extra parentheses around the first argument keep the line from being read as the
        // declaration of a function.
        const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
        // Decodes the file with the simulator's own decoder, which answers the number of rows: 290
        // means that the capture includes its leading row. The whole buffer can then be compared,
        // not just the frame.
        ASSERT_EQ(dpsim::decodeFrameFile(png, rows.data()), 290);
        sim().placeFinger();
        ASSERT_EQ(ft().FT_acquireImage(context, kAcquireMode, kSensorRowBytes, buffer.data(),
                                       &length, &spare),
                  0u);
        EXPECT_EQ(buffer, rows);
    }
}

} // namespace
} // namespace kycap::test
