// kycap info: the plugin, its registration and the reader libraries, with and without what
// the kycap folder came with; and a reader library Windows cannot load, named for what it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/kycap/commands.h"

#include "tests/kycap_test/kycap_test_support.h"

namespace {

// Windows: a dpFpFns.dll found first on the search path that Windows cannot load fails as a
// "bad image format", which kycap tells apart from a missing library and explains: a 64-bit
// library (a copy of the simulated reader marked as x64), an empty file, a file that is no
// library at all. It runs before any test loads the simulated reader, which a load by name
// would find instead.
TEST(KycapReaderProbe, ALibraryWindowsCannotLoadFoundFirstIsNamedForWhatItIs) {
    namespace p = kycap::platform;
    if (std::string(p::kReaderLibraryName) != "dpFpFns.dll")
        GTEST_SKIP() << "a Windows matter";
    ASSERT_EQ(p::findLoadedModule(p::kReaderLibraryName), nullptr)
        << "this test must run before the simulated reader is loaded";
    std::vector<std::uint8_t> x64 =
        tool::readFile(tool::simulatorPath(kycap::os::executableFolder()), 64u << 20);
    ASSERT_GT(x64.size(), 0x40u);
    const std::size_t pe = x64[60] | (x64[61] << 8);
    ASSERT_LT(pe + 6, x64.size());
    x64[pe + 4] = 0x64; // IMAGE_FILE_MACHINE_AMD64, little-endian
    x64[pe + 5] = 0x86;
    const std::string text = "not a library\r\n";
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"64-bit", x64,
         "is a 64-bit (x64) library: the plugin is 32-bit and needs the 32-bit dpFpFns.dll"},
        {"empty", {}, "is empty (0 bytes), not a library"},
        {"text", std::vector<std::uint8_t>(text.begin(), text.end()), "is not a Windows library"},
    };
    const std::string folder = scratch("unloadable_reader");
    // First on PATH, which the library search takes in after the program's and the system's
    // folders, neither of which holds a dpFpFns.dll here.
    // putenv may keep the text it is given, so both live as long as the process.
    const char* path = std::getenv("PATH");
    static std::string restore = std::string("PATH=") + (path ? path : "");
    static std::string first =
        "PATH=" + fs::absolute(fs::u8path(folder)).string() + ";" + (path ? path : "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tool::writeFile(tool::joinPath(folder, "dpFpFns.dll"), c.bytes);
        putenv(&first[0]);
        const tool::ReaderProbe probe = tool::probeReaderLibrary();
        putenv(&restore[0]);
        EXPECT_FALSE(probe.loads);
        EXPECT_NE(probe.detail.find("error 193"), std::string::npos) << probe.detail;
        EXPECT_EQ(probe.detail.find('%'), std::string::npos) << probe.detail;
        EXPECT_NE(probe.detail.find("kycap_test_unloadable_reader\\dpFpFns.dll, found first, " +
                                    std::string(c.says)),
                  std::string::npos)
            << probe.detail;
    }
}

TEST_F(KycapWithSimulator, InfoNamesThePluginItsRegistrationAndTheReaderLibraries) {
    std::ostringstream out;
    EXPECT_EQ(tool::runInfo(ReaderChoice::Simulated, folder_, out), tool::kExitOk);
    const std::string text = out.str();
    for (const char* line : {"name:             DPFP", "export:           getCapPlugins",
                             "registration:     1 at load", "same object:      yes",
                             "simulated:        ", "capture uses:     simulated"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from\n" << text;
    EXPECT_NE(text.find(tool::simulatorPath(folder_) + " can be loaded"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nnext: 'kycap capture"), std::string::npos) << text;
}

// A kycap folder without its stand-in host: info says so, still looks at the readers, and
// ends with what to do.
TEST(KycapInfo, GoesOnWithoutThePluginAndEndsWithTheNextStep) {
    const std::string folder = scratch("info_bare");
    std::ostringstream out;
    const tool::ToolError error =
        errorOf([&] { tool::runInfo(ReaderChoice::Simulated, folder, out); });
    const std::string text = out.str();
    EXPECT_NE(std::string(error.what()).find("cannot load the stand-in host library"),
              std::string::npos)
        << error.what();
    for (const char* line : {"problem:          cannot load the stand-in host library",
                             "reader library\n", "simulated:        ", "capture uses:     ",
                             "next: put back the files the kycap folder came with (kycap-host"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from\n" << text;
}

} // namespace
