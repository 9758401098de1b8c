// kycap record and kycap replay: a capture through the recording proxy in front of the
// system's reader library, written to a file; and a capture against such a file, through the
// simulated reader's replay mode.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/common/error.h"
#include "host/common/files.h"
#include "host/common/os.h"
#include "host/common/reader.h"
#include "host/kycap/commands.h"
#include "kycap_version.h"
#include "platform/platform.h"
#include "recording/proxy/dprec.h"
#include "recording/recording.h"
#include "sim/dpsim.h"

namespace kycap::tool {

namespace {

// Said before a recording starts, and in help.
constexpr const char* kBiometricNotice =
    "note: the recording holds the image of every finger placed on the reader, which is\n"
    "biometric data. Keep and send it as you would the fingerprints themselves, or record\n"
    "with --no-images, which keeps every call, answer and time but no finger.\n";

template <typename Fn>
Fn bound(platform::Module module, const char* name, const std::string& path) {
    const Fn fn = platform::symbolAs<Fn>(platform::findSymbol(module, name));
    if (!fn)
        fail(path + " has no " + name + ": not this kycap's " +
             (std::strncmp(name, "dprec", 5) == 0 ? "recorder" : "simulator"));
    return fn;
}

std::string text(const char* buffer) {
    return std::string(buffer);
}

// The replay's divergence line, polled while the capture waits (dpsim_replayDivergence).
dpsim_replayDivergence_t replayDivergence = nullptr;

std::string divergenceLine() {
    char line[512] = {};
    if (!replayDivergence || replayDivergence(line, sizeof line) == 0)
        return "";
    return "the plugin's calls left the recording: " + text(line);
}

struct Contents {
    int images = 0;           // FT_acquireImage calls that answered 0
    std::uint64_t lastUs = 0; // time of the last record
};

Contents contentsOf(const recording::Recording& r) {
    Contents c;
    for (const recording::Record& record : r.records) {
        if (record.kind == recording::Record::Kind::Call &&
            record.function == recording::Function::FT_acquireImage && record.status == 0)
            ++c.images;
        if (record.timeUs > c.lastUs)
            c.lastUs = record.timeUs;
    }
    return c;
}

std::string hex(std::uint64_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 15]);
        value >>= 4;
    } while (value);
    return "0x" + out;
}

// One line per record, for people checking what a recording holds before they send it.
void list(const recording::Recording& r, std::ostream& out) {
    using recording::Record;
    static const char* const callbacks[] = {"first", "buffer", "third"};
    for (std::size_t i = 0; i < r.records.size(); ++i) {
        const Record& record = r.records[i];
        char when[32];
        std::snprintf(when, sizeof when, "%12.6f s", static_cast<double>(record.timeUs) / 1e6);
        out << "  " << (i + 1) << "  " << when << "  ";
        if (record.kind == Record::Kind::Signal) {
            out << "signal slot " << int(record.index) << '\n';
            continue;
        }
        if (record.kind == Record::Kind::DisplayCallback) {
            out << "display link: " << callbacks[record.index % 3] << " callback\n";
            continue;
        }
        out << recording::functionName(record.function) << '(';
        for (std::size_t a = 0; a < record.arguments.size(); ++a)
            out << (a ? ", " : "") << hex(record.arguments[a]);
        out << ") = " << hex(record.status) << ", " << record.durationUs << " us";
        for (const recording::Output& o : record.outputs) {
            out << "; wrote " << o.bytes.size() << " bytes at argument " << int(o.argument);
            if (o.bytes.size() == 4)
                out << " (" << (o.bytes[0] | o.bytes[1] << 8 | o.bytes[2] << 16 | o.bytes[3] << 24)
                    << ')';
        }
        out << '\n';
    }
}

// The name a recording gets in a folder given as --out.
constexpr const char* kRecordingName = "recording.kycaprec";

// Where the recording goes, settled before the recorder is loaded: a folder (one that exists,
// or a name ending in a separator) gets a recording.kycaprec inside, and a name that is taken
// gets the next free one of its series (session-2.kycaprec, ...), so that no recording is
// ever overwritten. The file is created here, empty, which also proves the folder writable.
struct RecordingFile {
    std::string path;
    std::vector<std::string> createdFolders; // taken away again with the file if nothing starts
};

