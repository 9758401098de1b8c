#include "host/kycap/cli.h"

#include <cstdlib>

#include "host/common/error.h"
#include "host/kycap/commands.h"
#include "kycap_version.h"

namespace kycap::tool {

namespace {

[[noreturn]] void usageError(const std::string& message) {
    throw ToolError(kExitUsage, message + " (see 'kycap help')");
}

// Digits only: strtol would also take " 2", "+2" and "-0".
int parseCount(const std::string& option, const std::string& text, int low, int high) {
    const std::string range =
        "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        usageError(option + " wants " + range + ", not '" + text + "'");
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < low || value > high)
        usageError(option + " wants " + range + ", not '" + text + "'");
    return static_cast<int>(value);
}

ReaderChoice parseReader(const std::string& text) {
    if (text == "sim")
        return ReaderChoice::Simulated;
    if (text == "system")
        return ReaderChoice::System;
    usageError("--reader wants 'sim' or 'system', not '" + text + "'");
}

// Walks "--name value" and "--name=value" options of one command.
class OptionWalker {
  public:
    OptionWalker(const std::vector<std::string>& args, std::string command)
        : args_(args), command_(std::move(command)) {}

    bool next() {
        if (++index_ >= args_.size())
            return false;
        const std::string& arg = args_[index_];
        const std::size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name_ = arg.substr(0, equals);
            inlineValue_ = arg.substr(equals + 1);
            hasInlineValue_ = true;
        } else {
            name_ = arg;
            hasInlineValue_ = false;
        }
        return true;
    }
    const std::string& name() const { return name_; }
    bool isOption() const { return name_.size() > 1 && name_[0] == '-'; }
    std::string value() {
        if (hasInlineValue_)
            return inlineValue_;
        if (index_ + 1 >= args_.size())
            usageError(name_ + " needs a value");
        return args_[++index_];
    }
    void noValue() const {
        if (hasInlineValue_)
            usageError(name_ + " takes no value");
    }
    [[noreturn]] void unknown() const {
        if (isOption())
            usageError("unknown option '" + name_ + "' for " + command_);
        usageError("unexpected argument '" + name_ + "' for " + command_);
    }

  private:
    const std::vector<std::string>& args_;
    std::string command_;
    std::size_t index_ = 0; // args_[0] is the command
    std::string name_;
    std::string inlineValue_;
    bool hasInlineValue_ = false;
};

CaptureOptions parseCapture(const std::vector<std::string>& args, ReaderChoice reader) {
    CaptureOptions options;
    options.reader = reader;
    OptionWalker walker(args, "capture");
    while (walker.next()) {
        const std::string& name = walker.name();
        if (name == "--frames") {
            options.frames = parseCount(name, walker.value(), 1, 100000);
        } else if (name == "--out") {
            options.outDir = walker.value();
            if (options.outDir.empty())
                usageError("--out needs a folder name");
        } else if (name == "--timeout") {
            options.timeoutSeconds = parseCount(name, walker.value(), 1, 86400);
        } else if (name == "--reader") {
            options.reader = parseReader(walker.value());
        } else if (name == "--save-raw") {
            walker.noValue();
            options.saveRaw = true;
        } else if (name == "--quiet") {
            walker.noValue();
            options.quiet = true;
        } else {
            walker.unknown();
        }
    }
    if (options.saveRaw && options.reader != ReaderChoice::Simulated)
        usageError("--save-raw works with the simulated reader only (--reader sim): the plugin "
                   "hands the host corrected images, never raw frames");
    return options;
}

