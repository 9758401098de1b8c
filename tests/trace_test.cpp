// The plugin's trace: off unless asked for, a file appended to and never truncated, lines of
// a bounded length, and connection attempts that go alike folded into a count.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Environment.h"
#include "trace/trace.h"

namespace {

using namespace kycap;

class TraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = std::string("trace_test-") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        std::remove(path_.c_str());
    }
    void TearDown() override {
        test::setEnvironment(trace::kVariable, nullptr);
        trace::start(); // off again for the next test
        std::remove(path_.c_str());
    }
    void startTo(const std::string& target) {
        test::setEnvironment(trace::kVariable, target.c_str());
        trace::start();
    }
    std::vector<std::string> lines() const {
        std::ifstream in(path_, std::ios::binary);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // The text after the time and thread of each line ("12:03:04.005 kycapdp thread 7: ").
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            const std::size_t at = line.find(": ");
            out.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return out;
    }
    std::string path_;
};

TEST_F(TraceTest, OffWhenUnsetOrEmptyAndWhenTheFileCannotBeOpened) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        test::setEnvironment(trace::kVariable, value);
        trace::start();
        EXPECT_FALSE(trace::on());
    }
    startTo("no-such-folder/deeper/trace.log");
    EXPECT_FALSE(trace::on());
    trace::line("nothing");
    std::ifstream stray("no-such-folder/deeper/trace.log");
    EXPECT_FALSE(stray.good());
}

TEST_F(TraceTest, AppendsToWhatTheFileHeldAndStampsEveryLine) {
    {
        std::ofstream earlier(path_, std::ios::binary);
        earlier << "an earlier session\n";
    }
    startTo(path_);
    ASSERT_TRUE(trace::on());
    trace::line("first %d", 1);
    trace::line("%s", std::string(2000, 'x').c_str()); // cut, still one line
    trace::start();                                    // a second initialize: the same file
    trace::line("after the next initialize");
    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], "an earlier session");
    for (std::size_t i = 1; i < all.size(); ++i) {
        EXPECT_LT(all[i].size(), 512u);
        // hh:mm:ss.mmm kycapdp thread N:
        EXPECT_EQ(all[i][2], ':');
        EXPECT_EQ(all[i][8], '.');
        EXPECT_NE(all[i].find(" kycapdp thread "), std::string::npos) << all[i];
    }
    EXPECT_EQ(texts()[1], "first 1");
    EXPECT_EQ(texts()[3], "after the next initialize");
}

// A reader that is not there fails every attempt alike, ten times a second: the first is
// written call by call, the rest counted, and what differs is written again.
TEST_F(TraceTest, AttemptsThatGoAlikeAreCounted) {
    startTo(path_);
    ASSERT_TRUE(trace::on());
    const auto failing = [] {
        trace::beginAttempt();
        trace::call("FT_init", 0);
        trace::call("FT_getNumDevices", 0, ", %lu devices", 0);
        trace::call("FT_terminate", 0);
        trace::endAttempt(false);
    };
    for (int i = 0; i < 25; ++i)
        failing();
    trace::beginAttempt();
    trace::call("FT_init", 0xE0000F00u);
    trace::endAttempt(false);
    trace::call("FT_stopMonitoringDevice", 0); // outside an attempt: written at once
    const std::vector<std::string> expected = {
        "connection attempt:",
        "FT_init -> 0",
        "FT_getNumDevices -> 0, 0 devices",
        "FT_terminate -> 0",
        "connection attempt failed; the next in 100 ms",
        "(24 connection attempts went as the one above)",
        "connection attempt:",
        "FT_init -> 0xE0000F00",
        "connection attempt failed; the next in 100 ms",
        "FT_stopMonitoringDevice -> 0",
    };
    EXPECT_EQ(texts(), expected);
}

} // namespace
