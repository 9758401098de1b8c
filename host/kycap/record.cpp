// kycap record: a capture through the recording proxy in front of the system's reader
// library, written to a file for a bug report.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/common/error.h"
#include "host/common/files.h"
#include "host/kycap/command.h"
#include "host/kycap/commands.h"
#include "host/kycap/module_function.h"
#include "host/kycap/options.h"
#include "kycap_version.h"
#include "os/os.h"
#include "platform/platform.h"
#include "recording/file_names.h"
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

// Where the recording goes, settled before the recorder is loaded: a folder (one that exists,
// or a name ending in a separator) gets a recording.kycaprec inside, and a name that is taken
// gets the next free one of its series (session-2.kycaprec, ...), so that no recording is
// ever overwritten. The file is created here and removed again, which proves the folder
// writable; the recorder then creates it anew (and refuses a file that exists), so that a
// kycap killed before the recording starts leaves no empty file behind.
struct RecordingFile {
    std::string path;
    std::vector<std::string> createdFolders; // taken away again if the recording never starts
};

RecordingFile prepareRecordingFile(const std::string& requested, std::ostream& out) {
    RecordingFile file;
    const bool folder = isFolder(requested) || endsWithSeparator(requested);
    const std::string wanted =
        folder ? joinPath(requested, recording::kRecordingFileName) : requested;
    const std::string parent = folder ? requested : parentFolder(requested);
    if (!parent.empty())
        file.createdFolders = makeFolder(parent);
    try {
        file.path = createFreshFile(wanted);
    } catch (...) {
        removeEmptyFolders(file.createdFolders);
        throw;
    }
    removeFile(file.path);
    if (file.path != wanted)
        out << wanted << " exists already; recording to " << file.path << '\n';
    return file;
}

// The recorder's control functions (recording/proxy/dprec.h).
struct Recorder {
    std::string path;
    platform::Module module = nullptr;
    dprec_library_t library = nullptr;
    dprec_open_t open = nullptr;
    dprec_close_t close = nullptr;
};

Recorder loadRecorder(const std::string& toolFolder) {
    Recorder r;
    r.path = joinPath(joinPath(toolFolder, "recorder"), platform::kReaderLibraryName);
    const platform::Module proxy = r.module = os::loadModule(r.path);
    if (!proxy)
        fail("cannot load the recorder " + r.path + ": " + os::lastLoadError(r.path));
    if (platform::findLoadedModule(platform::kReaderLibraryName) != proxy)
        fail("another " + std::string(platform::kReaderLibraryName) +
             " is loaded already, so the plugin would not go through the recorder");
    r.library = bound<dprec_library_t>(proxy, "dprec_library", r.path);
    r.open = bound<dprec_open_t>(proxy, "dprec_open", r.path);
    r.close = bound<dprec_close_t>(proxy, "dprec_close", r.path);
    return r;
}

// Ends the recording: its end block goes to the file, and the line that says what the file
// holds goes to out. Answers "" or, when the recording stopped before the session did, why.
std::string closeRecording(const Recorder& recorder, const std::string& path, std::ostream& out) {
    char why[512] = {};
    const std::int64_t records = recorder.close(why, sizeof why);
    if (records >= 0) {
        out << "recording: " << records << (records == 1 ? " record" : " records") << " written to "
            << path << '\n';
        return "";
    }
    const std::string reason = records == -2 ? recording::printableText(why)
                                             : std::string("the recorder had no recording to end");
    out << "recording: " << path << " stopped early (" << reason
        << "); it reads up to where it stopped\n";
    return "the recording stopped before the session: " + reason;
}

// Where the recorder's real library came from: the variable that names it, or the search.
std::string realLibraryOrigin(const std::string& path) {
    // Read as the recorder reads it.
    if (!os::environmentVariable(DPREC_REAL_READER_VARIABLE).empty())
        return path + ", as " DPREC_REAL_READER_VARIABLE " names it";
    return "the system's " + std::string(platform::kReaderLibraryName) + " (" + path +
           ", found by the system's search)";
}

