#include "host/common/reader.h"

#include <cstdlib>

#include "host/common/error.h"
#include "host/common/files.h"
#include "os/os.h"
#include "reader/reader_api.h"

namespace kycap::tool {

ReaderChoice defaultReader() {
    return os::systemHasReaders() ? ReaderChoice::System : ReaderChoice::Simulated;
}

std::string simulatorPath(const std::string& toolFolder) {
    return joinPath(joinPath(toolFolder, "simulator"), platform::kReaderLibraryName);
}

ReaderSetup prepareReader(ReaderChoice choice, const std::string& toolFolder,
                          bool automaticFinger) {
    ReaderSetup setup;
    setup.choice = choice;
    setup.libraryName = platform::kReaderLibraryName;
    if (choice == ReaderChoice::System) {
        setup.description = "the system's " + setup.libraryName;
        return setup;
    }
    setup.simulatorPath = simulatorPath(toolFolder);
    // The simulated reader reads the variable when it is first called. Without the automatic
    // finger kycap places the finger itself, and SimulatedFinger stops the cycle.
    if (automaticFinger)
        os::setEnvironmentIfUnset(kAutoFingerVariable, kAutoFingerDefaultMs);
    setup.simulator = os::loadModule(setup.simulatorPath);
    if (!setup.simulator)
        fail("cannot load the simulated reader " + setup.simulatorPath + ": " +
             os::lastLoadError(setup.simulatorPath));
    setup.description = "simulated reader " + setup.simulatorPath;
    const std::string period = os::environmentVariable(kAutoFingerVariable);
    if (automaticFinger && !period.empty())
        setup.description += " (a finger every " + period + " ms)";
    else if (!automaticFinger)
        setup.description += " (kycap places the finger)";
    return setup;
}

namespace {

// Turns the name of an entry into a string and drops its parameters and arguments. The probe thus
// follows KYCAP_READER_FUNCTIONS, and a function added there is looked up here too.
#define KYCAP_TOOL_READER_FUNCTION_NAME(name, parameters, arguments) #name,
constexpr const char* kReaderFunctionNames[] = {
    KYCAP_READER_FUNCTIONS(KYCAP_TOOL_READER_FUNCTION_NAME)};
#undef KYCAP_TOOL_READER_FUNCTION_NAME

ReaderProbe probeLoaded(platform::Module module, const std::string& name) {
    ReaderProbe probe;
    if (!module) {
        probe.detail = os::lastLoadError(name);
        return probe;
    }
    probe.loads = true;
    probe.detail = os::modulePath(module);
    for (const char* function : kReaderFunctionNames)
        if (!platform::findSymbol(module, function))
            probe.missing.push_back(function);
    // Left in an application's folder after a recording, or put where the real library
    // belongs, either takes the real one's place.
    if (platform::findSymbol(module, "dprec_open"))
        probe.ours = "recorder";
    else if (platform::findSymbol(module, "dpsim_placeFinger"))
        probe.ours = "simulated reader";
    platform::freeLibrary(module);
    return probe;
}
} // namespace

std::string costOfMissing(const std::string& function) {
    if (function == "FT_setupUIlink")
        return "no live view";
    if (function == "FT_getConnectedDeviceInfo")
        return "unplugging is not detected";
    return "cannot connect";
}

// A library that failed to load has an empty missing list, so the loop alone would pass it; the
// final return of loads settles that case.
bool ReaderProbe::usable() const {
    for (const std::string& function : missing)
        if (!reader::readerCanDoWithout(function))
            return false;
    return loads;
}

ReaderProbe probeReaderLibrary(const std::string& applicationFolder) {
    // The search the plugin makes, so that what this finds is what the plugin would load.
    platform::ReaderSearchOptions search;
    if (!applicationFolder.empty())
        search.applicationFolder = applicationFolder.c_str();
    return probeLoaded(platform::loadReaderLibrary(platform::kReaderLibraryName, search),
                       platform::kReaderLibraryName);
}

ReaderProbe probeReaderLibraryAt(const std::string& path) {
    return probeLoaded(os::loadModule(path), path);
}

} // namespace kycap::tool
