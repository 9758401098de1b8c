// kycap replay: a capture against a recording, through the simulated reader's replay mode.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/common/error.h"
#include "host/common/files.h"
#include "host/common/reader.h"
#include "host/kycap/command.h"
#include "host/kycap/commands.h"
#include "host/kycap/module_function.h"
#include "host/kycap/options.h"
#include "os/os.h"
#include "platform/platform.h"
#include "recording/recording.h"
#include "sim/dpsim.h"

namespace kycap::tool {

namespace {

// The replay in the simulator, while the capture runs against it.
dpsim_replayDivergence_t replayDivergence = nullptr;
dpsim_replayPosition_t replayPosition = nullptr;
std::size_t recordsInFile = 0;
bool fileIsCut = false; // the recording is cut short

// The record (from 1) the plugin's calls first left the recording at, 0 while they follow it.
std::int32_t divergence(std::string& line) {
    char text[512] = {};
    const std::int32_t at = replayDivergence ? replayDivergence(text, sizeof text) : 0;
    line = "the plugin's calls left the recording: " + recording::printableText(text);
    return at;
}

// Past the end of a cut-short recording the plugin's calls must leave it: that is where the
// file ends, not a divergence.
bool pastTheCut(std::int32_t divergedAt) {
    return fileIsCut && static_cast<std::size_t>(divergedAt) > recordsInFile;
}

// Polled while the capture waits: a divergence fails the replay at once.
std::string divergenceLine() {
    std::string line;
    const std::int32_t at = divergence(line);
    return at == 0 || pastTheCut(at) ? "" : line;
}

std::int32_t lastImageRecord = 0; // (from 1) the last acquisition that answered 0

// Whether the replay has nothing more to give the capture: the plugin's calls have passed the
// recording's last image, so that capture stops as the recorded host's did, whatever the
// saving of the images replayed so far still takes; or, in a cut-short recording, they have
// passed its last record or gone on past it, which is where the file ends.
bool replayGaveAll() {
    const std::int32_t position = replayPosition ? replayPosition() : 0;
    if (!fileIsCut)
        return lastImageRecord > 0 && position >= lastImageRecord;
    std::string line;
    return pastTheCut(divergence(line)) || position >= static_cast<std::int32_t>(recordsInFile);
}

// What the replay needs to know of the recording, kept once the file's records are gone (the
// simulator holds its own copy of them).
struct Summary {
    std::size_t records = 0;
    int images = 0;              // FT_acquireImage calls that answered 0
    std::int32_t lastImage = 0;  // the last of them: its record (from 1), 0 when none
    std::uint64_t sessionUs = 0; // how long the recorded session lasted
    std::string cutShort;        // "cut short at byte N, after record M", "" when whole
};

Summary summaryOf(const recording::Recording& r) {
    Summary s;
    s.records = r.records.size();
    for (std::size_t i = 0; i < r.records.size(); ++i) {
        const recording::Record& record = r.records[i];
        if (record.kind == recording::Record::Kind::Call &&
            record.function == recording::Function::FT_acquireImage && record.status == 0) {
            ++s.images;
            s.lastImage = static_cast<std::int32_t>(i + 1);
        }
    }
    s.sessionUs = recording::sessionLengthUs(r);
    s.cutShort = recording::cutShortText(r);
    return s;
}

// Replays wait as long as the session lasted and this on top, unless --timeout says.
constexpr std::uint64_t kReplayMarginSeconds = 30;

// Whole seconds that hold the session, within what the capture's clock counts.
int secondsOf(std::uint64_t us) {
    constexpr std::uint64_t kLongest = 24u * 86400; // below the millisecond tick's wrap
    return static_cast<int>(std::min(us / 1000000u + 1, kLongest));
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
        if (name == "--timeout") {
            options.timeoutSeconds = parseCount(name, walker.value(), 1, 86400);
        } else if (name == "--out") {
            outGiven = true;
            options.outDir = walker.value();
            if (options.outDir.empty())
                usageError("--out needs a folder name");
        } else if (name == "--list") {
            walker.noValue();
            options.listOnly = true;
        } else if (name == kMinQualityOption) {
            options.minQuality = parseCount(name, walker.value(), 0, 100);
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

// Reads and checks the file and prints what it holds: the header's texts as they are safe
// for a terminal, and with --list every record.
Summary readRecording(const std::string& path, const std::vector<std::uint8_t>& bytes,
                      bool listRecords, std::ostream& out) {
    std::string error;
    recording::Recording parsed;
    if (!recording::decode(bytes.data(), bytes.size(), parsed, error))
        fail(path + ": " + error);
    const Summary summary = summaryOf(parsed);
    const recording::Header& h = parsed.header;
    const auto shown = recording::printableText;
    out << "recording: " << path << ", " << summary.records << " records, " << summary.images
        << (summary.images == 1 ? " image" : " images")
        << (h.flags & recording::kFlagSyntheticImages ? " (synthetic)" : "")
        << (summary.cutShort.empty() ? "" : ", " + summary.cutShort)
        << '\n'
        // The tool names the process the recorder ran in: kycap, or the application that
        // recorded its own session (KYCAP_RECORD).
        << "recorded in " << shown(h.tool) << " with " << shown(h.plugin) << " on "
        << shown(h.system) << ", " << shown(h.processor) << '\n'
        << "reader library: "
        << (h.library.empty() ? "none (the recorder found none to record)" : shown(h.library))
        << (h.libraryVersion.empty() ? "" : " version " + shown(h.libraryVersion)) << '\n';
    if (listRecords)
        list(parsed, out);
    return summary;
}

// How a cut-short recording ends a command that read it all: its own exit code and line.
[[noreturn]] void incomplete(const std::string& path, const Summary& summary,
                             const std::string& what) {
    throw ToolError(kExitIncomplete, path + " is " + summary.cutShort + " (its recorder was " +
                                         "stopped before the session ended); " + what);
}

} // namespace

int runReplay(const ReplayOptions& options, const std::string& toolFolder, std::ostream& out) {
    // A file larger than the simulator can be handed is refused before it is read.
    std::vector<std::uint8_t> bytes = readFile(options.recordingPath, std::uint64_t{1} << 31);
    const Summary summary = readRecording(options.recordingPath, bytes, options.listOnly, out);
    if (options.listOnly) {
        if (!summary.cutShort.empty())
            incomplete(options.recordingPath, summary, "listed to there");
        return kExitOk;
    }

    const std::string simPath = simulatorPath(toolFolder);
    const platform::Module sim = os::loadModule(simPath);
    if (!sim)
        fail("cannot load the simulated reader " + simPath + ": " + os::lastLoadError(simPath));
    const auto start = bound<dpsim_replayStart_t>(sim, "dpsim_replayStart", simPath);
    replayPosition = bound<dpsim_replayPosition_t>(sim, "dpsim_replayPosition", simPath);
    replayDivergence = bound<dpsim_replayDivergence_t>(sim, "dpsim_replayDivergence", simPath);
    const auto stop = bound<dpsim_replayStop_t>(sim, "dpsim_replayStop", simPath);
    recordsInFile = summary.records;
    fileIsCut = !summary.cutShort.empty();
    lastImageRecord = summary.lastImage;
    char why[512] = {};
    if (!start(bytes.data(), static_cast<std::uint32_t>(bytes.size()), why, sizeof why))
        fail(options.recordingPath + ": " + recording::printableText(why));
    std::vector<std::uint8_t>().swap(bytes); // the simulator keeps what it needs

    CaptureOptions capture;
    capture.outDir = options.outDir;
    capture.minQuality = options.minQuality;
    capture.reader = ReaderChoice::System; // the simulator, loaded above, is what it finds
    CaptureHooks hooks;
    hooks.readerDescription = "simulated reader " + simPath + ", replaying the recording";
    // A replay follows the recorded times, so no wait in it is longer than the session was.
    capture.timeoutSeconds = options.timeoutSeconds > 0
                                 ? options.timeoutSeconds
                                 : secondsOf(summary.sessionUs) + int{kReplayMarginSeconds};
    const bool cut = !summary.cutShort.empty();
    hooks.watch = divergenceLine;
    hooks.sourceDone = replayGaveAll;
    if (summary.images > 0) {
        capture.frames = summary.images;
    } else {
        // Nothing to count: replay as long as the session lasted.
        capture.frames = 100000;
        hooks.seconds = secondsOf(summary.sessionUs);
    }
    int code = kExitOk;
    try {
        code = runCapture(capture, hooks, toolFolder, out);
    } catch (...) {
        stop(); // the replay's thread ends before the process does
        throw;
    }
    std::string diverged;
    const std::int32_t divergedAt = divergence(diverged);
    const std::int32_t passed = replayPosition();
    stop();
    if (divergedAt != 0 && !pastTheCut(divergedAt))
        fail(diverged);
    if (cut) {
        out << "replay: the plugin's calls followed the recording to where it is cut short ("
            << summary.records << " records)\n";
        incomplete(options.recordingPath, summary, "replayed to there");
    }
    if (passed == static_cast<std::int32_t>(summary.records))
        out << "replay: the plugin's calls followed the recording to its end (" << passed
            << " records)\n";
    else
        out << "replay: the plugin's calls followed the recording for " << passed << " of "
            << summary.records << " records, and then it made no more\n";
    return code;
}

extern const CommandEntry kReplayCommand = commandEntry<ReplayOptions, parseReplay, runReplay>(
    "replay",
    "  replay    run the plugin against a recording, as capture would have with that\n"
    "            reader\n",
    "usage: kycap replay FILE [--out DIR] [--timeout S] [--list] [--min-quality Q]\n"
    "\n"
    "Runs the plugin against the recording FILE through the simulated reader, which\n"
    "answers every call as recorded and signals the reader's events at the recorded\n"
    "times, and prints the timeline and saves the images as capture would have. When\n"
    "the plugin's calls leave the recording, says which call diverged from which record\n"
    "and exits 1.\n"
    "\n"
    "A recording cut short (its recorder was killed, or the disk filled) is listed and\n"
    "replayed up to its last whole record, and the command then says where it was cut and\n"
    "exits 4.\n"
    "\n"
    "  --out DIR            folder for the images (default out)\n"
    "  --timeout S          seconds to wait for the reader, and for each next image\n"
    "                       (default: as long as the recorded session lasted, and 30)\n"
    "  --list               only print what the recording holds, one line per record\n"
    "  --min-quality Q      keep only images whose quality figure reaches Q; the\n"
    "                       timeline lists the others and why\n");

} // namespace kycap::tool
