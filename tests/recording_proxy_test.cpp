// The recording proxy's FT_ exports in front of a real library that lacks most functions (the
// partial simulator, which has FT_init and FT_terminate only): a function the real library
// lacks answers kStatusFunctionMissing and writes nothing, as the plugin's own binding does
// without the proxy, so that the proxy never turns a missing step into a success.
//
// No exception leaves an FT_ export: without memory for the record the call is not made and
// answers DPREC_STATUS_PROXY_FAILED; without memory once the real call was made, the real
// status comes back and the recording is abandoned (dprec_end answers -1).
//
// Runs in a process of its own: the proxy loads its real library once per process.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "reader/reader_api.h"
#include "recording/proxy/dprec.h"
#include "recording/recording.h"
#include "tests/support/AllocationHooks.h"

namespace kycap::test {
namespace {

using reader::Status;

platform::Module proxyInFrontOfPartial() {
    const std::string proxyPath =
        std::filesystem::absolute(std::filesystem::path("recorder") / platform::kReaderLibraryName)
            .string();
    const platform::Module proxy = platform::loadLibrary(proxyPath.c_str());
    if (!proxy)
        return nullptr;
    const auto useLibrary =
        platform::symbolAs<dprec_useLibrary_t>(platform::findSymbol(proxy, "dprec_useLibrary"));
    const std::string partial = std::filesystem::absolute(KYCAP_PARTIAL_SIM).string();
    return useLibrary && useLibrary(partial.c_str()) ? proxy : nullptr;
}

TEST(RecordingProxy, FunctionTheRealLibraryLacksAnswersMissingAndWritesNothing) {
    const platform::Module proxy = proxyInFrontOfPartial();
    ASSERT_NE(proxy, nullptr) << "cannot load the proxy in front of " << KYCAP_PARTIAL_SIM;

    const auto init = platform::symbolAs<reader::FT_init_t>(platform::findSymbol(proxy, "FT_init"));
    const auto count = platform::symbolAs<reader::FT_getNumDevices_t>(
        platform::findSymbol(proxy, "FT_getNumDevices"));
    const auto context = platform::symbolAs<reader::FT_createContext_t>(
        platform::findSymbol(proxy, "FT_createContext"));
    const auto terminate =
        platform::symbolAs<reader::FT_terminate_t>(platform::findSymbol(proxy, "FT_terminate"));
    ASSERT_TRUE(init && count && context && terminate);

    EXPECT_EQ(init(), Status{0}) << "a function the real library has is forwarded";
    std::uint32_t devices = 0xA5A5A5A5u;
    EXPECT_EQ(count(&devices), reader::kStatusFunctionMissing);
    EXPECT_EQ(devices, 0xA5A5A5A5u);
    reader::ReaderContext made = 0x5A5A5A5Au;
    EXPECT_EQ(context(&made), reader::kStatusFunctionMissing);
    EXPECT_EQ(made, 0x5A5A5A5Au);
    EXPECT_EQ(terminate(), Status{0});
}

TEST(RecordingProxy, NoExceptionLeavesAnExportWhenMemoryRunsOut) {
    if (!allocationHooksActive())
        GTEST_SKIP() << allocationHooksInactiveReason();
    const platform::Module proxy = proxyInFrontOfPartial();
    ASSERT_NE(proxy, nullptr) << "cannot load the proxy in front of " << KYCAP_PARTIAL_SIM;
    const auto init = platform::symbolAs<reader::FT_init_t>(platform::findSymbol(proxy, "FT_init"));
    const auto count = platform::symbolAs<reader::FT_getNumDevices_t>(
        platform::findSymbol(proxy, "FT_getNumDevices"));
    const auto begin =
        platform::symbolAs<dprec_begin_t>(platform::findSymbol(proxy, "dprec_begin"));
    const auto end = platform::symbolAs<dprec_end_t>(platform::findSymbol(proxy, "dprec_end"));
    ASSERT_TRUE(init && count && begin && end);

    std::uint32_t devices = 0xA5A5A5A5u;
    Status status = 0;
    {
        AllocationCounter seen;
        count(&devices);
        if (seen.allocations() == 0)
            GTEST_SKIP() << "the proxy's allocations do not reach this executable's hooks (a "
                            "Windows DLL keeps its own operators)";
    }

    // The record's arguments are the call's first allocation: the call is not made.
    {
        FailAllocation fail(1);
        EXPECT_NO_THROW(status = count(&devices));
    }
    EXPECT_EQ(status, Status{DPREC_STATUS_PROXY_FAILED});
    EXPECT_EQ(devices, 0xA5A5A5A5u);

    // FT_init has no arguments: its first allocation is the record's place in the recording,
    // after the real call. The real status comes back; the recording with a hole is not made.
    ASSERT_EQ(begin(0, "test", "test"), 1);
    {
        FailAllocation fail(1);
        EXPECT_NO_THROW(status = init());
    }
    EXPECT_EQ(status, Status{0});
    EXPECT_EQ(end(), -1);
}

// dprec_open streams to a file it makes new: never one that exists, one recording at a time,
// and dprec_close answers what the end block counts.
TEST(RecordingProxy, AStreamedRecordingGoesToANewFileOnly) {
    const platform::Module proxy = proxyInFrontOfPartial();
    ASSERT_NE(proxy, nullptr) << "cannot load the proxy in front of " << KYCAP_PARTIAL_SIM;
    const auto init = platform::symbolAs<reader::FT_init_t>(platform::findSymbol(proxy, "FT_init"));
    const auto count = platform::symbolAs<reader::FT_getNumDevices_t>(
        platform::findSymbol(proxy, "FT_getNumDevices"));
    const auto open = platform::symbolAs<dprec_open_t>(platform::findSymbol(proxy, "dprec_open"));
    const auto close =
        platform::symbolAs<dprec_close_t>(platform::findSymbol(proxy, "dprec_close"));
    const auto records =
        platform::symbolAs<dprec_records_t>(platform::findSymbol(proxy, "dprec_records"));
    const auto begin =
        platform::symbolAs<dprec_begin_t>(platform::findSymbol(proxy, "dprec_begin"));
    ASSERT_TRUE(init && count && open && close && records && begin);

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "kycap-recording-proxy-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string existing = (folder / "existing.kycaprec").string();
    { std::ofstream(existing) << "keep me"; }
    char error[256] = {};
    EXPECT_EQ(open(existing.c_str(), 0, "test", "test", error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("already exists"), std::string::npos) << error;
    {
        std::ifstream kept(existing);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    }
    EXPECT_EQ(open((folder / "no" / "such" / "folder.kycaprec").string().c_str(), 0, "test", "test",
                   error, sizeof error),
              0);
    EXPECT_EQ(close(error, sizeof error), -1) << "none runs";
    EXPECT_EQ(records(), -1);

    const std::filesystem::path made = folder / "made.kycaprec";
    ASSERT_EQ(open(made.string().c_str(), 0, "tool 1", "plugin 2", error, sizeof error), 1)
        << error;
    EXPECT_EQ(begin(0, "test", "test"), 0) << "one recording at a time";
    EXPECT_EQ(
        open((folder / "second.kycaprec").string().c_str(), 0, "test", "test", error, sizeof error),
        0);
    EXPECT_EQ(init(), Status{0});
    std::uint32_t devices = 0;
    EXPECT_EQ(count(&devices), reader::kStatusFunctionMissing);
    EXPECT_EQ(records(), 2);
    // Written as it happens: what is on disk already reads, cut short after both calls.
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream partial(made, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(partial), {});
    }
    recording::Recording r;
    std::string why;
    ASSERT_TRUE(recording::decode(bytes.data(), bytes.size(), r, why)) << why;
    EXPECT_TRUE(r.cutShort);
    EXPECT_EQ(r.records.size(), 2u);
    EXPECT_EQ(close(error, sizeof error), 2);
    {
        std::ifstream whole(made, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(whole), {});
    }
    ASSERT_TRUE(recording::decode(bytes.data(), bytes.size(), r, why)) << why;
    EXPECT_FALSE(r.cutShort);
    EXPECT_EQ(r.header.tool, "tool 1");
    EXPECT_EQ(r.records.size(), 2u);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace kycap::test
