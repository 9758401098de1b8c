#include "tests/support/SimReader.h"

#include <cstdlib>
#include <mutex>
#include <type_traits>

#include "reader/reader_api.h"

namespace kycap::test {

namespace {
// Set once, under loadOnce, by the first get(); read-only afterwards.
std::once_flag loadOnce;
SimReader* loaded = nullptr;
std::string loadError;

} // namespace

platform::Module SimReader::loadLibraryAt(const std::string& path) {
    platform::Module module = platform::loadLibrary(path.c_str());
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
    Api api{};
    std::string missing;
    auto bind = [&](auto& entry, const char* name) {
        using Fn = std::remove_reference_t<decltype(entry)>;
        entry = platform::symbolAs<Fn>(platform::findSymbol(module, name));
        if (!entry)
            missing += std::string(missing.empty() ? "" : ", ") + name;
    };
#define KYCAP_SIM_BIND(result, name, parameters) bind(api.name, "dpsim_" #name);
    DPSIM_CONTROL_FUNCTIONS(KYCAP_SIM_BIND)
#undef KYCAP_SIM_BIND
    if (!missing.empty()) {
        error = path + " lacks " + missing;
        return nullptr;
    }
    return new SimReader(module, api);
}

void SimReader::placeFinger(const std::vector<std::uint8_t>& frame) const {
    if (frame.size() < reader::kFrameBytes) {
        ADD_FAILURE() << "a raw frame has " << reader::kFrameBytes << " bytes, not "
                      << frame.size();
        return;
    }
    api_.placeFinger(frame.data());
}

std::vector<SimCall> SimReader::calls() const {
    std::vector<SimCall> result;
    const int count = api_.logCount();
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = api_.logName(i);
        if (!name)
            break; // the log was cleared meanwhile
        SimCall call{name, {}, api_.logStatus(i)};
        for (int k = 0; k < 6; ++k)
            call.args[static_cast<std::size_t>(k)] = api_.logArg(i, k);
        result.push_back(std::move(call));
    }
    return result;
}

std::vector<std::string> SimReader::callNames() const {
    std::vector<std::string> names;
    const int count = api_.logCount();
    for (int i = 0; i < count; ++i) {
        const char* name = api_.logName(i);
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

bool SimReader::waitUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs) {
    const std::uint32_t start = platform::tickCount();
    for (;;) {
        if (condition())
            return true;
        if (platform::tickCount() - start >= timeoutMs)
            return condition();
        platform::sleepMs(2);
    }
}

bool SimReader::waitForCalls(const std::string& name, int count, std::uint32_t timeoutMs) const {
    return waitUntil([&] { return countCalls(name) >= count; }, timeoutMs);
}

void SimReaderTest::SetUp() {
    KYCAP_SKIP_WITHOUT_SIM();
    sim_ = SimReader::get();
    ASSERT_NE(sim_, nullptr) << SimReader::error();
    sim_->reset();
}

void SimReaderTest::TearDown() {
    if (sim_)
        sim_->reset();
}

} // namespace kycap::test
