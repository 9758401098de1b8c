// What kycap needs from the operating system beyond the plugin's platform seam: one
// implementation per system (kycap_os_win32.cpp, kycap_os_posix.cpp), chosen by the build.
#ifndef KYCAP_TOOL_OS_H
#define KYCAP_TOOL_OS_H

#include <string>

#include "host/kycap_cli.h"

namespace kycap::tool::os {

// The folder that holds the running kycap executable.
std::string executableFolder();

// From now on the first Ctrl-C (or termination request) only sets stopRequested, so that the
// capture can be stopped and the plugin finalised; a second one ends the process at once.
void installStopHandler();
bool stopRequested();

// Sets an environment variable for this process and the libraries it loads later, unless it
// is set already. Answers whether it set it.
bool setEnvironmentIfUnset(const char* name, const char* value);

// Why the last failed platform::loadLibrary call failed, in the system's words.
std::string lastLoadError();

// The file a loaded module came from, or "" when the system does not say.
std::string modulePath(void* module);

// The version a module records about itself (Windows: its version resource), or "" when it
// records none.
std::string moduleFileVersion(const std::string& path);

// The reader library capture uses when no --reader is given: the real one on Windows, where
// the readers are; the simulated one elsewhere.
ReaderChoice defaultReader();

} // namespace kycap::tool::os

#endif
