// What the plugin object answers through its interface in each of its states: the identifier
// is checked first (exactly, byte for byte), then the initialised state, then the capture
// state; a failing call changes nothing; getName, getSensorInfo and the reserved operations
// answer the same in every state.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/KyCaptureDP.h"
#include "tests/support/PluginStates.h"
#include "tests/support/PluginTest.h"
#include "tests/support/SimReader.h"

namespace {

using kycap::test::enterState;
using kycap::test::PluginState;
using kycap::test::RecordingHost;

enum class Op { Start, Stop, Info };

struct Answer {
    Op op;
    const char* sensor; // null: a null identifier
    CaptureResult result;
};

std::string describe(const Answer& a) {
    const char* op = a.op == Op::Start  ? "startCapture"
                     : a.op == Op::Stop ? "stopCapture"
                                        : "getSensorInfo";
    return std::string(op) + "(" + (a.sensor ? "\"" + std::string(a.sensor) + "\"" : "null") + ")";
}

struct StateCase {
    PluginState state;
    // In order; a call that succeeds moves the state on for the calls after it.
    std::vector<Answer> answers;
};

void PrintTo(const StateCase& c, std::ostream* out) {
    *out << c.state;
}

const StateCase kCases[] = {
    {PluginState::Fresh,
     {{Op::Start, nullptr, UnknownSensor},
      {Op::Start, "DPFP", UnknownSensor}, // no connection yet: the identifier is still empty
      {Op::Start, "", NotInitialized},
      {Op::Stop, nullptr, UnknownSensor},
      {Op::Stop, "DPFP", UnknownSensor},
      {Op::Stop, "", NotInitialized},
      {Op::Info, nullptr, UnknownSensor},
      {Op::Info, "DPFP", UnknownSensor},
      {Op::Info, "", NotSupported}}},
    {PluginState::Searching,
     {{Op::Start, nullptr, UnknownSensor},
      {Op::Start, "DPFP", UnknownSensor},
      {Op::Stop, "DPFP", UnknownSensor},
      {Op::Stop, "", NotCapturing},
      {Op::Info, "DPFP", UnknownSensor},
      {Op::Info, "", NotSupported},
      // The empty identifier passes the check until the first connection.
      {Op::Start, "", Ok},
      {Op::Start, "", AlreadyCapturing},
      {Op::Stop, "", Ok},
      {Op::Stop, "", NotCapturing}}},
    {PluginState::Ready,
     {{Op::Start, nullptr, UnknownSensor},
      {Op::Start, "dpfp", UnknownSensor},  // case counts
      {Op::Start, "DPFP ", UnknownSensor}, // a trailing character counts
      {Op::Start, "DPF", UnknownSensor},
      {Op::Start, "", UnknownSensor},
      {Op::Stop, nullptr, UnknownSensor},
      {Op::Stop, "DPFPX", UnknownSensor},
      {Op::Stop, "DPFP", NotCapturing},
      {Op::Info, "DPFP", NotSupported}, // the information text is always empty
      {Op::Info, "Dpfp", UnknownSensor},
      {Op::Info, "", UnknownSensor},
      {Op::Start, "DPFP", Ok},
      {Op::Start, "DPFP", AlreadyCapturing},
      {Op::Stop, "DPFP", Ok},
      {Op::Stop, "DPFP", NotCapturing}}},
    {PluginState::Capturing,
     {{Op::Start, "DPFP", AlreadyCapturing},
      {Op::Start, "dpfp", UnknownSensor},
      {Op::Stop, nullptr, UnknownSensor},
      {Op::Stop, "DPFP\n", UnknownSensor},
      {Op::Stop, "", UnknownSensor},
      {Op::Info, "DPFP", NotSupported},
      {Op::Stop, "DPFP", Ok},
      {Op::Stop, "DPFP", NotCapturing}}},
    {PluginState::Lost,
     {{Op::Start, "DPFP", AlreadyCapturing}, // the capturing flag outlives the reader
      {Op::Start, nullptr, UnknownSensor},
      {Op::Info, "DPFP", NotSupported},
      {Op::Stop, "DPFP", Ok}, // nothing to wake, still Ok
      {Op::Stop, "DPFP", NotCapturing}}},
    {PluginState::Finalized,
     {{Op::Start, "DPFP", NotInitialized}, // the identifier stays "DPFP" after finalize
      {Op::Stop, "DPFP", NotInitialized},
      {Op::Start, nullptr, UnknownSensor},
      {Op::Start, "", UnknownSensor},
      {Op::Stop, "dpfp", UnknownSensor},
      {Op::Info, "DPFP", NotSupported},
      {Op::Info, "", UnknownSensor}}},
};

class InterfaceInState : public kycap::test::PluginTest,
                         public testing::WithParamInterface<StateCase> {};

TEST_P(InterfaceInState, AnswersInTheOrderIdentifierThenInitialisedThenCapturing) {
    const StateCase& c = GetParam();
    ASSERT_TRUE(enterState(view(), sim(), c.state));
    // Something recognisable where getSensorInfo would store its text pointer.
    const char* const untouched = "untouched";
    for (const Answer& a : c.answers) {
        SCOPED_TRACE(describe(a));
        const char* info = untouched;
        CaptureResult result = Ok;
        switch (a.op) {
        case Op::Start:
            result = view().startCapture(a.sensor, &RecordingHost::finger, &RecordingHost::image,
                                         0x1234);
            break;
        case Op::Stop:
            result = view().stopCapture(a.sensor);
            break;
        case Op::Info:
            result = view().getSensorInfo(a.sensor, &info);
            EXPECT_EQ(info, untouched) << "the place for the text pointer was written";
            break;
        }
        EXPECT_EQ(result, a.result);
    }
}

TEST_P(InterfaceInState, NameAndReservedOperationsDoNotDependOnTheState) {
    ASSERT_TRUE(enterState(view(), sim(), GetParam().state));
    const char* const name = view().getName();
    EXPECT_STREQ(name, "DPFP");
    EXPECT_EQ(view().getName(), name) << "the same text every time";
    KyCaptureBase& p = view();
    const uintptr_t words[] = {0, 1, 0x7FFFFFFF, ~uintptr_t(0),
                               reinterpret_cast<uintptr_t>("DPFP")};
    for (const uintptr_t a : words) {
        for (const uintptr_t b : words) {
            SCOPED_TRACE(testing::Message() << "arguments " << a << ", " << b);
            EXPECT_EQ(p.reservedOp7(a), NotSupported);
            EXPECT_EQ(p.reservedOp8(a, b), NotSupported);
            EXPECT_EQ(p.reservedOp9(a, b), NotSupported);
            EXPECT_EQ(p.reservedOp10(a, b), NotSupported);
            EXPECT_EQ(p.reservedOp11(a, b), NotSupported);
            EXPECT_EQ(p.reservedOp12(a, b), NotSupported);
            EXPECT_EQ(p.reservedOp13(a, b), NotSupported);
            EXPECT_EQ(p.reservedOp14(a, b), NotSupported);
            EXPECT_EQ(p.reservedOp15(a, b), NotSupported);
            EXPECT_EQ(p.reservedOp16(a, b), NotSupported);
            EXPECT_EQ(p.reservedOp17(a, b), NotSupported);
            EXPECT_EQ(p.reservedOp18(a, b), NotSupported);
            EXPECT_EQ(p.reservedOp19(a, b), NotSupported);
            EXPECT_EQ(p.reservedOp20(a, b, a), NotSupported);
            EXPECT_EQ(p.reservedOp21(a, b, b), NotSupported);
        }
    }
    EXPECT_STREQ(view().getName(), "DPFP");
}

INSTANTIATE_TEST_SUITE_P(States, InterfaceInState, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StateCase>& info) {
                             return std::string(kycap::test::stateName(info.param.state));
                         });

