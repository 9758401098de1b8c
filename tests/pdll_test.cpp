// PDLL: the load count decides when the library is really loaded and freed, the name can only
// change while nothing is loaded, and the last unload forgets the name.
#include "reader/PDLL.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/LocalLibrary.h"

namespace p = kycap::platform;
using kycap::PDLL;

namespace {

// Names the steps use: none, a library the tests can load and watch (the stand-in host,
// which nothing else here loads) and one that cannot be loaded.
enum class Name { None, Library, Missing };

// The static string is built on the first call and lives until the program ends, so the pointers
// fileOf takes from it stay valid in every step and comparison.
const std::string& libraryFile() {
    static const std::string file = kycap::test::testHostFile(p::kHostLibraryNames[0]);
    return file;
}

// Name::None gives a null pointer. describe appends this result to a std::string, which must not
// be done with null, so a SetName step has to carry Library or Missing; clearing the name has its
// own operation.
const char* fileOf(Name name) {
    switch (name) {
    case Name::Library:
        return libraryFile().c_str();
    case Name::Missing:
        return "kycap-missing-library";
    case Name::None:
        break;
    }
    return nullptr;
}

// Asks the platform rather than the PDLL object, so a test can tell a library that is really gone
// from a handle that was merely set to null.
bool libraryInProcess() {
    return p::findLoadedModule(p::kHostLibraryNames[0]) != nullptr;
}

enum class Op { SetName, ClearName, Load, Unload };

struct Step {
    Op op;
    Name argument; // SetName's name
    // Unload steps have no answer to compare; their rows hold false here and the test does not
    // read it.
    bool answer;   // of SetName, ClearName and Load
    int count;     // load count afterwards
    bool loaded;   // module handle held afterwards (and the library in the process)
    Name name;     // library name afterwards
};

// The steps run in order on one PDLL object, so each row's expectations depend on the state the
// rows before it left.
struct Script {
    const char* title;
    std::vector<Step> steps;
};

std::string describe(const Step& s) {
    switch (s.op) {
    case Op::SetName:
        return std::string("setLibraryName(\"") + fileOf(s.argument) + "\")";
    case Op::ClearName:
        return "setLibraryName(none)";
    case Op::Load:
        return "load(0)";
    case Op::Unload:
        return "unload()";
    }
    return "?";
}

// In the first script the count runs 0, 1, 2, 1, 0, 0, 1 while the library is in the process only
// for the three steps from the first load to the first unload. The final load counts but finds no
// name. Each script must end with the library out of the process, because the next one asserts
// that before it starts.
const Script kScripts[] = {
    {"two loads and three unloads",
     {{Op::SetName, Name::Library, true, 0, false, Name::Library},
      {Op::Load, Name::None, true, 1, true, Name::Library},
      {Op::Load, Name::None, false, 2, true, Name::Library},   // counted, nothing loaded again
      {Op::Unload, Name::None, false, 1, true, Name::Library}, // still loaded
      {Op::Unload, Name::None, false, 0, false, Name::None},   // freed; the name is forgotten
      {Op::Unload, Name::None, false, 0, false, Name::None},   // at 0: nothing
      {Op::Load, Name::None, false, 1, false, Name::None}}},   // reloading needs a new name
    {"renaming while loaded is refused",
     {{Op::SetName, Name::Library, true, 0, false, Name::Library},
      {Op::Load, Name::None, true, 1, true, Name::Library},
      {Op::SetName, Name::Missing, false, 1, true, Name::Library},
      {Op::ClearName, Name::None, false, 1, true, Name::Library},
      {Op::Unload, Name::None, false, 0, false, Name::None}}},
    {"renaming before the load replaces the name",
     {{Op::SetName, Name::Missing, true, 0, false, Name::Missing},
      {Op::SetName, Name::Library, true, 0, false, Name::Library},
      {Op::Load, Name::None, true, 1, true, Name::Library},
      {Op::Unload, Name::None, false, 0, false, Name::None}}},
    {"no name: the first load fails and still counts",
     {{Op::SetName, Name::Library, true, 0, false, Name::Library},
      {Op::ClearName, Name::None, true, 0, false, Name::None},
      {Op::Load, Name::None, false, 1, false, Name::None},
      {Op::SetName, Name::Library, true, 1, false, Name::Library}, // nothing loaded: allowed
      {Op::Load, Name::None, false, 2, false, Name::Library},      // not the first load any more
      {Op::Unload, Name::None, false, 1, false, Name::Library},
      {Op::Unload, Name::None, false, 0, false, Name::None}}},
    {"a library that cannot be loaded",
     {{Op::SetName, Name::Missing, true, 0, false, Name::Missing},
      {Op::Load, Name::None, false, 1, false, Name::Missing},
      {Op::Unload, Name::None, false, 0, false, Name::None}}},
    {"an unload before any load changes nothing",
     {{Op::SetName, Name::Library, true, 0, false, Name::Library},
      {Op::Unload, Name::None, false, 0, false, Name::Library}, // the name survives
      {Op::Load, Name::None, true, 1, true, Name::Library},
      {Op::Unload, Name::None, false, 0, false, Name::None}}},
};

// GoogleTest finds this overload through the argument's namespace and prints the title in place of
// the bytes of the struct.
void PrintTo(const Script& s, std::ostream* out) {
    *out << s.title;
}

class PDLLScript : public testing::TestWithParam<Script> {};

TEST_P(PDLLScript, CountHandleAndNameFollowEveryStep) {
    // Every step compares the process with its row, so a library left over from elsewhere would
    // make the first rows fail for a reason unrelated to PDLL.
    ASSERT_FALSE(libraryInProcess()) << "the library is already loaded";
    PDLL library;
    // Holds the handle seen after the previous step; null means nothing was loaded then.
    p::Module handle = nullptr;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(describe(step));
        switch (step.op) {
        case Op::SetName:
            EXPECT_EQ(library.setLibraryName(fileOf(step.argument)), step.answer);
            break;
        case Op::ClearName:
            EXPECT_EQ(library.setLibraryName(nullptr), step.answer);
            break;
        case Op::Load:
            EXPECT_EQ(library.load(0), step.answer);
            break;
        case Op::Unload:
            library.unload();
            break;
        }
        // Checked after every operation, including refused and ignored ones, so a step that
        // returns the right answer but disturbs the state still fails.
        EXPECT_EQ(library.loadCount(), step.count);
        EXPECT_EQ(library.moduleHandle() != nullptr, step.loaded);
        EXPECT_EQ(libraryInProcess(), step.loaded);
        // Only two loaded steps in a row can be compared. After the first load the previous handle
        // is still null and the check is skipped; after the second load both are set and must be
        // equal.
        if (step.loaded && handle) {
            EXPECT_EQ(library.moduleHandle(), handle) << "the handle changed while loaded";
        }
        // Updated after the comparison. An unload that frees the library stores null here, so a
        // later load may bring a different handle.
        handle = library.moduleHandle();
        // No name must read as a null pointer; an empty string would fail.
        if (step.name == Name::None) {
            EXPECT_EQ(library.libraryName(), nullptr);
        } else {
            EXPECT_STREQ(library.libraryName(), fileOf(step.name));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, PDLLScript, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<Script>& info) {
                             // Test names must be unique and free of spaces and punctuation. Such
                             // characters are dropped and the next letter is raised: "no name: the
                             // first load fails and still counts" becomes
                             // NoNameTheFirstLoadFailsAndStillCounts. Two titles that differ only
                             // in punctuation or in the case of a word's first letter would
                             // collide.
                             std::string name;
                             bool upper = true;
                             for (const char* c = info.param.title; *c; ++c) {
                                 if (!std::isalnum(static_cast<unsigned char>(*c))) {
                                     upper = true;
                                     continue;
                                 }
                                 name += upper ? static_cast<char>(std::toupper(*c)) : *c;
                                 upper = false;
                             }
                             return name;
                         });

TEST(PDLL, StartsEmptyWithTheTickCountOfItsConstruction) {
    const std::uint32_t before = p::tickCount();
    const PDLL library;
    // The two readings bracket the constructor. With before at 0xFFFFFFF0, a stamp of 5 and after
    // at 10, the differences are 21 and 26, so the order holds although the stamp is the smaller
    // number.
    const std::uint32_t after = p::tickCount();
    EXPECT_EQ(library.moduleHandle(), nullptr);
    EXPECT_EQ(library.libraryName(), nullptr);
    EXPECT_EQ(library.loadCount(), 0);
    // Unsigned differences: correct across the tick count's wrap.
    EXPECT_LE(library.bindingStamp() - before, after - before);
}

TEST(PDLL, KeepsItsOwnCopyOfTheName) {
    std::string name = libraryFile();
    PDLL library;
    ASSERT_TRUE(library.setLibraryName(name.c_str()));
    // The new text has the same length, so it is written into the same buffer. Had PDLL kept only
    // the pointer, its name would now read as a row of x.
    name.assign(name.size(), 'x');
    EXPECT_STREQ(library.libraryName(), libraryFile().c_str());
    // Loading shows that the stored copy is also the name used for the load, not just the one
    // reported.
    EXPECT_TRUE(library.load(0));
    library.unload();
}

TEST(PDLL, TakesItsOwnNameAgain) {
    PDLL library;
    ASSERT_TRUE(library.setLibraryName(libraryFile().c_str()));
    // The stored name is both what is released and what is copied.
    EXPECT_TRUE(library.setLibraryName(library.libraryName()));
    // Compared with the test's own string, because the pointer passed in above may no longer be
    // valid once the name has been replaced.
    EXPECT_STREQ(library.libraryName(), libraryFile().c_str());
    EXPECT_TRUE(library.load(0));
    library.unload();
}

TEST(PDLL, DestroyingALoadedObjectFreesTheLibraryWithoutUnload) {
    ASSERT_FALSE(libraryInProcess());
    {
        PDLL library;
        ASSERT_TRUE(library.setLibraryName(libraryFile().c_str()));
        ASSERT_TRUE(library.load(0));
        library.load(0); // a count of 2: destruction ignores it
        // Confirms the library is present just before the scope ends, so its absence afterwards
        // can only come from the destructor.
        ASSERT_TRUE(libraryInProcess());
    }
    EXPECT_FALSE(libraryInProcess());
}

} // namespace
