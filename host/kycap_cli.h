// The kycap command line: what the user asked for, checked before anything is loaded.
#ifndef KYCAP_TOOL_CLI_H
#define KYCAP_TOOL_CLI_H

#include <string>
#include <vector>

namespace kycap::tool {

// Which reader library the plugin ends up using.
enum class ReaderChoice {
    System,    // whatever dpFpFns.dll the system's library search finds: a real reader
    Simulated, // our simulated reader, from the simulator folder beside the tool
};

struct CaptureOptions {
    int frames = 5;
    std::string outDir = "out";
    int timeoutSeconds = 30; // for the reader to appear, and for each next image
    ReaderChoice reader = ReaderChoice::System;
    bool saveRaw = false; // simulated reader only: kycap places the finger and keeps its frames
    bool quiet = false;   // progress lines only, no per-event timeline
};

struct Command {
    enum class Kind { Help, Version, Capture, Info, Correct };
    Kind kind = Kind::Help;
    std::string helpTopic;  // Help: the command asked about, or "" for the overview
    CaptureOptions capture; // Capture; Info uses its reader choice
    std::string rawPath;    // Correct
    std::string pngPath;    // Correct
};

// Parses argv[1...]; the default reader is the platform's. Throws ToolError (kExitUsage) with
// a one-line message for anything it cannot use. "kycap help CMD" and "kycap CMD --help" ask
// for one command's help.
Command parseCommandLine(const std::vector<std::string>& args, ReaderChoice defaultReader);

// The help text: the overview for topic "", else that command's (topic must be one).
std::string usageText(const std::string& topic = "");

} // namespace kycap::tool

#endif
