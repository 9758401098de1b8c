/*
 * Finds the reader library for capture, and tests whether the system's own one can be loaded. Both
 * readers have the same file name, so the simulated one sits in a "simulator" folder and is loaded
 * by its path, while the system's is looked up by base name. prepareReader hands the loaded
 * simulator back in the setup, whereas the probe releases its module before returning.
 */
#include "host/kycap_reader.h"

#include <cstdlib>

#include "host/kycap_error.h"
#include "host/kycap_files.h"
#include "host/kycap_os.h"

namespace kycap::tool {

std::string simulatorPath(const std::string& toolFolder) {
    return joinPath(joinPath(toolFolder, "simulator"), platform::kReaderLibraryName);
}

ReaderSetup prepareReader(ReaderChoice choice, const std::string& toolFolder,
                          bool automaticFinger) {
    ReaderSetup setup;
    setup.choice = choice;
    setup.libraryName = platform::kReaderLibraryName;
    // Nothing is loaded for the system's reader; the setup only names it.
    if (choice == ReaderChoice::System) {
        setup.description = "the system's " + setup.libraryName;
        return setup;
    }
    setup.simulatorPath = simulatorPath(toolFolder);
    // The simulated reader reads the variable when it is first called. Without the automatic
    // finger kycap places the finger itself, and SimulatedFinger stops the cycle.
    if (automaticFinger)
        os::setEnvironmentIfUnset(kAutoFingerVariable, kAutoFingerDefaultMs);
    setup.simulator = platform::loadLibrary(setup.simulatorPath.c_str());
    if (!setup.simulator)
        fail("cannot load the simulated reader " + setup.simulatorPath + ": " +
             os::lastLoadError());
    setup.description = "simulated reader " + setup.simulatorPath;
    // Read back instead of using the default, because a value set beforehand is kept and should be
    // the one shown.
    const char* period = std::getenv(kAutoFingerVariable);
    if (automaticFinger && period && *period)
        setup.description += " (a finger every " + std::string(period) + " ms)";
    else if (!automaticFinger)
        setup.description += " (kycap places the finger)";
    return setup;
}

ReaderProbe probeReaderLibrary() {
    ReaderProbe probe;
    platform::Module module = platform::loadLibrary(platform::kReaderLibraryName);
    if (!module) {
        probe.detail = os::lastLoadError();
        return probe;
    }
    probe.loads = true;
    // The path has to be asked for while the module is still loaded.
    probe.detail = os::modulePath(module);
    platform::freeLibrary(module);
    return probe;
}

} // namespace kycap::tool
