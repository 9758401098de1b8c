// Record and replay: a session recorded through the recording proxy in front of the simulated
// reader replays, through the simulator's replay mode, to the same host-visible sequence; the
// proxy itself changes nothing the host sees; and a replay that the plugin's calls leave is
// caught at the right record.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "recording/proxy/dprec.h"
#include "recording/recording.h"
#include "tests/support/Frames.h"
#include "tests/support/Plugin.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/RecordingLibraries.h"

namespace kycap::test {
namespace {

using recording::Function;
using recording::Record;

// What a host sees, in order: kinds and codes, and every image's pixels.
struct Seen {
    std::vector<std::string> events;
    std::vector<std::vector<std::uint8_t>> images;
};

Seen seen(const std::vector<HostEvent>& events) {
    Seen s;
    for (const HostEvent& e : events) {
        if (e.kind == HostEvent::Image) {
            s.events.push_back("image " + std::to_string(e.width) + "x" + std::to_string(e.height));
            s.images.push_back(e.pixels);
        } else {
            s.events.push_back((e.kind == HostEvent::Status ? "status " : "finger ") +
                               std::to_string(e.code) + " " + e.sensor);
        }
    }
    return s;
}

// A recording's calls (function, arguments, status, what they wrote) in order, one line each,
// without the presence tests that found the reader; then its signals and callbacks in order.
// How the two interleave near a call is a race between the proxy's threads as they write them
// down; what the host saw of it is compared on its own.
std::vector<std::string> outline(const recording::Recording& r) {
    std::vector<std::string> calls;
    std::vector<std::string> events;
    for (const Record& record : r.records) {
        if (record.kind == Record::Kind::Signal) {
            events.push_back("signal " + std::to_string(record.index));
        } else if (record.kind == Record::Kind::DisplayCallback) {
            events.push_back("callback " + std::to_string(record.index));
        } else if (record.function != Function::FT_getConnectedDeviceInfo || record.status != 0) {
            std::string line = recording::functionName(record.function);
            for (std::uint64_t a : record.arguments)
                line += " " + std::to_string(a);
            line += " = " + std::to_string(record.status);
            for (const recording::Output& o : record.outputs)
                line += " [" + std::to_string(o.argument) + ": " +
                        std::to_string(
                            std::hash<std::string>()(std::string(o.bytes.begin(), o.bytes.end()))) +
                        "]";
            calls.push_back(line);
        }
    }
    calls.push_back("--");
    calls.insert(calls.end(), events.begin(), events.end());
    return calls;
}

class RecordReplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        libs_ = RecordingLibraries::get(error);
        if (!libs_ && error == "KYCAP_SIM is empty")
            GTEST_SKIP() << "no simulated reader library in this run";
        ASSERT_NE(libs_, nullptr) << error;
        libs_->replayStop();
        libs_->reset();
        host.reset();
    }
    void TearDown() override {
        if (!libs_)
            return;
        host.reset();
        libs_->replayStop();
        libs_->reset();
    }

    // The session of the round trip. With `drive` the test plays the reader (fingers, a
    // failing acquisition, an unplug and a replug); without, the replay plays it and the test
    // only acts as the host.
    void session(bool drive) {
        // The replay delivers the reader's signals at their recorded times, not in answer to
        // what the host saw; so the test, as it plays the reader, leaves a person's pause
        // between seeing one event and causing the next (a finger lifted and placed again
        // within microseconds would be signalled together, and reported in slot order).
        auto wait = [&](HostEvent::Kind kind, int code, int count) {
            ASSERT_TRUE(host.waitForCount(kind, code, count))
                << "waiting for event " << code << " #" << count;
            if (drive)
                std::this_thread::sleep_for(milliseconds(250));
        };
        Plugin plugin;
        ASSERT_EQ(plugin.initialize(), Ok);
        wait(HostEvent::Status, SensorPlugged, 1);
        ASSERT_EQ(plugin.startCapture(), Ok);
        for (int i = 0; i < 2; ++i) {
            if (drive)
                libs_->placeFinger(frames_[i].data());
            wait(HostEvent::Image, -1, i + 1);
            if (drive)
                libs_->liftFinger();
            wait(HostEvent::Finger, FingerUp, i + 1);
        }
        // A failing FT_acquireImage from the fault table: finger events, no image.
        if (drive) {
            libs_->failFunction("FT_acquireImage", 0x2A, 1);
            libs_->placeFinger(frames_[2].data());
        }
        wait(HostEvent::Finger, FingerDown, 3);
        if (drive)
            libs_->liftFinger();
        wait(HostEvent::Finger, FingerUp, 3);
        if (drive)
            libs_->setPlugged(false);
        wait(HostEvent::Status, SensorUnplugged, 1);
        if (drive)
            libs_->setPlugged(true);
        wait(HostEvent::Status, SensorPlugged, 2);
        ASSERT_EQ(plugin.startCapture(), Ok);
        if (drive)
            libs_->placeFinger(frames_[3].data());
        wait(HostEvent::Image, -1, 3);
        if (drive)
            libs_->liftFinger();
        wait(HostEvent::Finger, FingerUp, 4);
        ASSERT_EQ(plugin.stopCapture(), Ok);
        ASSERT_EQ(plugin.finalize(), Ok);
    }

