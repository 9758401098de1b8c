/*
 * Turns the argument list into a Command, or throws a ToolError with kExitUsage at the first thing
 * it cannot use. parseCommandLine picks the command by args[0]; for capture, info, record and
 * replay it hands the whole list to a parser that steps through the rest with an OptionWalker. The
 * order of calls matters: next() loads a name, then value() or noValue() settles what goes with it
 * before next() is called again. Checks that involve several options wait until the loop has
 * ended.
 */
#include "host/kycap_cli.h"

#include <cerrno>
#include <cstdlib>

#include "host/kycap_error.h"

namespace kycap::tool {

namespace {

// Never returns, which lets functions such as parseReader end on this call without a return value.
[[noreturn]] void usageError(const std::string& message) {
    throw ToolError(kExitUsage, message + " (see 'kycap help')");
}

// Accepts text only when strtol consumed all of it and the result lies from low to high, both
// included: with 1 to 100000, "12" gives 12, while "12x", "0" and "100001" are refused.
int parseCount(const std::string& option, const std::string& text, int low, int high) {
    // strtol reports overflow through errno but never resets it, so an old error would otherwise
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test, since strtol then leaves end on the terminating zero as if
    // all had been read. The range is checked while value is still a long, so the cast to int
    // below loses nothing.
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
        usageError(option + " wants a whole number from " + std::to_string(low) + " to " +
                   std::to_string(high) + ", not '" + text + "'");
    return static_cast<int>(value);
}

// The match is exact, so "SIM" is refused too.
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
    // Keeps a reference to args, so the vector must outlive the walker; the command name serves
    // the error messages.
    OptionWalker(const std::vector<std::string>& args, std::string command)
        : args_(args), command_(std::move(command)) {}

    // Steps to the next argument and splits it if needed. index_ starts on the command, so the
    // first call lands on args[1]; false means the list is used up.
    bool next() {
        if (++index_ >= args_.size())
            return false;
        const std::string& arg = args_[index_];
        const std::size_t equals = arg.find('=');
        // An argument is split only if it starts with "--", so a file name such as a=b.rec stays
        // whole. The first equals sign divides: "--out=x=y" gives the name "--out" and the value
        // "x=y".
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name_ = arg.substr(0, equals);
            inlineValue_ = arg.substr(equals + 1);
            hasInlineValue_ = true;
        } else {
            name_ = arg;
            // Must be cleared, or the value of an earlier "--name=value" would be taken for this
            // argument's.
            hasInlineValue_ = false;
        }
        return true;
    }
    const std::string& name() const { return name_; }
    // A lone "-" counts as a plain argument, not an option.
    bool isOption() const { return name_.size() > 1 && name_[0] == '-'; }
    // Call at most once per option: without an inline value it moves index_ onto the following
    // argument, so next() then skips that one. The argument is taken whatever it looks like:
    // "--frames -3" passes "-3" to parseCount, which refuses it.
    std::string value() {
        // This may be empty, as in "--out=", so callers that need text check for it.
        if (hasInlineValue_)
            return inlineValue_;
        if (index_ + 1 >= args_.size())
            usageError(name_ + " needs a value");
        return args_[++index_];
    }
    // Flags must call this, or "--quiet=no" would silently switch quiet on.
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
        // A reference into the walker, still good after value() because only next() changes name_.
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
    // Checked after the loop so that the order of options does not matter: "--save-raw --reader
    // sim" passes even when the default reader is the system one.
    if (options.saveRaw && options.reader != ReaderChoice::Simulated)
        usageError("--save-raw works with the simulated reader only (--reader sim): the plugin "
                   "hands the host corrected images, never raw frames");
    return options;
}

// Starts from the shared capture defaults and fixes the system reader. Here --out sets
// recordingPath, a file, not outDir as in parseCapture.
CaptureOptions parseRecord(const std::vector<std::string>& args) {
    CaptureOptions options;
    options.reader = ReaderChoice::System;
    options.saveImages = false;
    options.recordingPath = "recording.kycaprec";
    // Tells an explicit "--frames 5" from the default of 5, which the value alone cannot show.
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
    // With "--seconds 10" alone the count becomes 100000, the largest that --frames accepts; with
    // "--seconds 10 --frames 3" it stays 3.
    if (options.seconds > 0 && !framesGiven)
        options.frames = 100000; // as many as come within the seconds
    return options;
}

// Takes no --reader option: a replay is fixed to the simulated reader.
CaptureOptions parseReplay(const std::vector<std::string>& args) {
    CaptureOptions options;
    options.reader = ReaderChoice::Simulated;
    OptionWalker walker(args, "replay");
    while (walker.next()) {
        const std::string& name = walker.name();
        if (name == "--out") {
            options.outDir = walker.value();
            if (options.outDir.empty())
                usageError("--out needs a folder name");
        } else if (name == "--list") {
            walker.noValue();
            options.listOnly = true;
        } else if (!walker.isOption() && options.recordingPath.empty()) {
            // The first plain argument is the recording; a second one finds recordingPath filled
            // and ends in unknown() as an unexpected argument.
            options.recordingPath = name;
        } else {
            walker.unknown();
        }
    }
    if (options.recordingPath.empty())
        usageError("replay wants the recording file to replay");
    return options;
}