// The recording itself, into the file prepared for it. Once the recorder has opened it the
// file stays, whatever happens: what was recorded up to a failure is what a bug report needs
// most, and the recorder has written every block as it came.
int record(const RecordOptions& options, const RecordingFile& file, const std::string& toolFolder,
           std::ostream& out, bool& started) {
    const Recorder recorder = loadRecorder(toolFolder);
    const std::string tool = "kycap " KYCAP_VERSION_STRING;
    // The plugin's own version resource where it has one (Windows), else the one it was
    // built with, which is kycap's.
    const std::string pluginVersion =
        os::moduleFileVersion(joinPath(toolFolder, KYCAP_PLUGIN_FILE));
    const std::string plugin =
        "kycapdp " + (pluginVersion.empty() ? std::string(KYCAP_VERSION_STRING) : pluginVersion);
    char why[512] = {};
    if (!recorder.open(file.path.c_str(), options.noImages ? DPREC_NO_IMAGES : 0, tool.c_str(),
                       plugin.c_str(), why, sizeof why))
        fail("cannot record to " + file.path + ": " + recording::printableText(why));
    started = true;

    char real[1024] = {};
    const bool found = recorder.library(real, sizeof real) != 0;
    const std::string library = recording::printableText(real);
    if (!found) {
        // Nothing was recorded but the header: no file, so that each retry does not leave
        // one more behind.
        char ignored[512] = {};
        recorder.close(ignored, sizeof ignored);
        removeFile(file.path);
        removeEmptyFolders(file.createdFolders);
        fail("the recorder found no reader library to record: " + library +
             "; install the reader maker's runtime first (record goes through it to the reader), "
             "or try kycap without hardware: 'kycap capture --reader sim'");
    }
    // Two libraries of the reader library's name are loaded now; the plugin must still find
    // the recorder, the first of them.
    if (platform::findLoadedModule(platform::kReaderLibraryName) != recorder.module) {
        closeRecording(recorder, file.path, out);
        fail("this system finds the real reader library before the recorder");
    }

    CaptureOptions capture;
    capture.frames = options.frames;
    capture.timeoutSeconds = options.timeoutSeconds;
    capture.reader = ReaderChoice::System;
    CaptureHooks hooks;
    hooks.seconds = options.seconds;
    hooks.saveImages = false; // the recording is where they go
    hooks.readerDescription =
        realLibraryOrigin(library) + ", through the recorder " + recorder.path;
    int code = kExitOk;
    try {
        code = runCapture(capture, hooks, toolFolder, out);
    } catch (...) {
        try {
            closeRecording(recorder, file.path, out);
        } catch (...) {
            // The capture's error is the one to report.
        }
        throw;
    }
    const std::string stoppedEarly = closeRecording(recorder, file.path, out);
    if (!stoppedEarly.empty())
        fail(stoppedEarly);
    return code;
}

} // namespace

int runRecord(const RecordOptions& options, const std::string& toolFolder, std::ostream& out) {
    out << (options.noImages ? "--no-images: the recording gets synthetic frames in place of "
                               "the fingers placed on the reader.\n"
                             : kBiometricNotice);
    const RecordingFile file = prepareRecordingFile(options.recordingPath, out);
    bool started = false;
    try {
        return record(options, file, toolFolder, out, started);
    } catch (...) {
        if (!started)
            removeEmptyFolders(file.createdFolders);
        throw;
    }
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
    "The file is written as the session goes, block by block, and kept whatever ends\n"
    "it (a failure, Ctrl-C, a crash): it then reads up to the last block written. When\n"
    "no reader library is found, nothing is recorded and no file is left. Attach the\n"
    "file to a bug report; 'kycap replay FILE --list' shows what it holds.\n"
    "\n"
    "The file holds the images of the fingers placed on the reader: biometric data.\n"
    "Keep and send it as you would the fingerprints themselves, or use --no-images.\n"
    "\n"
    "  --out FILE           the recording (default recording.kycaprec); a folder gets\n"
    "                       a recording.kycaprec inside. An existing file is never\n"
    "                       overwritten: the recording takes the next free name of its\n"
    "                       series (recording-2.kycaprec, ...) and says so. The name is\n"
    "                       checked and taken before the reader is touched.\n"
    "  --frames N           images to capture (default 5)\n"
    "  --seconds S          stop after S seconds, however many images came\n"
    "  --timeout S          as for capture (default 30)\n"
    "  --no-images          synthetic frames of the same size in place of the fingers,\n"
    "                       with every call, answer and time kept\n");

} // namespace kycap::tool
