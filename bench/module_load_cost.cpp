// kycap-loadcost: what loading the plugin module costs a process that never uses a reader,
// against loading the stand-in host library in the same process. Reports; asserts nothing.
//
//   kycap-loadcost
//
// A module's attach runs once per process, so each run gives one figure of each: run it
// several times. It loads the host library, then the plugin (which registers with it), and
// measures the wall time of each load and the resident memory before and after it.
#include <chrono>
#include <cstdio>
#include <string>

#include "os/machine.h"
#include "platform/platform.h"
#include "tests/support/LocalLibrary.h"

namespace {

struct Cost {
    double ms = 0;
    double residentKiB = 0;
    bool loaded = false;
};

Cost load(const std::string& file) {
    const double before = kycap::os::residentBytes();
    const auto t0 = std::chrono::steady_clock::now();
    const kycap::platform::Module module = kycap::test::loadLocalLibrary(file.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    Cost cost;
    cost.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    cost.residentKiB = (kycap::os::residentBytes() - before) / 1024.0;
    cost.loaded = module != nullptr;
    return cost; // kept loaded: the plugin registers with the host
}

void report(const char* what, const Cost& cost) {
    if (!cost.loaded) {
        std::printf("%-28s did not load\n", what);
        return;
    }
    std::printf("%-28s %8.3f ms  %+8.0f KiB resident\n", what, cost.ms, cost.residentKiB);
}

} // namespace

int main() {
    std::printf("processor: %s\n", kycap::os::processorDescription().c_str());
    const Cost host = load(kycap::test::testHostFile(kycap::platform::kHostLibraryNames[0]));
    const Cost plugin = load(KYCAP_PLUGIN_FILE);
    report("load the stand-in host", host);
    report("load the plugin", plugin);
    if (host.loaded && plugin.loaded)
        std::printf("%-28s %+8.3f ms  %+8.0f KiB resident  (target: at most 0.3 ms, 256 KiB)\n",
                    "plugin minus host", plugin.ms - host.ms,
                    plugin.residentKiB - host.residentKiB);
    return host.loaded && plugin.loaded ? 0 : 1;
}
