// kycap's Windows console events: a console closing while a capture runs is reported as what
// it is, and the images saved so far stay. Windows only (chosen by tests/kycap.cmake); the
// handler is called as Windows calls it, on a thread of its own, since nothing else can send
// a close event to a process under test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <windows.h>

#include "host/common/error.h"
#include "host/common/png.h"
#include "host/kycap/commands.h"
#include "os/os.h"
#include "os/win32.h"

namespace fs = std::filesystem;
namespace tool = kycap::tool;

namespace {

TEST(KycapConsoleEvents, AClosedConsoleStopsTheCaptureAsSuchAndKeepsTheImages) {
    const fs::path folder = fs::current_path() / "test-only" / "kycap_os_win32_test";
    fs::remove_all(folder);
    tool::CaptureOptions options;
    options.frames = 1000;
    options.outDir = folder.u8string();
    options.timeoutSeconds = 30;
    options.reader = tool::ReaderChoice::Simulated;
    const fs::path first = folder / "image-0001.png";
    std::thread windows([&] {
        for (int i = 0; i < 600 && !fs::exists(first); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(kycap::os::onConsoleEvent(CTRL_CLOSE_EVENT));
    });
    std::ostringstream out;
    int code = -1;
    std::string message;
    try {
        code = tool::runCapture(options, kycap::os::executableFolder(), out);
    } catch (const tool::ToolError& error) {
        code = error.exitCode();
        message = error.what();
    }
    windows.join();
    EXPECT_EQ(kycap::os::stopRequested(), kycap::os::StopReason::ConsoleClosed);
    EXPECT_EQ(code, tool::kExitTerminated) << message;
    EXPECT_EQ(message.rfind("stopped: the console window was closed after ", 0), 0u) << message;
    EXPECT_NE(out.str().find("finalize        Ok"), std::string::npos) << out.str();
    const tool::GreyImage kept = tool::readGreyPng(first.u8string());
    EXPECT_EQ(kept.width, 355);
    EXPECT_EQ(kept.height, 390);
}

} // namespace
