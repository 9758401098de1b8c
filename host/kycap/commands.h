// kycap's commands as the tests and the other commands call them, each with its own options.
// Each answers the exit code or throws ToolError.
#ifndef KYCAP_TOOL_COMMANDS_H
#define KYCAP_TOOL_COMMANDS_H

#include <ostream>
#include <string>
#include <vector>

#include "host/common/reader_choice.h"

namespace kycap::tool {

struct CaptureOptions {
    int frames = 5;
    std::string outDir = "out";
    int timeoutSeconds = 30; // for the reader to appear, and for each next image
    ReaderChoice reader = ReaderChoice::System;
    bool saveRaw = false; // simulated reader only: kycap places the finger and keeps its frames
    bool quiet = false;   // progress lines only, no per-event timeline
    int minQuality = 0;   // images below this quality figure are listed, not saved
};
int runCapture(const CaptureOptions& options, const std::string& toolFolder, std::ostream& out);

// What record and replay, which capture through the recorder and the replaying simulator,
// change in a capture; capture's own command line sets none of it.
struct CaptureHooks {
    bool saveImages = true;           // record: false, the recording is where the images go
    int seconds = 0;                  // stop after this long, whatever the frames (0: no limit)
    std::string readerDescription;    // replaces the reader line's text when not empty
    std::string (*watch)() = nullptr; // polled while waiting: a non-empty answer fails the run
    // Polled while waiting: true stops capture at once, and the run ends, complete, once the
    // events that came before are handled.
    bool (*sourceDone)() = nullptr;
};
int runCapture(const CaptureOptions& options, const CaptureHooks& hooks,
               const std::string& toolFolder, std::ostream& out);

// Capture's and replay's option for the least quality figure an image is kept with.
constexpr const char* kMinQualityOption = "--min-quality";

struct InfoOptions {
    ReaderChoice reader = ReaderChoice::System; // the one capture would use
    std::string applicationFolder; // --app: the search of an application there; "" for kycap's
};
int runInfo(ReaderChoice reader, const std::string& toolFolder, std::ostream& out,
            const std::string& applicationFolder = "");

struct RecordOptions {
    std::string recordingPath = "recording.kycaprec";
    int frames = 5;
    int seconds = 0; // stop after this long (0: no limit)
    int timeoutSeconds = 30;
    bool noImages = false; // synthetic frames in the file
};
int runRecord(const RecordOptions& options, const std::string& toolFolder, std::ostream& out);

struct ReplayOptions {
    std::string recordingPath;
    std::string outDir = "out";
    int timeoutSeconds = 0; // 0: as long as the recorded session lasted, and a margin
    bool listOnly = false;  // print the records, run nothing
    int minQuality = 0;     // as capture's
};
int runReplay(const ReplayOptions& options, const std::string& toolFolder, std::ostream& out);

struct CorrectOptions {
    std::string rawPath;
    std::string pngPath;
    bool frameAtEnd = false; // a raw file of another length ends with the frame
    bool takeAsRaw = false;  // raw bytes, whatever the file's first bytes look like
};
int runCorrect(const CorrectOptions& options, std::ostream& out);

struct QualityOptions {
    std::vector<std::string> files;
    int minQuality = 0; // the figure every file must reach for exit 0
};
// A file it cannot read gets its line too, and the others are still measured; throws
// ToolError (kExitFailure) at the end, saying how many, when a file fell short or was not read.
int runQuality(const QualityOptions& options, std::ostream& out);

struct HelpOptions {
    std::string topic; // the command asked about, or "" for the overview
};

} // namespace kycap::tool

#endif
