// kycap replay: a capture against a recording, through the simulated reader's replay mode.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/common/error.h"
#include "host/common/files.h"
#include "host/common/os.h"
#include "host/common/reader.h"
#include "host/kycap/command.h"
#include "host/kycap/commands.h"
#include "host/kycap/module_function.h"
#include "host/kycap/options.h"
#include "platform/platform.h"
#include "recording/recording.h"
#include "sim/dpsim.h"

namespace kycap::tool {

namespace {

// The replay's divergence line, polled while the capture waits (dpsim_replayDivergence).
dpsim_replayDivergence_t replayDivergence = nullptr;

std::string divergenceLine() {
    char line[512] = {};
    if (!replayDivergence || replayDivergence(line, sizeof line) == 0)
        return "";
    return "the plugin's calls left the recording: " + std::string(line);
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
        // Numbers right-aligned to the widest, so that the columns stay straight.
        const std::string number = std::to_string(i + 1);
        out << std::string(2 + std::to_string(r.records.size()).size() - number.size(), ' ')
            << number << "  " << when << "  ";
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

ReplayOptions parseReplay(const std::vector<std::string>& args, ReaderChoice) {
    ReplayOptions options;
    bool outGiven = false;
    OptionWalker walker(args, "replay");
    while (walker.next()) {
        const std::string& name = walker.name();
        if (name == "--out") {
            outGiven = true;
            options.outDir = walker.value();
            if (options.outDir.empty())
                usageError("--out needs a folder name");
        } else if (name == "--list") {
            walker.noValue();
            options.listOnly = true;
        } else if (!walker.isOption() && options.recordingPath.empty()) {
            options.recordingPath = name;
        } else {
            walker.unknown();
        }
    }
    if (options.recordingPath.empty())
        usageError("replay wants the recording file to replay");
    if (options.listOnly && outGiven)
        usageError("--list only prints the records and saves no image: leave out --out");
    return options;
}

} // namespace

int runReplay(const ReplayOptions& options, const std::string& toolFolder, std::ostream& out) {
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
        fail(options.recordingPath + ": " + std::string(why));

    CaptureOptions capture;
    capture.outDir = options.outDir;
    capture.reader = ReaderChoice::System; // the simulator, loaded above, is what it finds
    capture.readerDescription = "simulated reader " + simPath + ", replaying the recording";
    capture.watch = divergenceLine;
    if (contents.images > 0) {
        capture.frames = contents.images;
    } else {
        // Nothing to count: replay as long as the session lasted.
        capture.frames = 100000;
        capture.seconds = static_cast<int>(contents.lastUs / 1000000u) + 1;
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

extern const CommandEntry kReplayCommand = commandEntry<ReplayOptions, parseReplay, runReplay>(
    "replay",
    "  replay    run the plugin against a recording, as capture would have with that\n"
    "            reader\n",
    "usage: kycap replay FILE [--out DIR] [--list]\n"
    "\n"
    "Runs the plugin against the recording FILE through the simulated reader, which\n"
    "answers every call as recorded and signals the reader's events at the recorded\n"
    "times, and prints the timeline and saves the images as capture would have. When\n"
    "the plugin's calls leave the recording, says which call diverged from which record\n"
    "and exits 1.\n"
    "\n"
    "  --out DIR            folder for the images (default out)\n"
    "  --list               only print what the recording holds, one line per record\n");

} // namespace kycap::tool
