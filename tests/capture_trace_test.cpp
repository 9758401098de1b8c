// What the capture engine says in its trace, with the simulated reader: the calls of the
// connection attempt, each event delivered, a callback that held the worker, finalize's wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/Environment.h"
#include "tests/support/PluginStates.h"
#include "tests/support/PluginTest.h"
#include "tests/support/SimReader.h"
#include "trace/trace.h"

namespace {

using kycap::test::enterState;
using kycap::test::HostEvent;
using kycap::test::PluginState;

class CaptureTrace : public kycap::test::PluginTest {
  protected:
    void SetUp() override {
        path_ = std::string("capture_trace_test-") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        std::remove(path_.c_str());
        PluginTest::SetUp();
    }
    void TearDown() override {
        PluginTest::TearDown();
        kycap::test::setEnvironment(kycap::trace::kVariable, nullptr);
        kycap::trace::start(); // off for the tests after this one
        std::remove(path_.c_str());
    }
    std::string trace() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string path_;
};

TEST_F(CaptureTrace, SaysTheAttemptTheEventsASlowCallbackAndFinalizesWait) {
    kycap::test::setEnvironment(kycap::trace::kVariable, path_.c_str());
    // The image callback holds the worker well past a step of the loop.
    host.onImageHook(
        [](const HostEvent&) { std::this_thread::sleep_for(std::chrono::milliseconds(250)); });
    ASSERT_TRUE(enterState(view(), sim(), PluginState::Ready));
    ASSERT_EQ(plugin->startCapture(), Ok);
    sim().placeFinger();
    ASSERT_TRUE(host.waitForImages(1));
    ASSERT_EQ(plugin->stopCapture(), Ok);
    ASSERT_EQ(plugin->finalize(), Ok);

    const std::string text = trace();
    for (const char* expected :
         {"initialize -> Ok \\(0\\)", "FT_getNumDevices -> 0, 1 devices\n",
          "FT_startMonitoringDevice -> 0\n", "connection attempt connected the reader\n",
          "SensorPlugged \\(21\\) to the host\n", "FingerDown \\(11\\) to the host\n",
          "the image callback held the worker [0-9]+ ms\n",
          "FT_terminate -> 0\n[^\n]*finalize: the worker ended after [0-9]+ ms\n"})
        EXPECT_TRUE(std::regex_search(text, std::regex(expected))) << expected << " in\n" << text;
    // The finger callback returned at once: not said to have held the worker.
    EXPECT_EQ(text.find("the finger callback held"), std::string::npos) << text;
}

} // namespace