class Interface : public kycap::test::PluginTest {};

TEST_F(Interface, CaptureStartedWithTheEmptyIdentifierEndsWhenTheReaderConnects) {
    ASSERT_TRUE(enterState(view(), sim(), PluginState::Searching));
    ASSERT_EQ(view().startCapture("", &RecordingHost::finger, &RecordingHost::image, 0), Ok);
    sim().setPlugged(true);
    ASSERT_TRUE(host.waitForEvent(SensorPlugged, 1));
    // SensorPlugged comes after the capturing flag has been cleared.
    EXPECT_EQ(view().stopCapture("DPFP"), NotCapturing);
    EXPECT_EQ(view().startCapture("", nullptr, nullptr, 0), UnknownSensor);
    EXPECT_TRUE(host.sensorAlwaysDPFP());
}

TEST_F(Interface, NullCallbacksGetNoEventsAndNoImages) {
    ASSERT_TRUE(enterState(view(), sim(), PluginState::Ready));
    ASSERT_EQ(view().startCapture("DPFP", nullptr, nullptr, 0), Ok);
    const std::uint64_t before = host.callbacksSeen();
    for (int i = 0; i < 3; ++i) {
        sim().placeFinger();
        // The plugin fetched the frame: it saw the finger and the image, and kept them to itself.
        ASSERT_TRUE(kycap::test::waitUntil(
            [&] { return sim().framesDelivered() >= std::uint64_t(i + 1); }));
        sim().liftFinger();
    }
    ASSERT_EQ(view().stopCapture("DPFP"), Ok);
    EXPECT_EQ(host.callbacksSeen(), before);
}

} // namespace