RecordingFile prepareRecordingFile(const std::string& requested, std::ostream& out) {
    RecordingFile file;
    const bool folder = isFolder(requested) || endsWithSeparator(requested);
    const std::string wanted = folder ? joinPath(requested, kRecordingName) : requested;
    const std::string parent = folder ? requested : parentFolder(requested);
    if (!parent.empty())
        file.createdFolders = makeFolder(parent);
    try {
        file.path = createFreshFile(wanted);
    } catch (...) {
        removeEmptyFolders(file.createdFolders);
        throw;
    }
    if (file.path != wanted)
        out << wanted << " exists already; recording to " << file.path << '\n';
    return file;
}

// Taken back when the recording never started: no empty file, no folder made for it.
void discard(const RecordingFile& file) {
    removeFile(file.path);
    removeEmptyFolders(file.createdFolders);
}

// Replays wait as long as the session lasted and this on top, unless --timeout says.
constexpr std::uint64_t kReplayMarginSeconds = 30;
// Longer than any session recorded by hand, and small enough for the capture's clock.
constexpr std::uint64_t kLongestReplaySeconds = 7 * 86400;

int secondsOf(std::uint64_t us) {
    return static_cast<int>(std::min(us / 1000000u + 1, kLongestReplaySeconds));
}

} // namespace

namespace {

// The recording itself, into the file prepared for it; sets started once the recorder has
// begun, from when on the file is kept whatever happens.
int record(const CaptureOptions& options, const std::string& path, const std::string& toolFolder,
           std::ostream& out, bool& started) {
    const std::string proxyPath =
        joinPath(joinPath(toolFolder, "recorder"), platform::kReaderLibraryName);
    const platform::Module proxy = os::loadModule(proxyPath);
    if (!proxy)
        fail("cannot load the recorder " + proxyPath + ": " + os::lastLoadError(proxyPath));
    if (platform::findLoadedModule(platform::kReaderLibraryName) != proxy)
        fail("another " + std::string(platform::kReaderLibraryName) +
             " is loaded already, so the plugin would not go through the recorder");
    const auto library = bound<dprec_library_t>(proxy, "dprec_library", proxyPath);
    const auto begin = bound<dprec_begin_t>(proxy, "dprec_begin", proxyPath);
    const auto end = bound<dprec_end_t>(proxy, "dprec_end", proxyPath);
    const auto take = bound<dprec_take_t>(proxy, "dprec_take", proxyPath);
    char real[1024] = {};
    if (!library(real, sizeof real))
        fail("the recorder found no reader library to record: " + text(real));
    const std::string tool = "kycap " KYCAP_VERSION_STRING;
    // The plugin's own version resource where it has one (Windows), else the one it was
    // built with, which is kycap's.
    const std::string pluginVersion =
        os::moduleFileVersion(joinPath(toolFolder, KYCAP_PLUGIN_FILE));
    const std::string plugin =
        "kycapdp " + (pluginVersion.empty() ? std::string(KYCAP_VERSION_STRING) : pluginVersion);
    if (!begin(options.noImages ? DPREC_NO_IMAGES : 0, tool.c_str(), plugin.c_str()))
        fail("the recorder could not start a recording");
    started = true;
    // Two libraries of the reader library's name are loaded now; the plugin must still find
    // the recorder, the first of them.
    if (platform::findLoadedModule(platform::kReaderLibraryName) != proxy)
        fail("this system finds the real reader library before the recorder");

    CaptureOptions capture = options;
    capture.reader = ReaderChoice::System;
    capture.readerDescription = "the system's " + std::string(platform::kReaderLibraryName) + " (" +
                                text(real) + "), through the recorder " + proxyPath;
    // Ends the recording and writes the file; answers the line that says so.
    auto save = [&]() -> std::string {
        const std::int64_t size = end();
        if (size < 0)
            fail(
                "the recorder had no recording to end (it abandons one it runs out of memory for)");
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (take(bytes.data(), bytes.size()) != size)
            fail("the recorder did not hand over the recording");
        writeFile(path, bytes);
        recording::Recording parsed;
        std::string error;
        const std::size_t records = recording::decode(bytes.data(), bytes.size(), parsed, error)
                                        ? parsed.records.size()
                                        : 0;
        return "recording: " + std::to_string(records) + " records written to " + path;
    };
    int code = kExitOk;
    try {
        code = runCapture(capture, toolFolder, out);
    } catch (...) {
        // What was recorded up to the failure is what a bug report needs most.
        try {
            out << save() << '\n';
        } catch (...) {
            // The capture's error is the one to report.
        }
        throw;
    }
    out << save() << '\n';
    return code;
}

} // namespace

