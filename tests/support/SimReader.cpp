#include "tests/support/SimReader.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "reader/reader_api.h"

namespace kycap::test {

namespace {
// Set once, under loadOnce, by the first get(); read-only afterwards.
std::once_flag loadOnce;
SimReader* loaded = nullptr;
std::string loadError;

// What noteIdle() found; written and read by the test thread only.
struct IdleState {
    int contexts = 0, depth = 0, monitoring = 0;
};
IdleState idleState;

} // namespace

platform::Module SimReader::loadLibraryAt(const std::string& path) {
    platform::Module module = platform::loadLibrary(path.c_str());
    // A path without a forward slash would come out of the conversion unchanged, so it is not
    // tried twice.
    if (!module && path.find('/') != std::string::npos) {
        // Windows documents only backslashes as separators in a library path.
        std::string native = path;
        for (char& c : native)
            c = c == '/' ? '\\' : c;
        module = platform::loadLibrary(native.c_str());
    }
    return module;
}

std::string SimReader::configuredPath() {
    const char* value = std::getenv("KYCAP_SIM");
    return value ? value : "";
}

SimReader* SimReader::get() {
    // A failed load is final as well: later calls answer null without trying again.
    std::call_once(loadOnce, [] { loaded = load(loadError); });
    return loaded;
}

const std::string& SimReader::error() {
    get();
    return loadError;
}

SimReader* SimReader::load(std::string& error) {
    const std::string path = configuredPath();
    if (path.empty()) {
        error = "KYCAP_SIM is empty";
        return nullptr;
    }
    // Never freed: the plugin must find this module by base name whenever it loads the
    // reader library, and the simulator's state must outlive the plugin's unload.
    platform::Module module = loadLibraryAt(path);
    if (!module) {
        error = "cannot load the simulated reader library " + path;
        return nullptr;
    }
    if (platform::findLoadedModule(platform::kReaderLibraryName) != module) {
        error = path + " is not what loading " + platform::kReaderLibraryName + " finds";
        return nullptr;
    }
    SimControls controls;
    const std::string missing = bindSimControls(module, controls);
    if (!missing.empty()) {
        error = path + " lacks " + missing;
        return nullptr;
    }
    return new SimReader(module, controls);
}

void SimReader::placeFinger(const std::vector<std::uint8_t>& frame) const {
    // The simulator would read past a shorter one: a fault of the calling program.
    if (frame.size() < reader::kFrameBytes) {
        std::fprintf(stderr, "placeFinger: a raw frame has %u bytes, not %u\n",
                     static_cast<unsigned>(reader::kFrameBytes),
                     static_cast<unsigned>(frame.size()));
        std::abort();
    }
    SimControls::placeFinger(frame.data());
}

std::vector<SimCall> SimReader::calls() const {
    std::vector<SimCall> result;
    const int count = logCount();
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = logName(i);
        if (!name)
            break; // the log was cleared meanwhile
        SimCall call{name, {}, logStatus(i)};
        for (int k = 0; k < 6; ++k)
            call.args[static_cast<std::size_t>(k)] = logArg(i, k);
        result.push_back(std::move(call));
    }
    return result;
}

std::vector<std::string> SimReader::callNames() const {
    std::vector<std::string> names;
    const int count = logCount();
    for (int i = 0; i < count; ++i) {
        const char* name = logName(i);
        if (!name)
            break;
        names.emplace_back(name);
    }
    return names;
}

int SimReader::countCalls(const std::string& name) const {
    int count = 0;
    for (const std::string& call : callNames())
        count += call == name ? 1 : 0;
    return count;
}

bool SimReader::waitForCalls(const std::string& name, int count, milliseconds timeout) const {
    // Counts the whole log, earlier calls included: with two already logged, waiting for one more
    // takes a count of 3 or a clearLog() first.
    return waitUntil([&] { return countCalls(name) >= count; }, timeout);
}

const SimReader& SimReader::require() {
    const SimReader* reader = get();
    if (!reader) {
        std::fprintf(stderr, "simulated reader library: %s\n", error().c_str());
        std::abort();
    }
    return *reader;
}

void SimReader::noteIdle() const {
    idleState = {openContexts(), initDepth(), monitoring()};
}

bool SimReader::idle() const {
    // Equality, not zero: if one context was open at noteIdle(), one is idle and none is not.
    return openContexts() == idleState.contexts && initDepth() == idleState.depth &&
           monitoring() == idleState.monitoring;
}

} // namespace kycap::test