// The reader passed in is the answer unless --reader overrides it.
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

} // namespace

Command parseCommandLine(const std::vector<std::string>& args, ReaderChoice defaultReader) {
    Command command;
    // Capture, record and replay later replace the whole struct, so their parsers set the reader
    // again.
    command.capture.reader = defaultReader;
    if (args.empty())
        usageError("no command given");
    const std::string& verb = args[0];
    if (verb == "help" || verb == "--help" || verb == "-h" || verb == "/?") {
        command.kind = Command::Kind::Help;
    } else if (verb == "version" || verb == "--version") {
        command.kind = Command::Kind::Version;
    } else if (verb == "capture") {
        command.kind = Command::Kind::Capture;
        command.capture = parseCapture(args, defaultReader);
    } else if (verb == "info") {
        command.kind = Command::Kind::Info;
        command.capture.reader = parseInfo(args, defaultReader);
    } else if (verb == "record") {
        command.kind = Command::Kind::Record;
        command.capture = parseRecord(args);
    } else if (verb == "replay") {
        command.kind = Command::Kind::Replay;
        command.capture = parseReplay(args);
    } else if (verb == "correct") {
        command.kind = Command::Kind::Correct;
        // Three counts the command itself and the two files.
        if (args.size() != 3)
            usageError("correct wants two arguments: the raw frame file and the PNG to write");
        // A leading dash is refused so that a mistaken option is not taken for a file name; a file
        // really named -x can be given as ./-x.
        for (std::size_t i = 1; i < 3; ++i)
            if (args[i].empty() || args[i][0] == '-')
                usageError("correct wants file names, not '" + args[i] + "'");
        command.rawPath = args[1];
        command.pngPath = args[2];
    } else {
        usageError("unknown command '" + verb + "'");
    }
    if ((command.kind == Command::Kind::Help || command.kind == Command::Kind::Version) &&
        args.size() > 1)
        usageError("unexpected argument '" + args[1] + "' for " + verb);
    return command;
}

// Fixed text, not built from the constants: a changed default, such as 5 frames or
// recording.kycaprec, must be edited here too.
const char* usageText() {
    return "usage: kycap <command> [options]\n"
           "\n"
           "Drives the capture plugin kycapdp as a fingerprint SDK's host library does.\n"
           "\n"
           "commands:\n"
           "  capture   find the reader, capture images and save them as PNG files\n"
           "      --frames N           images to capture (default 5)\n"
           "      --out DIR            folder for the images (default out)\n"
           "      --timeout S          seconds to wait for the reader, and for each next\n"
           "                           image (default 30)\n"
           "      --reader system|sim  system (the default on Windows): the reader library\n"
           "                           installed on this machine, for a real reader;\n"
           "                           sim (the default elsewhere): the simulated reader in\n"
           "                           the simulator folder beside kycap\n"
           "      --quiet              progress lines instead of every event\n"
           "      --save-raw           with --reader sim: kycap places the simulated finger\n"
           "                           itself and also saves each raw frame (raw-NNN.png)\n"
           "  info      the plugin's name, version and export, and whether a reader library\n"
           "            can be loaded (--reader as for capture)\n"
           "  record    capture through the recorder, which writes every call to the reader\n"
           "            library and every answer, with timing, to a file to attach to a bug\n"
           "            report. The file holds the images of the fingers placed on the\n"
           "            reader: biometric data; --no-images leaves them out.\n"
           "      --out FILE           the recording (default recording.kycaprec)\n"
           "      --frames N           images to capture (default 5)\n"
           "      --seconds S          stop after S seconds, whatever the images\n"
           "      --timeout S          as for capture\n"
           "      --no-images          synthetic frames of the same size in place of the\n"
           "                           fingers, with all timing and answers kept\n"
           "  replay FILE [--out DIR] [--list]\n"
           "            run the plugin against a recording, through the simulated reader,\n"
           "            and print the timeline and save the images as capture would; says\n"
           "            where the plugin's calls leave the recording, if they do.\n"
           "      --list               only print what the recording holds, record by record\n"
           "  correct RAW OUT.png\n"
           "            correct a raw 384 x 289 frame file (110976 bytes) into a 355 x 390 PNG\n"
           "  help      this text\n"
           "  version   the tool's version\n"
           "\n"
           "exit codes: 0 done, 1 failed, 2 bad command line, 3 no reader or no image within\n"
           "the time-out, 130 stopped with Ctrl-C before the capture was complete.\n";
}

} // namespace kycap::tool
