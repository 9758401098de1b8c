#include "host/kycap/cli.h"

#include "host/common/error.h"
#include "host/common/nearest_name.h"
#include "host/kycap/commands.h"
#include "host/kycap/options.h"

#include <cstring>

#include "platform/platform.h"

namespace kycap::tool {

// The command table, in the overview's order. Each entry is defined in its command's file.
extern const CommandEntry kCaptureCommand; // capture.cpp
extern const CommandEntry kInfoCommand;    // info.cpp
extern const CommandEntry kRecordCommand;  // record.cpp
extern const CommandEntry kReplayCommand;  // replay.cpp
extern const CommandEntry kCorrectCommand; // correct.cpp
extern const CommandEntry kQualityCommand; // quality.cpp
extern const CommandEntry kHelpCommand;    // help.cpp
extern const CommandEntry kVersionCommand; // version.cpp

namespace {

const CommandEntry* const kCommands[] = {
    &kCaptureCommand, &kInfoCommand,    &kRecordCommand, &kReplayCommand,
    &kCorrectCommand, &kQualityCommand, &kHelpCommand,   &kVersionCommand,
};

const CommandEntry* findCommand(const std::string& name) {
    for (const CommandEntry* entry : kCommands)
        if (name == entry->name)
            return entry;
    return nullptr;
}

bool isHelpRequest(const std::string& arg) {
    return arg == "--help" || arg == "-h" || arg == "/?";
}

// Builds the command directly, without the help command's parser; the topic must already be a
// known command.
Command helpOn(const std::string& topic) {
    return Command{kHelpCommand.name, HelpOptions{topic}, kHelpCommand.run};
}

std::vector<std::string> commandNames() {
    std::vector<std::string> names;
    for (const CommandEntry* entry : kCommands)
        names.push_back(entry->name);
    return names;
}

// A usage error with the help that answers it: the command's own, once there is a command.
[[noreturn]] void pointAtHelp(const ToolError& error, const std::string& topic) {
    throw ToolError(kExitUsage, std::string(error.what()) + " (see 'kycap help" +
                                    (topic.empty() ? "" : " " + topic) + "')");
}

// The help texts name the reader library as Windows does; each system gets its own name.
std::string withThisSystemsNames(std::string text) {
    const std::string windowsName = "dpFpFns.dll";
    // The search resumes behind the inserted name. Where both names are equal, it would otherwise
    // find the same place for ever. A 12-character name put in at 10 continues at 22.
    for (std::size_t at = text.find(windowsName); at != std::string::npos;
         at = text.find(windowsName, at + std::strlen(platform::kReaderLibraryName)))
        text.replace(at, windowsName.size(), platform::kReaderLibraryName);
    return text;
}

} // namespace

std::vector<std::string> optionsOf(const std::string& command) {
    const CommandEntry* entry = findCommand(command);
    return entry ? optionsNamedIn(entry->help) : std::vector<std::string>{};
}

Command parseCommandLine(const std::vector<std::string>& args, ReaderChoice defaultReader) {
    std::string verb;
    try {
        if (args.empty())
            usageError("no command given");
        verb = args[0];
        if (isHelpRequest(verb))
            verb = "help";
        else if (verb == "--version")
            verb = "version";
        const CommandEntry* entry = findCommand(verb);
        if (!entry) {
            verb.clear();
            usageError("unknown command '" + args[0] + "'" + didYouMean(args[0], commandNames()));
        }
        // "kycap capture --help": that command's help, whatever else is on the line.
        if (entry != &kHelpCommand)
            for (std::size_t i = 1; i < args.size(); ++i)
                if (isHelpRequest(args[i]))
                    return helpOn(verb);
        Command command{entry->name, entry->parse(args, defaultReader), entry->run};
        if (entry == &kHelpCommand) {
            const std::string& topic = command.optionsAs<HelpOptions>().topic;
            if (!topic.empty() && !findCommand(topic))
                usageError("no help for '" + topic + "': it is not a command" +
                           didYouMean(topic, commandNames()));
        }
        return command;
    } catch (const ToolError& error) {
        if (error.exitCode() != kExitUsage)
            throw;
        pointAtHelp(error, verb == "help" ? "" : verb);
    }
}

int runCommand(const Command& command, const std::string& toolFolder, std::ostream& out) {
    return command.run(command, toolFolder, out);
}

std::string usageText(const std::string& topic) {
    if (const CommandEntry* entry = topic.empty() ? nullptr : findCommand(topic))
        return withThisSystemsNames(entry->help);
    std::string text =
        "usage: kycap <command> [options]\n"
        "\n"
        "Drives the capture plugin kycapdp as a fingerprint SDK's host library does.\n"
        "\n"
        "commands:\n";
    for (const CommandEntry* entry : kCommands)
        text += entry->summary;
    text += "\n"
            "'kycap help COMMAND' or 'kycap COMMAND --help' shows that command's options.\n"
            "\n"
            "exit codes: 0 done, 1 failed, 2 bad command line, 3 no reader or no image within\n"
            "the time-out, 4 the recording replayed or listed is cut short, 130 stopped with\n"
            "Ctrl-C and 143 stopped by a termination request (SIGTERM; on Windows the console\n"
            "closing, logoff or shutdown) before the capture was complete.\n";
    return text;
}

} // namespace kycap::tool
