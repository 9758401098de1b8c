// kycap info: what an integrator checks first when the plugin does not work.
#include <iomanip>

#include "host/kycap_commands.h"
#include "host/kycap_error.h"
#include "host/kycap_host.h"
#include "host/kycap_os.h"
#include "host/kycap_reader.h"
#include "kycap_version.h"
#include "platform/platform.h"

namespace kycap::tool {

namespace {
// Pads the label together with its colon to 18 columns so that the values line up: "name:" is 5
// characters and gets 13 blanks. The width applies only to the next item written, so the value
// keeps its own length.
void row(std::ostream& out, const std::string& label, const std::string& value) {
    out << "  " << std::left << std::setw(18) << (label + ":") << value << '\n';
}

// The detail has two meanings: after a successful load it is the path the library came from, which
// may be empty and is then left out; after a failed one it is the system's reason.
std::string loadability(bool loads, const std::string& detail) {
    if (loads)
        return "can be loaded" + (detail.empty() ? std::string() : ", from " + detail);
    return "cannot be loaded (" + detail + ")";
}
} // namespace

int runInfo(ReaderChoice reader, const std::string& toolFolder, std::ostream& out) {
    // The system's reader library is probed before the simulated one is loaded: once that is
    // loaded, a load by the base name would find it instead.
    const ReaderProbe system = probeReaderLibrary();
    const std::string simPath = simulatorPath(toolFolder);
    ReaderProbe simulated;
    // Only the outcome of the load matters here, so the module is released at once. The detail
    // stays empty on success because the row prints simPath in front of the result anyway.
    if (platform::Module sim = platform::loadLibrary(simPath.c_str())) {
        simulated.loads = true;
        platform::freeLibrary(sim);
    } else {
        // Read straight after the failed load, before another call can replace the system's record
        // of the error.
        simulated.detail = os::lastLoadError();
    }

    const PluginModules modules = loadPlugin(toolFolder);
    const std::string version = os::moduleFileVersion(modules.pluginPath);

    out << "kycap " << KYCAP_VERSION_STRING << '\n' << "plugin\n";
    row(out, "name", modules.plugin->getName());
    row(out, "file", modules.pluginPath);
    row(out, "version", version.empty() ? "not recorded in the file" : version);
    row(out, "export", "getCapPlugins, a table with one plugin");
    row(out, "registration",
        std::to_string(modules.registrations) + " at load, with " + modules.hostPath);
    row(out, "same object", "yes, the registered pointer is table entry 0");
    out << "reader library\n";
    row(out, "system",
        std::string(platform::kReaderLibraryName) + " " + loadability(system.loads, system.detail));
    row(out, "simulated", simPath + " " + loadability(simulated.loads, simulated.detail));
    row(out, "capture uses",
        reader == ReaderChoice::System ? "system (--reader system)" : "simulated (--reader sim)");
    // Only the reader chosen for capture decides the result. If the other one cannot be loaded,
    // its row says so and the command still succeeds. The check comes after the rows, so the whole
    // report is printed even when it ends in failure.
    const ReaderProbe& used = reader == ReaderChoice::System ? system : simulated;
    if (!used.loads)
        fail(std::string("no reader library for capture: ") +
             (reader == ReaderChoice::System ? platform::kReaderLibraryName : simPath) + " " +
             loadability(used.loads, used.detail));
    return kExitOk;
}

} // namespace kycap::tool
