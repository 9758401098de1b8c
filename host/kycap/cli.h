// The kycap command line: what the user asked for, checked before anything is loaded.
#ifndef KYCAP_TOOL_CLI_H
#define KYCAP_TOOL_CLI_H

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
    // For record and replay (host/kycap/record.cpp).
    bool saveImages = true;           // record: false, the recording is where the images go
    int seconds = 0;                  // stop after this long, whatever the frames (0: no limit)
    std::string readerDescription;    // replaces the reader line's text when not empty
    std::string recordingPath;        // record: the file to write; replay: the file to replay
    bool noImages = false;            // record: synthetic frames in the file
    bool listOnly = false;            // replay --list: print the records, run nothing
    std::string (*watch)() = nullptr; // polled while waiting: a non-empty answer fails the run
};

struct Command;
// What runs a command: answers the exit code or throws ToolError.
using CommandRunner = int (*)(const Command& command, const std::string& toolFolder,
                              std::ostream& out);

struct Command {
    enum class Kind { Help, Version, Capture, Info, Correct, Record, Replay };
    Kind kind = Kind::Help;
    CommandRunner run = nullptr; // the command table's entry for it
    std::string helpTopic;       // Help: the command asked about, or "" for the overview
    CaptureOptions capture;      // Capture, Record, Replay; Info uses its reader choice
    std::string rawPath;         // Correct
    std::string pngPath;         // Correct
};

// Parses argv[1...]; the default reader is the platform's. Throws ToolError (kExitUsage) with
// a one-line message for anything it cannot use. "kycap help CMD" and "kycap CMD --help" ask
// for one command's help.
Command parseCommandLine(const std::vector<std::string>& args, ReaderChoice defaultReader);

// Runs what parseCommandLine answered.
int runCommand(const Command& command, const std::string& toolFolder, std::ostream& out);

// The help text: the overview for topic "", else that command's (topic must be one).
std::string usageText(const std::string& topic = "");

} // namespace kycap::tool

#endif