int runRecord(const CaptureOptions& options, const std::string& toolFolder, std::ostream& out) {
    out << (options.noImages ? "--no-images: the recording gets synthetic frames in place of "
                               "the fingers placed on the reader.\n"
                             : kBiometricNotice);
    const RecordingFile file = prepareRecordingFile(options.recordingPath, out);
    bool started = false;
    try {
        return record(options, file.path, toolFolder, out, started);
    } catch (...) {
        if (!started)
            discard(file);
        throw;
    }
}

int runReplay(const CaptureOptions& options, const std::string& toolFolder, std::ostream& out) {
    const std::vector<std::uint8_t> bytes = readFile(options.recordingPath, std::uint64_t{1} << 31);
    std::string error;
    recording::Recording parsed;
    if (!recording::decode(bytes.data(), bytes.size(), parsed, error))
        fail(options.recordingPath + ": " + error);
    const Contents contents = contentsOf(parsed);
    const recording::Header& h = parsed.header;
    out << "recording: " << options.recordingPath << ", " << parsed.records.size() << " records, "
        << contents.images << (contents.images == 1 ? " image" : " images")
        << (h.flags & recording::kFlagSyntheticImages ? " (synthetic)" : "") << '\n'
        << "recorded with " << h.tool << " and " << h.plugin << " on " << h.system << ", "
        << h.processor << '\n'
        << "reader library: " << h.library
        << (h.libraryVersion.empty() ? "" : " version " + h.libraryVersion) << '\n';
    if (options.listOnly) {
        list(parsed, out);
        return kExitOk;
    }

    const std::string simPath = simulatorPath(toolFolder);
    const platform::Module sim = os::loadModule(simPath);
    if (!sim)
        fail("cannot load the simulated reader " + simPath + ": " + os::lastLoadError(simPath));
    const auto start = bound<dpsim_replayStart_t>(sim, "dpsim_replayStart", simPath);
    const auto position = bound<dpsim_replayPosition_t>(sim, "dpsim_replayPosition", simPath);
    replayDivergence = bound<dpsim_replayDivergence_t>(sim, "dpsim_replayDivergence", simPath);
    char why[512] = {};
    if (!start(bytes.data(), static_cast<std::uint32_t>(bytes.size()), why, sizeof why))
        fail(options.recordingPath + ": " + text(why));

    CaptureOptions capture = options;
    capture.reader = ReaderChoice::System; // the simulator, loaded above, is what it finds
    capture.readerDescription = "simulated reader " + simPath + ", replaying the recording";
    capture.watch = divergenceLine;
    // A replay follows the recorded times, so no wait in it is longer than the session was.
    if (capture.timeoutSeconds == 0)
        capture.timeoutSeconds = secondsOf(contents.lastUs) + int{kReplayMarginSeconds};
    if (contents.images > 0) {
        capture.frames = contents.images;
    } else {
        // Nothing to count: replay as long as the session lasted.
        capture.frames = 100000;
        capture.seconds = secondsOf(contents.lastUs);
    }
    const auto stop = bound<dpsim_replayStop_t>(sim, "dpsim_replayStop", simPath);
    int code = kExitOk;
    try {
        code = runCapture(capture, toolFolder, out);
    } catch (...) {
        stop(); // the replay's thread ends before the process does
        throw;
    }
    const std::string diverged = divergenceLine();
    const std::int32_t passed = position();
    stop();
    if (!diverged.empty())
        fail(diverged);
    if (passed == static_cast<std::int32_t>(parsed.records.size()))
        out << "replay: the plugin's calls followed the recording to its end (" << passed
            << " records)\n";
    else
        out << "replay: the plugin's calls followed the recording for " << passed << " of "
            << parsed.records.size() << " records, and then it made no more\n";
    return code;
}

} // namespace kycap::tool
