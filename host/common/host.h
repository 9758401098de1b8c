// kycap as a host: loads the stand-in host library, then the plugin, so that the plugin
// registers itself at attach exactly as it does with the SDK's host library, and hands out
// the registered plugin pointer.
#ifndef KYCAP_TOOL_HOST_H
#define KYCAP_TOOL_HOST_H

#include <string>

#include "include/KyCaptureBase.h"

namespace kycap::tool {

struct PluginModules {
    std::string hostPath;                // the stand-in host library
    std::string pluginPath;              // kycapdp
    KyCaptureBase* plugin = nullptr;     // what the plugin registered with the host
    KyCaptureBase* tableEntry = nullptr; // entry 0 of its getCapPlugins table
    int registrations = 0;
};

// Where kycap expects the stand-in host library and the plugin, relative to its own folder.
std::string standInHostPath(const std::string& toolFolder);
std::string pluginPath(const std::string& toolFolder);

// Loads both and checks the registration; throws ToolError saying what is missing. The
// modules stay loaded for the rest of the process, as they would in a host.
PluginModules loadPlugin(const std::string& toolFolder);

} // namespace kycap::tool

#endif
