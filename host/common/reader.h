// Which reader library the plugin will find when it loads "dpFpFns.dll" by name.
//
// The plugin loads the reader library by its base name. Windows and glibc both answer such a
// load with a module of that name that is already loaded, wherever it came from; so loading
// the simulated reader by its full path before the plugin is initialised makes the plugin use
// it, with no copy of it anywhere on the library search path.
#ifndef KYCAP_TOOL_READER_H
#define KYCAP_TOOL_READER_H

#include <string>
#include <vector>

#include "host/common/reader_choice.h"
#include "platform/platform.h"

namespace kycap::tool {

// The environment variable that switches on the simulated reader's automatic finger, and the
// period kycap gives it when the user has not chosen one.
constexpr const char* kAutoFingerVariable = "DPSIM_AUTO_MS";
constexpr const char* kAutoFingerDefaultMs = "400";

struct ReaderSetup {
    ReaderChoice choice = ReaderChoice::System;
    std::string libraryName;   // the name the plugin loads
    std::string simulatorPath; // Simulated: the file that was loaded
    platform::Module simulator = nullptr;
    std::string description; // for the first lines kycap prints
};

// The reader library capture uses when no --reader is given: the real one where readers
// attach (Windows); the simulated one elsewhere.
ReaderChoice defaultReader();

std::string simulatorPath(const std::string& toolFolder);

// Simulated: loads the simulated reader (switching on its automatic finger first, when
// automaticFinger is set and the user has not set the variable). System: loads nothing.
// Throws ToolError when the simulated reader is missing.
ReaderSetup prepareReader(ReaderChoice choice, const std::string& toolFolder, bool automaticFinger);

// Tries to load the reader library the way the plugin does (or the one at path), looks up
// each function the plugin calls, and unloads it again.
struct ReaderProbe {
    bool loads = false;
    std::string detail; // the file it loads from, or the system's reason why it does not
    std::vector<std::string> missing; // the FT_ functions it lacks, in binding order
    // What it is when it is one of ours under the reader library's name, told by its control
    // exports: "recorder", "simulated reader"; "" for any other library.
    std::string ours;
    bool usable() const; // loads, and lacks none the plugin needs
};
// What a reader library without the function costs the user, in a few words.
std::string costOfMissing(const std::string& function);
// applicationFolder (a full path) in place of the application's folder, as for an application
// installed there; "" for this program's own.
ReaderProbe probeReaderLibrary(const std::string& applicationFolder = "");
ReaderProbe probeReaderLibraryAt(const std::string& path);

} // namespace kycap::tool

#endif