CaptureOptions parseRecord(const std::vector<std::string>& args) {
    CaptureOptions options;
    options.reader = ReaderChoice::System;
    options.saveImages = false;
    options.recordingPath = "recording.kycaprec";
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

CaptureOptions parseReplay(const std::vector<std::string>& args) {
    CaptureOptions options;
    options.reader = ReaderChoice::Simulated;
    options.timeoutSeconds = 0; // from the recording
    OptionWalker walker(args, "replay");
    while (walker.next()) {
        const std::string& name = walker.name();
        if (name == "--timeout") {
            options.timeoutSeconds = parseCount(name, walker.value(), 1, 86400);
        } else if (name == "--out") {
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
    return options;
}

ReaderChoice parseInfo(const std::vector<std::string>& args, ReaderChoice reader) {
    OptionWalker walker(args, "info");
    while (walker.next()) {
        if (walker.name() == "--reader")
            reader = parseReader(walker.value());
        else
            walker.unknown();
    }
    return reader;
}

bool isHelpRequest(const std::string& arg) {
    return arg == "--help" || arg == "-h" || arg == "/?";
}

// One entry per command: its name, what "kycap help" says of it, its own help, how its
// arguments are read and what runs it. A new command is one more entry here and its file.
struct CommandEntry {
    const char* name;
    const char* summary; // the overview's lines for it
    const char* help;    // "kycap help NAME"
    void (*parse)(const std::vector<std::string>& args, ReaderChoice reader, Command& command);
    CommandRunner run;
};

int runHelp(const Command& command, const std::string&, std::ostream& out) {
    out << usageText(command.helpTopic);
    return kExitOk;
}

const CommandEntry kCommands[] = {
    {"capture", "  capture   find the reader, capture images and save them as PNG files\n",
     "usage: kycap capture [--frames N] [--out DIR] [--timeout S] [--reader system|sim]\n"
     "                     [--quiet] [--save-raw]\n"
     "\n"
     "Initialises the plugin, waits for the reader, captures N images and saves each as\n"
     "DIR/image-NNN.png (355 x 390, 8-bit grey, 500 dpi), printing a timeline of events.\n"
     "The folder is created if missing and checked for writing before the reader is\n"
     "touched. Numbering goes on from the image-NNN.png and raw-NNN.png files the folder\n"
     "already holds, so that no earlier image is overwritten. A capture that fails before\n"
     "its first image removes the folder it created.\n"
     "\n"
     "  --frames N           images to capture (default 5)\n"
     "  --out DIR            folder for the images (default out)\n"
     "  --timeout S          seconds to wait for the reader, and for each next image\n"
     "                       (default 30)\n"
     "  --reader system|sim  system (the default on Windows): the reader library\n"
     "                       installed on this machine, for a real reader;\n"
     "                       sim (the default elsewhere): the simulated reader in the\n"
     "                       simulator folder beside kycap\n"
     "  --quiet              progress lines instead of every event\n"
     "  --save-raw           with --reader sim: kycap places the simulated finger itself\n"
     "                       and also saves each raw frame (raw-NNN.png, 384 x 289)\n"
     "\n"
     "Ctrl-C, or a termination request, stops the capture cleanly; the images saved so\n"
     "far stay.\n",
     [](const std::vector<std::string>& args, ReaderChoice reader, Command& command) {
         command.kind = Command::Kind::Capture;
         command.capture = parseCapture(args, reader);
     },
     [](const Command& command, const std::string& toolFolder, std::ostream& out) {
         return runCapture(command.capture, toolFolder, out);
     }},
    {"info",
     "  info      the plugin's name, version and export, and whether a reader library\n"
     "            can be loaded\n",
     "usage: kycap info [--reader system|sim]\n"
     "\n"
     "Prints the plugin's name, file, version and export, and whether it registered with\n"
     "the host. Says whether the system's reader library and the simulated one load, and\n"
     "if not why, and names the FT_ functions a library lacks. Exits non-zero when the one\n"
     "that capture would use (chosen by --reader, as for capture) cannot be used.\n",
     [](const std::vector<std::string>& args, ReaderChoice reader, Command& command) {
         command.kind = Command::Kind::Info;
         command.capture.reader = parseInfo(args, reader);
     },
     [](const Command& command, const std::string& toolFolder, std::ostream& out) {
         return runInfo(command.capture.reader, toolFolder, out);
     }},
    {"record",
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
     "  --out FILE           the recording (default recording.kycaprec); a folder gets\n"
     "                       a recording.kycaprec inside. An existing file is never\n"
     "                       overwritten: the recording takes the next free name of its\n"
     "                       series (recording-2.kycaprec, ...) and says so. The name is\n"
     "                       checked and taken before the reader is touched.\n"
     "  --frames N           images to capture (default 5)\n"
     "  --seconds S          stop after S seconds, however many images came\n"
     "  --timeout S          as for capture (default 30)\n"
     "  --no-images          synthetic frames of the same size in place of the fingers,\n"
     "                       with every call, answer and time kept\n",
     [](const std::vector<std::string>& args, ReaderChoice, Command& command) {
         command.kind = Command::Kind::Record;
         command.capture = parseRecord(args);
     },
     [](const Command& command, const std::string& toolFolder, std::ostream& out) {
         return runRecord(command.capture, toolFolder, out);
     }},
    {"replay",
     "  replay    run the plugin against a recording, as capture would have with that\n"
     "            reader\n",
     "usage: kycap replay FILE [--out DIR] [--timeout S] [--list]\n"
     "\n"
     "Runs the plugin against the recording FILE through the simulated reader, which\n"
     "answers every call as recorded and signals the reader's events at the recorded\n"
     "times, and prints the timeline and saves the images as capture would have. When\n"
     "the plugin's calls leave the recording, says which call diverged from which record\n"
     "and exits 1.\n"
     "\n"
     "  --out DIR            folder for the images (default out)\n"
     "  --timeout S          seconds to wait for the reader, and for each next image\n"
     "                       (default: as long as the recorded session lasted, and 30)\n"
     "  --list               only print what the recording holds, one line per record\n",
     [](const std::vector<std::string>& args, ReaderChoice, Command& command) {
         command.kind = Command::Kind::Replay;
         command.capture = parseReplay(args);
     },
     [](const Command& command, const std::string& toolFolder, std::ostream& out) {
         return runReplay(command.capture, toolFolder, out);
     }},
    {"correct", "  correct   correct a raw frame file into a 355 x 390 PNG, as the plugin does\n",
     "usage: kycap correct RAW OUT.png\n"
     "\n"
     "Applies the plugin's image correction to the frame in RAW and writes the 355 x 390\n"
     "image at 500 dpi to OUT.png. RAW may be:\n"
     "  - a grey 8-bit PNG of 384 x 289, as capture --save-raw writes;\n"
     "  - a grey 8-bit PNG of 384 x 290, the sensor's full height: its last 289 rows;\n"
     "  - a raw file of 384 x 289 grey bytes row by row (110976 bytes), or a longer raw\n"
     "    file up to 16 MiB (a 384 x 290 frame, a reader's acquisition dump): its last\n"
     "    110976 bytes.\n"
     "OUT.png is replaced only once it is complete; it may not be RAW itself.\n",
     [](const std::vector<std::string>& args, ReaderChoice, Command& command) {
         command.kind = Command::Kind::Correct;
         if (args.size() != 3)
             usageError("correct wants two arguments: the raw frame file and the PNG to write");
         for (std::size_t i = 1; i < 3; ++i)
             if (args[i].empty() || args[i][0] == '-')
                 usageError("correct wants file names, not '" + args[i] + "'");
         command.rawPath = args[1];
         command.pngPath = args[2];
     },
     [](const Command& command, const std::string&, std::ostream& out) {
         return runCorrect(command.rawPath, command.pngPath, out);
     }},
    {"help", "  help      this text; help COMMAND: that command's\n",
     "usage: kycap help [COMMAND]\n\nThe overview, or one command's help.\n",
     [](const std::vector<std::string>& args, ReaderChoice, Command& command) {
         command.kind = Command::Kind::Help;
         if (args.size() > 2)
             usageError("unexpected argument '" + args[2] + "' for help");
         if (args.size() == 2)
             command.helpTopic = args[1];
     },
     runHelp},
    {"version", "  version   the tool's version\n", "usage: kycap version\n",
     [](const std::vector<std::string>& args, ReaderChoice, Command& command) {
         command.kind = Command::Kind::Version;
         if (args.size() > 1)
             usageError("unexpected argument '" + args[1] + "' for version");
     },
     [](const Command&, const std::string&, std::ostream& out) {
         out << "kycap " << KYCAP_VERSION_STRING << '\n';
         return int{kExitOk};
     }},
};

const CommandEntry* findCommand(const std::string& name) {
    for (const CommandEntry& entry : kCommands)
        if (name == entry.name)
            return &entry;
    return nullptr;
}

} // namespace

Command parseCommandLine(const std::vector<std::string>& args, ReaderChoice defaultReader) {
    Command command;
    command.capture.reader = defaultReader;
    if (args.empty())
        usageError("no command given");
    std::string verb = args[0];
    if (isHelpRequest(verb))
        verb = "help";
    else if (verb == "--version")
        verb = "version";
    const CommandEntry* entry = findCommand(verb);
    if (!entry)
        usageError("unknown command '" + args[0] + "'");
    // "kycap capture --help": that command's help, whatever else is on the line.
    for (std::size_t i = 1; i < args.size() && verb != "help"; ++i)
        if (isHelpRequest(args[i])) {
            command.kind = Command::Kind::Help;
            command.helpTopic = verb;
            command.run = runHelp;
            return command;
        }
    entry->parse(args, defaultReader, command);
    command.run = entry->run;
    if (!command.helpTopic.empty() && !findCommand(command.helpTopic))
        usageError("no help for '" + command.helpTopic + "': it is not a command");
    return command;
}

int runCommand(const Command& command, const std::string& toolFolder, std::ostream& out) {
    return (command.run ? command.run : runHelp)(command, toolFolder, out);
}

std::string usageText(const std::string& topic) {
    if (const CommandEntry* entry = topic.empty() ? nullptr : findCommand(topic))
        return entry->help;
    std::string text =
        "usage: kycap <command> [options]\n"
        "\n"
        "Drives the capture plugin kycapdp as a fingerprint SDK's host library does.\n"
        "\n"
        "commands:\n";
    for (const CommandEntry& entry : kCommands)
        text += entry.summary;
    text += "\n"
            "'kycap help COMMAND' or 'kycap COMMAND --help' shows that command's options.\n"
            "\n"
            "exit codes: 0 done, 1 failed, 2 bad command line, 3 no reader or no image within\n"
            "the time-out, 130 stopped with Ctrl-C and 143 stopped by a termination request\n"
            "(SIGTERM; on Windows the console closing, logoff or shutdown) before the capture\n"
            "was complete.\n";
    return text;
}

} // namespace kycap::tool
