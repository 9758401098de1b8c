// What kycap's in-process tests share: scratch folders, patterned bytes, the plugin's own
// correction to compare images with, and the fixture that runs commands against the real
// plugin and the simulated reader.
#ifndef KYCAP_KYCAP_TEST_SUPPORT_H
#define KYCAP_KYCAP_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/common/error.h"
#include "host/common/files.h"
#include "host/common/png.h"
#include "host/common/reader.h"
#include "host/kycap/cli.h"
#include "imaging/FrameCorrector.h"
#include "imaging/correction.h"
#include "os/os.h"
#include "platform/platform.h"
#include "sim/dpsim.h"

namespace kycap::tool::test {

namespace fs = std::filesystem;

// A fresh folder under the test's working directory (bin/), in its folder for tests.
inline std::string scratch(const std::string& name) {
    const fs::path path = fs::current_path() / "test-only" / ("kycap_test_" + name);
    fs::remove_all(path);
    fs::create_directories(path);
    return path.string();
}

inline std::vector<std::uint8_t> pattern(std::size_t bytes) {
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 7));
    return v;
}

inline std::vector<std::uint8_t> bytesOf(const std::string& path) {
    return tool::readFile(path, tool::kMaxPngFileBytes);
}

// The files in folder, sorted: what a user would see there, temporary files included.
inline std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::u8path(folder)))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

inline Command parse(const std::vector<std::string>& args) {
    return tool::parseCommandLine(args, ReaderChoice::System);
}

// The plugin's correction of a raw frame (which it leaves turned).
inline std::vector<std::uint8_t> corrected(std::vector<std::uint8_t> frame) {
    using namespace kycap::imaging;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(kCorrectedBytes));
    const auto corrector = std::make_unique<FrameCorrector>(); // may outgrow a stack
    corrector->correct(frame.data(), image.data());
    return image;
}

// Runs f and answers the ToolError it throws (failing the test when it throws none).
template <typename F> tool::ToolError errorOf(F f) {
    try {
        f();
    } catch (const tool::ToolError& error) {
        return error;
    }
    ADD_FAILURE() << "no ToolError thrown";
    return tool::ToolError(tool::kExitOk, "");
}

// The commands against the real plugin: this test sits in the build's bin/ folder, where
// kycap finds the plugin, its stand-in host and the simulated reader.
class KycapWithSimulator : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = kycap::os::executableFolder();
        simulator_ = kycap::platform::loadLibrary(tool::simulatorPath(folder_).c_str());
        ASSERT_NE(simulator_, nullptr) << tool::simulatorPath(folder_);
        reset_ = control<dpsim_reset_t>("dpsim_reset");
        setPlugged_ = control<dpsim_setPlugged_t>("dpsim_setPlugged");
        kycap::platform::callForeign(reset_);
    }
    void TearDown() override {
        if (reset_)
            kycap::platform::callForeign(reset_);
        kycap::platform::freeLibrary(simulator_);
    }
    template <typename Fn> Fn control(const char* name) {
        const kycap::platform::Symbol symbol = kycap::platform::findSymbol(simulator_, name);
        EXPECT_NE(symbol, nullptr) << name;
        return kycap::platform::symbolAs<Fn>(symbol);
    }

    std::string folder_;
    kycap::platform::Module simulator_ = nullptr;
    dpsim_reset_t reset_ = nullptr;
    dpsim_setPlugged_t setPlugged_ = nullptr;
};

} // namespace kycap::tool::test

// The names every kycap test file uses, declared once for them all.
namespace fs = std::filesystem;
namespace tool = kycap::tool;
using kycap::tool::Command;
using kycap::tool::ReaderChoice;
using namespace kycap::tool::test;

#endif
