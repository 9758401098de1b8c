// Loading a library by its full path: what the system says when it cannot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/os.h"

namespace fs = std::filesystem;
namespace os = kycap::os;

// A file named like a library that is none: the system's reason comes through whole, with no
// placeholder left in it (Windows says "%1 is not a valid Win32 application" for it).
TEST(OsModules, AFileThatIsNoLibraryIsRefusedInFullSentences) {
    const fs::path folder = fs::current_path() / "test-only" / "os_modules_test";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "notalibrary.dll";
    std::ofstream(file, std::ios::binary) << "MZ this is no library at all";
    std::string error;
    const kycap::platform::Module module = os::loadBesideItsLibraries(file.string(), error);
    EXPECT_EQ(module, nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('%'), std::string::npos) << error;
    fs::remove_all(folder);
}
