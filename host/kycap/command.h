// One entry of kycap's command table, and a command line read by it. Each command's file
// defines its entry: its name, what the overview says of it, its help, how its arguments
// become its own options struct, and what runs them.
#ifndef KYCAP_TOOL_COMMAND_H
#define KYCAP_TOOL_COMMAND_H

#include <any>
#include <ostream>
#include <string>
#include <vector>

#include "host/common/reader_choice.h"

namespace kycap::tool {

struct Command;

// Answers the exit code or throws ToolError.
using CommandRunner = int (*)(const Command& command, const std::string& toolFolder,
                              std::ostream& out);

struct CommandEntry {
    const char* name;
    const char* summary; // the overview's lines for it
    const char* help;    // "kycap help NAME"
    // Reads args (args[0] is the name) into the command's options struct; throws ToolError
    // (kExitUsage) with one line for anything it cannot use.
    std::any (*parse)(const std::vector<std::string>& args, ReaderChoice defaultReader);
    CommandRunner run;
};

struct Command {
    std::string name; // the entry's; "help" for any request for help
    std::any options; // the entry's options struct
    CommandRunner run = nullptr;

    template <typename Options> const Options& optionsAs() const {
        return std::any_cast<const Options&>(options);
    }
};

// The entry of a command whose options struct parse fills and run takes.
template <typename Options, Options (*parse)(const std::vector<std::string>&, ReaderChoice),
          int (*run)(const Options&, const std::string&, std::ostream&)>
constexpr CommandEntry commandEntry(const char* name, const char* summary, const char* help) {
    return {name, summary, help,
            [](const std::vector<std::string>& args, ReaderChoice reader) -> std::any {
                return parse(args, reader);
            },
            [](const Command& command, const std::string& toolFolder, std::ostream& out) {
                return run(command.optionsAs<Options>(), toolFolder, out);
            }};
}

} // namespace kycap::tool

#endif
