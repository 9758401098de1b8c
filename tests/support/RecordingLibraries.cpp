#include "tests/support/RecordingLibraries.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace kycap::test {

namespace {
// Written inside call_once only, so later reads need no lock.
std::once_flag loadOnce;
RecordingLibraries* loaded = nullptr;
std::string loadError;

template <typename Fn>
bool bind(Fn& entry, platform::Module module, const char* name, std::string& missing) {
    // A missing symbol leaves the entry null and adds its name to the list, so that one run
    // reports all absent exports.
    entry = platform::symbolAs<Fn>(platform::findSymbol(module, name));
    if (!entry)
        missing += std::string(missing.empty() ? "" : ", ") + name;
    return entry != nullptr;
}

RecordingLibraries* load(std::string& error) {
    const char* simPath = std::getenv("KYCAP_SIM");
    if (!simPath || !*simPath) {
        error = "KYCAP_SIM is empty";
        return nullptr;
    }
    auto* libs = new RecordingLibraries; // kept for the process, like the modules
    const std::string proxyPath =
        std::filesystem::absolute(std::filesystem::path("recorder") / platform::kReaderLibraryName)
            .string();
    libs->proxy = platform::loadLibrary(proxyPath.c_str());
    if (!libs->proxy) {
        error = "cannot load the recording proxy " + proxyPath;
        return nullptr;
    }
    if (platform::findLoadedModule(platform::kReaderLibraryName) != libs->proxy) {
        error = "loading " + std::string(platform::kReaderLibraryName) +
                " by its name does not find the proxy: load it before anything else";
        return nullptr;
    }
    const std::string real = std::filesystem::absolute(simPath).string();
    const auto useLibrary = platform::symbolAs<dprec_useLibrary_t>(
        platform::findSymbol(libs->proxy, "dprec_useLibrary"));
    if (!useLibrary || !useLibrary(real.c_str())) {
        error = "the proxy cannot load " + real;
        return nullptr;
    }
    libs->sim = platform::loadLibrary(real.c_str());
    std::string missing;
    bind(libs->begin, libs->proxy, "dprec_begin", missing);
    bind(libs->end, libs->proxy, "dprec_end", missing);
    bind(libs->take, libs->proxy, "dprec_take", missing);
    const std::string simMissing = bindSimControls(libs->sim, *libs);
    if (!simMissing.empty())
        missing += (missing.empty() ? "" : ", ") + simMissing;
    if (!missing.empty()) {
        error = "missing exports: " + missing;
        return nullptr;
    }
    return libs;
}
} // namespace

RecordingLibraries* RecordingLibraries::get(std::string& error) {
    // A failure is kept as well: later calls do not try again but return null with the same text.
    std::call_once(loadOnce, [] { loaded = load(loadError); });
    error = loadError;
    return loaded;
}

bool RecordingLibraries::record(std::uint32_t flags) const {
    return begin(flags, "record_replay_test", "kycapdp (linked in)") == 1;
}

std::vector<std::uint8_t> RecordingLibraries::finish() const {
    // end() gives the size that the buffer needs, so it must precede take(). A negative size, or a
    // different count from take(), yields an empty vector.
    const std::int64_t size = end();
    if (size < 0)
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (take(bytes.data(), bytes.size()) != size)
        return {};
    return bytes;
}

bool RecordingLibraries::replay(const std::vector<std::uint8_t>& bytes, std::string& error) const {
    // Zeroed, so that the text is empty if the call writes none. On success error keeps its old
    // content.
    char why[512] = {};
    if (replayStart(bytes.data(), static_cast<std::uint32_t>(bytes.size()), why, sizeof why))
        return true;
    error = why;
    return false;
}

std::int32_t RecordingLibraries::divergence(std::string& text) const {
    char line[512] = {};
    const std::int32_t record = replayDivergence(line, sizeof line);
    text = line;
    return record;
}

} // namespace kycap::test
