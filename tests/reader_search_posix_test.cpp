// The reader library search's folders on Linux: LD_LIBRARY_PATH's entries in order, then the
// system folders; an entry that is not a full path (which would name a folder below whatever
// the current directory is) is skipped, as a relative PATH entry is on Windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::vector<std::string> searchedFolders() {
    std::vector<std::string> folders;
    kycap::platform::visitReaderSearch(
        [](const char* folder, void* list) {
            if (folder)
                static_cast<std::vector<std::string>*>(list)->push_back(folder);
            return false;
        },
        &folders);
    return folders;
}

} // namespace

TEST(ReaderSearchLinux, TakesFullLibraryPathEntriesOnlyThenTheSystemFolders) {
    const char* original = std::getenv("LD_LIBRARY_PATH");
    const std::string saved = original ? original : "";
    ASSERT_EQ(setenv("LD_LIBRARY_PATH", "lib:/opt/first:./here::../up:/opt/second/", 1), 0);
    const std::vector<std::string> folders = searchedFolders();
    if (original)
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
    ASSERT_GE(folders.size(), 3u);
    EXPECT_EQ(folders[0], "/opt/first");
    EXPECT_EQ(folders[1], "/opt/second/");
    for (const std::string& folder : folders)
        EXPECT_EQ(folder.front(), '/') << folder;
    EXPECT_EQ(folders.back(), "/lib");
}
