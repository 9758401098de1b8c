// The recorder given a path of its own file as the real library: a second spelling of itself (a
// hard link, a symbolic link, a short name, a path through "." and "..") is still itself, and
// forwarding to it would call the recorder again. It refuses it and says why, in place of loading
// it.
//
// Each case loads a copy of the recorder of its own (a library of another file is another
// module, with a session of its own), so that the cases share a process, as under Wine they do.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "recording/proxy/dprec.h"
#include "tests/support/ShortName.h"

namespace kycap::test {
namespace {

namespace fs = std::filesystem;

struct Spelling {
    const char* name;
    // Makes another path of file in folder; "" when this system cannot.
    std::function<fs::path(const fs::path& file, const fs::path& folder)> make;
};

fs::path hardLink(const fs::path& file, const fs::path& folder) {
    std::error_code error;
    fs::create_hard_link(file, folder / "linked" / file.filename(), error);
    return error ? fs::path() : folder / "linked" / file.filename();
}

fs::path symbolicLink(const fs::path& file, const fs::path& folder) {
    std::error_code error;
    fs::create_symlink(file, folder / "linked" / file.filename(), error);
    return error ? fs::path() : folder / "linked" / file.filename();
}

// The short name of the folders on the way (the cases' own have long names).
fs::path shortName(const fs::path& file, const fs::path&) {
    const std::string shortened = shortNameOf(file.u8string());
    return shortened.empty() ? fs::path() : fs::u8path(shortened);
}

fs::path roundabout(const fs::path& file, const fs::path& folder) {
    return folder / "linked" / ".." / "copy" / "." / file.filename();
}

TEST(RecordingSelfSkip, AnotherSpellingOfItselfIsRefusedAndNamed) {
    const fs::path recorder = fs::absolute(fs::path("recorder") / platform::kReaderLibraryName);
    ASSERT_TRUE(fs::exists(recorder)) << recorder;
    const Spelling spellings[] = {{"a hard link", hardLink},
                                  {"a symbolic link", symbolicLink},
                                  {"a short name", shortName},
                                  {"a roundabout path", roundabout}};
    int index = 0;
    for (const Spelling& spelling : spellings) {
        SCOPED_TRACE(spelling.name);
        const fs::path folder =
            fs::absolute("test-only") / ("recording_self_skip_test." + std::to_string(index++));
        fs::remove_all(folder);
        fs::create_directories(folder / "copy");
        fs::create_directories(folder / "linked");
        const fs::path copy = folder / "copy" / platform::kReaderLibraryName;
        fs::copy_file(recorder, copy);
        const fs::path other = spelling.make(copy, folder);
        if (other.empty()) {
            std::printf("  (%s: this system makes none here)\n", spelling.name);
            continue;
        }
        const platform::Module proxy = platform::loadLibrary(copy.u8string().c_str());
        ASSERT_NE(proxy, nullptr) << copy;
        const auto useLibrary =
            platform::symbolAs<dprec_useLibrary_t>(platform::findSymbol(proxy, "dprec_useLibrary"));
        const auto library =
            platform::symbolAs<dprec_library_t>(platform::findSymbol(proxy, "dprec_library"));
        ASSERT_TRUE(useLibrary && library);

        EXPECT_EQ(useLibrary(other.u8string().c_str()), 0) << other;
        char text[1024] = {};
        EXPECT_EQ(library(text, sizeof text), 0);
        EXPECT_NE(std::string(text).find("is this recorder itself"), std::string::npos) << text;
        // The copy stays loaded: the recorder's session is never torn down.
    }
}

} // namespace
} // namespace kycap::test
