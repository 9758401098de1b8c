// Registration can only be watched while the plugin module is being loaded, and only once per
// process, so each scenario runs this probe in a process of its own:
//
//   registration_probe PLUGIN [--fail-allocation N] HOST=EXPECTED...
//
// The probe loads each HOST library (a file name or a relative path), in the order given, then
// the PLUGIN module, and checks what the module did at load:
//   - EXPECTED is the number of registrations that HOST must have received (it must export the
//     stand-in host's counters), or "none" for a host that has no counters;
//   - every registration received exactly the pointer in entry 0 of getCapPlugins(), and that
//     pointer answers getName with "DPFP";
//   - starting and joining a thread, and unloading the plugin, make no further call into any
//     host, and the plugin object is still alive in between;
//   - with --fail-allocation N, the Nth allocation made while the plugin loads fails (the plugin
//     object cannot be built): the table must be empty and nothing registered.
// Exit status: 0 when every check holds, 1 otherwise (each failure is printed), 77 when the
// scenario cannot run in this build.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "include/KyCaptureBase.h"
#include "platform/platform.h"
#include "tests/support/AllocationHooks.h"
#include "tests/support/LocalLibrary.h"
#include "tests/support/ProbeChecks.h"

namespace p = kycap::platform;

namespace {

constexpr int kSkip = 77;

using CountFn = int (*)();
using RecordFn = KyCaptureBase* (*)(int);

struct Host {
    std::string file;
    int expected = -1; // -1: a host without counters
    p::Module module = nullptr;
    CountFn count = nullptr;
    RecordFn record = nullptr;
};

using kycap::test::probe::check;
using kycap::test::probe::failures;

// Kept where the leak checker can see it: the module never frees its plugin object, and after
// the plugin is unloaded this is the only reference left when no host holds one.
KyCaptureBase* volatile keptPlugin = nullptr;

void checkCounts(const std::vector<Host>& hosts, const char* when) {
    for (const Host& host : hosts)
        if (host.count)
            check(host.count() == host.expected,
                  host.file + " has " + std::to_string(host.count()) + " registrations " + when +
                      ", expected " + std::to_string(host.expected));
}

int usage() {
    std::fprintf(stderr, "usage: registration_probe PLUGIN [--fail-allocation N] HOST=N|none...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const char* pluginFile = argv[1];
    unsigned long failAllocation = 0;
    std::vector<Host> hosts;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fail-allocation") == 0 && i + 1 < argc) {
            failAllocation = std::strtoul(argv[++i], nullptr, 10);
            continue;
        }
        const char* eq = std::strchr(argv[i], '=');
        if (!eq)
            return usage();
        Host host;
        host.file.assign(argv[i], static_cast<std::size_t>(eq - argv[i]));
        host.expected = std::strcmp(eq + 1, "none") == 0 ? -1 : std::atoi(eq + 1);
        hosts.push_back(host);
    }
    if (failAllocation != 0 && !kycap::test::allocationHooksActive()) {
        std::printf("SKIPPED: %s\n", kycap::test::allocationHooksInactiveReason());
        return kSkip;
    }

    for (Host& host : hosts) {
        host.module = kycap::test::loadLocalLibrary(host.file.c_str());
        if (!host.module) {
            std::fprintf(stderr, "cannot load the host library %s\n", host.file.c_str());
            return 1;
        }
        host.count = p::symbolAs<CountFn>(p::findSymbol(host.module, "halvirnRegisteredCount"));
        host.record = p::symbolAs<RecordFn>(p::findSymbol(host.module, "halvirnRegistered"));
        check((host.count != nullptr) == (host.expected >= 0),
              host.file + (host.count ? " has" : " lacks") + " the stand-in host's counters");
    }

    // The module's own allocations at load are the plugin object and its buffers.
    const std::uint64_t failedBefore = kycap::test::failedAllocationCount();
    kycap::test::failNthAllocationFromNow(failAllocation);
    const p::Module plugin = kycap::test::loadLocalLibrary(pluginFile);
    kycap::test::failNthAllocationFromNow(0);
    if (!plugin) {
        std::fprintf(stderr, "FAILED: the plugin module %s did not load\n", pluginFile);
        return 1;
    }
    const bool allocationFailed = kycap::test::failedAllocationCount() != failedBefore;
    if (failAllocation != 0 && !allocationFailed) {
        std::printf("SKIPPED: the plugin made fewer than %lu allocations at load (does this "
                    "build route the module's allocations to the probe's?)\n",
                    failAllocation);
        return kSkip;
    }

    const auto getCapPlugins = p::symbolAs<GetCapPluginsFn>(p::findSymbol(plugin, "getCapPlugins"));
    if (!getCapPlugins) {
        std::fprintf(stderr, "FAILED: the plugin module does not export getCapPlugins\n");
        return 1;
    }
    KyCaptureBase** table = getCapPlugins();
    check(table != nullptr, "getCapPlugins answers a table");
    if (!table)
        return 1;
    check(getCapPlugins() == table, "getCapPlugins answers the same table every time");
    KyCaptureBase* entry = table[0];
    keptPlugin = entry;
    if (allocationFailed) {
        check(entry == nullptr, "the table is empty when the plugin object could not be built");
    } else {
        check(entry != nullptr, "entry 0 of the table holds the plugin");
        check(table[1] == nullptr, "entry 1 ends the table");
    }

    checkCounts(hosts, "after the plugin loaded");
    for (const Host& host : hosts)
        if (host.count && host.record && host.count() > 0)
            check(host.record(0) == entry,
                  host.file + " received the pointer held in entry 0 of the table");
    if (entry)
        check(std::strcmp(entry->getName(), "DPFP") == 0, "the registered plugin is named DPFP");

    // Thread attach and detach.
    std::thread([] {}).join();
    checkCounts(hosts, "after a thread attached and detached");
    if (entry) {
        // Still alive and working (a destroyed object would not survive this under ASan).
        check(std::strcmp(entry->getName(), "DPFP") == 0, "the plugin object is still alive");
        check(entry->startCapture(nullptr, nullptr, nullptr, 0) == UnknownSensor,
              "the plugin object still answers interface calls");
    }

    // Process detach of the plugin module.
    p::freeLibrary(plugin);
    checkCounts(hosts, "after the plugin was unloaded");

    if (failures == 0)
        std::printf("ok\n");
    return failures == 0 ? 0 : 1;
}
