// The plugin module: its one plugin object, the plugin table and registration at attach.
#include "capture/KyCaptureDP.h"
#include "platform/platform.h"
#include "plugin/registration.h"

namespace {

// Built during module initialisation and never destroyed: only the host may destroy the
// plugin object, through its table. Written once before any other code of the module runs;
// only read afterwards.
struct PluginTable {
    KyCaptureBase* entries[2];
    kycap::KyCaptureDP* plugin = nullptr;
    bool pluginDestroyed = false; // set by the object's destructor, whoever runs it
    PluginTable() noexcept : entries{nullptr, nullptr} {
        plugin = kycap::KyCaptureDP::create();
        if (plugin) {
            plugin->reportDestructionTo(&pluginDestroyed);
            entries[0] = plugin->interfaceView();
        }
    }
};

// Constructed ahead of the module's other static initialisers and the attach hook.
__attribute__((init_priority(101))) PluginTable table;

} // namespace

extern "C" KYCAP_EXPORT KyCaptureBase** getCapPlugins() {
    return table.entries;
}

void kycap::platform::onModuleAttach() {
    // The host's registration export runs inside the attach (on Windows under the loader
    // lock): finalize called from it answers WrongThread.
    kycap::KyCaptureDP::setModuleAttachRunning(true);
    kycap::registerWithHost(table.entries);
    kycap::KyCaptureDP::setModuleAttachRunning(false);
}

void kycap::platform::onModuleUnload() {
    // A host that loads the plugin for every job gets a new object with every load; what the
    // object before holds would stay behind. Its code is going, so nothing can use it again:
    // its buffers are released, the object itself stays the host's to destroy (never done once
    // the host has destroyed it).
    if (table.plugin && !table.pluginDestroyed)
        table.plugin->releaseAtUnload();
}
