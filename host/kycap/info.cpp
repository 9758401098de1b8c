// kycap info: what an integrator checks first when the plugin does not work.
#include <iomanip>

#include "host/common/error.h"
#include "host/common/files.h"
#include "host/common/host.h"
#include "host/common/reader.h"
#include "host/kycap/command.h"
#include "host/kycap/commands.h"
#include "host/kycap/options.h"
#include "kycap_version.h"
#include "os/os.h"
#include "platform/platform.h"
#include "reader/reader_api.h"

namespace kycap::tool {

namespace {
// setw holds for the next insertion only, so the label and its colon are joined first and padded
// as one; a label too long for the column is printed whole.
void row(std::ostream& out, const std::string& label, const std::string& value) {
    out << "  " << std::left << std::setw(18) << (label + ":") << value << '\n';
}

// Words a probe's result for the report and for the final error alike. A library may load and
// still lack functions, so the two are told apart: with two missing, the text continues ", but
// lacks 2 of the" total, then names each with what its absence costs.
std::string loadability(const ReaderProbe& probe) {
    if (!probe.loads)
        return "cannot be loaded (" + probe.detail + ")";
    std::string text = "can be loaded" + (probe.detail.empty() ? "" : ", from " + probe.detail);
    if (!probe.missing.empty()) {
        text += ", but lacks " + std::to_string(probe.missing.size()) + " of the " +
                std::to_string(reader::kFunctionCount) + " functions the plugin calls:";
        for (std::size_t i = 0; i < probe.missing.size(); ++i)
            text +=
                (i ? ", " : " ") + probe.missing[i] + " (" + costOfMissing(probe.missing[i]) + ")";
    }
    return text;
}

// The line info ends with: what to do now, for the problem found first.
std::string nextStep(const std::string& pluginProblem, const ReaderProbe& used, ReaderChoice reader,
                     const std::string& simPath) {
    if (!pluginProblem.empty())
        return "next: put back the files the kycap folder came with (" +
               joinPath("kycap-host", "") +
               " and the plugin beside kycap), then run 'kycap info' "
               "again";
    if (!used.usable() && reader == ReaderChoice::System)
        return "next: install the reader maker's runtime, which brings " +
               std::string(platform::kReaderLibraryName) +
               ", or try the simulated reader: 'kycap capture --reader sim'";
    if (!used.usable())
        return "next: put back " + simPath + ", which the kycap folder came with";
    return std::string("next: 'kycap capture") +
           (reader == defaultReader()        ? ""
            : reader == ReaderChoice::System ? " --reader system"
                                             : " --reader sim") +
           "' saves 5 images in the folder out (see 'kycap help capture')";
}
} // namespace

int runInfo(ReaderChoice reader, const std::string& toolFolder, std::ostream& out,
            const std::string& applicationFolder) {
    // The system's reader library is probed before the simulated one is loaded: once that is
    // loaded, a load by the base name would find it instead.
    const ReaderProbe system = probeReaderLibrary(applicationFolder);
    const std::string simPath = simulatorPath(toolFolder);
    ReaderProbe simulated = probeReaderLibraryAt(simPath);
    simulated.detail = simulated.loads ? "" : simulated.detail; // the path is on the line

    out << "kycap " << KYCAP_VERSION_STRING << '\n' << "plugin\n";
    // A plugin that cannot be loaded is said, and the readers are still looked at.
    std::string pluginProblem;
    try {
        const PluginModules modules = loadPlugin(toolFolder);
        const std::string version = os::moduleFileVersion(modules.pluginPath);
        row(out, "name", modules.plugin->getName());
        row(out, "file", modules.pluginPath);
        row(out, "version", version.empty() ? "not recorded in the file" : version);
        row(out, "export", "getCapPlugins, a table with one plugin");
        row(out, "registration",
            std::to_string(modules.registrations) + " at load, with " + modules.hostPath);
        row(out, "same object", "yes, the registered pointer is table entry 0");
    } catch (const ToolError& error) {
        pluginProblem = error.what();
        row(out, "problem", pluginProblem);
    }
    out << "reader library\n";
    if (!applicationFolder.empty()) {
        // Windows looks in the application's folder first; Linux only where the loader's
        // variables and the system say, whatever the application's folder.
        std::string searched;
        platform::visitReaderSearch(
            [](const char* folder, void* context) {
                *static_cast<std::string*>(context) += folder ? folder : "";
                return true; // the first place is all that tells
            },
            &searched, applicationFolder.c_str());
        row(out, "application",
            applicationFolder + (fullPath(searched) == fullPath(applicationFolder)
                                     ? " (searched first, in place of kycap's folder)"
                                     : " (not searched on this system)"));
    }
    row(out, "system", std::string(platform::kReaderLibraryName) + " " + loadability(system));
    if (!system.ours.empty())
        row(out, "note",
            "that " + std::string(platform::kReaderLibraryName) + " is kycap's " + system.ours +
                ", not the reader maker's library");
    row(out, "simulated", simPath + " " + loadability(simulated));
    row(out, "capture uses",
        reader == ReaderChoice::System ? "system (--reader system)" : "simulated (--reader sim)");
    const ReaderProbe& used = reader == ReaderChoice::System ? system : simulated;
    out << nextStep(pluginProblem, used, reader, simPath) << '\n';
    if (!pluginProblem.empty())
        fail(pluginProblem);
    if (!used.usable())
        fail(std::string("no reader library for capture: ") +
             (reader == ReaderChoice::System ? platform::kReaderLibraryName : simPath) + " " +
             loadability(used));
    return kExitOk;
}

namespace {

InfoOptions parseInfo(const std::vector<std::string>& args, ReaderChoice reader) {
    InfoOptions options;
    options.reader = reader;
    OptionWalker walker(args, "info");
    while (walker.next()) {
        if (walker.name() == "--reader") {
            options.reader = parseReader(walker.value());
        } else if (walker.name() == "--app") {
            options.applicationFolder = walker.value();
            if (options.applicationFolder.empty())
                usageError("--app needs the application's folder");
        } else {
            walker.unknown();
        }
    }
    if (!options.applicationFolder.empty()) {
        if (!isFolder(options.applicationFolder))
            usageError("--app wants the folder the application runs from; " +
                       options.applicationFolder + " is no folder");
        options.applicationFolder = fullPath(options.applicationFolder);
    }
    return options;
}

} // namespace

namespace {

int runInfoCommand(const InfoOptions& options, const std::string& toolFolder, std::ostream& out) {
    return runInfo(options.reader, toolFolder, out, options.applicationFolder);
}

} // namespace

extern const CommandEntry kInfoCommand = commandEntry<InfoOptions, parseInfo, runInfoCommand>(
    "info",
    "  info      the plugin's name, version and export, and whether a reader library\n"
    "            can be loaded\n",
    "usage: kycap info [--reader system|sim] [--app FOLDER]\n"
    "\n"
    "Prints the plugin's name, file, version and export, and whether it registered with\n"
    "the host. Says whether the system's reader library and the simulated one load, and\n"
    "if not why, and names the FT_ functions a library lacks. Exits non-zero when the one\n"
    "that capture would use (chosen by --reader, as for capture) cannot be used.\n"
    "\n"
    "  --app FOLDER         look for the system's reader library as the plugin does inside\n"
    "                       an application that runs from FOLDER (the folder of its .exe),\n"
    "                       in place of kycap's own folder: check the real deployment\n"
    "                       before you blame the reader\n");

} // namespace kycap::tool
