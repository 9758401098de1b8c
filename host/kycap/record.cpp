// kycap record: a capture through the recording proxy in front of the system's reader
// library, written to a file for a bug report.
#include <cstdint>
#include <vector>

#include "host/common/error.h"
#include "host/common/files.h"
#include "host/common/os.h"
#include "host/kycap/command.h"
#include "host/kycap/commands.h"
#include "host/kycap/module_function.h"
#include "host/kycap/options.h"
#include "kycap_version.h"
#include "platform/platform.h"
#include "recording/proxy/dprec.h"
#include "recording/recording.h"

namespace kycap::tool {

namespace {

// Said before a recording starts, and in help.
constexpr const char* kBiometricNotice =
    "note: the recording holds the image of every finger placed on the reader, which is\n"
    "biometric data. Keep and send it as you would the fingerprints themselves, or record\n"
    "with --no-images, which keeps every call, answer and time but no finger.\n";

RecordOptions parseRecord(const std::vector<std::string>& args, ReaderChoice) {
    RecordOptions options;
    bool framesGiven = false;
    OptionWalker walker(args, "record");
    while (walker.next()) {
        const std::string& name = walker.name();
        if (name == "--out") {
            options.recordingPath = walker.value();
            if (options.recordingPath.empty())
                usageError("--out needs a file name");
        } else if (name == "--frames") {
            options.frames = parseCount(name, walker.value(), 1, 100000);
            framesGiven = true;
        } else if (name == "--seconds") {
            options.seconds = parseCount(name, walker.value(), 1, 86400);
        } else if (name == "--timeout") {
            options.timeoutSeconds = parseCount(name, walker.value(), 1, 86400);
        } else if (name == "--no-images") {
            walker.noValue();
            options.noImages = true;
        } else {
            walker.unknown();
        }
    }
    if (options.seconds > 0 && !framesGiven)
        options.frames = 100000; // as many as come within the seconds
    return options;
}

} // namespace

int runRecord(const RecordOptions& options, const std::string& toolFolder, std::ostream& out) {
    out << (options.noImages ? "--no-images: the recording gets synthetic frames in place of "
                               "the fingers placed on the reader.\n"
                             : kBiometricNotice);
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
        fail("the recorder found no reader library to record: " + std::string(real) +
             "; install the reader maker's runtime first (record goes through it to the reader), "
             "or try kycap without hardware: 'kycap capture --reader sim'");
    const std::string tool = "kycap " KYCAP_VERSION_STRING;
    // The plugin's own version resource where it has one (Windows), else the one it was
    // built with, which is kycap's.
    const std::string pluginVersion =
        os::moduleFileVersion(joinPath(toolFolder, KYCAP_PLUGIN_FILE));
    const std::string plugin =
        "kycapdp " + (pluginVersion.empty() ? std::string(KYCAP_VERSION_STRING) : pluginVersion);
    if (!begin(options.noImages ? DPREC_NO_IMAGES : 0, tool.c_str(), plugin.c_str()))
        fail("the recorder could not start a recording");
    // Two libraries of the reader library's name are loaded now; the plugin must still find
    // the recorder, the first of them.
    if (platform::findLoadedModule(platform::kReaderLibraryName) != proxy)
        fail("this system finds the real reader library before the recorder");

    CaptureOptions capture;
    capture.frames = options.frames;
    capture.seconds = options.seconds;
    capture.timeoutSeconds = options.timeoutSeconds;
    capture.saveImages = false; // the recording is where they go
    capture.reader = ReaderChoice::System;
    capture.readerDescription = "the system's " + std::string(platform::kReaderLibraryName) + " (" +
                                std::string(real) + "), through the recorder " + proxyPath;
    // Ends the recording and writes the file; answers the line that says so.
    auto save = [&]() -> std::string {
        const std::int64_t size = end();
        if (size < 0)
            fail(
                "the recorder had no recording to end (it abandons one it runs out of memory for)");
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (take(bytes.data(), bytes.size()) != size)
            fail("the recorder did not hand over the recording");
        writeFile(options.recordingPath, bytes);
        recording::Recording parsed;
        std::string error;
        const std::size_t records = recording::decode(bytes.data(), bytes.size(), parsed, error)
                                        ? parsed.records.size()
                                        : 0;
        return "recording: " + std::to_string(records) + " records written to " +
               options.recordingPath;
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

extern const CommandEntry kRecordCommand = commandEntry<RecordOptions, parseRecord, runRecord>(
    "record",
    "  record    capture through the recorder, writing every call to the reader library\n"
    "            and its answer, with timing, to a file for a bug report\n",
    "usage: kycap record [--out FILE] [--frames N] [--seconds S] [--timeout S] [--no-images]\n"
    "\n"
    "Captures as 'capture --reader system' does, through the recorder\n"
    "(recorder/dpFpFns.dll beside kycap), which forwards every call to the system's\n"
    "reader library (or the one KYCAP_REAL_READER names by full path) and writes each\n"
    "call with its arguments and answer, every image the library delivers and every\n"
    "signal of the reader's events, with their times, to FILE. Nothing else is saved.\n"
    "The file is written even when the capture fails. Attach it to a bug report; 'kycap\n"
    "replay FILE --list' shows what it holds.\n"
    "\n"
    "The file holds the images of the fingers placed on the reader: biometric data.\n"
    "Keep and send it as you would the fingerprints themselves, or use --no-images.\n"
    "\n"
    "  --out FILE           the recording (default recording.kycaprec)\n"
    "  --frames N           images to capture (default 5)\n"
    "  --seconds S          stop after S seconds, however many images came\n"
    "  --timeout S          as for capture (default 30)\n"
    "  --no-images          synthetic frames of the same size in place of the fingers,\n"
    "                       with every call, answer and time kept\n");

} // namespace kycap::tool
