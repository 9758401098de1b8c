#include "host/common/host.h"

#include "host/common/error.h"
#include "host/common/files.h"
#include "os/os.h"
#include "platform/platform.h"

namespace kycap::tool {

namespace {

// The stand-in host's record of registrations (see host/halvirn/halvirn.cpp).
using RegisteredCountFn = int (*)();
using RegisteredFn = KyCaptureBase* (*)(int index);

platform::Module load(const std::string& path, const char* what) {
    platform::Module module = os::loadModule(path);
    if (!module)
        fail("cannot load " + std::string(what) + " " + path + ": " + os::lastLoadError(path));
    return module;
}

platform::Symbol need(platform::Module module, const char* name, const std::string& path) {
    const platform::Symbol symbol = platform::findSymbol(module, name);
    if (!symbol)
        fail(path + " has no export " + name);
    return symbol;
}

} // namespace

// The stand-in host lives in a folder of its own so that nobody copies it beside the SDK's
// real host library by mistake.
std::string standInHostPath(const std::string& toolFolder) {
    return joinPath(joinPath(toolFolder, "kycap-host"), KYCAP_HOST_FILE);
}

std::string pluginPath(const std::string& toolFolder) {
    return joinPath(toolFolder, KYCAP_PLUGIN_FILE);
}

PluginModules loadPlugin(const std::string& toolFolder) {
    PluginModules modules;
    modules.hostPath = standInHostPath(toolFolder);
    modules.pluginPath = pluginPath(toolFolder);

    // The host first: the plugin looks for an already loaded host when it is attached.
    const platform::Module host = load(modules.hostPath, "the stand-in host library");
    const auto registeredCount = platform::symbolAs<RegisteredCountFn>(
        need(host, "halvirnRegisteredCount", modules.hostPath));
    const auto registered =
        platform::symbolAs<RegisteredFn>(need(host, "halvirnRegistered", modules.hostPath));

    const platform::Module plugin = load(modules.pluginPath, "the plugin");
    const auto getCapPlugins =
        platform::symbolAs<GetCapPluginsFn>(need(plugin, "getCapPlugins", modules.pluginPath));
    KyCaptureBase** table = getCapPlugins();
    modules.tableEntry = table ? table[0] : nullptr;
    // The host's records, not the table, say what registration delivered. A plugin loaded
    // earlier in this process registered then, and its record is still there.
    int others = 0;
    for (int i = 0; i < registeredCount(); ++i) {
        KyCaptureBase* entry = registered(i);
        if (entry && entry == modules.tableEntry)
            ++modules.registrations;
        else if (entry)
            ++others;
    }
    if (modules.registrations == 0 && others > 0)
        fail(modules.pluginPath + " registered a different object with the host library than "
                                  "its getCapPlugins table holds");
    if (modules.registrations == 0)
        fail(modules.pluginPath + " did not register its plugin with the host library when it "
                                  "was loaded");
    modules.plugin = modules.tableEntry;
    return modules;
}

} // namespace kycap::tool