    void roundTrip();

    std::vector<std::uint8_t> recordSession(Seen& what) {
        EXPECT_TRUE(libs_->record());
        session(true);
        what = seen(host.events());
        std::vector<std::uint8_t> bytes = libs_->finish();
        EXPECT_FALSE(bytes.empty());
        host.reset();
        return bytes;
    }

    RecordingLibraries* libs_ = nullptr;
    RecordingHost& host = RecordingHost::instance();
    const std::vector<std::vector<std::uint8_t>> frames_ = {makeFrame(11), makeFrame(12),
                                                            makeFrame(13), makeFrame(14)};
};

void RecordReplayTest::roundTrip() {
    Seen recorded;
    const std::vector<std::uint8_t> bytes = recordSession(recorded);
    ASSERT_FALSE(HasFatalFailure());
    libs_->reset(); // the replay leaves the device alone; nothing of it may help

    // The proxy added nothing: the images are those of the frames placed, and the events
    // come in the order the simulator signalled them.
    const std::vector<std::string> expected = {
        "status 21 DPFP", "finger 11 DPFP", "image 355x390",  "finger 10 DPFP", "finger 11 DPFP",
        "image 355x390",  "finger 10 DPFP", "finger 11 DPFP", "finger 10 DPFP", "status 20 DPFP",
        "status 21 DPFP", "finger 11 DPFP", "image 355x390",  "finger 10 DPFP"};
    EXPECT_EQ(recorded.events, expected);
    ASSERT_EQ(recorded.images.size(), 3u);
    EXPECT_TRUE(recorded.images[0] == expectedImage(frames_[0]));
    EXPECT_TRUE(recorded.images[1] == expectedImage(frames_[1]));
    EXPECT_TRUE(recorded.images[2] == expectedImage(frames_[3]));

    recording::Recording parsed;
    std::string error;
    ASSERT_TRUE(recording::decode(bytes.data(), bytes.size(), parsed, error)) << error;
    EXPECT_NE(parsed.header.library.find(platform::kReaderLibraryName), std::string::npos);
    EXPECT_FALSE(parsed.header.system.empty());

    // The replay runs through the proxy as well (it stays the first library of its name in
    // this process), so what the simulator answered in replay is recorded too.
    ASSERT_TRUE(libs_->replay(bytes, error)) << error;
    ASSERT_TRUE(libs_->record());
    session(false);
    const std::vector<std::uint8_t> again = libs_->finish();
    const Seen replayed = seen(host.events());
    EXPECT_EQ(replayed.events, recorded.events);
    ASSERT_EQ(replayed.images.size(), recorded.images.size());
    for (std::size_t i = 0; i < replayed.images.size(); ++i)
        EXPECT_TRUE(replayed.images[i] == recorded.images[i]) << "image " << i + 1;
    std::string text;
    EXPECT_EQ(libs_->divergence(text), 0) << text;
    EXPECT_EQ(libs_->replayPosition(), static_cast<std::int32_t>(parsed.records.size()));

    // Every call answered as recorded, every signal and display-link callback delivered, in
    // order. Presence tests that found the reader are left out: how many a session makes
    // depends on when its waits time out.
    recording::Recording second;
    ASSERT_TRUE(recording::decode(again.data(), again.size(), second, error)) << error;
    EXPECT_EQ(outline(second), outline(parsed));
}

