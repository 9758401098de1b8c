// The recorder's system services: what it says when the real library cannot be loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "recording/proxy/system.h"

namespace fs = std::filesystem;
namespace proxy = kycap::recording::proxy;

// A file named like a library that is none: the system's reason comes through whole, with no
// placeholder left in it (Windows says "%1 is not a valid Win32 application" for it).
TEST(RecordingSystem, AFileThatIsNoLibraryIsRefusedInFullSentences) {
    const fs::path folder = fs::current_path() / "test-only" / "recording_system_test";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "notalibrary.dll";
    std::ofstream(file, std::ios::binary) << "MZ this is no library at all";
    std::string error;
    const kycap::platform::Module module = proxy::loadByPath(file.string(), error);
    EXPECT_EQ(module, nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('%'), std::string::npos) << error;
    fs::remove_all(folder);
}
