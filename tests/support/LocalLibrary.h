// Loading libraries built beside the tests (bin/, the tests' working directory).
//
// Such a library loads under its bare name where the loader searches the executable's folder
// (Windows, and Linux through the executable's run path), otherwise under its name relative to
// the working directory. The second case is that of the sanitizer builds, whose runtime calls
// dlopen on the executable's behalf and so searches by its own run path.
#ifndef KYCAP_TEST_LOCALLIBRARY_H
#define KYCAP_TEST_LOCALLIBRARY_H

#include <string>

#include "platform/platform.h"

namespace kycap::test {

// Loads the library, trying the two names in that order; null if neither loads. The library
// is loaded once only, so its attach code runs once.
inline platform::Module loadLocalLibrary(const char* name) {
    if (platform::Module module = platform::loadLibrary(name))
        return module;
    return platform::loadLibrary((std::string("./") + name).c_str());
}

// The name under which the library loads, for code that loads it itself. Finds out by loading
// it once and freeing it again.
inline std::string localLibraryFile(const char* name) {
    if (platform::Module module = platform::loadLibrary(name)) {
        platform::freeLibrary(module);
        return name;
    }
    return std::string("./") + name;
}

// The stand-in host library of that file name, as the tests load it: from bin/test-only/host/.
inline std::string testHostFile(const char* name) {
    return std::string(KYCAP_TEST_HOST_DIR) + name;
}

} // namespace kycap::test

#endif
