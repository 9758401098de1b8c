// The kycap command line: what the user asked for, checked before anything is loaded, and
// run through the command table (cli.cpp).
#ifndef KYCAP_TOOL_CLI_H
#define KYCAP_TOOL_CLI_H

#include <ostream>
#include <string>
#include <vector>

#include "host/common/reader_choice.h"
#include "host/kycap/command.h"

namespace kycap::tool {

// Parses argv[1...]; the default reader is the platform's. Throws ToolError (kExitUsage) with
// a one-line message for anything it cannot use. "kycap help CMD" and "kycap CMD --help" ask
// for one command's help: the help command, with HelpOptions naming CMD.
Command parseCommandLine(const std::vector<std::string>& args, ReaderChoice defaultReader);

// Runs what parseCommandLine answered.
int runCommand(const Command& command, const std::string& toolFolder, std::ostream& out);

// The help text: the overview for topic "", else that command's (topic must be one).
std::string usageText(const std::string& topic = "");

} // namespace kycap::tool

#endif