TEST_F(RecordReplayTest, ReplayShowsTheHostWhatTheRecordedSessionShowedIt) {
    roundTrip();
}

// The realistic profile behaves more like the family's real driver: 290-row acquisitions, a
// live view calling the display link from a thread of its own, slot 3 when the reader is
// pulled.
TEST_F(RecordReplayTest, ReplayOfTheRealisticProfileShowsTheSame) {
    libs_->setProfile(DPSIM_PROFILE_REALISTIC);
    roundTrip();
}

// Number (from 1) of the first call record of `function` at or after record `from`.
std::size_t firstCall(const recording::Recording& r, Function function, std::size_t from = 1) {
    for (std::size_t i = from - 1; i < r.records.size(); ++i)
        if (r.records[i].kind == Record::Kind::Call && r.records[i].function == function)
            return i + 1;
    return 0;
}

TEST_F(RecordReplayTest, DivergenceNamesTheRecordTheCallsLeft) {
    Seen recorded;
    const std::vector<std::uint8_t> bytes = recordSession(recorded);
    ASSERT_FALSE(HasFatalFailure());
    recording::Recording original;
    std::string error;
    ASSERT_TRUE(recording::decode(bytes.data(), bytes.size(), original, error)) << error;

    struct Case {
        const char* what;
        // Edits the recording; answers the record number the replay must stop at.
        std::size_t (*edit)(recording::Recording&);
        const char* mentions;
    };
    const Case cases[] = {
        {"device count edited to 0: FT_terminate comes where FT_getDeviceList was",
         [](recording::Recording& r) {
             const std::size_t n = firstCall(r, Function::FT_getNumDevices);
             Record& call = r.records[n - 1];
             call.outputs[0].bytes = {0, 0, 0, 0};
             return firstCall(r, Function::FT_getDeviceList, n);
         },
         "FT_terminate"},
        {"buffer size edited: FT_acquireImage gets another size",
         [](recording::Recording& r) {
             const std::size_t n = firstCall(r, Function::FT_getDeviceList);
             std::vector<std::uint8_t>& device = r.records[n - 1].outputs[0].bytes;
             device[172] = static_cast<std::uint8_t>(device[172] + 1);
             return firstCall(r, Function::FT_acquireImage, n);
         },
         "argument 2"},
        {"an acquisition longer than the bytes recorded of it: never an image",
         [](recording::Recording& r) {
             const std::size_t n = firstCall(r, Function::FT_acquireImage);
             for (recording::Output& o : r.records[n - 1].outputs)
                 if (o.argument == recording::kBufferArgument)
                     o.bytes.resize(o.bytes.size() / 2);
             return n;
         },
         "the recording holds"},
        {"cut short after the first image: the calls go past its end",
         [](recording::Recording& r) {
             const std::size_t n = firstCall(r, Function::FT_acquireImage);
             r.records.resize(n);
             return n + 1;
         },
         "after the last call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recording::Recording edited = original;
        const std::size_t expectedRecord = c.edit(edited);
        ASSERT_TRUE(libs_->replay(recording::encode(edited), error)) << error;
        {
            Plugin plugin;
            ASSERT_EQ(plugin.initialize(), Ok);
            host.waitForStatus(SensorPlugged, 1, milliseconds(1500));
            plugin.startCapture();
            host.waitForImages(2, milliseconds(1500));
            plugin.stopCapture();
            ASSERT_EQ(plugin.finalize(), Ok);
        }
        std::string text;
        EXPECT_EQ(libs_->divergence(text), static_cast<std::int32_t>(expectedRecord)) << text;
        EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
        libs_->replayStop();
        host.reset();
    }
}

// A host whose image callback is slow while recording: the reader's next touches come before
// the plugin is back to wait, so their image-ready signals coalesce into one acquisition (two
// or more such signals, then one FT_acquireImage), and the recorder writes it down so. Replayed
// by a host that is quick, the recording must still be followed to its end with every image,
// however the plugin's wake-ups fall: ten replays in a row.
TEST_F(RecordReplayTest, CoalescedTouchesReplayToTheEndWithEveryImage) {
    ASSERT_TRUE(libs_->record());
    std::atomic<bool> slow{false};
    host.onImageHook([&](const HostEvent&) {
        if (slow.exchange(false))
            std::this_thread::sleep_for(milliseconds(600));
    });
    {
        Plugin plugin;
        ASSERT_EQ(plugin.initialize(), Ok);
        ASSERT_TRUE(host.waitForStatus(SensorPlugged, 1));
        ASSERT_EQ(plugin.startCapture(), Ok);
        int touches = 0;
        auto touch = [&](const std::vector<std::uint8_t>& frame) {
            libs_->placeFinger(frame.data());
            std::this_thread::sleep_for(milliseconds(40));
            libs_->liftFinger();
            std::this_thread::sleep_for(milliseconds(40));
            ++touches;
        };
        slow = true;
        touch(frames_[0]);
        ASSERT_TRUE(host.waitForImages(1));
        touch(frames_[1]); // both while the first image's callback still sleeps
        touch(frames_[2]);
        ASSERT_TRUE(host.waitForImages(2));
        std::this_thread::sleep_for(milliseconds(250));
        touch(frames_[3]);
        ASSERT_TRUE(host.waitForImages(3));
        ASSERT_TRUE(host.waitForFinger(FingerUp, 2));
        std::this_thread::sleep_for(milliseconds(250));
        ASSERT_EQ(plugin.stopCapture(), Ok);
        ASSERT_EQ(plugin.finalize(), Ok);
    }
    const int recordedImages = host.imageCount();
    const std::vector<std::uint8_t> bytes = libs_->finish();
    host.reset();
    recording::Recording parsed;
    std::string error;
    ASSERT_TRUE(recording::decode(bytes.data(), bytes.size(), parsed, error)) << error;
    // The recording does hold a coalesced touch: two image-ready signals before one call.
    int readySinceCall = 0;
    bool coalesced = false;
    for (const Record& r : parsed.records) {
        if (r.kind == Record::Kind::Call)
            readySinceCall = 0;
        else if (r.kind == Record::Kind::Signal && r.index == 1 && ++readySinceCall == 2)
            coalesced = true;
    }
    ASSERT_TRUE(coalesced) << "the slow callback did not make the touches coalesce";
    libs_->reset();

    for (int run = 1; run <= 10; ++run) {
        SCOPED_TRACE("replay " + std::to_string(run));
        ASSERT_TRUE(libs_->replay(bytes, error)) << error;
        {
            Plugin plugin;
            ASSERT_EQ(plugin.initialize(), Ok);
            ASSERT_TRUE(host.waitForStatus(SensorPlugged, 1));
            ASSERT_EQ(plugin.startCapture(), Ok);
            EXPECT_TRUE(host.waitForImages(recordedImages));
            host.waitForFinger(FingerUp, 2);
            std::this_thread::sleep_for(milliseconds(250));
            plugin.stopCapture();
            ASSERT_EQ(plugin.finalize(), Ok);
        }
        std::string text;
        EXPECT_EQ(libs_->divergence(text), 0) << text;
        EXPECT_EQ(host.imageCount(), recordedImages);
        EXPECT_EQ(libs_->replayPosition(), static_cast<std::int32_t>(parsed.records.size()));
        libs_->replayStop();
        host.reset();
    }
}

// A signal recorded long after the session's last call (as long as a file may hold): the
// replay waits for it without holding its lock, and stopping the replay ends the wait at once.
TEST_F(RecordReplayTest, StoppingAReplayEndsItsLongestWaitAtOnce) {
    Seen recorded;
    const std::vector<std::uint8_t> bytes = recordSession(recorded);
    ASSERT_FALSE(HasFatalFailure());
    recording::Recording r;
    std::string error;
    ASSERT_TRUE(recording::decode(bytes.data(), bytes.size(), r, error)) << error;
    Record late;
    late.kind = Record::Kind::Signal;
    late.index = 3;
    late.timeUs = recording::kMaxSessionUs;
    r.records.push_back(late);
    libs_->reset();
    ASSERT_TRUE(libs_->replay(recording::encode(r), error)) << error;
    session(false);
    std::string text;
    EXPECT_EQ(libs_->divergence(text), 0) << text;
    std::this_thread::sleep_for(milliseconds(300)); // the scheduler is in its wait by now
    const auto before = std::chrono::steady_clock::now();
    libs_->replayStop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    host.reset();
}

} // namespace
} // namespace kycap::test
